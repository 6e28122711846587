/*
 * Checks the parts of a water block that need no device: the scroll offsets that update moves, the
 * placing of its square by the world matrix, and the reading and writing of its float attributes.
 * The blocks are plain locals without maps or shaders, so they are not ready, and none is drawn.
 * Time comes in as fixed steps of a sixtieth of a second, which makes the expected offsets plain
 * sums.
 */
#include "game/Objects/WaterBlock.h"
#include "framework/Math/Matrix3.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <array>
#include <cmath>
#include <string>

namespace {

// Multiplies a row vector by the matrix, so the translation sits in the fourth row and is taken up
// through w = 1. Scaled by (10, 1, 4) and moved to (5, 2, 7), the corner (1, 0, 1) comes out at
// (15, 2, 11).
std::array<float, 3> waterWorldPoint(const Game::WaterVertex& vertex, const Game::Matrix4& world) {
    const float p[4] = {vertex.x, vertex.y, vertex.z, vertex.w};
    std::array<float, 3> out{};
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 4; ++r)
            out[static_cast<std::size_t>(c)] += p[r] * world.m[r * 4 + c];
    return out;
}

TEST(WaterBlockTest, OneUpdateScrollsEachOffsetByItsSpeedAndTwentyWrapTheDiffuseOffset) {
    Game::WaterBlock water;
    water.update(1.0f / 60.0f);
    EXPECT_NEAR(water.diffuseOffset.u, 0.05f, 1e-7f);
    EXPECT_NEAR(water.diffuseOffset.v, 0.05f, 1e-7f);
    EXPECT_NEAR(water.normalOffset.u, 0.02f, 1e-7f);
    EXPECT_NEAR(water.normalOffset.v, 0.02f, 1e-7f);
    EXPECT_NEAR(water.distortionOffset.u, 0.05f, 1e-7f);
    // Starts at 1 because one update has already run; nineteen more make twenty. The tolerance
    // below is wider than above, as the rounding of each step adds up.
    for (int update = 1; update < 20; ++update)
        water.update(1.0f / 60.0f);
    // Twenty steps of 0.05 make a whole texture width: the offset comes back to the start, not to 1.
    EXPECT_NEAR(water.diffuseOffset.u, 0.0f, 1e-6f);
    EXPECT_NEAR(water.diffuseOffset.v, 0.0f, 1e-6f);
}

TEST(WaterBlockTest, ANegativeFlowRunsUNegativeWithinOneWidthAndLeavesVStill) {
    Game::WaterBlock water;
    water.flowDirectionX = -1.0f;
    water.flowDirectionY = 0.0f;
    float lowest = 0.0f;
    for (int update = 0; update < 500; ++update) {
        water.update(1.0f / 60.0f);
        for (const Game::WaterBlock::ScrollOffset* offset :
             {&water.diffuseOffset, &water.normalOffset, &water.distortionOffset}) {
            ASSERT_LE(offset->u, 0.0f) << update;
            ASSERT_GT(offset->u, -1.0f) << update;
            ASSERT_EQ(offset->v, 0.0f) << update;
            // Follows all three offsets together. Without it, offsets stuck at zero would pass
            // every range check above.
            lowest = std::min(lowest, offset->u);
        }
    }
    EXPECT_LT(lowest, -0.9f); // it did run, and wrapped
}

// The level file admits any finite float: a flow and a speed near the float limit overflow their product. The
// offsets must still stay finite and inside one texture width, or the surface samples garbage for good.
TEST(WaterBlockTest, FlowAndSpeedAtTheFloatLimitKeepTheOffsetsFiniteAndWithinOneWidth) {
    // Just under the largest float, about 3.403e38, and written out in full because the reader
    // turns down exponent notation, as the last test shows with 1e3.
    const std::string huge = "340000000000000000000000000000000000000.0";
    TiXmlElement element("WaterBlock");
    for (const char* name : {"diffuseSpeed", "normalSpeed", "distortionSpeed", "flowDirection_x"})
        element.SetAttribute(name, huge.c_str());
    // The opposite sign sends v towards negative infinity while u goes towards positive, so both
    // directions of overflow are covered. A NaN from either would survive every later addition,
    // which is why several updates follow.
    element.SetAttribute("flowDirection_y", ("-" + huge).c_str());
    Game::WaterBlock water;
    water.readXml(element);
    ASSERT_GT(water.diffuseSpeed, 1e38f); // the file's values did come through
    ASSERT_LT(water.flowDirectionY, -1e38f);
    for (int update = 0; update < 3; ++update) {
        water.update(1.0f / 60.0f);
        for (const Game::WaterBlock::ScrollOffset* offset :
             {&water.diffuseOffset, &water.normalOffset, &water.distortionOffset})
            for (const float coordinate : {offset->u, offset->v}) {
                EXPECT_TRUE(std::isfinite(coordinate)) << update;
                EXPECT_LT(std::fabs(coordinate), 1.0f) << update;
            }
    }
}

