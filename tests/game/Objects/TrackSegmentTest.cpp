/*
 * Checks the mesh a road segment builds from its two edge splines, using short straight roads
 * whose vertices can be worked out by hand. Attributes given as XML text create a segment in a
 * test level, and the tests then read its positions, vertices and indices directly. With n samples
 * the mesh has 2n + 2 vertices, left edge on even numbers and right edge on odd ones, and 6n
 * indices. Other tests cover when that mesh is built, rebuilt or freed, and which attributes are
 * written back.
 */
#include "game/Objects/TrackSegment.h"

#include "game/Objects/LightMap.h"
#include "tests/game/Objects/TrackTestLevel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using Game::TrackSegment;
using Game::TrackVertex;
using Game::Vector3;

// Counts builds by overriding the virtual rebuild, then does the real work in the base class, so
// the mesh stays as real as in the other tests.
class RebuildCountingSegment : public TrackSegment {
public:
    void rebuild() override {
        ++rebuilds;
        TrackSegment::rebuild();
    }
    int rebuilds = 0;
};

// A straight road along +z: the left edge at x = +1, the right at x = -1, three points each, 10 apart.
class StraightRoadTest : public ::testing::Test {
protected:
    // The points get numbered names, l1 to l3 and r1 to r3, which the sl and sr attributes refer
    // to. A segment from l1 and r1 spans z = 0 to 10.
    void SetUp() override {
        level.addChain("l", {{1.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 10.0f}, {1.0f, 0.0f, 20.0f}});
        level.addChain("r", {{-1.0f, 0.0f, 0.0f}, {-1.0f, 0.0f, 10.0f}, {-1.0f, 0.0f, 20.0f}});
    }
    Game::Testing::TrackTestLevel level;
};

TEST_F(StraightRoadTest, OneSampleGivesFourVerticesAndTwoTriangles) {
    const TrackSegment* segment = level.add<TrackSegment>(R"(sl="l1" sr="r1" numSamples="1")");
    ASSERT_EQ(segment->positions.size(), 4u);
    // Vertices 0 and 1 are the left and right start, 2 and 3 the left and right end. The triangles
    // share the diagonal from 1 to 2 and run in the same winding.
    EXPECT_EQ(segment->indices, (std::vector<std::uint32_t>{1, 2, 0, 1, 3, 2}));
    Game::Testing::expectTrackVectorNear(segment->positions[3], {-1.0f, 0.0f, 10.0f}, 1e-5f,
                                         "right edge at the next point");
}

TEST_F(StraightRoadTest, FramesPointAcrossUpAndAlongAndVRunsToTheRepeatCount) {
    const TrackSegment* segment = level.add<TrackSegment>(R"(sl="l1" sr="r1" numSamples="8" textureRepeats="4")");
    // Eight samples give nine cross-sections of two vertices each.
    ASSERT_EQ(segment->vertices.size(), 18u);
    for (std::size_t k = 0; k < segment->vertices.size(); ++k) {
        const TrackVertex& vertex = segment->vertices[k];
        const std::string label = "vertex " + std::to_string(k);
        Game::Testing::expectTrackVectorNear(vertex.uDirection, {-1.0f, 0.0f, 0.0f}, 1e-5f, label + " across");
        Game::Testing::expectTrackVectorNear(vertex.surfaceNormal, {0.0f, 1.0f, 0.0f}, 1e-3f, label + " normal");
        Game::Testing::expectTrackVectorNear(vertex.vDirection, {0.0f, 0.0f, 1.0f}, 1e-3f, label + " along");
        // The texture's u is 0 on the left edge and 1 on the right.
        EXPECT_EQ(vertex.u, k % 2 == 0 ? 0.0f : 1.0f) << label;
    }
    EXPECT_EQ(segment->vertices[0].v, 0.0f);
    // Vertices 16 and 17 are the last pair, where v reaches the textureRepeats of 4.
    EXPECT_FLOAT_EQ(segment->vertices[16].v, 4.0f);
    EXPECT_FLOAT_EQ(segment->vertices[17].v, 4.0f);
    // A step of two compares a vertex with the one before it on the same edge.
    for (std::size_t k = 2; k < segment->vertices.size(); ++k)
        EXPECT_GT(segment->vertices[k].v, segment->vertices[k - 2].v) << "v grows along each edge, vertex " << k;
}

