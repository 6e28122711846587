// Collision-filter updates: agents and phantom overlaps follow the filter after filter information changes, the
// world's filter is replaced, updates wait while the world is locked, and recollision runs the broad phase of the
// entities it is given.
#include "Collide/Filter/Constraint/hkpConstraintCollisionFilter.h"
#include "Collide/Filter/Null/hkpNullCollisionFilter.h"
#include "Dynamics/Phantom/hkpAabbPhantom.h"
#include "Dynamics/Phantom/hkpSimpleShapePhantom.h"
#include "Dynamics/World/BroadPhaseBorder/hkpBroadPhaseBorder.h"
#include "Dynamics/World/Util/hkpEntityAabbUtil.h"
#include "Dynamics/World/Util/hkpWorldOperationUtil.h"
#include "Dynamics/World/hkpUpdatePhantomOverlap.h"
#include "Dynamics/World/hkpWorldCollisionInput.h"
#include "constraints/Data/Prismatic/hkpPrismaticConstraintData.h"
#include "constraints/Instance/hkpConstraintInstance.h"
#include "support/IslandWorldTestContext.h"

#include <vector>

namespace {

// Two objects collide unless their filter words share a bit; counts the pair questions it answers.
class WorldFilterLayerFilter : public hkpNullCollisionFilter {
public:
    using hkpNullCollisionFilter::isCollisionEnabled;
    // Words 1 and 1 share a bit and are rejected; 1 and 2 share none and collide, as does 0 with
    // any word. The using-declaration is needed because overriding one overload would hide the
    // others of the base.
    hkBool isCollisionEnabled(const hkpCollidable& a, const hkpCollidable& b) const override {
        ++pairQuestions;
        return (a.broadPhaseHandle.collisionFilterInfo & b.broadPhaseHandle.collisionFilterInfo) == 0;
    }

    // Mutable because the override is const. Tests compare the count before and after a call to
    // tell whether the filter was asked at all.
    mutable int pairQuestions = 0;
};

// Records which agents were told to drop their time-of-impact events, and whether the agent still existed then.
class WorldFilterToiRecordingSimulation : public hkpSimulation {
public:
    using hkpSimulation::hkpSimulation;
    // Looks the agent up during the call, the only time its presence can be tested. The entry is
    // kept just to compare its address: the agent is destroyed afterwards, so the stored pointer
    // must not be followed.
    void removeAgentToiEvents(hkpAgentNnEntry* entry) override {
        told.push_back(entry);
        agentStillLinked.push_back(hkpAgentNnMachineFindAgent(entry->collidableA, entry->collidableB) == entry);
    }
    // The two vectors grow together, so the same index in both belongs to the same call.
    std::vector<hkpAgentNnEntry*> told;
    std::vector<bool> agentStillLinked;
};

// Writes the word straight into the broad-phase handle without telling the world. Agents and
// overlaps made under the old word therefore stay until an update is asked for, which is the state
// the tests start from.
void worldFilterSetInfo(hkpWorldObject* object, hkUint32 info) {
    object->getCollidableRw()->broadPhaseHandle.collisionFilterInfo = info;
}

// Puts the bit filter into the world of the base context and offers helpers that add spheres and
// phantoms along the x axis. Distance decides whether two of them overlap and the filter words
// decide whether they may collide.
class WorldFilterUpdatesTest : public IslandWorldTestContext {
protected:
    // The base has to run first, as it supplies the world. The filter goes in before the helpers
    // add bodies, so the first agents are already made under it.
    void SetUp() override {
        IslandWorldTestContext::SetUp();
        filter = new WorldFilterLayerFilter();
        world->setCollisionFilter(filter, false);
    }
    // Phantoms are taken out and released before the base tears down the world they are in. One
    // that has no world is only released, as there is nothing to remove it from.
    void TearDown() override {
        for (hkpSimpleShapePhantom* p : phantoms) {
            if (p->world)
                p->world->removePhantom(p);
            p->removeReference();
        }
        // The world holds the filter until it goes.
        filter->removeReference();
        IslandWorldTestContext::TearDown();
    }

