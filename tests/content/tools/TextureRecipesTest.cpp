#include "content/tools/TextureRecipes.h"
#include "platform/d3dx9/dds.h"

#include "tests/content/tools/TexelDifference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

// A tile repeats without a seam when its opposite edges differ no more than neighbouring texels inside it.
TEST(TextureRecipesTest, MenuBackgroundIsAnOpaqueSeamlessTileWithItsMipChain) {
    const content::DdsLevel tile = content::drawMenuBackground();
    ASSERT_EQ(tile.width, 256u);
    ASSERT_EQ(tile.height, 256u);
    int inside = 0, seam = 0;
    for (unsigned i = 0; i < 256; ++i) {
        for (unsigned j = 0; j + 1 < 256; ++j)
            inside = std::max({inside, content::testing::texelDifference(tile, j, i, j + 1, i),
                               content::testing::texelDifference(tile, i, j, i, j + 1)});
        seam = std::max({seam, content::testing::texelDifference(tile, 255, i, 0, i),
                         content::testing::texelDifference(tile, i, 255, i, 0)});
    }
    EXPECT_LE(seam, inside);
    for (std::size_t texel = 0; texel < tile.texels.size(); texel += 4)
        ASSERT_EQ(tile.texels[texel + 3], 255) << "opaque";

    bool found = false;
    for (const content::TextureRecipe& recipe : content::textureRecipes())
        if (std::string(recipe.file) == "Menu/Bg.dds") {
            found = true;
            const std::vector<std::uint8_t> file = content::writeDds(recipe.format, content::withLevels(recipe.draw()));
            std::uint32_t mipLevels = 0;
            ASSERT_GT(file.size(), 32u);
            std::memcpy(&mipLevels, file.data() + 28, 4); // after the magic, the header's mip-map count
            EXPECT_EQ(mipLevels, 9u) << "256 down to 1";
        }
    EXPECT_TRUE(found);
}

// The sky's cube map is a file the texture loader reads as a cube: six faces with their whole mip chains in
// face order. Neighbouring faces meet without a seam, and the zenith is a deeper blue than the horizon.
TEST(TextureRecipesTest, SkyIsACubeMapWhoseFacesMeet) {
    const auto& recipes = content::cubeTextureRecipes();
    const auto found = std::find_if(recipes.begin(), recipes.end(), [](const content::CubeTextureRecipe& r) {
        return std::string_view(r.file) == "Sky.dds";
    });
    ASSERT_NE(found, recipes.end());
    const content::CubeTextureRecipe& sky = *found;
    std::array<std::vector<content::DdsLevel>, 6> faces;
    for (unsigned face = 0; face < 6; ++face)
        faces[face] = content::withLevels(sky.drawFace(face, sky.edge));
    const std::vector<std::uint8_t> file = content::writeCubeDds(sky.format, faces);
    const auto image = platform::d3dx9::parseDds(file.data(), file.size());
    ASSERT_TRUE(image.has_value());
    EXPECT_TRUE(image->cube);
    EXPECT_EQ(image->width, sky.edge);
    EXPECT_EQ(image->levels, 8u) << "128 down to 1";
    ASSERT_EQ(image->surfaces.size(), 6u * 8u);
    for (unsigned face = 0; face < 6; ++face)
        for (unsigned level = 0; level < 8; ++level) {
            const std::vector<std::uint8_t>& texels = faces[face][level].texels;
            EXPECT_EQ(image->surfaces[face * 8 + level],
                      std::string_view(reinterpret_cast<const char*>(texels.data()), texels.size()))
                << "face " << face << " level " << level;
        }

    // +X's left column looks along (1, -v, 1), as +Z's right column does; +Y's bottom row meets +Z's top row.
    const content::DdsLevel& positiveX = faces[0][0];
    const content::DdsLevel& positiveY = faces[2][0];
    const content::DdsLevel& positiveZ = faces[4][0];
    const unsigned last = sky.edge - 1;
    int inside = 0, seam = 0;
    for (unsigned i = 0; i < sky.edge; ++i) {
        inside = std::max(inside, content::testing::texelDifference(positiveZ, last - 1, i, last, i));
        seam = std::max(
            seam, std::abs(positiveX.texels[(i * sky.edge) * 4 + 1] - positiveZ.texels[(i * sky.edge + last) * 4 + 1]));
        seam = std::max(seam, std::abs(positiveY.texels[(last * sky.edge + i) * 4 + 1] - positiveZ.texels[i * 4 + 1]));
    }
    EXPECT_LE(seam, std::max(inside, 2));
    const std::uint8_t* zenith = positiveY.texels.data() + (64 * sky.edge + 64) * 4;
    const std::uint8_t* horizon = positiveZ.texels.data() + (64 * sky.edge + 10) * 4;
    EXPECT_LT(zenith[2], horizon[2]) << "less red overhead";
    EXPECT_GT(zenith[0], zenith[2]) << "blue overhead";
}

} // namespace
