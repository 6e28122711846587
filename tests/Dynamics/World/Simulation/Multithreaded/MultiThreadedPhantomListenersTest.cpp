// The multithreaded world's phantom and border listeners: they take the dispatcher's phantom and border slots, and
// change overlaps under the simulation's phantomLock while the broad-phase jobs of several islands report pairs. A
// thread of the test holds that lock beside the step and writes what the overlap callbacks write: without the lock in
// the listeners, the race-checking build reports the two writes.
#include "Common/Base/Object/hkReferencedObjectLock.h"
#include "Common/Base/Thread/CriticalSection/hkCriticalSection.h"
#include "Dynamics/Phantom/hkpAabbPhantom.h"
#include "Dynamics/Phantom/hkpPhantomOverlapListener.h"
#include "Dynamics/World/BroadPhaseBorder/hkpBroadPhaseBorder.h"
#include "Dynamics/World/Simulation/Multithreaded/hkpMultiThreadedSimulation.h"
#include "support/PhysicsTestContext.h"
#include "support/WorkerThreadPool.h"

#include <atomic>
#include <memory>
#include <thread>

namespace {

// Counts in plain integers on purpose: only the listeners' lock orders them against the watching thread.
struct MtPhantomListenersCounter : hkpPhantomOverlapListener {
    void collidableAddedCallback(hkpPhantomOverlapAddedEvent&) override {
        ++shared;
        ++added;
    }
    void collidableRemovedCallback(const hkpPhantomOverlapRemovedEvent&) override {
        ++shared;
        ++removed;
    }
    int shared = 0;
    int added = 0;
    int removed = 0;
};

class MultiThreadedPhantomListenersTest : public PhysicsTestContext {
protected:
    // As hkBaseSystem::init makes it: operations queued from the job threads go through the reference lock.
    void SetUp() override {
        PhysicsTestContext::SetUp();
        hkReferencedObject::setLockModeAndCreateLock(hkReferencedObject::LOCK_MODE_AUTO);
    }
    void TearDown() override {
        hkReferencedObjectLock::replaceInstance(nullptr);
        PhysicsTestContext::TearDown();
    }
    hkpMultiThreadedSimulation* simulation() const {
        return static_cast<hkpMultiThreadedSimulation*>(world->simulation);
    }
};

TEST_F(MultiThreadedPhantomListenersTest, PhantomAndBorderSlotsHoldTheSimulationsListenersUntilItGoes) {
    hkpWorldCinfo info;
    setGameSettings(info);
    info.simulationType = hkpWorldCinfo::SIMULATION_MULTITHREADED;
    makeWorld(info);
    constexpr int E = hkpWorldObject::BROAD_PHASE_ENTITY;
    constexpr int P = hkpWorldObject::BROAD_PHASE_PHANTOM;
    constexpr int B = hkpWorldObject::BROAD_PHASE_BORDER;
    constexpr int N = hkpBroadPhaseDispatcher::MAX_TYPES;
    struct Slot {
        int a, b;
        bool border;
    };
    const Slot slots[] = {{E, P, false}, {P, E, false}, {P, P, false}, {E, B, true},
                          {B, E, true},  {P, B, true},  {B, P, true},  {B, B, true}};
    hkpBroadPhaseListener** table = world->broadPhaseDispatcher->listeners;
    for (const Slot& s : slots) {
        const hkpBroadPhaseListener* expected =
            s.border ? static_cast<const hkpBroadPhaseListener*>(&simulation()->borderListener)
                     : &simulation()->phantomListener;
        EXPECT_EQ(expected, table[s.a * N + s.b]) << s.a << ", " << s.b;
    }
    EXPECT_EQ(simulation()->phantomLock, simulation()->phantomListener.criticalSection);
    EXPECT_EQ(simulation()->phantomLock, simulation()->borderListener.criticalSection);
}

// Boxes of many islands fall through a phantom and out through the border's floor face, which removes them; the
// overlaps reach both phantoms from the jobs of the calling thread and of the pool's workers.
TEST_F(MultiThreadedPhantomListenersTest, OverlapsFromJobThreadsAreChangedUnderThePhantomLock) {
    hkpWorldCinfo info;
    setGameSettings(info);
    info.simulationType = hkpWorldCinfo::SIMULATION_MULTITHREADED;
    info.borderReaction = hkpWorldCinfo::BORDER_REMOVE_ENTITY;
    info.setBroadPhaseWorldSize(200.0f);
    info.minDesiredIslandSize = 0;
    makeWorld(info);
    hkAabb box;
    box.min.set(-60.0f, -20.0f, -60.0f);
    box.max.set(60.0f, -10.0f, 60.0f);
    auto* phantom = new hkpAabbPhantom(box);
    world->addPhantom(phantom);
    MtPhantomListenersCounter counter;
    phantom->addOverlapListener(&counter);
    // The border's faces are in the order +x, -x, +y, -y, +z, -z: the floor face is the fourth.
    hkpAabbPhantom* floorFace = world->getBroadPhaseBorder()->phantoms[3];
    floorFace->addOverlapListener(&counter);
    for (int i = 0; i < 64; ++i)
        addBox(hkVector4(0.5f, 0.5f, 0.5f), 1.0f,
               hkVector4(3.0f * float(i % 8) - 12.0f, 10.0f + float(i % 3), 3.0f * float(i / 8) - 12.0f));

    hkJobQueue queue(hkJobQueue::Cinfo{});
    hkpWorld::registerWithJobQueue(&queue);
    WorkerThreadPool pool(m_pool, 3);
    std::atomic<bool> stepping{true};
    hkCriticalSection* lock = simulation()->phantomLock;
    std::thread watcher([&] {
        while (stepping.load(std::memory_order_acquire)) {
            lock->enter();
            ++counter.shared;
            lock->leave();
            std::this_thread::yield();
        }
    });
    for (int s = 0; s < 400; ++s)
        world->stepMultithreaded(&queue, &pool, STEP);
    stepping.store(false, std::memory_order_release);
    watcher.join();

    // Each box entered the phantom and left it, then reached the floor face and was removed with its overlap.
    EXPECT_EQ(2 * 64, counter.added);
    EXPECT_EQ(2 * 64, counter.removed);
    for (const hkpRigidBody* b : m_bodies)
        EXPECT_EQ(nullptr, b->getWorld());
    phantom->removeOverlapListener(&counter);
    floorFace->removeOverlapListener(&counter);
    world->removePhantom(phantom);
    phantom->removeReference();
}

} // namespace
