#include "content/tools/TerrainTextureRecipes.h"
#include "content/tools/TextureRecipes.h"

#include "tests/content/tools/TexelDifference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// The terrain repeats its layers, normal maps and detail map over the whole grid in both directions: each edge
// may differ from the opposite one no more than neighbouring texels inside the tile.
TEST(TerrainTextureRecipesTest, TerrainTexturesTileBothWaysWithoutASeam) {
    const struct {
        const char* name;
        content::DdsLevel (*draw)();
    } cases[] = {{"grass", &content::drawTerrainGrass},         {"dirt", &content::drawTerrainDirt},
                 {"rock", &content::drawTerrainRock},           {"gravel", &content::drawTerrainGravel},
                 {"coarse normal", &content::drawTerrainNormalCoarse}, {"fine normal", &content::drawTerrainNormalFine},
                 {"detail", &content::drawTerrainDetail}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const content::DdsLevel tile = c.draw();
        ASSERT_EQ(tile.width, tile.height);
        const unsigned last = tile.width - 1;
        int inside = 0, seam = 0;
        for (unsigned i = 0; i < tile.width; ++i) {
            for (unsigned j = 0; j < last; ++j)
                inside = std::max({inside, content::testing::texelDifference(tile, j, i, j + 1, i),
                                   content::testing::texelDifference(tile, i, j, i, j + 1)});
            seam = std::max({seam, content::testing::texelDifference(tile, last, i, 0, i),
                             content::testing::texelDifference(tile, i, last, i, 0)});
        }
        EXPECT_LE(seam, inside);
    }
}

// The test maps are what a terrain accepts (A8R8G8B8), and the four blend maps give every texel exactly one layer,
// a different one in each quadrant.
TEST(TerrainTextureRecipesTest, TestBlendMapsGiveEachQuadrantOneLayer) {
    for (const content::TextureRecipe& recipe : content::textureRecipes()) {
        const std::string file = recipe.file;
        if (file.rfind("Terrain/TestBlend", 0) == 0 || file == "Terrain/TestHeight.dds") {
            EXPECT_EQ(recipe.format, content::DdsFormat::argb) << file;
        }
    }
    const content::DdsLevel maps[4] = {content::drawTerrainTestBlend1(), content::drawTerrainTestBlend2(),
                                       content::drawTerrainTestBlend3(), content::drawTerrainTestBlend4()};
    const unsigned size = maps[0].width;
    int layerAtCorner[4] = {-1, -1, -1, -1};
    for (unsigned y = 0; y < size; ++y)
        for (unsigned x = 0; x < size; ++x) {
            int layers = 0, layer = -1;
            for (int m = 0; m < 4; ++m)
                if (maps[m].texels[(static_cast<std::size_t>(y) * size + x) * 4 + 2] == 255) {
                    ++layers;
                    layer = m;
                }
            ASSERT_EQ(layers, 1) << x << ", " << y;
            if ((x == 0 || x == size - 1) && (y == 0 || y == size - 1))
                layerAtCorner[(y == 0 ? 0 : 2) + (x == 0 ? 0 : 1)] = layer;
        }
    EXPECT_EQ(std::vector<int>(layerAtCorner, layerAtCorner + 4), (std::vector<int>{0, 1, 2, 3}));
}

} // namespace