// The left start is a lone point with no next, so that edge collapses to one spot while the right
// edge still runs from r1 to r2.
TEST_F(StraightRoadTest, AStartWithoutNextCopiesTheFrameBeforeTheEnd) {
    level.addChain("bl", {{1.0f, 0.0f, 0.0f}});
    level.addChain("br", {{-1.0f, 0.0f, 4.0f}});
    const TrackSegment* segment = level.add<TrackSegment>(R"(sl="bl1" sr="r1" numSamples="4")");
    const std::vector<TrackVertex>& v = segment->vertices;
    ASSERT_EQ(v.size(), 10u);
    // With 4 samples the last pair is 8 and 9, and its frame must equal that of 6 and 7 exactly,
    // hence the tolerance of 0.
    for (std::size_t k : {8u, 9u}) {
        Game::Testing::expectTrackVectorNear(v[k].surfaceNormal, v[k - 2].surfaceNormal, 0.0f, "normal");
        Game::Testing::expectTrackVectorNear(v[k].uDirection, v[k - 2].uDirection, 0.0f, "across");
        Game::Testing::expectTrackVectorNear(v[k].vDirection, v[k - 2].vDirection, 0.0f, "along");
    }
    // The left edge has no length at all: v stays 0 rather than dividing by it.
    for (std::size_t k = 0; k < v.size(); k += 2)
        EXPECT_EQ(v[k].v, 0.0f) << "vertex " << k;
    // The right edge has a length, so its v still runs to the end, which is 1 when no
    // textureRepeats is given.
    EXPECT_FLOAT_EQ(v[9].v, 1.0f);
}

TEST_F(StraightRoadTest, NothingIsBuiltWithoutResolvedPointsSamplesOrAManager) {
    struct Case {
        const char* label;
        const char* attributes;
    };
    // In 32 bits 4294967295 samples would wrap 2n + 2 to 0 and 6n to 4294967290, so the count has
    // to be refused before any such sum is used.
    const Case cases[] = {
        {"sl names nothing", R"(sl="x1" sr="r1")"},
        {"sr empty", R"(sl="l1")"},
        {"no samples", R"(sl="l1" sr="r1" numSamples="0")"},
        // 2n + 2 and 6n overflow 32 bits and would ask for hundreds of gigabytes.
        {"samples beyond the limit", R"(sl="l1" sr="r1" numSamples="4294967295")"},
        {"just beyond the limit", R"(sl="l1" sr="r1" numSamples="65537")"},
    };
    for (const Case& c : cases) {
        const TrackSegment* segment = level.add<TrackSegment>(c.attributes);
        // Not even reserved: the count is refused before anything is sized by it.
        EXPECT_EQ(segment->positions.capacity(), 0u) << c.label;
        EXPECT_EQ(segment->indices.capacity(), 0u) << c.label;
        EXPECT_EQ(segment->vertices.capacity(), 0u) << c.label;
        EXPECT_FALSE(segment->ready) << c.label;
    }
    // The last argument keeps the segment out of the manager, and without one it cannot look up
    // its points by name.
    const TrackSegment* unmanaged = level.add<TrackSegment>(R"(sl="l1" sr="r1")", false);
    EXPECT_TRUE(unmanaged->positions.empty());
    const TrackSegment* atLimit = level.add<TrackSegment>(R"(sl="l1" sr="r1" numSamples="65536")");
    // The limit itself is accepted and gives 131074 vertices. The final index is 131072, the last
    // vertex on the left edge, which no longer fits in 16 bits.
    EXPECT_EQ(atLimit->positions.size(), 2u * 65536u + 2u);
    EXPECT_EQ(atLimit->indices.back(), 2u * 65536u);
}

// An empty edge name means no point at all. Looked up like any other name, it could match a point
// that has no name either.
TEST_F(StraightRoadTest, EmptyEdgeNamesBuildNothingBesideUnnamedPoints) {
    auto* unnamed = new Game::SplinePoint();
    level.manager->add(unnamed);
    // The test gives up its own reference once the manager has been handed the point.
    Game::releaseReference(unnamed);
    const TrackSegment* segment = level.add<TrackSegment>(R"(sl="" sr="r1")");
    EXPECT_TRUE(segment->positions.empty());
    EXPECT_FALSE(segment->ready);
}

