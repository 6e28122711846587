// The time-of-impact queue: its fixed capacity, the order events are handled in, events left for a later frame,
// removal by body, time shifts, the retry after a failed collide, and the frame-marker map's wait for the marker.
#include "Dynamics/Collide/hkpCollisionEvents.h"
#include "Dynamics/Entity/hkpEntityListener.h"
#include "Dynamics/World/Listener/hkpWorldPostSimulationListener.h"
#include "tests/Dynamics/World/Simulation/Continuous/ContinuousSimulationTestContext.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

// Sums the comparison itself, so a point of another type adds 0. The full-queue case compares this
// count with the queue's size, because a point reaches its manager even when its event finds no
// room.
struct ContinuousQueueToiCounter : hkpCollisionListener {
    void contactPointAddedCallback(hkpContactPointAddedEvent& event) override {
        toiPoints += event.type == HK_CONTACT_POINT_TOI;
    }
    int toiPoints = 0;
};

struct ContinuousQueuePostSimCounter : hkpWorldPostSimulationListener {
    void postSimulationCallback(hkpWorld*) override { ++calls; }
    int calls = 0;
};

} // namespace

// Declared ahead because the two types need each other: the fixture takes the case as its
// parameter type, and the case's function pointer takes the fixture.
struct ContinuousQueueCase;

// The cases are free functions that get the fixture by reference, so its members are public. An
// event's id is its manager's index in managers, and removed collects the ids in the order the
// managers were told.
class ContinuousSimulationQueueTest : public ContinuousSimulationTestContext,
                                      public ::testing::WithParamInterface<ContinuousQueueCase> {
public:
    // simulation() reads through world, so the queue can be cleared only when the case made a
    // world.
    void TearDown() override {
        // The logging managers go first: events still queued would tell them as the world removes its bodies.
        if (world)
            simulation()->toiEvents.clear();
        managers.clear();
        ContinuousSimulationTestContext::TearDown();
    }
    // Dynamic boxes far apart, so that no pair of them ever collides.
    void addBoxes(int n) {
        // Box i is centred at x = 10 * i with half extents of 0.5, which leaves 9 m between
        // neighbours; y = 100 keeps them away from the walls the cases put at the origin.
        for (int i = 0; i < n; ++i)
            boxes.push_back(addMovingBox(hkVector4(10.0f * hkReal(i), 100.0f, 0.0f), hkpMotion::MOTION_BOX_INERTIA));
    }
    // Queues an event whose manager logs the event's number (its order of queueing).
    void queue(hkReal time, int a, int b) {
        // The size before the push is the new index, so the first event is 0. The managers are
        // held through unique_ptr, so the addresses already given to events stay valid when the
        // vector grows.
        const int id = static_cast<int>(managers.size());
        managers.push_back(std::make_unique<ContinuousLoggingContactMgr>(id, &removed));
        simulation()->toiEvents.pushBack(makeEvent(time, boxes[size_t(a)], boxes[size_t(b)], managers.back().get()));
    }
    // The cast holds only for events made by queue(). An impact found by a real collide has
    // another kind of manager, so a case with such events must not call this.
    std::vector<int> queuedIds() {
        std::vector<int> ids;
        for (const hkpTimeOfImpactEvent& e : simulation()->toiEvents)
            ids.push_back(static_cast<ContinuousLoggingContactMgr*>(e.contactMgr)->id);
        return ids;
    }

    std::vector<hkpRigidBody*> boxes;
    std::vector<std::unique_ptr<ContinuousLoggingContactMgr>> managers;
    std::vector<int> removed;
};

struct ContinuousQueueCase {
    const char* name;
    void (*run)(ContinuousSimulationQueueTest& t);
};

TEST_P(ContinuousSimulationQueueTest, Holds) {
    GetParam().run(*this);
}

