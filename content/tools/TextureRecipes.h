#pragma once
// The game's procedural textures: one recipe per file of the data folder. Later textures add their recipe to
// the table.
#include "content/tools/DdsWriter.h"

#include <vector>

namespace content {

struct TextureRecipe {
    const char* file; // in the data folder's Textures folder, with forward slashes
    DdsFormat format;
    DdsLevel (*draw)(); // the top level; the tool adds the mip chain
};

const std::vector<TextureRecipe>& textureRecipes();

// Cube maps: one recipe per file, each face drawn by the direction its texels look in.
struct CubeTextureRecipe {
    const char* file;
    DdsFormat format;
    unsigned edge;                                      // texels of a face's top level
    DdsLevel (*drawFace)(unsigned face, unsigned edge); // faces +X, -X, +Y, -Y, +Z, -Z
};

const std::vector<CubeTextureRecipe>& cubeTextureRecipes();

// The sky around the level: from a pale horizon to a deep blue zenith, a glow around the sun high in the +x, +z
// quarter, soft clouds above and a hazy grey below the horizon.
DdsLevel drawSkyFace(unsigned face, unsigned edge);

// The start screen's background, 256 x 256: a soft diamond lattice in dark blue that repeats seamlessly, so the
// screen can tile it over any width; it stays dim, so the white texts over it read clearly.
DdsLevel drawMenuBackground();

} // namespace content
