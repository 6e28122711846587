#include "content/tools/HudTextureRecipes.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// The texel at the given radius (texels from the centre) in the picture direction (degrees counter-clockwise
// from +x, y up).
const std::uint8_t* hudTexelAt(const content::DdsLevel& level, float degrees, float radius) {
    const float radians = degrees * 3.14159265f / 180.0f;
    const int x = static_cast<int>(std::floor(128.0f + radius * std::cos(radians)));
    const int y = static_cast<int>(std::floor(128.0f - radius * std::sin(radians)));
    return level.texels.data() + (static_cast<std::size_t>(y) * level.width + static_cast<std::size_t>(x)) * 4;
}

// The needle turns about the square's centre over the dial's square: unturned it must lie along the dial's zero
// mark, and a 270-degree clockwise turn must bring it to the full-scale mark.
TEST(HudTextureRecipesTest, TheUnturnedNeedleLiesOnTheDialsZeroMark) {
    const content::DdsLevel needle = content::drawHudNeedle();
    ASSERT_EQ(needle.width, needle.height);
    EXPECT_EQ(needle.texels[3], 0); // a corner shows the dial through
    const float zero = content::hudMarkAngle(0.0f);
    for (float radius = 20.0f; radius <= 100.0f; radius += 10.0f) {
        EXPECT_EQ(hudTexelAt(needle, zero, radius)[3], 255) << radius;
        EXPECT_EQ(hudTexelAt(needle, zero + 90.0f, radius)[3], 0) << radius;
    }
    for (content::DdsLevel (*draw)() : {&content::drawRpmDial, &content::drawSpeedDial}) {
        const content::DdsLevel dial = draw();
        ASSERT_EQ(dial.width, dial.height);
        EXPECT_EQ(dial.width, needle.width);
        // The marks at the ends of the scale are bright; straight down, between them, the face is dark.
        for (float clockwise : {0.0f, 270.0f}) {
            const std::uint8_t* mark = hudTexelAt(dial, content::hudMarkAngle(clockwise), 112.0f);
            EXPECT_GT(mark[2], 200) << clockwise;
        }
        const std::uint8_t* gap = hudTexelAt(dial, -90.0f, 112.0f);
        EXPECT_LT(gap[0] + gap[1] + gap[2], 120);
        EXPECT_EQ(dial.texels[3], 0); // outside the round face
    }
}

} // namespace
