#include "content/tools/TextureRecipes.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

int texelDifference(const content::DdsLevel& level, unsigned x0, unsigned y0, unsigned x1, unsigned y1) {
    int largest = 0;
    for (unsigned c = 0; c < 4; ++c) {
        const int a = level.texels[(static_cast<std::size_t>(y0) * level.width + x0) * 4 + c];
        const int b = level.texels[(static_cast<std::size_t>(y1) * level.width + x1) * 4 + c];
        largest = std::max(largest, std::abs(a - b));
    }
    return largest;
}

// A tile repeats without a seam when its opposite edges differ no more than neighbouring texels inside it.
TEST(TextureRecipesTest, MenuBackgroundIsAnOpaqueSeamlessTileWithItsMipChain) {
    const content::DdsLevel tile = content::drawMenuBackground();
    ASSERT_EQ(tile.width, 256u);
    ASSERT_EQ(tile.height, 256u);
    int inside = 0, seam = 0;
    for (unsigned i = 0; i < 256; ++i) {
        for (unsigned j = 0; j + 1 < 256; ++j)
            inside = std::max({inside, texelDifference(tile, j, i, j + 1, i), texelDifference(tile, i, j, i, j + 1)});
        seam = std::max({seam, texelDifference(tile, 255, i, 0, i), texelDifference(tile, i, 255, i, 0)});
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
