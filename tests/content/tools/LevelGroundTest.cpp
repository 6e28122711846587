#include "content/tools/level/LevelGround.h"
#include "content/tools/level/TrackLayout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

using namespace content::level;

// Flat ground at 30 with a straight road along x at z = 0 standing 3.5 above it, one tree crown beside the road
// and the light high up on the -z side, as in the level: the map's 2-unit texels show the rails' shadows.
class LevelLightMapTest : public ::testing::Test {
protected:
    static constexpr float groundHeight = 30.0f;
    static constexpr float roadHeight = 33.5f;

    void SetUp() override {
        grid.originX = -1020.0f;
        grid.originZ = -1020.0f;
        grid.heights.assign(static_cast<std::size_t>(grid.size) * grid.size,
                            static_cast<std::uint8_t>(groundHeight / grid.heightScale));
        for (float x = -600.0f; x <= 600.0f; x += 1.0f) {
            TrackPoint p;
            p.x = x;
            p.y = roadHeight;
            p.s = x + 600.0f;
            track.samples.push_back(p);
        }
        track.length = 1200.0f;
        const Lake dryLake{800.0f, 800.0f, 10.0f, 10.0f, 0.0f};
        const std::vector<Occluder> tree{{0.0f, 100.0f, 10.0f, 0.0f, 0.0f, groundHeight + 36.0f, true}};
        map = bakeLightMap(grid, track, dryLake, tree, LightSource{0.0f, 2000.0f, -1500.0f}, size);
    }

    // The map's value at a point of the ground, 0 to 255.
    int at(float x, float z) const {
        const float texel = grid.extent() / static_cast<float>(size);
        const auto k = static_cast<unsigned>((x - grid.originX) / texel);
        const auto r = static_cast<unsigned>((z - grid.originZ) / texel);
        return map.texels[4 * (k + size * r) + 2];
    }

    static constexpr unsigned size = 1024;
    GroundGrid grid;
    TrackLayout track;
    content::DdsLevel map;
};

TEST_F(LevelLightMapTest, OpenGroundAndRoadAreLitAndDecorAndRailsDarkenTheirSurroundings) {
    EXPECT_EQ(at(0.0f, 300.0f), 255) << "open ground";
    EXPECT_EQ(at(0.0f, 0.0f), 255) << "middle of the road";
    EXPECT_LT(at(0.0f, 100.0f), 130) << "under the tree";
    EXPECT_LT(at(0.0f, 125.0f), 130) << "in the tree's shadow, away from the light";
    EXPECT_LT(at(0.0f, 17.5f), 235) << "the road at the foot of the rail on the side away from the light";
    EXPECT_LT(at(0.0f, -17.0f), 180) << "the rail's shadow on the road";
    // A rail's own texels light the rail: neither the rail itself nor the road beside it shadows them.
    for (float z : {-20.0f, 20.0f})
        EXPECT_GT(at(0.0f, z), 170) << "the rail at z = " << z;
}

// The circuit as the level uses it: closed, of the length asked for, every piece of positive length, and the
// samples evenly about one unit apart.
TEST(TrackLayoutTest, CircuitClosesAtTheLengthAskedFor) {
    const TrackLayout track = buildTrackLayout(3000.0f, 60.0f);
    EXPECT_NEAR(track.length, 3000.0f, 0.5f);
    for (const TrackPiece& piece : track.pieces)
        EXPECT_GE(piece.radius == 0.0f ? piece.length : piece.radius * std::fabs(piece.turn), 0.0f) << piece.name;
    ASSERT_GT(track.samples.size(), 2900u);
    for (std::size_t i = 0; i < track.samples.size(); ++i) {
        const TrackPoint& a = track.samples[i];
        const TrackPoint& b = track.samples[(i + 1) % track.samples.size()];
        const float step = std::hypot(b.x - a.x, b.z - a.z);
        ASSERT_GT(step, 0.5f) << "sample " << i;
        ASSERT_LT(step, 1.5f) << "sample " << i << (i + 1 == track.samples.size() ? ": the loop is open" : "");
    }
    const TrackPoint grid = track.at(carStartS);
    EXPECT_NEAR(grid.dx, 1.0f, 1e-3f) << "the grid stands on the main straight, along +x";
    EXPECT_NEAR(grid.y, 60.0f, 0.05f) << "the road is lowest and level at the grid";
}

} // namespace
