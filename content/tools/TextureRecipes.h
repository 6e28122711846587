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

// The start screen's background, 256 x 256: a soft diamond lattice in dark blue that repeats seamlessly, so the
// screen can tile it over any width; it stays dim, so the white texts over it read clearly.
DdsLevel drawMenuBackground();

} // namespace content