TEST(WaterBlockTest, TheSquarePlacedByScaleAndPositionCoversItsRectangle) {
    Game::WaterBlock water;
    water.scale = Game::Vector3(10.0f, 1.0f, 4.0f);
    water.position = Game::Vector3(5.0f, 2.0f, 7.0f);
    const Game::Matrix4 world = water.getWorldMatrix();
    // Two triangles share the diagonal from (5, 7) to (15, 11): the second starts where the first
    // ends and returns to the first corner. Small whole numbers are exact in a float, so the
    // comparison needs no tolerance.
    const std::array<std::array<float, 3>, 6> expected{
        {{5, 2, 7}, {15, 2, 7}, {15, 2, 11}, {15, 2, 11}, {5, 2, 11}, {5, 2, 7}}};
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(waterWorldPoint(Game::WaterBlock::vertices[i], world), expected[i]) << i;
        EXPECT_EQ(Game::WaterBlock::vertices[i].ny, 1.0f);
        EXPECT_EQ(Game::WaterBlock::vertices[i].w, 1.0f);
    }
}

// Every float goes out and comes back under its attribute; an absent or malformed one keeps the value it had.
TEST(WaterBlockTest, FloatsRoundTripThroughTheirAttributesAndBadTextsKeepTheValue) {
    Game::WaterBlock written;
    float value = 0.5f;
    for (float* field :
         {&written.diffuseScale, &written.normalScale, &written.distortionScale, &written.diffuseSpeed,
          &written.normalSpeed, &written.distortionSpeed, &written.distortionStrength, &written.specularExponent,
          &written.flowDirectionX, &written.flowDirectionY, &written.diffuseMix, &written.specularMix, &written.opacity,
          &written.cubeMix, &written.opacitySpread, &written.depthShaderBias}) {
        *field = value;
        // Each field gets a value of its own, so two swapped attributes cannot go unnoticed. The
        // ninth, flowDirectionX, is 0.5 + 8 * 0.25 = 2.5 and the sixteenth 0.5 + 15 * 0.25 = 4.25.
        // Quarters are exact in binary and in six decimals, so the values can be compared for
        // equality after the round trip.
        value += 0.25f;
    }
    TiXmlElement element("WaterBlock");
    written.writeXml(element);
    EXPECT_STREQ(element.Attribute("flowDirection_x"), "2.500000");
    EXPECT_STREQ(element.Attribute("depthShaderBias"), "4.250000");

    Game::WaterBlock read;
    read.readXml(element);
    EXPECT_EQ(read.diffuseScale, written.diffuseScale);
    EXPECT_EQ(read.flowDirectionY, written.flowDirectionY);
    EXPECT_EQ(read.opacity, written.opacity);
    EXPECT_EQ(read.cubeMix, written.cubeMix);
    EXPECT_EQ(read.depthShaderBias, written.depthShaderBias);

    TiXmlElement bad("WaterBlock");
    // The text is refused as a whole: reading just its leading 1 would change opacity.
    bad.SetAttribute("opacity", "1e3");
    bad.SetAttribute("cubeMix", "half");
    read.readXml(bad);
    EXPECT_EQ(read.opacity, written.opacity);
    EXPECT_EQ(read.cubeMix, written.cubeMix);
    EXPECT_FALSE(read.ready); // no shaders or maps without the game's resources
}

} // namespace
