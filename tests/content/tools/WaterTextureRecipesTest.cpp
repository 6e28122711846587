#include "content/tools/WaterTextureRecipes.h"

#include "tests/content/tools/TexelDifference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

// The water repeats and scrolls its maps both ways: the seams may differ no more than neighbouring texels inside.
TEST(WaterTextureRecipesTest, WaterMapsTileBothWaysWithoutASeam) {
    for (content::DdsLevel (*draw)() : {&content::drawWaterDiffuse, &content::drawWaterNormal}) {
        const content::DdsLevel tile = draw();
        ASSERT_EQ(tile.texels.size(), static_cast<std::size_t>(tile.width) * tile.height * 4);
        const unsigned last = tile.width - 1;
        int inside = 0, seam = 0;
        for (unsigned i = 0; i < tile.width; ++i) {
            for (unsigned j = 0; j < last; ++j)
                inside = std::max({inside, content::testing::texelDifference(tile, i, j, i, j + 1),
                                   content::testing::texelDifference(tile, j, i, j + 1, i)});
            seam = std::max({seam, content::testing::texelDifference(tile, i, last, i, 0),
                             content::testing::texelDifference(tile, last, i, 0, i)});
        }
        EXPECT_LE(seam, inside);
        EXPECT_GT(inside, 0); // not one flat colour
    }
}

TEST(WaterTextureRecipesTest, WaterNormalsAreUnitAndPointOutOfTheSurface) {
    const content::DdsLevel normals = content::drawWaterNormal();
    for (std::size_t i = 0; i < normals.texels.size(); i += 4) {
        const float x = normals.texels[i + 2] / 127.5f - 1.0f; // stored B, G, R, A
        const float y = normals.texels[i + 1] / 127.5f - 1.0f;
        const float z = normals.texels[i] / 127.5f - 1.0f;
        ASSERT_NEAR(std::sqrt(x * x + y * y + z * z), 1.0f, 0.03f) << i / 4;
        ASSERT_GT(z, 0.5f) << i / 4;
    }
}

// Brightness (sum of the colour channels) of a face's texel.
int reflectionBrightness(const content::DdsLevel& face, unsigned x, unsigned y) {
    const std::uint8_t* texel = face.texels.data() + (static_cast<std::size_t>(y) * face.width + x) * 4;
    return texel[0] + texel[1] + texel[2];
}

// The sky is lighter than the ground and blue above; the side faces run from sky at the top to ground at the
// bottom, and neighbouring faces meet where they share an edge.
TEST(WaterTextureRecipesTest, ReflectionIsASkyOverADarkerGroundWhoseFacesMeet) {
    const unsigned edge = 32;
    const content::DdsLevel up = content::drawReflectionFace(2, edge);
    const content::DdsLevel down = content::drawReflectionFace(3, edge);
    EXPECT_GT(reflectionBrightness(up, edge / 2, edge / 2), reflectionBrightness(down, edge / 2, edge / 2) + 150);
    const std::uint8_t* zenith = up.texels.data() + (edge / 2 * edge + edge / 2) * 4;
    EXPECT_GT(zenith[0], zenith[2]); // blue over red
    for (unsigned face : {0u, 1u, 4u, 5u}) {
        const content::DdsLevel side = content::drawReflectionFace(face, edge);
        EXPECT_GT(reflectionBrightness(side, edge / 2, 0), reflectionBrightness(side, edge / 2, edge - 1)) << face;
    }
    // +X's left column looks along (1, -v, 1), as +Z's right column does.
    const content::DdsLevel positiveX = content::drawReflectionFace(0, edge);
    const content::DdsLevel positiveZ = content::drawReflectionFace(4, edge);
    for (unsigned y = 0; y < edge; ++y)
        EXPECT_NEAR(reflectionBrightness(positiveX, 0, y), reflectionBrightness(positiveZ, edge - 1, y), 6) << y;
}

} // namespace
