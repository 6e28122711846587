#include "game/Objects/TrackContentChecks.h"

#include "game/Objects/GuardRail.h"
#include "game/Objects/TrackSegment.h"
#include "game/Scene/RefusedContentReport.h"
#include "tests/game/Objects/TrackTestLevel.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Game::GuardRail;
using Game::TrackMeshObject;
using Game::TrackSegment;
using Game::Vector3;

// A curving road's left and right chains of four points each, and the rail along the left one. Added in the order
// a test chooses; the reports the objects make are collected.
class TrackLoadOrderTest : public ::testing::Test {
protected:
    TrackLoadOrderTest() {
        Game::refusedContentObserver = [this](const std::string& line) { reports.push_back(line); };
    }
    ~TrackLoadOrderTest() override { Game::refusedContentObserver = nullptr; }

    // Points k = first..last (1-based) of the left ("l") and right ("r") chains of four, linked as whole chains.
    static void addChains(const Game::Testing::TrackTestLevel& level, int first = 1, int last = 4) {
        const Vector3 left[4] = {{5.0f, 0.0f, 0.0f}, {6.0f, 1.0f, 10.0f}, {9.0f, 1.0f, 20.0f}, {14.0f, 0.0f, 28.0f}};
        const Vector3 right[4] = {{-5.0f, 0.0f, 0.0f}, {-4.0f, 1.0f, 10.0f}, {-1.0f, 1.0f, 20.0f}, {4.0f, 0.0f, 30.0f}};
        for (const char* edge : {"l", "r"})
            for (int k = first; k <= last; ++k) {
                auto* point = new Game::SplinePoint();
                point->name = edge + std::to_string(k);
                point->position = (edge[0] == 'l' ? left : right)[k - 1];
                if (k > 1)
                    point->prev = edge + std::to_string(k - 1);
                if (k < 4)
                    point->next = edge + std::to_string(k + 1);
                level.manager->add(point);
                Game::releaseReference(point);
            }
    }
    // The span from the second points: every point around it is read (prev, next, next's next).
    static TrackMeshObject* addObject(const Game::Testing::TrackTestLevel& level, bool rail) {
        if (rail)
            return level.add<GuardRail>(R"(name="rail" spline="l2" numSamples="6")");
        return level.add<TrackSegment>(R"(name="road" sl="l2" sr="r2" numSamples="6")");
    }

    std::vector<std::string> reports;
};

// Listed before its points, a road or rail is built from them once the whole level is loaded, exactly as if it had
// come after them.
TEST_F(TrackLoadOrderTest, AnObjectListedBeforeItsPointsIsBuiltFromThemWhenTheLevelIsLoaded) {
    for (const bool rail : {false, true}) {
        SCOPED_TRACE(rail ? "rail" : "road");
        Game::Testing::TrackTestLevel inOrder;
        addChains(inOrder);
        const TrackMeshObject* reference = addObject(inOrder, rail);
        ASSERT_EQ(reference->positions.size(), 14u);

        Game::Testing::TrackTestLevel pointsLater;
        TrackMeshObject* early = addObject(pointsLater, rail);
        EXPECT_TRUE(early->positions.empty()) << "no points yet";
        addChains(pointsLater);
        early->onLevelLoaded();
        ASSERT_EQ(early->positions.size(), reference->positions.size());
        for (std::size_t k = 0; k < early->positions.size(); ++k)
            Game::Testing::expectTrackVectorNear(early->positions[k], reference->positions[k], 0.0f,
                                                 "position " + std::to_string(k));
        EXPECT_TRUE(reports.empty());
    }
}

// Listed between its start and the points after it, the span was cut from stand-ins for its neighbours.
TEST_F(TrackLoadOrderTest, ASpanBuiltBeforeItsNeighboursArrivedIsBuiltAgainFromThem) {
    Game::Testing::TrackTestLevel inOrder;
    addChains(inOrder);
    const TrackMeshObject* reference = addObject(inOrder, false);

    Game::Testing::TrackTestLevel neighboursLater;
    addChains(neighboursLater, 1, 2);
    TrackMeshObject* segment = addObject(neighboursLater, false);
    ASSERT_EQ(segment->positions.size(), reference->positions.size());
    EXPECT_NE(segment->positions[2].x, reference->positions[2].x) << "cut from stand-ins";
    addChains(neighboursLater, 3, 4);
    segment->onLevelLoaded();
    ASSERT_EQ(segment->positions.size(), reference->positions.size());
    for (std::size_t k = 0; k < segment->positions.size(); ++k)
        Game::Testing::expectTrackVectorNear(segment->positions[k], reference->positions[k], 0.0f,
                                             "position " + std::to_string(k));
}

// A point still missing once the level is loaded is named, with the object and the attribute that needs it.
TEST_F(TrackLoadOrderTest, APointStillMissingAfterTheLoadIsReported) {
    Game::Testing::TrackTestLevel level;
    level.addChain("l", {{5.0f, 0.0f, 0.0f}, {6.0f, 1.0f, 10.0f}});
    TrackMeshObject* segment = level.add<TrackSegment>(R"(name="road" sl="l1" sr="r1" numSamples="6")");
    TrackMeshObject* rail = level.add<GuardRail>(R"(name="rail" spline="l2" numSamples="6")");
    level.read(*level.manager->findByName("l2"), R"(next="l3")");
    rail->rebuild(); // as added: l2's next is named but not there
    segment->onLevelLoaded();
    rail->onLevelLoaded();
    EXPECT_TRUE(segment->positions.empty());
    EXPECT_EQ(rail->positions.size(), 14u) << "built from a stand-in for l3";
    EXPECT_EQ(reports, (std::vector<std::string>{
                           R"(Levels\Level.xml: TrackSegment "road", sl: no spline point "l3" in the level)",
                           R"(Levels\Level.xml: TrackSegment "road", sr: no spline point "r1" in the level)",
                           R"(Levels\Level.xml: GuardRail "rail", spline: no spline point "l3" in the level)",
                       }));
}

// 0 samples build nothing and too many would ask for gigabytes; either is said, naming the attribute.
TEST_F(TrackLoadOrderTest, ASampleCountThatBuildsNothingIsReported) {
    Game::Testing::TrackTestLevel level;
    addChains(level);
    const std::pair<const char*, bool> cases[] = {
        {"0", true}, {"1", false}, {"65536", false}, {"65537", true}, {"4000000000", true}};
    for (const auto& [count, reported] : cases) {
        SCOPED_TRACE(count);
        reports.clear();
        level.add<TrackSegment>(std::string(R"(name="road" sl="l1" sr="r1" numSamples=")") + count + "\"");
        level.add<GuardRail>(std::string(R"(name="rail" spline="l1" numSamples=")") + count + "\"");
        if (!reported) {
            EXPECT_TRUE(reports.empty());
            continue;
        }
        const std::string problem = std::string(count) + " is not a sample count from 1 to 65536; nothing is built";
        EXPECT_EQ(reports, (std::vector<std::string>{
                               R"(Levels\Level.xml: TrackSegment "road", numSamples: )" + problem,
                               R"(Levels\Level.xml: GuardRail "rail", numSamples: )" + problem,
                           }));
    }
}

} // namespace
