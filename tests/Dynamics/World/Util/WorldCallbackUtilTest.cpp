/*
 * Checks how the hkpFire... functions call the listeners registered with a world, an entity or an
 * island's entities, above all when a listener changes the array it is being called from. Each
 * test builds a world with makeWorld, and mostly calls a firing function directly instead of
 * performing the operation that would lead to it. Listeners append to a log string or raise
 * counters, and some run a hook that adds or removes listeners in mid-firing. The tests then
 * compare the call order and the array left behind. Listeners registered with a world are locals,
 * so they are taken out before they go out of scope.
 */
#include "Dynamics/World/Util/hkpWorldCallbackUtil.h"

#include "Collide/Filter/Constraint/hkpConstraintListener.h"
#include "Dynamics/Action/hkpAction.h"
#include "Dynamics/Action/hkpActionListener.h"
#include "Dynamics/Phantom/hkpAabbPhantom.h"
#include "Dynamics/Phantom/hkpPhantomListener.h"
#include "Dynamics/World/Listener/hkpIslandActivationListener.h"
#include "Dynamics/World/hkpSimulationIsland.h"
#include "support/WorldTestContext.h"

#include <functional>
#include <string>
#include <vector>

namespace {

class WorldCallbackUtilTest : public WorldTestContext {};

// Counts its calls and, when log is set, appends its name there. The name goes in before the hook
// runs, so a listener that removes itself still shows up in that firing.
struct CallbackTestListener : hkpEntityListener {
    std::string name;
    std::string* log = nullptr;
    std::function<void()> onAdded;
    int removed = 0;
    int added = 0;
    void entityAddedCallback(hkpEntity*) override {
        ++added;
        // Null in the test that only reads the counters.
        if (log)
            *log += name;
        if (onAdded)
            onAdded();
    }
    void entityRemovedCallback(hkpEntity*) override { ++removed; }
};

// One listener array with its operations: the world's (compacted after each firing) or an entity's own.
struct CallbackTestSite {
    const char* name;
    // Decides whether a removed listener still shows as a null slot once a firing is over.
    bool compacts;
    std::function<void(hkpEntityListener*)> add;
    std::function<void(hkpEntityListener*)> remove;
    std::function<void()> fire;
    std::function<std::vector<hkpEntityListener*>()> slots;
};

// The lambdas copy the two pointers, so a site stays usable after this function returns, for as
// long as the world and the entity live. Both sites act on the same entity, which need not be in
// the world, since the firing functions are called directly.
std::vector<CallbackTestSite> callbackTestSites(hkpWorld* world, hkpEntity* entity) {
    return {
        {"world", true, [=](hkpEntityListener* l) { world->addEntityListener(l); },
         [=](hkpEntityListener* l) { world->removeEntityListener(l); },
         [=] { hkpFireEntityAddedOnWorld(world, entity); },
         [=] { return std::vector<hkpEntityListener*>(world->entityListeners.begin(), world->entityListeners.end()); }},
        {"entity", false, [=](hkpEntityListener* l) { entity->addEntityListener(l); },
         [=](hkpEntityListener* l) { entity->removeEntityListener(l); }, [=] { hkpFireEntityAddedOnEntity(entity); },
         [=] {
             // Read without a null check, so slots may only be called once the entity has had a
             // listener added. Each case's setUp adds at least one.
             const auto& a = entity->extendedListeners->entityListeners;
             return std::vector<hkpEntityListener*>(a.begin(), a.end());
         }},
    };
}

// Every case builds fresh listeners A, B, C on a fresh array.
struct CallbackTestCase {
    const char* name;
    // Registers and wires the listeners.
    std::function<void(CallbackTestSite&, CallbackTestListener*)> setUp;
    // Names in the order of the calls: "BA" means that B was called and then A.
    const char* firstFiring;
    const char* secondFiring;
    // The array after the first firing, by listener index (-1 a null slot); the world's array drops its nulls.
    std::vector<int> slotsAfterFirst;
};

// Runs each case on the world's array and then on the entity's. Two firings are needed: the first
// shows what a change does to the walk in progress, the second shows that the change has lasted.
TEST_F(WorldCallbackUtilTest, ListenerArraysToleranceOfChangesDuringAFiring) {
    const std::vector<CallbackTestCase> cases = {
        {"last first",
         [](CallbackTestSite& s, CallbackTestListener* l) {
             s.add(&l[0]);
             // The array is {A, B} and the walk starts at its end, so both firings log "BA".
             s.add(&l[1]);
         },
         "BA",
         "BA",
         {0, 1}},
        {"removes itself",
         [](CallbackTestSite& s, CallbackTestListener* l) {
             s.add(&l[0]);
             s.add(&l[1]);
             s.add(&l[2]);
             // The walk calls C at index 2, then B at index 1, which only nulls its own slot.
             // Nothing shifts, so A at index 0 is still reached and the log reads "CBA". The
             // entity's array stays {A, null, C} while the world's becomes {A, C}; the second
             // firing gives "CA" on both.
             l[1].onAdded = [&s, l] { s.remove(&l[1]); };
         },
         "CBA",
         "CA",
         {0, -1, 2}},
        {"removes the one before it",
         [](CallbackTestSite& s, CallbackTestListener* l) {
             s.add(&l[0]);
             s.add(&l[1]);
             // B at index 1 is called first and nulls index 0 before the walk gets there, so A is
             // never called. The hook stays in place, so the second firing removes A once more,
             // which must change nothing.
             l[1].onAdded = [&s, l] { s.remove(&l[0]); };
         },
         "B",
         "B",
         {-1, 1}},
        {"adds another",
         [](CallbackTestSite& s, CallbackTestListener* l) {
             s.add(&l[0]);
             l[0].onAdded = [&s, l] {
                 // B lands at index 1, behind a walk that has already reached index 0, so the
                 // first firing logs just "A". The second starts at B and logs "BA".
                 s.add(&l[1]);
                 // Keeps the second firing from adding B again. The assignment destroys the lambda
                 // that is running, along with its captures, so it has to be the last statement.
                 l[0].onAdded = nullptr;
             };
         },
         "A",
         "BA",
         {0, 1}},
    };
    for (const CallbackTestCase& c : cases) {
        hkpWorld* world = makeWorld();
        hkpRigidBody* body = makeBody();
        for (CallbackTestSite& site : callbackTestSites(world, body)) {
            // Fresh for each site, since the hooks, names and counters of one run must not carry
            // over to the next.
            CallbackTestListener listeners[3];
            std::string log;
            for (int i = 0; i < 3; ++i) {
                listeners[i].name = std::string(1, char('A' + i));
                listeners[i].log = &log;
            }
            c.setUp(site, listeners);
            site.fire();
            EXPECT_EQ(log, c.firstFiring) << c.name << " " << site.name;
            std::vector<hkpEntityListener*> expected;
            for (int i : c.slotsAfterFirst) {
                // For {0, -1, 2} the entity's site expects {A, null, C} and the world's expects
                // {A, C}.
                if (i >= 0 || !site.compacts)
                    expected.push_back(i < 0 ? nullptr : &listeners[i]);
            }
            EXPECT_EQ(site.slots(), expected) << c.name << " " << site.name;
            log.clear();
            site.fire();
            EXPECT_EQ(log, c.secondFiring) << c.name << " " << site.name;
            // Leave no listener behind that outlives this loop.
            for (CallbackTestListener& l : listeners)
                site.remove(&l);
        }
    }
}

// No firing happens here, so nothing is compacted and the null slot stays visible. The second
// removal of a must find nothing to do, and so must the removal of a listener that was never
// added.
TEST_F(WorldCallbackUtilTest, RemovingAWorldListenerTwiceLeavesOneNullSlot) {
    hkpWorld* world = makeWorld();
    CallbackTestListener a, b;
    world->addEntityListener(&a);
    world->addEntityListener(&b);
    world->removeEntityListener(&a);
    world->removeEntityListener(&a);
    EXPECT_EQ(world->entityListeners.getSize(), 2);
    EXPECT_EQ(world->entityListeners[0], nullptr);
    EXPECT_EQ(world->entityListeners[1], &b);
    CallbackTestListener notRegistered;
    world->removeEntityListener(&notRegistered);
    EXPECT_EQ(world->entityListeners[1], &b);
    world->removeEntityListener(&b);
}

// The listener sits in the body's own array, so it can be called before the body is in a world.
// There the shape change must report nothing; inside a world it must report exactly one removal
// and one addition.
TEST_F(WorldCallbackUtilTest, AShapeChangeReadsAsRemovalAndAdditionOnlyInAWorld) {
    hkpWorld* world = makeWorld();
    hkpRigidBody* body = makeBody();
    CallbackTestListener listener;
    body->addEntityListener(&listener);
    hkpFireEntityShapeSetOnEntity(body);
    // Both counters only go up, so a sum of 0 means that neither callback ran.
    EXPECT_EQ(listener.removed + listener.added, 0);
    world->addEntity(body);
    // Joining the world may itself report an addition, which must not count towards the shape
    // change. The removal counter is left alone, so the check below also shows that joining
    // reported no removal.
    listener.added = 0;
    hkpFireEntityShapeSetOnEntity(body);
    EXPECT_EQ(listener.removed, 1);
    EXPECT_EQ(listener.added, 1);
    body->removeEntityListener(&listener);
}

struct CallbackTestIslandListener : hkpIslandActivationListener {
    hkpWorld* world = nullptr;
    hkpEntity* toRemove = nullptr;
    // Starts as true so that the test fails if the callback never runs.
    bool removedAtOnce = true;
    void islandActivatedCallback(hkpSimulationIsland*) override {
        world->removeEntity(toRemove);
        // The world pointer is read straight after the request: still set means that the removal
        // was put off.
        removedAtOnce = toRemove->world == nullptr;
    }
    void islandDeactivatedCallback(hkpSimulationIsland*) override {}
};

struct CallbackTestActivationListener : hkpEntityActivationListener {
    std::string* log = nullptr;
    // Writes a sign and the uid, so entities 4 and 5 activated in turn would give "+4+5". The log
    // pointer is not checked and must be set before the listener is registered.
    void entityActivatedCallback(hkpEntity* e) override { *log += "+" + std::to_string(e->uid); }
    void entityDeactivatedCallback(hkpEntity* e) override { *log += "-" + std::to_string(e->uid); }
};

// The island's listeners run under the world's lock: a removal they ask for waits until all are done.
TEST_F(WorldCallbackUtilTest, IslandActivationHoldsTheLockAndThenReachesEachEntity) {
    // Without separate islands both bodies share one, so a single firing has to reach them both.
    hkpWorld* world = makeWorld(false);
    hkpRigidBody* a = makeBody();
    hkpRigidBody* b = makeBody();
    world->addEntity(a);
    world->addEntity(b);
    std::string log;
    CallbackTestActivationListener onA, onB;
    onA.log = onB.log = &log;
    a->addActivationListener(&onA);
    b->addActivationListener(&onB);
    CallbackTestIslandListener island;
    island.world = world;
    island.toRemove = b;
    world->addIslandActivationListener(&island);

    // The island listener runs first and asks for b to be removed. The lock postpones that, so b
    // is still there to get its own activation call, and leaves before the function returns.
    hkpFireIslandActivated(world, world->activeSimulationIslands[0]);
    EXPECT_FALSE(island.removedAtOnce);
    EXPECT_EQ(log, "+" + std::to_string(a->uid) + "+" + std::to_string(b->uid));
    EXPECT_EQ(b->world, nullptr);
    // The firing must give back the lock it took, or later operations on this world would go on
    // waiting.
    EXPECT_EQ(world->criticalOperationsLockCount, 0);
    world->removeIslandActivationListener(&island);
}

// One listener of every world kind whose callbacks all log its name and run the same hook.
struct CallbackTestAnyListener : hkpEntityListener,
                                 hkpPhantomListener,
                                 hkpConstraintListener,
                                 hkpActionListener,
                                 hkpIslandActivationListener {
    std::string name;
    std::string* log = nullptr;
    std::function<void()> hook;
    // Common end of the callbacks below, so one hook and one expected log serve for each kind of
    // firing.
    void hit() {
        *log += name;
        if (hook)
            hook();
    }
    // The entity-added callback is not overridden, as the test above that runs on both arrays
    // covers that firing.
    void entityRemovedCallback(hkpEntity*) override { hit(); }
    void phantomAddedCallback(hkpPhantom*) override { hit(); }
    void phantomRemovedCallback(hkpPhantom*) override { hit(); }
    void constraintAdded(hkpConstraintInstance*) override { hit(); }
    void constraintRemoved(hkpConstraintInstance*) override { hit(); }
    void actionAddedCallback(hkpAction*) override { hit(); }
    void actionRemovedCallback(hkpAction*) override { hit(); }
    void islandActivatedCallback(hkpSimulationIsland*) override { hit(); }
    void islandDeactivatedCallback(hkpSimulationIsland*) override { hit(); }
};

struct CallbackTestAction : hkpAction {
    void applyAction(const hkpStepInfo&) override {}
    void getEntities(hkArray<hkpEntity*>&) override {}
};

// Every firing of the world's arrays that only world operations reach: a listener that takes out the one before it
// keeps that one from being called, and one it adds is called only from the next firing on; each firing compacts.
TEST_F(WorldCallbackUtilTest, EveryWorldFiringToleratesListenersChangedDuringIt) {
    hkpWorld* world = makeWorld();
    hkpRigidBody* body = makeBody();
    world->addEntity(body);
    // The body had to be added first: the island firings need an island to pass on.
    hkpSimulationIsland* island = body->getSimulationIsland();
    // Never added to the world, so the reference from new is the one released at the end.
    auto* phantom = new hkpAabbPhantom(hkAabb(hkVector4(-1.0f, -1.0f, -1.0f), hkVector4(1.0f, 1.0f, 1.0f)));
    CallbackTestAction action;
    hkpConstraintInstance* constraint = nullptr; // the firings only pass it on
    using Listener = CallbackTestAnyListener;
    struct Kind {
        const char* name;
        std::function<void(Listener*)> add;
        std::function<void(Listener*)> remove;
        std::function<void()> fire;
        // Counts null slots too, which is how the test can tell whether a firing has compacted the
        // array.
        std::function<int()> size;
    };
    // A Listener pointer converts to whichever of its five bases the array holds. Adding and
    // removing convert it the same way, so a removal finds the address that was stored.
    const Kind kinds[] = {
        {"entity removed", [&](Listener* l) { world->addEntityListener(l); },
         [&](Listener* l) { world->removeEntityListener(l); }, [&] { hkpFireEntityRemovedOnWorld(world, body); },
         [&] { return world->entityListeners.getSize(); }},
        {"phantom added", [&](Listener* l) { world->addPhantomListener(l); },
         [&](Listener* l) { world->removePhantomListener(l); }, [&] { hkpFirePhantomAddedOnWorld(world, phantom); },
         [&] { return world->phantomListeners.getSize(); }},
        {"phantom removed", [&](Listener* l) { world->addPhantomListener(l); },
         [&](Listener* l) { world->removePhantomListener(l); }, [&] { hkpFirePhantomRemovedOnWorld(world, phantom); },
         [&] { return world->phantomListeners.getSize(); }},
        {"constraint added", [&](Listener* l) { world->addConstraintListener(l); },
         [&](Listener* l) { world->removeConstraintListener(l); },
         [&] { hkpFireConstraintAddedOnWorld(world, constraint); },
         [&] { return world->constraintListeners.getSize(); }},
        {"constraint removed", [&](Listener* l) { world->addConstraintListener(l); },
         [&](Listener* l) { world->removeConstraintListener(l); },
         [&] { hkpFireConstraintRemovedOnWorld(world, constraint); },
         [&] { return world->constraintListeners.getSize(); }},
        {"action added", [&](Listener* l) { world->addActionListener(l); },
         [&](Listener* l) { world->removeActionListener(l); }, [&] { hkpFireActionAddedOnWorld(world, &action); },
         [&] { return world->actionListeners.getSize(); }},
        {"action removed", [&](Listener* l) { world->addActionListener(l); },
         [&](Listener* l) { world->removeActionListener(l); }, [&] { hkpFireActionRemovedOnWorld(world, &action); },
         [&] { return world->actionListeners.getSize(); }},
        {"island activated", [&](Listener* l) { world->addIslandActivationListener(l); },
         [&](Listener* l) { world->removeIslandActivationListener(l); }, [&] { hkpFireIslandActivated(world, island); },
         [&] { return world->islandActivationListeners.getSize(); }},
        {"island deactivated", [&](Listener* l) { world->addIslandActivationListener(l); },
         [&](Listener* l) { world->removeIslandActivationListener(l); },
         [&] { hkpFireIslandDeactivated(world, island); }, [&] { return world->islandActivationListeners.getSize(); }},
    };
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        std::string log;
        Listener l[3];
        for (int i = 0; i < 3; ++i) {
            l[i].name = std::string(1, char('A' + i));
            l[i].log = &log;
        }
        // B takes out A, the one before it, and adds C, once.
        kind.add(&l[0]);
        kind.add(&l[1]);
        // The walk over {A, B} starts at B, which nulls A's slot and appends C, giving {null, B,
        // C}. Index 0 is now empty, so the log is "B", and compaction leaves {B, C}. The next
        // firing then logs "CB".
        l[1].hook = [&] {
            kind.remove(&l[0]);
            kind.add(&l[2]);
            // Comes last because it destroys the running lambda. Left in place, the hook would add
            // C again in the second firing.
            l[1].hook = nullptr;
        };
        kind.fire();
        EXPECT_EQ("B", log);
        EXPECT_EQ(2, kind.size()) << "A's slot is compacted away";
        log.clear();
        kind.fire();
        EXPECT_EQ("CB", log);
        for (Listener& each : l)
            kind.remove(&each);
        // The removals leave null slots behind, so it takes one more firing to bring the size to
        // 0. Kinds that share an array, such as the two phantom ones, thus each start with an
        // empty one.
        kind.fire();
        EXPECT_EQ(0, kind.size());
    }
    phantom->removeReference();
}

} // namespace