    // Adding alone runs the broad phase: two spheres 0.5 apart have their agent as soon as the
    // second call returns, without a step, provided the filter accepts them. The default word 0
    // shares no bit with any other, so it never causes a rejection.
    hkpRigidBody* addSphere(hkReal x, hkUint32 info = 0, int motionType = hkpMotion::MOTION_SPHERE_INERTIA) {
        hkpRigidBodyCinfo cinfo;
        cinfo.shape = sphere;
        cinfo.position = hkVector4(x, 0.0f, 0.0f);
        cinfo.motionType = static_cast<hkInt8>(motionType);
        cinfo.collisionFilterInfo = info;
        m_bodies.push_back(new hkpRigidBody(cinfo));
        world->addEntity(m_bodies.back());
        return m_bodies.back();
    }
    // The phantom uses the same sphere shape as the bodies and is kept in phantoms, from which
    // TearDown removes and releases it.
    hkpSimpleShapePhantom* addPhantom(hkReal x, hkUint32 info = 0) {
        hkTransform t;
        t.setIdentity();
        t.getTranslation() = hkVector4(x, 0.0f, 0.0f);
        phantoms.push_back(new hkpSimpleShapePhantom(sphere, t, info));
        world->addPhantom(phantoms.back());
        return phantoms.back();
    }
    static bool hasAgent(const hkpEntity* a, const hkpEntity* b) {
        return hkpAgentNnMachineFindAgent(a->getCollidable(), b->getCollidable()) != nullptr;
    }
    // Asks only the given phantom's list. Between two phantoms the question has to be put both
    // ways, as each keeps a list of its own.
    static bool lists(hkpSimpleShapePhantom* phantom, const hkpWorldObject* object) {
        return phantom->isOverlappingCollidableAdded(object->getCollidable());
    }

