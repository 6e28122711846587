/*
 * Checks the mesh that a guard rail builds along a spline chain: drawn vertices, collision
 * positions and triangle indices. The fixture puts a straight chain into a test level, and the
 * tests add rails from attribute text and look straight into their arrays. The vertices and
 * positions arrays run in parallel, two entries per cross-section, with the bottom edge at even
 * indices and the top at odd ones. Reading attributes into an existing rail shows which changes
 * build the mesh again.
 */
#include "game/Objects/GuardRail.h"

#include "tests/game/Objects/TrackTestLevel.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Game::GuardRail;
using Game::Vector3;

// Counts calls through the virtual rebuild and still forwards to the base, so the mesh stays real
// while it is counted.
class RebuildCountingRail : public GuardRail {
public:
    void rebuild() override {
        ++rebuilds;
        GuardRail::rebuild();
    }
    int rebuilds = 0;
};

// A straight chain along +z at y = 0.
class StraightRailTest : public ::testing::Test {
protected:
    void SetUp() override { level.addChain("c", {{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 10.0f}, {0.0f, 0.0f, 20.0f}}); }
    Game::Testing::TrackTestLevel level;
};

TEST_F(StraightRailTest, DrawnAtTheHeightAndTheWallReachesAHundredBeyond) {
    const GuardRail* rail = level.add<GuardRail>(R"(spline="c1" scale_y="2" numSamples="4")");
    // Four samples give five cross-sections of two vertices, (4 + 1) * 2 = 10.
    ASSERT_EQ(rail->vertices.size(), 10u);
    for (std::size_t k = 0; k < 10; ++k) {
        const bool top = k % 2 == 1;
        EXPECT_EQ(rail->vertices[k].position.y, top ? 2.0f : 0.0f) << "drawn " << k;
        // The collision wall extends 100 past both drawn edges: 2 + 100 = 102 at the top and 0 -
        // 100 = -100 at the bottom.
        EXPECT_EQ(rail->positions[k].y, top ? 102.0f : -100.0f) << "collision " << k;
        EXPECT_EQ(rail->vertices[k].v, top ? 1.0f : 0.0f) << k;
    }
}

TEST_F(StraightRailTest, InvertReversesTheWindingButNotTheNormal) {
    const GuardRail* plain = level.add<GuardRail>(R"(spline="c1" numSamples="1")");
    const GuardRail* inverted = level.add<GuardRail>(R"(spline="c1" numSamples="1" invert="TRUE")");
    EXPECT_EQ(plain->indices, (std::vector<std::uint32_t>{1, 2, 0, 1, 3, 2}));
    // Both triangles hold the same corners read backwards: 1, 2, 0 becomes 0, 2, 1 and 1, 3, 2
    // becomes 2, 3, 1.
    EXPECT_EQ(inverted->indices, (std::vector<std::uint32_t>{0, 2, 1, 2, 3, 1}));
    for (const GuardRail* rail : {plain, inverted})
        for (const Game::TrackVertex& vertex : rail->vertices) {
            EXPECT_NEAR(vertex.surfaceNormal.x, 1.0f, 1e-5f);
            EXPECT_NEAR(vertex.surfaceNormal.z, 0.0f, 1e-5f);
            EXPECT_NEAR(vertex.uDirection.z, 1.0f, 1e-5f);
            EXPECT_EQ(vertex.vDirection.y, 1.0f);
        }
}

TEST_F(StraightRailTest, URunsToTheRepeatCountOnBothEdges) {
    const GuardRail* rail = level.add<GuardRail>(R"(spline="c1" numSamples="6" textureRepeats="3")");
    // With (6 + 1) * 2 = 14 vertices, indices 12 and 13 are the bottom and top of the last
    // cross-section.
    ASSERT_EQ(rail->vertices.size(), 14u);
    EXPECT_EQ(rail->vertices[0].u, 0.0f);
    EXPECT_EQ(rail->vertices[1].u, 0.0f);
    EXPECT_FLOAT_EQ(rail->vertices[12].u, 3.0f);
    EXPECT_FLOAT_EQ(rail->vertices[13].u, 3.0f);
}

TEST_F(StraightRailTest, OnlyABooleanTextChangesInvertAndOnlyAChangeRebuilds) {
    auto* rail = level.add<RebuildCountingRail>(R"(spline="c1" numSamples="1")");
    ASSERT_EQ(rail->rebuilds, 1);
    level.read(*rail, R"(invert="sideways")");
    EXPECT_FALSE(rail->invert);
    EXPECT_EQ(rail->rebuilds, 1);
    // A number counts as a boolean here, and a non-zero one as true, while "sideways" left the old
    // value alone.
    level.read(*rail, R"(invert="2.5")");
    EXPECT_TRUE(rail->invert);
    EXPECT_EQ(rail->rebuilds, 2);
    EXPECT_EQ(rail->indices[0], 0u);
    // Since invert is already true, the height is the one value that changes.
    level.read(*rail, R"(scale_y="5" invert="true")");
    EXPECT_EQ(rail->rebuilds, 2) << "the height alone does not rebuild";
}

TEST_F(StraightRailTest, ARailOfNoLengthHasFiniteCoordinatesAndNoChainNoMesh) {
    level.addChain("dot", {{3.0f, 0.0f, 3.0f}});
    // A chain of one node has zero length, so u must come out as 0; a NaN from dividing by that
    // length would fail the comparison.
    const GuardRail* rail = level.add<GuardRail>(R"(spline="dot1" numSamples="4")");
    ASSERT_EQ(rail->vertices.size(), 10u);
    for (const Game::TrackVertex& vertex : rail->vertices)
        EXPECT_EQ(vertex.u, 0.0f);
    // An unknown spline and the largest 32-bit sample count, where adding one wraps to 0, must
    // both end without a mesh. Capacity 0 is stricter than empty: no storage may be held either.
    for (const char* attributes : {R"(spline="nothing")", R"(numSamples="4294967295" spline="c1")"}) {
        const GuardRail* empty = level.add<GuardRail>(attributes);
        EXPECT_EQ(empty->positions.capacity(), 0u) << attributes;
        EXPECT_EQ(empty->vertices.capacity(), 0u) << attributes;
        EXPECT_EQ(empty->indices.capacity(), 0u) << attributes;
    }
}

} // namespace
