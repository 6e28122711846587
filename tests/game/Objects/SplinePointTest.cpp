#include "game/Objects/SplinePoint.h"

#include "game/Scene/CheckpointTrigger.h"
#include "tests/game/Objects/TrackTestLevel.h"

#include <gtest/gtest.h>

namespace {

using Game::SplinePoint;
using Game::Vector3;

SplinePoint* splinePointNamed(const Game::Testing::TrackTestLevel& level, const char* name) {
    return dynamic_cast<SplinePoint*>(level.manager->findByName(name));
}

TEST(SplinePointTest, ASpanIsTheCatmullRomCubicThroughItsStartAndNext) {
    Game::Testing::TrackTestLevel level;
    level.addChain("q", {{0.0f, 0.0f, 0.0f}, {10.0f, 0.0f, 0.0f}, {20.0f, 0.0f, 0.0f}});
    // T0 = (Q2 - Q1) / 2 with Q1 standing in for its missing prev, T1 = (Q3 - Q1) / 2.
    Game::Testing::expectTrackVectorNear(splinePointNamed(level, "q1")->evaluate(0.5f), {4.375f, 0.0f, 0.0f}, 0.0f,
                                         "Q1 at 0.5");
    level.addChain("p", {{0.0f, 0.0f, 0.0f}, {10.0f, 3.0f, -4.0f}, {12.0f, 9.0f, 5.0f}, {1.0f, 2.0f, 3.0f}});
    const SplinePoint* p2 = splinePointNamed(level, "P2");
    Game::Testing::expectTrackVectorNear(p2->evaluate(0.0f), {10.0f, 3.0f, -4.0f}, 0.0f, "start at t = 0");
    Game::Testing::expectTrackVectorNear(p2->evaluate(1.0f), {12.0f, 9.0f, 5.0f}, 1e-5f, "next at t = 1");
    // The last point's span runs back to itself (next := the point), bulging along T0 = (P4 - P3) / 2.
    Game::Testing::expectTrackVectorNear(splinePointNamed(level, "p4")->evaluate(0.5f),
                                         {1.0f - 0.6875f, 2.0f - 0.4375f, 3.0f - 0.125f}, 1e-6f, "no next");
    // P3's next (P4) has no next: T1 = (P4 - P3) / 2, so at 0.5 the cubic gives P3 + (P4 - P3) / 2 + the T0 term.
    const SplinePoint* p3 = splinePointNamed(level, "p3");
    const Vector3 t0(0.5f * (1.0f - 10.0f), 0.5f * (2.0f - 3.0f), 0.5f * (3.0f + 4.0f));
    const Vector3 t1(0.5f * (1.0f - 12.0f), 0.5f * (2.0f - 9.0f), 0.5f * (3.0f - 5.0f));
    const Vector3 expected(0.5f * 12.0f + 0.125f * t0.x + 0.5f * 1.0f - 0.125f * t1.x,
                           0.5f * 9.0f + 0.125f * t0.y + 0.5f * 2.0f - 0.125f * t1.y,
                           0.5f * 5.0f + 0.125f * t0.z + 0.5f * 3.0f - 0.125f * t1.z);
    Game::Testing::expectTrackVectorNear(p3->evaluate(0.5f), expected, 1e-5f, "next's next falls back to next");
}

TEST(SplinePointTest, NeighboursResolveCaseInsensitivelyAndOnlyToSplinePoints) {
    Game::Testing::TrackTestLevel level;
    level.addChain("a", {{0.0f, 0.0f, 0.0f}, {10.0f, 0.0f, 0.0f}});
    auto* trigger = new Game::CheckpointTrigger();
    trigger->name = "gate";
    level.manager->add(trigger);
    Game::releaseReference(trigger);
    SplinePoint* first = splinePointNamed(level, "a1");
    first->next = "A2";
    EXPECT_EQ(first->findNext(), splinePointNamed(level, "a2"));
    first->prev = "gate";
    EXPECT_EQ(first->findPrev(), nullptr);
    // A prev that is no spline point counts as missing: T0 = (A2 - A1) / 2 as without one.
    Game::Testing::expectTrackVectorNear(first->evaluate(0.5f), {5.0f, 0.0f, 0.0f}, 1e-6f, "prev names a trigger");
    SplinePoint loose;
    loose.next = "a2";
    EXPECT_EQ(loose.findNext(), nullptr) << "a point outside a manager resolves nothing";
}

TEST(SplinePointTest, AnEmptyNeighbourNameResolvesNoUnnamedPoint) {
    Game::Testing::TrackTestLevel level;
    // An unnamed point with the lowest id: empty neighbour names must not find it.
    auto* created = new SplinePoint();
    const SplinePoint* unnamed = created;
    created->position = Vector3(0.0f, 50.0f, 0.0f);
    level.manager->add(created);
    Game::releaseReference(created);
    level.addChain("q", {{0.0f, 0.0f, 0.0f}, {10.0f, 0.0f, 0.0f}, {20.0f, 0.0f, 0.0f}});
    const SplinePoint* first = splinePointNamed(level, "q1");
    const SplinePoint* last = splinePointNamed(level, "q3");
    ASSERT_TRUE(first && last);
    EXPECT_EQ(first->findPrev(), nullptr);
    EXPECT_EQ(last->findNext(), nullptr);
    EXPECT_EQ(unnamed->findNext(), nullptr) << "not even itself";
    Game::Testing::expectTrackVectorNear(first->evaluate(0.5f), {4.375f, 0.0f, 0.0f}, 0.0f, "Q1 at 0.5");
}

} // namespace