    WorldFilterLayerFilter* filter = nullptr;
    std::vector<hkpSimpleShapePhantom*> phantoms;
};

// The full check can add and remove agents, the other mode only removes them, so a newly rejected
// pair has to lose its agent under both.
constexpr hkpUpdateCollisionFilterOnEntityMode worldFilterEntityModes[] = {
    HK_UPDATE_FILTER_ON_ENTITY_FULL_CHECK, HK_UPDATE_FILTER_ON_ENTITY_DISABLE_ENTITY_ENTITY_COLLISIONS_ONLY};

TEST_F(WorldFilterUpdatesTest, APairRejectedAfterAnInfoChangeLosesItsAgentInEitherMode) {
    for (const hkpUpdateCollisionFilterOnEntityMode mode : worldFilterEntityModes) {
        SCOPED_TRACE(mode);
        hkpRigidBody* a = addSphere(0.0f, 1);
        hkpRigidBody* b = addSphere(0.5f);
        ASSERT_TRUE(hasAgent(a, b));
        // The words were 1 and 0, which collide; now they are 1 and 1 and share a bit. Only b
        // changes while the update is asked for a, so naming either member of the pair is enough.
        worldFilterSetInfo(b, 1);
        world->updateCollisionFilterOnEntity(a, mode, HK_UPDATE_COLLECTION_FILTER_IGNORE_SHAPE_COLLECTIONS);
        EXPECT_FALSE(hasAgent(a, b));
        EXPECT_TRUE(a->getCollidable()->getCollisionEntriesReadOnly().isEmpty());
        // Takes both spheres out again, as the next pass puts new ones at the same places and old
        // ones would add agents to the count.
        world->removeEntity(a);
        world->removeEntity(b);
    }
}

TEST_F(WorldFilterUpdatesTest, ANewlyAcceptedPairGetsAnAgentOnlyWithTheFullCheck) {
    const struct {
        hkpUpdateCollisionFilterOnEntityMode mode;
        bool agent;
    } cases[] = {{HK_UPDATE_FILTER_ON_ENTITY_FULL_CHECK, true},
                 {HK_UPDATE_FILTER_ON_ENTITY_DISABLE_ENTITY_ENTITY_COLLISIONS_ONLY, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        hkpRigidBody* a = addSphere(0.0f, 1);
        hkpRigidBody* b = addSphere(0.5f, 1);
        ASSERT_FALSE(hasAgent(a, b));
        // The words go from 1 and 1, rejected, to 1 and 2, which share no bit. The pair overlaps
        // all along, so only the missing agent is left to put right.
        worldFilterSetInfo(b, 2);
        world->updateCollisionFilterOnEntity(a, c.mode, HK_UPDATE_COLLECTION_FILTER_IGNORE_SHAPE_COLLECTIONS);
        EXPECT_EQ(hasAgent(a, b), c.agent);
        // A second full check finds the agent and makes no other.
        world->updateCollisionFilterOnEntity(a, c.mode, HK_UPDATE_COLLECTION_FILTER_IGNORE_SHAPE_COLLECTIONS);
        EXPECT_EQ(a->getCollidable()->getCollisionEntriesReadOnly().getSize(), c.agent ? 1 : 0);
        world->removeEntity(a);
        world->removeEntity(b);
    }
}

TEST_F(WorldFilterUpdatesTest, AnEntityPairUpdateActsOnlyOnOverlappingAcceptedPairsWithoutAnAgent) {
    hkpRigidBody* a = addSphere(0.0f, 1);
    hkpRigidBody* touching = addSphere(0.5f, 1);
    hkpRigidBody* apart = addSphere(5.0f, 1);
    // Both pairs were rejected when added and are accepted from here on, so what separates them in
    // the checks below is the distance alone.
    worldFilterSetInfo(touching, 0);
    worldFilterSetInfo(apart, 0);

    // At a distance of 5 the spheres do not overlap, and the filter's consent alone must not give
    // them an agent.
    world->updateCollisionFilterOnEntityPair(a, apart);
    EXPECT_FALSE(hasAgent(a, apart));
    EXPECT_TRUE(apart->getCollidable()->getCollisionEntriesReadOnly().isEmpty());

    world->updateCollisionFilterOnEntityPair(a, touching);
    EXPECT_TRUE(hasAgent(a, touching));
    // The same pair in the other order has to find the agent that is there; a second one would
    // raise the number of entries to 2.
    world->updateCollisionFilterOnEntityPair(touching, a);
    EXPECT_EQ(a->getCollidable()->getCollisionEntriesReadOnly().getSize(), 1);
}

TEST_F(WorldFilterUpdatesTest, ANullFilterAcceptsEverythingAndTheUpdateGivesTheRejectedPairItsAgent) {
    hkpRigidBody* a = addSphere(0.0f, 1);
    hkpRigidBody* b = addSphere(0.5f, 1);
    ASSERT_FALSE(hasAgent(a, b));

    // Null is not stored: the world puts a null filter object in its place, so code that asks for
    // the filter gets one it can call. With the default arguments the world is also brought up to
    // date, which gives the overlapping pair its agent.
    world->setCollisionFilter(nullptr);
    ASSERT_NE(world->getCollisionFilter(), nullptr);
    EXPECT_EQ(world->getCollisionFilter()->type, hkpCollisionFilter::HK_FILTER_NULL);
    // The collision input keeps a filter pointer of its own, which must be exchanged together with
    // the world's or agents would go on asking the old filter.
    EXPECT_EQ(world->getCollisionInput()->filter, world->getCollisionFilter());
    const hkpCollidableCollidableFilter* installed = world->getCollisionFilter();
    EXPECT_TRUE(installed->isCollisionEnabled(*a->getCollidable(), *b->getCollidable()));
    EXPECT_TRUE(hasAgent(a, b));
}

TEST_F(WorldFilterUpdatesTest, AWorldUpdateWhileLockedIsQueuedAndRunsOnce) {
    hkpRigidBody* a = addSphere(0.0f);
    hkpRigidBody* b = addSphere(0.5f);
    ASSERT_TRUE(hasAgent(a, b));
    worldFilterSetInfo(a, 1);
    worldFilterSetInfo(b, 1);

    world->lockCriticalOperations();
    // Taken after the spheres were added, since adding them already asks the filter. While the
    // lock holds, the count must not move, which shows that the update was queued and not partly
    // run.
    const int questionsBefore = filter->pairQuestions;
    world->updateCollisionFilterOnWorld(HK_UPDATE_FILTER_ON_WORLD_FULL_CHECK,
                                        HK_UPDATE_COLLECTION_FILTER_IGNORE_SHAPE_COLLECTIONS);
    EXPECT_EQ(world->pendingOperationsCount, 1);
    EXPECT_EQ(filter->pairQuestions, questionsBefore);
    EXPECT_TRUE(hasAgent(a, b));

    // The update runs inside this call: the agent goes, and the rise in the count shows that the
    // filter was really asked.
    world->unlockAndAttemptToExecutePendingOperations();
    EXPECT_FALSE(hasAgent(a, b));
    const int questionsAfterRun = filter->pairQuestions;
    EXPECT_GT(questionsAfterRun, questionsBefore);
    // Nothing is left to run a second time.
    world->lockCriticalOperations();
    // An operation left in the queue would run here and raise the count of questions again.
    world->unlockAndAttemptToExecutePendingOperations();
    EXPECT_EQ(filter->pairQuestions, questionsAfterRun);
    EXPECT_EQ(world->pendingOperationsCount, 0);
}

TEST_F(WorldFilterUpdatesTest, TheDisableOnlyWorldUpdateRemovesRejectedAgentsOfEveryIsland) {
    // Three pairs in three islands, one of them asleep; the middle pair stays accepted.
    hkpRigidBody* a = addSphere(0.0f);
    hkpRigidBody* b = addSphere(0.5f);
    hkpRigidBody* c = addSphere(10.0f);
    hkpRigidBody* d = addSphere(10.5f);
    hkpRigidBody* e = addSphere(20.0f);
    hkpRigidBody* f = addSphere(20.5f);
    ASSERT_TRUE(hasAgent(a, b) && hasAgent(c, d) && hasAgent(e, f));
    hkpSimulationIsland* sleeping = e->simulationIsland;
    // Puts the third pair to sleep. Its island leaves the active list, so an update that walked
    // the active islands alone would miss its agent.
    hkpWorldOperationUtil::deactivateIsland(world, sleeping);
    ASSERT_FALSE(sleeping->isInActiveList);
    // 4 and 4 share a bit, so the outer pairs are now rejected. The pair at 10 keeps the word 0
    // and its agent, which shows that the update asks the filter for each pair.
    for (hkpRigidBody* body : {a, b, e, f})
        worldFilterSetInfo(body, 4);

    world->updateCollisionFilterOnWorld(HK_UPDATE_FILTER_ON_WORLD_DISABLE_ENTITY_ENTITY_COLLISIONS_ONLY,
                                        HK_UPDATE_COLLECTION_FILTER_IGNORE_SHAPE_COLLECTIONS);
    EXPECT_FALSE(hasAgent(a, b));
    EXPECT_TRUE(hasAgent(c, d));
    EXPECT_FALSE(hasAgent(e, f));
    // Without the agent the two bodies may no longer belong together, so the island is marked for
    // a split, the sleeping one as well.
    EXPECT_TRUE(a->simulationIsland->splitRequested);
    EXPECT_TRUE(sleeping->splitRequested);
}

// Agents removed by a filter update let the simulation drop their pending time-of-impact events first, as a
// continuous world would otherwise keep events that name a destroyed agent.
TEST_F(WorldFilterUpdatesTest, AnAgentRemovedByAFilterUpdateHasItsToiEventsDroppedFirst) {
    // Takes the place of the world's simulation before any body is added. The old one is released
    // here, and the reference from new passes to the world, so the test does not release the new
    // one.
    WorldFilterToiRecordingSimulation* recording = new WorldFilterToiRecordingSimulation(world);
    world->simulation->removeReference();
    world->simulation = recording;
    hkpRigidBody* a = addSphere(0.0f);
    hkpRigidBody* b = addSphere(0.5f);
    // Fetched while the agent exists. After the update the pointer serves only for comparison.
    hkpAgentNnEntry* entry = hkpAgentNnMachineFindAgent(a->getCollidable(), b->getCollidable());
    ASSERT_NE(entry, nullptr);
    worldFilterSetInfo(a, 8);
    worldFilterSetInfo(b, 8);

    world->updateCollisionFilterOnEntity(a, HK_UPDATE_FILTER_ON_ENTITY_DISABLE_ENTITY_ENTITY_COLLISIONS_ONLY,
                                         HK_UPDATE_COLLECTION_FILTER_IGNORE_SHAPE_COLLECTIONS);
    // Comparing whole vectors also fixes the number of calls: one agent removed, one notice, given
    // while the agent could still be found.
    EXPECT_EQ(recording->told, std::vector<hkpAgentNnEntry*>{entry});
    EXPECT_EQ(recording->agentStillLinked, std::vector<bool>{true});
    EXPECT_FALSE(hasAgent(a, b));
}

// Joined bodies in a real world under the constraint filter: joining ends the pair's agent, parting gives it back
// while the bodies overlap, a break or repair reported while the world is locked waits for the unlock, and a
// filter installed after the joint learns of it from the world.
TEST_F(WorldFilterUpdatesTest, TheConstraintFilterKeepsJoinedBodiesApartInTheWorld) {
    auto* constraintFilter = new hkpConstraintCollisionFilter();
    // Replaces the fixture's bit filter, which survives on the fixture's own reference and can be
    // installed again later. The new filter is also added as a constraint listener, for that is
    // how it hears of joints added and removed afterwards.
    world->setCollisionFilter(constraintFilter, false);
    world->addConstraintListener(constraintFilter);
    hkpRigidBody* a = addSphere(0.0f);
    hkpRigidBody* b = addSphere(0.5f);
    ASSERT_TRUE(hasAgent(a, b));

    auto* data = new hkpPrismaticConstraintData();
    auto* joint = new hkpConstraintInstance(a, b, data, hkpConstraintInstance::PRIORITY_PSI);
    // The instance keeps the data, so the test gives up its own reference at once.
    data->removeReference();
    world->addConstraint(joint);
    EXPECT_FALSE(hasAgent(a, b));
    EXPECT_TRUE(a->getCollidable()->getCollisionEntriesReadOnly().isEmpty());
    // Asking for the pair outright changes nothing while the joint is there, although the bodies
    // overlap: the filter still rejects them.
    world->updateCollisionFilterOnEntityPair(a, b);
    EXPECT_FALSE(hasAgent(a, b));

    // The event is built by hand and passed straight to the filter, so no solver has to break the
    // joint. The joint itself stays in the world through both reports.
    const hkpConstraintBrokenEvent event{world, joint};
    world->lockCriticalOperations();
    constraintFilter->constraintBroken(event);
    EXPECT_FALSE(hasAgent(a, b));
    // The break was noted under the lock, but the pair is updated only here. The repair below
    // takes the same way in the other direction.
    world->unlockAndAttemptToExecutePendingOperations();
    EXPECT_TRUE(hasAgent(a, b));
    world->lockCriticalOperations();
    constraintFilter->constraintRepaired(event);
    world->unlockAndAttemptToExecutePendingOperations();
    EXPECT_FALSE(hasAgent(a, b));

    // The joint counts as repaired at this point, so its removal is what parts the bodies and
    // brings the agent back.
    world->removeConstraint(joint);
    EXPECT_TRUE(hasAgent(a, b));

    // Joined before the filter came: the world's constraints are counted when the filter is brought up to date.
    world->setCollisionFilter(filter, false);
    // Has to come before the joint is added again, so that this filter does not hear of it. With
    // the bit filter installed and both words 0, the joined bodies keep their agent, the state
    // that the late filter must put right.
    world->removeConstraintListener(constraintFilter);
    world->addConstraint(joint);
    ASSERT_TRUE(hasAgent(a, b));
    auto* lateFilter = new hkpConstraintCollisionFilter();
    // Reads the joints already in the world, which the new filter had no chance to hear of. It
    // must come before the filter is installed, as the update made on installing asks it about the
    // pair. Only a removal is needed, so the mode that disables collisions is enough.
    lateFilter->updateFromWorld(world);
    world->setCollisionFilter(lateFilter, true, HK_UPDATE_FILTER_ON_WORLD_DISABLE_ENTITY_ENTITY_COLLISIONS_ONLY,
                              HK_UPDATE_COLLECTION_FILTER_IGNORE_SHAPE_COLLECTIONS);
    EXPECT_FALSE(hasAgent(a, b));

    world->removeConstraint(joint);
    joint->removeReference();
    // Puts the fixture's filter back, so the world no longer uses lateFilter when the test drops
    // its reference to it.
    world->setCollisionFilter(filter, false);
    constraintFilter->removeReference();
    lateFilter->removeReference();
}

TEST_F(WorldFilterUpdatesTest, APhantomLosesAndRegainsAnOverlapThroughItsUpdate) {
    hkpRigidBody* body = addSphere(0.0f, 1);
    hkpSimpleShapePhantom* phantom = addPhantom(0.5f);
    ASSERT_TRUE(lists(phantom, body));

    // Words 1 and 0 collided; 1 and 1 do not. Nothing moves, so the broad-phase overlap remains
    // and only the phantom's list has to change.
    worldFilterSetInfo(phantom, 1);
    world->updateCollisionFilterOnPhantom(phantom, HK_UPDATE_COLLECTION_FILTER_IGNORE_SHAPE_COLLECTIONS);
    EXPECT_FALSE(lists(phantom, body));
    EXPECT_TRUE(phantom->getOverlappingCollidables().isEmpty());

    // 1 and 2 share no bit, so the overlap is listed again. The size check below makes sure that
    // it is entered once.
    worldFilterSetInfo(phantom, 2);
    world->updateCollisionFilterOnPhantom(phantom, HK_UPDATE_COLLECTION_FILTER_IGNORE_SHAPE_COLLECTIONS);
    EXPECT_TRUE(lists(phantom, body));
    EXPECT_EQ(phantom->getOverlappingCollidables().getSize(), 1);
}

TEST_F(WorldFilterUpdatesTest, TwoOverlappingPhantomsUpdateEachOther) {
    hkpSimpleShapePhantom* first = addPhantom(0.0f, 1);
    hkpSimpleShapePhantom* second = addPhantom(0.5f, 1);
    ASSERT_FALSE(lists(first, second));
    ASSERT_FALSE(lists(second, first));

    // Changes the word of one phantom and updates the other. Both lists must follow, or one
    // phantom would list a partner that does not list it.
    worldFilterSetInfo(second, 2);
    world->updateCollisionFilterOnPhantom(first, HK_UPDATE_COLLECTION_FILTER_IGNORE_SHAPE_COLLECTIONS);
    EXPECT_TRUE(lists(first, second));
    EXPECT_TRUE(lists(second, first));

    worldFilterSetInfo(second, 1);
    world->updateCollisionFilterOnPhantom(first, HK_UPDATE_COLLECTION_FILTER_IGNORE_SHAPE_COLLECTIONS);
    EXPECT_FALSE(lists(first, second));
    EXPECT_FALSE(lists(second, first));
}

TEST_F(WorldFilterUpdatesTest, AnEntityUpdateBringsItsPhantomOverlapsInLine) {
    hkpRigidBody* body = addSphere(0.0f, 1);
    hkpSimpleShapePhantom* phantom = addPhantom(0.5f);
    ASSERT_TRUE(lists(phantom, body));
    // The change is on the phantom while the update is asked for the body, so an entity update has
    // to go through overlapping phantoms as well as entities.
    worldFilterSetInfo(phantom, 1);
    world->updateCollisionFilterOnEntity(body, HK_UPDATE_FILTER_ON_ENTITY_FULL_CHECK,
                                         HK_UPDATE_COLLECTION_FILTER_IGNORE_SHAPE_COLLECTIONS);
    EXPECT_FALSE(lists(phantom, body));
}

// Bodies moved behind the world's back: recollision puts their boxes where they are now.
TEST_F(WorldFilterUpdatesTest, RecollisionRunsTheBroadPhaseOfTheGivenEntities) {
    hkpRigidBody* a = addSphere(0.0f);
    hkpRigidBody* b = addSphere(10.0f);
    hkpRigidBody* c = addSphere(20.0f, 0, hkpMotion::MOTION_SPHERE_INERTIA);
    for (hkpRigidBody* moved : {b, c}) {
        // Writes the position directly into the motion state, so the broad phase still has the
        // boxes at 10 and 20. Invalidating the cached boxes is needed so that they are worked out
        // anew when next asked for.
        moved->getMotionState()->transform.getTranslation() = hkVector4(0.5f, 0.0f, 0.0f);
        hkpEntity* e = moved;
        hkpInvalidateEntityAabbs(&e, 1);
    }
    hkpEntity* onlyB = b;
    // Both b and c now sit at 0.5, but only b is handed over. Its box is moved and gets an agent
    // with a, while that of c stays behind at 20.
    world->recollideEntities(&onlyB, 1);
    const hkpBroadPhase* bp = world->getBroadPhase();
    // Asks the broad phase itself, so a stale box can be told apart from a missing agent.
    auto overlap = [bp](const hkpEntity* x, const hkpEntity* y) {
        return bp->testOverlap(&x->getCollidable()->broadPhaseHandle, &y->getCollidable()->broadPhaseHandle);
    };
    EXPECT_TRUE(overlap(a, b));
    EXPECT_TRUE(hasAgent(a, b));
    EXPECT_FALSE(overlap(a, c));

    // Takes no list of entities and so catches up on c too. The new agent also brings a and c into
    // one island.
    world->findInitialContactPoints();
    EXPECT_TRUE(overlap(a, c));
    EXPECT_TRUE(hasAgent(a, c));
    EXPECT_EQ(a->simulationIsland, c->simulationIsland);
}

} // namespace

namespace {

// The border's face phantoms keep what overlaps them; updates must neither list a body twice nor hand a border
// phantom to another phantom's list, as the broad-phase listeners never do.
class WorldFilterBorderTest : public WorldTestContext {
protected:
    // Makes a world of its own, because the border setting has to be in the construction info. The
    // world is handed to the context's list and is not released in this class.
    void SetUp() override {
        WorldTestContext::SetUp();
        hkpWorldCinfo info;
        // Crossing bodies wait for the end of a step, which this test never takes.
        info.borderPostponeCallbacks = 1;
        world = new hkpWorld(info, HK_PHYSICS_WORLD_VERSION);
        m_worlds.push_back(world);
        sphere = new hkpSphereShape(0.5f);
    }
    // The phantom is still null if a test stops before making it. It is removed and released while
    // the world exists, so before the base tears down.
    void TearDown() override {
        if (phantom) {
            world->removePhantom(phantom);
            phantom->removeReference();
        }
        sphere->removeReference();
        WorldTestContext::TearDown();
    }
    // Counts entries instead of asking whether there is one, so that a collidable listed twice
    // shows up as 2.
    static int timesListed(hkpAabbPhantom* keeper, const hkpCollidable* collidable) {
        int n = 0;
        for (const hkpCollidable* c : keeper->getOverlappingCollidables())
            n += c == collidable ? 1 : 0;
        return n;
    }