// Uses a level of its own, since the fixture's points would already exist when the segment is
// added.
TEST(TrackSegmentOrderTest, ASegmentAddedBeforeItsPointsIsBuiltWhenTheLevelIsLoaded) {
    Game::Testing::TrackTestLevel level;
    TrackSegment* segment = level.add<TrackSegment>(R"(sl="l1" sr="r1" numSamples="2")");
    level.addChain("l", {{1.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 10.0f}});
    level.addChain("r", {{-1.0f, 0.0f, 0.0f}, {-1.0f, 0.0f, 10.0f}});
    // Adding points does not trigger a build; the segment waits for onLevelLoaded.
    EXPECT_TRUE(segment->positions.empty()) << "the points came later";
    segment->onLevelLoaded();
    EXPECT_EQ(segment->positions.size(), 6u);
}

TEST_F(StraightRoadTest, TexturesAndTheLightMapNameNeverRebuildButPointsAndSamplesDoAtOnce) {
    auto* segment = level.add<RebuildCountingSegment>(R"(sl="l1" sr="r1" numSamples="2")");
    // Several attributes arrive in one read, yet the mesh is built once.
    ASSERT_EQ(segment->rebuilds, 1);
    // sl and numSamples are present here but unchanged, so it takes a new value, not just the
    // attribute, to cause a rebuild.
    level.read(*segment, R"(texDiffuse="Textures\nothing.dds" lightMapObjectName="light" sl="l1" numSamples="2")");
    EXPECT_EQ(segment->rebuilds, 1);
    EXPECT_EQ(segment->lightMapObjectName, "light");
    level.read(*segment, R"(numSamples="3")");
    EXPECT_EQ(segment->rebuilds, 2);
    EXPECT_EQ(segment->positions.size(), 8u);
    // Neither value can be used, so both are passed over and the earlier count of 3 stays.
    level.read(*segment, R"(numSamples="-3" textureRepeats="x")");
    EXPECT_EQ(segment->rebuilds, 2) << "a negative count is no count";
    EXPECT_EQ(segment->numSamples, 3u);
    // Removal takes away the mesh, while the object itself can still be read.
    level.manager->remove(segment);
    EXPECT_TRUE(segment->positions.empty()) << "leaving the manager frees the mesh";
}

TEST(TrackSegmentXmlTest, WritesItsAttributesInOrder) {
    TrackSegment segment;
    segment.sl = "left";
    segment.sr = "right";
    segment.numSamples = 16;
    segment.textureRepeats = -2;
    segment.lightMapObjectName = "light";
    TiXmlElement element("TrackSegment");
    segment.writeXml(element);
    std::vector<std::string> names;
    for (const TiXmlAttribute* a = element.FirstAttribute(); a; a = a->Next())
        names.emplace_back(a->Name());
    // The segment's own attributes come last, so taking the final eight skips whatever the base
    // classes wrote before them. The order is part of what is checked.
    const std::vector<std::string> own(names.end() - 8, names.end());
    EXPECT_EQ(own, (std::vector<std::string>{"sl", "sr", "numSamples", "textureRepeats", "texDiffuse", "texNormal",
                                             "texSpecular", "lightMapObjectName"}));
    EXPECT_STREQ(element.Attribute("textureRepeats"), "-2");
    // A texture that was never set is still written, as an empty attribute.
    EXPECT_STREQ(element.Attribute("texDiffuse"), "");
}

// The level holds no light map, so an object of another type found under the name must give null
// instead of being treated as a light map.
TEST_F(StraightRoadTest, ALightMapNameThatFindsASplinePointFindsNoLightMap) {
    const TrackSegment* segment = level.add<TrackSegment>(R"(sl="l1" sr="r1" lightMapObjectName="L2")");
    EXPECT_EQ(Game::findLightMapByName(segment->manager, segment->lightMapObjectName), nullptr);
}

} // namespace