namespace {

void continuousQueueFullDropsTheThirdImpact(ContinuousSimulationQueueTest& t) {
    hkpWorldCinfo info;
    t.setDefaults(info);
    info.sizeOfToiEventQueue = 2;
    t.makeWorld(info);
    ContinuousQueueToiCounter points;
    t.world->addCollisionListener(&points);
    t.addFixedBox(hkVector4(20.0f, 20.0f, 0.01f), hkVector4(0.0f, 0.0f, 0.0f));
    // Three fast spheres of the full-path quality, each meeting the wall within the step.
    for (int i = 0; i < 3; ++i)
        t.addSphere(0.05f, hkVector4(-5.0f + 5.0f * hkReal(i), 0.0f, 2.5f), hkVector4(0.0f, 0.0f, -200.0f), 6);
    // Stops after collide: advancing time would handle the events and empty the queue before it is
    // counted.
    t.integrateAndCollide();
    t.world->removeCollisionListener(&points);

    int warnings = 0;
    for (const RecordingError::Report& r : t.reports()) {
        if (r.id != hkUint32(hkpContinuousSimulation::TOI_QUEUE_FULL_WARNING))
            continue;
        ++warnings;
        EXPECT_EQ(hkError::MESSAGE_WARNING, r.kind);
        EXPECT_EQ("Toi event queue full, consider using HK_COLLIDABLE_QUALITY_DEBRIS for some objects or increase "
                  "hkpWorldCinfo::m_sizeOfToiEventQueue",
                  r.text);
    }
    EXPECT_EQ(1, warnings);
    EXPECT_EQ(2, t.simulation()->toiEvents.getSize());
    EXPECT_EQ(2, t.simulation()->toiEvents.getCapacity()) << "the queue never grows";
    EXPECT_EQ(3, points.toiPoints) << "the third pair's impact still reached its manager";
}

void continuousQueueEqualTimesGoByUids(ContinuousSimulationQueueTest& t) {
    t.makeWorld();
    t.addBoxes(4);
    // uids chosen against the boxes' order, and entityA's uid above 2^31 for one, so the comparison is unsigned.
    const hkUint32 uids[4] = {40u, 10u, 0x80000000u, 20u};
    for (int i = 0; i < 4; ++i)
        t.boxes[size_t(i)]->uid = uids[i];
    hkpContinuousSimulation* sim = t.simulation();
    const hkReal end = sim->currentPsiTime + 1.0f;
    const hkReal time = end - 0.5f;
    // By id the events are, as (uid A, uid B): 3 is (10, 40), 5 is (20, 2^31), 2 is (40, 10), 1 is
    // (40, 20) and 0 is (2^31, 40). A signed comparison would read 0's first uid as negative and
    // put it right after 4.
    t.queue(time, 2, 0);         // 0
    t.queue(time, 0, 3);         // 1
    t.queue(time, 0, 1);         // 2
    t.queue(time, 1, 0);         // 3
    t.queue(time - 0.25f, 2, 3); // 4: earlier than all
    t.queue(time, 3, 2);         // 5
    ASSERT_EQ(HK_STEP_RESULT_SUCCESS, sim->handleToisUntil(end));
    // Earliest first, then entityA's uid, then entityB's: (10,40) (20,2^31) (40,10) (40,20) (2^31,40).
    EXPECT_EQ((std::vector<int>{4, 3, 5, 2, 1, 0}), t.removed);
    EXPECT_EQ(0, sim->toiEvents.getSize());
    EXPECT_EQ(6, sim->toiCounter);
}

void continuousQueueEventAtFrameTimeWaits(ContinuousSimulationQueueTest& t) {
    t.makeWorld();
    t.addBoxes(2);
    hkpContinuousSimulation* sim = t.simulation();
    // The same sum as the step's end, so the two floats are equal and the event lies exactly on
    // the limit, which the first step does not include.
    const hkReal frameTime = sim->currentPsiTime + t.STEP;
    t.queue(frameTime, 0, 1);
    ASSERT_EQ(HK_STEP_RESULT_SUCCESS, t.world->stepDeltaTime(t.STEP));
    EXPECT_EQ(frameTime, sim->currentTime) << "the clock still moves to the frame time";
    EXPECT_EQ(1, sim->toiEvents.getSize());
    EXPECT_TRUE(t.removed.empty());
    ASSERT_EQ(HK_STEP_RESULT_SUCCESS, t.world->stepDeltaTime(t.STEP));
    EXPECT_EQ(std::vector<int>{0}, t.removed) << "handled in the next frame";
    EXPECT_EQ(0, sim->toiEvents.getSize());
}

void continuousQueueResetToiRemovesOneBodysEvents(ContinuousSimulationQueueTest& t) {
    t.makeWorld();
    t.addBoxes(5);
    t.queue(0.1f, 0, 1); // 0: goes, 4 moves into its place
    t.queue(0.2f, 1, 2); // 1
    t.queue(0.3f, 2, 0); // 2: goes, 3 moves into its place
    t.queue(0.4f, 3, 1); // 3
    t.queue(0.5f, 4, 3); // 4
    // The call takes an array of hkpEntity*, and a hkpRigidBody** does not convert to hkpEntity**,
    // hence the local of the base type.
    hkpEntity* body = t.boxes[0];
    t.simulation()->resetCollisionInformation(&body, 1, t.world, hkpSimulation::RESET_TOI);
    EXPECT_EQ((std::vector<int>{0, 2}), t.removed) << "once per removed event";
    EXPECT_EQ((std::vector<int>{4, 1, 3}), t.queuedIds());

    // Several bodies at once take the same way.
    t.removed.clear();
    hkpEntity* two[2] = {t.boxes[4], t.boxes[2]};
    // From [4, 1, 3], event 4 goes as it holds box 4, and 3 takes its place; 3 joins boxes 3 and 1
    // and stays; 1 holds box 2 and goes.
    t.simulation()->resetCollisionInformation(two, 2, t.world, hkpSimulation::RESET_TOI);
    EXPECT_EQ((std::vector<int>{4, 1}), t.removed);
    EXPECT_EQ((std::vector<int>{3}), t.queuedIds());
}

void continuousQueueShiftTimesMovesEveryEvent(ContinuousSimulationQueueTest& t) {
    t.makeWorld();
    t.addBoxes(2);
    // These times and their shifted values, -9.5, -9 and 23.25, are exact in binary, so plain
    // equality holds. A shifted time may be negative.
    const hkReal times[3] = {0.5f, 1.0f, 33.25f};
    for (hkReal time : times)
        t.queue(time, 0, 1);
    t.simulation()->shiftTimes(-10.0f);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(times[i] - 10.0f, t.simulation()->toiEvents[i].time) << i;
}

void continuousQueueRetryAfterFailedCollideStartsEmpty(ContinuousSimulationQueueTest& t) {
    t.makeWorld();
    t.addFixedBox(hkVector4(20.0f, 20.0f, 0.01f), hkVector4(0.0f, 0.0f, 0.0f));
    t.addBoxes(2);
    hkpRigidBody* sphere = t.addSphere(0.05f, hkVector4(0.0f, 0.0f, 2.5f), hkVector4(0.0f, 0.0f, -200.0f), 6);
    hkpContinuousSimulation* sim = t.simulation();
    // Integrated once: both collides below work on the same step, as a retry does.
    sim->integrate(t.STEP);
    // A collide that ran out of memory, leaving an event behind.
    t.setMemoryShort(true);
    EXPECT_EQ(HK_STEP_RESULT_MEMORY_FAILURE_DURING_COLLIDE, sim->collide());
    t.setMemoryShort(false);
    // The boxes are too far apart for a collide to find this pair, so an event of theirs still
    // queued after the retry could only be the old one.
    t.queue(sim->currentPsiTime + 0.5f * t.STEP, 0, 1);
    EXPECT_EQ(HK_STEP_RESULT_SUCCESS, sim->collide());
    EXPECT_EQ(std::vector<int>{0}, t.removed) << "the old event's manager was told";
    ASSERT_EQ(1, sim->toiEvents.getSize()) << "only the impact the retry found";
    EXPECT_TRUE(sim->toiEvents[0].entityA == sphere || sim->toiEvents[0].entityB == sphere);
}

void continuousQueuePsiMapWaitsForTheMarker(ContinuousSimulationQueueTest& t) {
    t.makeWorld();
    t.addBoxes(1);
    hkpRigidBody* body = t.boxes[0];
    ContinuousQueuePostSimCounter listener;
    t.world->addWorldPostSimulationListener(&listener);
    hkpContinuousSimulation* sim = t.simulation();
    const int references = body->getReferenceCount();
    // The map holds a reference for a body in it, so one is taken by hand before the insert; the
    // last check expects the simulation to give it back.
    body->addReference();
    sim->entitiesNeedingPsiCollisionDetection.insert(body->uid, body);
    // The steps end at 1, 2 and 3 times STEP: the first two fall short of 2.5 and the third passes
    // it.
    t.world->setFrameTimeMarker(2.5f * t.STEP);
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(HK_STEP_RESULT_SUCCESS, t.world->stepDeltaTime(t.STEP));
        EXPECT_LT(sim->currentTime, sim->simulateUntilTime) << i;
        EXPECT_EQ(0, listener.calls) << i;
        EXPECT_EQ(1, sim->entitiesNeedingPsiCollisionDetection.getSize()) << i;
        EXPECT_EQ(references + 1, body->getReferenceCount()) << i;
    }
    ASSERT_EQ(HK_STEP_RESULT_SUCCESS, t.world->stepDeltaTime(t.STEP));
    EXPECT_EQ(1, listener.calls) << "the marker was reached";
    EXPECT_EQ(0, sim->entitiesNeedingPsiCollisionDetection.getSize());
    EXPECT_EQ(references, body->getReferenceCount());
    t.world->removeWorldPostSimulationListener(&listener);
}

const ContinuousQueueCase continuousQueueCases[] = {
    {"QueueFullDropsTheThirdImpact", continuousQueueFullDropsTheThirdImpact},
    {"EqualTimesGoByUids", continuousQueueEqualTimesGoByUids},
    {"EventAtFrameTimeWaits", continuousQueueEventAtFrameTimeWaits},
    {"ResetToiRemovesOneBodysEvents", continuousQueueResetToiRemovesOneBodysEvents},
    {"ShiftTimesMovesEveryEvent", continuousQueueShiftTimesMovesEveryEvent},
    {"RetryAfterFailedCollideStartsEmpty", continuousQueueRetryAfterFailedCollideStartsEmpty},
    {"PsiMapWaitsForTheMarker", continuousQueuePsiMapWaitsForTheMarker},
};

} // namespace

// GoogleTest appends the returned name, as in
// Queue/ContinuousSimulationQueueTest.Holds/EqualTimesGoByUids, so the names must be unique and
// made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Queue, ContinuousSimulationQueueTest, ::testing::ValuesIn(continuousQueueCases),
                         [](const ::testing::TestParamInfo<ContinuousQueueCase>& info) { return info.param.name; });
