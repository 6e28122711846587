#include "content/tools/TextureRecipes.h"

#include "tests/content/tools/TexelDifference.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// A tile repeats without a seam when its opposite edges differ no more than neighbouring texels inside it.
TEST(TextureRecipesTest, MenuBackgroundIsAnOpaqueSeamlessTileWithItsMipChain) {
    const content::DdsLevel tile = content::drawMenuBackground();
    ASSERT_EQ(tile.width, 256u);
    ASSERT_EQ(tile.height, 256u);
    int inside = 0, seam = 0;
    for (unsigned i = 0; i < 256; ++i) {
        for (unsigned j = 0; j + 1 < 256; ++j)
            inside = std::max({inside, content::testing::texelDifference(tile, j, i, j + 1, i), content::testing::texelDifference(tile, i, j, i, j + 1)});
        seam = std::max({seam, content::testing::texelDifference(tile, 255, i, 0, i), content::testing::texelDifference(tile, i, 255, i, 0)});
    }
    EXPECT_LE(seam, inside);
    for (std::size_t texel = 0; texel < tile.texels.size(); texel += 4)
        ASSERT_EQ(tile.texels[texel + 3], 255) << "opaque";

    bool found = false;
    for (const content::TextureRecipe& recipe : content::textureRecipes())
        if (std::string(recipe.file) == "Menu/Bg.dds") {
            found = true;
            const std::vector<std::uint8_t> file =
                content::writeDds(recipe.format, content::withLevels(recipe.draw()));
            std::uint32_t mipLevels = 0;
            ASSERT_GT(file.size(), 32u);
            std::memcpy(&mipLevels, file.data() + 28, 4); // after the magic, the header's mip-map count
            EXPECT_EQ(mipLevels, 9u) << "256 down to 1";
        }
    EXPECT_TRUE(found);
}

} // namespace