    hkpWorld* world = nullptr;
    hkpSphereShape* sphere = nullptr;
    hkpAabbPhantom* phantom = nullptr;
};

TEST_F(WorldFilterBorderTest, UpdatesKeepTheBorderListsAsTheListenersMadeThem) {
    // The lower y end of the broad phase. A sphere of radius 0.5 centred there reaches 0.5 to
    // either side and so crosses the border. The phantom below spans bottom - 1 to bottom + 1 and
    // crosses it too, but from x = 5 to 6, clear of the body.
    const hkReal bottom = world->broadPhaseExtents[0](1);
    hkpRigidBodyCinfo cinfo;
    cinfo.shape = sphere;
    cinfo.position = hkVector4(0.0f, bottom, 0.0f);
    cinfo.motionType = hkpMotion::MOTION_SPHERE_INERTIA;
    hkpRigidBody* body = new hkpRigidBody(cinfo);
    m_bodies.push_back(body);
    world->addEntity(body);
    phantom = new hkpAabbPhantom(hkAabb(hkVector4(5.0f, bottom - 1.0f, 0.0f), hkVector4(6.0f, bottom + 1.0f, 1.0f)));
    world->addPhantom(phantom);

    // Index 3 is used as the face at the lower y end. The asserts confirm that it lists both the
    // body and the phantom before any update runs.
    hkpAabbPhantom* floor = world->getBroadPhaseBorder()->phantoms[3];
    ASSERT_EQ(timesListed(floor, body->getCollidable()), 1);
    ASSERT_EQ(timesListed(floor, phantom->getCollidable()), 1);
    // The listing goes one way only: the face keeps the phantom, the phantom does not keep the
    // face.
    ASSERT_EQ(timesListed(phantom, floor->getCollidable()), 0);

    // The entity, phantom and world updates all come across the same overlaps again. An update
    // that added an entry without looking would turn a count of 1 into 2, or the phantom's 0 into
    // 1.
    world->updateCollisionFilterOnEntity(body, HK_UPDATE_FILTER_ON_ENTITY_FULL_CHECK,
                                         HK_UPDATE_COLLECTION_FILTER_IGNORE_SHAPE_COLLECTIONS);
    world->updateCollisionFilterOnPhantom(phantom, HK_UPDATE_COLLECTION_FILTER_IGNORE_SHAPE_COLLECTIONS);
    world->updateCollisionFilterOnWorld(HK_UPDATE_FILTER_ON_WORLD_FULL_CHECK,
                                        HK_UPDATE_COLLECTION_FILTER_IGNORE_SHAPE_COLLECTIONS);
    EXPECT_EQ(timesListed(floor, body->getCollidable()), 1);
    EXPECT_EQ(timesListed(floor, phantom->getCollidable()), 1);
    EXPECT_EQ(timesListed(phantom, floor->getCollidable()), 0);
    // The faces are phantoms too, so the world update must not enter them in each other's lists,
    // nor the floor in its own.
    for (hkpAabbPhantom* face : world->getBroadPhaseBorder()->phantoms)
        EXPECT_EQ(timesListed(floor, face->getCollidable()), 0);
}

} // namespace
