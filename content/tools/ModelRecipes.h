#pragma once
// The game's scenery models, built from quads subset by subset, and the textures they name. The textures sit
// beside the models, where the mesh manager looks their names up.
#include "content/tools/DdsWriter.h"
#include "content/tools/MeshWriter.h"

#include <array>
#include <string>
#include <vector>

namespace content {

using ModelPoint = std::array<float, 3>;

// Collects subsets of quads into one mesh: each subset's triangles are contiguous in the index list and its
// vertices in the vertex list, so a subset is one range.
class ModelBuilder {
public:
    // Starts a subset drawn with this diffuse colour (0xAARRGGBB) and texture name (empty for none).
    void beginSubset(std::uint32_t diffuse, const std::string& texture);
    // A quad a, b, c, d (counter-clockwise seen from its front), u from 0 at a to uScale at b, v from vScale at a
    // to 0 at d (image rows run top down); a two-sided quad also gets the back face, so culling never hides it.
    void addQuad(ModelPoint a, ModelPoint b, ModelPoint c, ModelPoint d, float uScale = 1.0f, float vScale = 1.0f,
                 bool twoSided = false);
    // Counts, bounds and ranges from what was added.
    MeshRecord finish() const;

private:
    struct Subset {
        MeshMaterialRecord material;
        std::uint32_t startIndex, firstVertex;
    };
    std::vector<Subset> subsets;
    std::vector<MeshVertex> vertices;
    std::vector<std::uint32_t> indices;
};

struct ModelRecipe {
    const char* file; // in the data folder's Models folder
    MeshRecord (*build)();
};
const std::vector<ModelRecipe>& modelRecipes();

// The models' textures, in the same folder. The foliage carries alpha (its cut-outs); walls and blades do not.
struct ModelTextureRecipe {
    const char* file;
    DdsFormat format;
    DdsLevel (*draw)();
};
const std::vector<ModelTextureRecipe>& modelTextureRecipes();

} // namespace content
