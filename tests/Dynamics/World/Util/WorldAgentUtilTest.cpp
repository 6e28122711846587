/*
 * Follows agents, the records of colliding body pairs, through a world: which island stores them,
 * when islands merge or are asked to split, and when bounding boxes are recalculated. A listener
 * set for entity pairs turns what the broad phase reports into agents and removes them again. Some
 * tests instead add agents by hand between bodies too far apart to be reported. Work requested
 * while critical operations are locked is queued, so several tests compare the state before and
 * after the unlock.
 */
#include "Collide/Agent/hkpContactMgrFactory.h"
#include "Collide/BroadPhase/hkpBroadPhaseDispatcher.h"
#include "Collide/Dispatch/hkpCollisionDispatcher.h"
#include "Collide/Mopp/hkpMoppCode.h"
#include "Collide/Shape/Compound/Collection/List/hkpListShape.h"
#include "Collide/Shape/Compound/Tree/hkpMoppBvTreeShape.h"
#include "Collide/Shape/Convex/Box/hkpBoxShape.h"
#include "Collide/Shape/Convex/ConvexTranslate/hkpConvexTranslateShape.h"
#include "Dynamics/World/Simulation/hkpSimulation.h"
#include "Dynamics/World/Util/hkpWorldAgentUtil.h"
#include "Dynamics/World/Util/hkpWorldOperationUtil.h"
#include "Dynamics/World/hkpSimulationIsland.h"
#include "Dynamics/World/hkpWorldCollisionInput.h"
#include "agents/Dispatch/hkpRegisterAllCollisionAgents.h"
#include "agents/Machine/Nn/hkpAgentNnMachine.h"
#include "support/RecordingContactMgr.h"
#include "support/WorldTestContext.h"

#include <vector>

namespace {

// Turns entity pairs into agents and back, so that the broad phase's pairs show up as agents.
class WorldAgentUtilPairListener : public hkReferencedObject, public hkpBroadPhaseListener {
public:
    // The casts from handle to owner hold because the listener is registered for entity against
    // entity alone, where the owners are linked collidables. The world must be set before the
    // first pair arrives, as its collision input is used here.
    void addPair(hkpBroadPhasePair& pair) override {
        auto* a = static_cast<hkpLinkedCollidable*>(static_cast<hkpTypedBroadPhaseHandle*>(pair.a)->getOwner());
        auto* b = static_cast<hkpLinkedCollidable*>(static_cast<hkpTypedBroadPhaseHandle*>(pair.b)->getOwner());
        hkpWorldAgentUtil::addAgent(a, b, *world->collisionInput);
        added++;
    }
    void removePair(hkpBroadPhasePair& pair) override {
        auto* a = static_cast<hkpLinkedCollidable*>(static_cast<hkpTypedBroadPhaseHandle*>(pair.a)->getOwner());
        auto* b = static_cast<hkpLinkedCollidable*>(static_cast<hkpTypedBroadPhaseHandle*>(pair.b)->getOwner());
        // A reported pair need not have an agent, for instance when a test has already removed it,
        // so the lookup may give null. The counter below counts reports, not removed agents.
        if (hkpAgentNnEntry* entry = hkpAgentNnMachineFindAgent(a, b))
            hkpWorldAgentUtil::removeAgent(entry);
        removed++;
    }
    hkpWorld* world = nullptr;
    int added = 0;
    int removed = 0;
};

class WorldAgentUtilTest : public WorldTestContext {
protected:
    void SetUp() override {
        WorldTestContext::SetUp();
        m_box = new hkpBoxShape(hkVector4(1, 1, 1), 0.0f);
    }
    void TearDown() override {
        // The bodies hold the box until the worlds and bodies go.
        m_box->removeReference();
        WorldTestContext::TearDown();
    }
    // A world whose entity pairs become agents.
    hkpWorld* makeAgentWorld() {
        hkpWorld* world = makeWorld();
        // The agent types must be known to the dispatcher before bodies are added, since an
        // overlapping pair asks for its agent at once.
        hkpRegisterAllCollisionAgents(world->collisionDispatcher);
        m_listener.world = world;
        const int e = hkpWorldObject::BROAD_PHASE_ENTITY;
        // The table is flat, indexed by first type * MAX_TYPES + second type; this entry is the
        // one for entity against entity.
        world->broadPhaseDispatcher->listeners[e * hkpBroadPhaseDispatcher::MAX_TYPES + e] = &m_listener;
        return world;
    }
    hkpRigidBody* makeBoxBody(const hkVector4& position, int motionType = hkpMotion::MOTION_SPHERE_INERTIA,
                              const hkpShape* shape = nullptr) {
        hkpRigidBodyCinfo info;
        // With no shape given, the bodies share the fixture's box of half extents 1, so two of
        // them overlap along an axis when their centres are less than 2 apart.
        info.shape = shape ? shape : m_box;
        info.position = position;
        info.motionType = static_cast<hkInt8>(motionType);
        m_bodies.push_back(new hkpRigidBody(info));
        return m_bodies.back();
    }
    static int agentsOf(const hkpSimulationIsland* island) { return island->agentTrack.getNumEntries(); }
    // Three boxes 3 apart along x, as children of one list.
    hkpListShape* makeRowOfBoxes() const {
        // The centres lie at x 0, 3 and 6, already in ascending order. The caller owns the
        // returned list and must drop its reference.
        const hkpShape* children[3];
        for (int i = 0; i < 3; i++)
            children[i] = new hkpConvexTranslateShape(m_box, hkVector4(3.0f * hkReal(i), 0, 0));
        hkpListShape* list = new hkpListShape(children, 3);
        for (const hkpShape* s : children)
            s->removeReference();
        return list;
    }

    hkpBoxShape* m_box = nullptr;
    // Outlives the worlds, whose removal of their bodies still reports pairs.
    WorldAgentUtilPairListener m_listener;
};

TEST_F(WorldAgentUtilTest, AnAgentToAFixedBodyLivesInTheMovingIslandAndMergesNothing) {
    hkpWorld* world = makeAgentWorld();
    hkpRigidBody* floor = makeBoxBody(hkVector4(0, -10, 0), hkpMotion::MOTION_FIXED);
    hkpRigidBody* body = makeBoxBody(hkVector4(0, 10, 0));
    hkpRigidBody* other = makeBoxBody(hkVector4(10, 10, 0));
    for (hkpRigidBody* b : {floor, body, other})
        world->addEntity(b);
    // The floor sits in the world's fixed island, so the two active ones belong to body and other.
    ASSERT_EQ(world->activeSimulationIslands.getSize(), 2);
    // Both orders: the fixed body first and second.
    hkpAgentNnEntry* e1 = hkpWorldAgentUtil::addAgent(floor->getCollidableRw(), body->getCollidableRw(),
                                                      *world->collisionInput);
    hkpAgentNnEntry* e2 = hkpWorldAgentUtil::addAgent(other->getCollidableRw(), floor->getCollidableRw(),
                                                      *world->collisionInput);
    ASSERT_NE(e1, nullptr);
    ASSERT_NE(e2, nullptr);
    EXPECT_EQ(world->activeSimulationIslands.getSize(), 2);
    EXPECT_EQ(agentsOf(body->simulationIsland), 1);
    EXPECT_EQ(agentsOf(other->simulationIsland), 1);
    EXPECT_EQ(agentsOf(world->fixedIsland), 0);

    hkpWorldAgentUtil::removeAgent(e1);
    EXPECT_EQ(agentsOf(body->simulationIsland), 0);
    // A fixed body does not tie moving bodies together, so losing the agent cannot break an island
    // apart and no split is asked for.
    EXPECT_EQ(body->simulationIsland->splitRequested, 0);
    EXPECT_EQ(world->fixedIsland->splitRequested, 0);
}

TEST_F(WorldAgentUtilTest, AnAgentAcrossIslandsMergesThemFirstAndItsRemovalAsksForASplit) {
    hkpWorld* world = makeAgentWorld();
    hkpRigidBody* a = makeBoxBody(hkVector4(0, 10, 0));
    hkpRigidBody* b = makeBoxBody(hkVector4(10, 10, 0));
    world->addEntity(a);
    world->addEntity(b);
    ASSERT_NE(a->simulationIsland, b->simulationIsland);
    hkpAgentNnEntry* entry =
        hkpWorldAgentUtil::addAgent(a->getCollidableRw(), b->getCollidableRw(), *world->collisionInput);
    ASSERT_NE(entry, nullptr);
    // Nothing is locked, so the merge has already run when addAgent returns and the agent lies in
    // the common island.
    ASSERT_EQ(a->simulationIsland, b->simulationIsland);
    EXPECT_EQ(agentsOf(a->simulationIsland), 1);
    EXPECT_EQ(a->simulationIsland->splitRequested, 0);
    hkpWorldAgentUtil::removeAgent(entry);
    EXPECT_EQ(agentsOf(a->simulationIsland), 0);
    // With the agent gone, nothing may connect a and b any longer. Removal just sets the flag; the
    // bodies still share the island at this point.
    EXPECT_EQ(a->simulationIsland->splitRequested, 1);
}

TEST_F(WorldAgentUtilTest, AnAgentWhoseMergeIsQueuedIsFoundByAddressAndMarksBothIslands) {
    hkpWorld* world = makeAgentWorld();
    hkpRigidBody* bodies[4] = {makeBoxBody(hkVector4(0, 10, 0)), makeBoxBody(hkVector4(10, 10, 0)),
                               makeBoxBody(hkVector4(20, 10, 0)), makeBoxBody(hkVector4(30, 10, 0))};
    for (hkpRigidBody* b : bodies)
        world->addEntity(b);
    // Give the second island the longer track, so that the search starts at the other one.
    hkpWorldAgentUtil::addAgent(bodies[1]->getCollidableRw(), bodies[2]->getCollidableRw(), *world->collisionInput);
    // Bodies 1, 2 and 3 now share an island with two agents, while body 0 is alone in one without
    // agents.
    hkpWorldAgentUtil::addAgent(bodies[1]->getCollidableRw(), bodies[3]->getCollidableRw(), *world->collisionInput);
    hkpSimulationIsland* first = bodies[0]->simulationIsland;
    hkpSimulationIsland* second = bodies[1]->simulationIsland;
    // Cleared so that the flags checked at the end can come only from what follows.
    first->splitRequested = 0;
    second->splitRequested = 0;

    // Under the lock the merge is queued, but the agent is still created at once. It then joins
    // bodies of two different islands, a state that the unlocked path does not leave behind.
    world->lockCriticalOperations();
    hkpAgentNnEntry* entry = hkpWorldAgentUtil::addAgent(bodies[1]->getCollidableRw(),
                                                         bodies[0]->getCollidableRw(), *world->collisionInput);
    ASSERT_NE(entry, nullptr);
    ASSERT_NE(bodies[0]->simulationIsland, bodies[1]->simulationIsland);
    // The bodies' islands differ, so they do not tell which track holds the entry; the search goes
    // by the entry's address. Both argument orders must give the same answer.
    EXPECT_EQ(hkpWorldAgentUtil::findIslandOfAgent(entry, first, second), second);
    EXPECT_EQ(hkpWorldAgentUtil::findIslandOfAgent(entry, second, first), second);
    EXPECT_EQ(agentsOf(second), 3);
    hkpWorldAgentUtil::removeAgent(entry);
    EXPECT_EQ(agentsOf(second), 2);
    // The agent spanned both islands, so each of them is marked, not just the one whose track held
    // it.
    EXPECT_EQ(first->splitRequested, 1);
    EXPECT_EQ(second->splitRequested, 1);
    world->unlockAndAttemptToExecutePendingOperations();
    // The queued merge ran at the unlock.
    EXPECT_EQ(bodies[0]->simulationIsland, bodies[1]->simulationIsland);
}

// A pair the track refuses keeps no contact manager: the broad phase offers it again, and a manager left behind at
// each refusal would pile up.
TEST_F(WorldAgentUtilTest, APairTheTrackRefusesReleasesItsContactManager) {
    struct HeldManagers : hkpContactMgrFactory {
        hkpContactMgr* createContactMgr(const hkpCollidable&, const hkpCollidable&, const hkpCollisionInput&) override {
            made.push_back(new RecordingContactMgr());
            // The extra reference keeps the manager alive after the world lets go of it, so that
            // its count can still be read at the end of the test.
            made.back()->addReference();
            return made.back();
        }
        std::vector<RecordingContactMgr*> made;
    };
    hkpWorld* world = makeAgentWorld();
    hkpRigidBody* a = makeBoxBody(hkVector4(0, 10, 0));
    hkpRigidBody* b = makeBoxBody(hkVector4(10, 10, 0));
    world->addEntity(a);
    world->addEntity(b);
    auto* factory = new HeldManagers();
    // Registered under a's response type, so that the manager for this pair comes from the
    // factory.
    world->collisionDispatcher->registerContactMgrFactory(factory, a->getMaterial().responseType);
    // A quality type outside the dispatcher's table: the track refuses the pair.
    hkpLinkedCollidable* ca = a->getCollidableRw();
    const hkInt8 quality = ca->broadPhaseHandle.objectQualityType;
    ca->broadPhaseHandle.objectQualityType = 99;
    const size_t reportsBefore = reports().size();
    EXPECT_EQ(hkpWorldAgentUtil::addAgent(ca, b->getCollidableRw(), *world->collisionInput), nullptr);
    // The valid type goes back in before the body is used again, including its removal from the
    // world at teardown.
    ca->broadPhaseHandle.objectQualityType = quality;
    EXPECT_GT(reports().size(), reportsBefore);
    // The manager was created before the track refused the pair, so there is one to release; a
    // size of 0 would leave the next check without a subject.
    ASSERT_EQ(factory->made.size(), 1u);
    // Only the test's own reference is left.
    EXPECT_EQ(factory->made[0]->getReferenceCount(), 1);
    for (RecordingContactMgr* m : factory->made)
        m->removeReference();
    factory->removeReference();
}

TEST_F(WorldAgentUtilTest, BoxesAddedApartHaveNoAgentAndTouchingOnesOne) {
    hkpWorld* world = makeAgentWorld();
    hkpRigidBody* a = makeBoxBody(hkVector4(0, 0, 0), hkpMotion::MOTION_FIXED);
    hkpRigidBody* apart = makeBoxBody(hkVector4(10, 0, 0));
    // Centres 1.5 apart with half extents of 1 overlap by 0.5; the body at x 10 starts at 9, well
    // clear of both others.
    hkpRigidBody* touching = makeBoxBody(hkVector4(0, 1.5f, 0));
    world->addEntity(a);
    world->addEntity(apart);
    EXPECT_EQ(a->getCollidable()->getCollisionEntriesReadOnly().getSize(), 0);
    world->addEntity(touching);
    EXPECT_EQ(m_listener.added, 1);
    EXPECT_NE(hkpAgentNnMachineFindAgent(a->getCollidable(), touching->getCollidable()), nullptr);
    EXPECT_EQ(apart->getCollidable()->getCollisionEntriesReadOnly().getSize(), 0);
    EXPECT_EQ(agentsOf(touching->simulationIsland), 1);

    // Removal from the world ends the pair in the broad phase, which reaches the listener and
    // takes the agent out of both bodies' lists.
    world->removeEntity(touching);
    EXPECT_EQ(m_listener.removed, 1);
    EXPECT_EQ(a->getCollidable()->getCollisionEntriesReadOnly().getSize(), 0);
}

TEST_F(WorldAgentUtilTest, ABoxUpdateWhileLockedOnlyQueuesAndLaterUsesTheCurrentBox) {
    hkpWorld* world = makeAgentWorld();
    hkpRigidBody* a = makeBoxBody(hkVector4(0, 0, 0), hkpMotion::MOTION_FIXED);
    hkpRigidBody* b = makeBoxBody(hkVector4(10, 0, 0));
    world->addEntity(a);
    world->addEntity(b);

    world->lockCriticalOperations();
    hkpWorldOperationUtil::updateEntityBP(world, b);
    EXPECT_EQ(m_listener.added, 0);
    // Moved after the request: the queued update must see this place, not the one it was asked at.
    hkMotionState& ms = b->getMotion()->motionState;
    // At x 1.5 b overlaps a, while at the requested place, x 10, it does not. The pair reported
    // after the unlock therefore shows which position was used.
    hkMotionStateSetPosition(hkVector4(1.5f, 0, 0), ms);
    // The stored box still describes x 10. Marking it invalid makes the queued update calculate it
    // again instead of sweeping with the old one.
    b->getCollidableRw()->boundingVolumeData.invalidate();
    EXPECT_EQ(m_listener.added, 0);
    world->unlockAndAttemptToExecutePendingOperations();
    EXPECT_EQ(m_listener.added, 1);
    EXPECT_NE(hkpAgentNnMachineFindAgent(a->getCollidable(), b->getCollidable()), nullptr);
    EXPECT_TRUE(b->getCollidable()->boundingVolumeData.isValid());
}

TEST_F(WorldAgentUtilTest, AResetBoxIsRecomputedBeforeTheSweepAndTheWalkVisitsEachPairOnce) {
    hkpWorld* world = makeAgentWorld();
    // A chain: a touches b, b touches c; the ends are fixed, so the pairs need no merge.
    hkpRigidBody* a = makeBoxBody(hkVector4(0, 0, 0), hkpMotion::MOTION_FIXED);
    hkpRigidBody* b = makeBoxBody(hkVector4(1.5f, 0, 0));
    hkpRigidBody* c = makeBoxBody(hkVector4(3.0f, 0, 0), hkpMotion::MOTION_FIXED);
    for (hkpRigidBody* body : {a, b, c})
        world->addEntity(body);
    // Neighbours are 1.5 apart and overlap; a and c are 3 apart, more than the 2 they need, so
    // there are two pairs and not three.
    ASSERT_EQ(m_listener.added, 2);

    hkpEntity* all[3] = {a, b, c};
    // The callback is a lambda without captures, so its counter must be static. It is reset below
    // because a static keeps its value when the test is repeated in one process.
    static int s_visits;
    s_visits = 0;
    world->simulation->processAgentsOfEntities(
        all, 3, *world->collisionInput,
        [](hkpAgentNnEntry*, const hkpProcessCollisionInput&, hkpProcessCollisionOutput&) { s_visits++; });
    // Each agent is listed by both of its bodies: one entry in a, two in b and one in c. A plain
    // walk over these lists would count 4.
    EXPECT_EQ(s_visits, 2);

    // c moves away with its box reset: the sweep must use the new place, so its pair with b ends.
    hkMotionStateSetPosition(hkVector4(10, 0, 0), c->getMotion()->motionState);
    hkpEntity* moved = c;
    // The reset marks the box invalid without telling the broad phase, so the pair with b lasts
    // until the sweep below.
    world->simulation->resetCollisionInformation(&moved, 1, world, hkpSimulation::RESET_AABB);
    EXPECT_FALSE(c->getCollidable()->boundingVolumeData.isValid());
    // A body without a shape has no broad-phase entry; the sweep passes over it.
    hkpRigidBody* shapeless = makeBody();
    world->addEntity(shapeless);
    // The body without a shape comes first, so skipping it must not stop or shift the handling of
    // c behind it.
    hkpEntity* swept[2] = {shapeless, c};
    world->lockCriticalOperations();
    world->simulation->collideEntitiesBroadPhase(swept, 2, world);
    world->unlockAndAttemptToExecutePendingOperations();
    EXPECT_TRUE(c->getCollidable()->boundingVolumeData.isValid());
    // c now starts at x 9 and b ends at 2.5, so their pair ends, while the pair of a and b is left
    // alone.
    EXPECT_EQ(m_listener.removed, 1);
    EXPECT_EQ(hkpAgentNnMachineFindAgent(b->getCollidable(), c->getCollidable()), nullptr);
}

TEST_F(WorldAgentUtilTest, AFixedBodyWithAListShapeHasItsChildCacheFilledAtOnce) {
    hkpWorld* world = makeAgentWorld();
    hkpListShape* list = makeRowOfBoxes();
    hkpRigidBody* body = makeBoxBody(hkVector4(0, 0, 0), hkpMotion::MOTION_FIXED, list);
    list->removeReference();
    // The body is not added to the world and no step runs; this call alone must allocate the cache
    // and fill it.
    body->setCachedShapeData(world, list);
    const hkpCollidableBoundingVolumeData& bv = body->getCollidable()->boundingVolumeData;
    EXPECT_EQ(bv.numChildShapeAabbs, 3);
    EXPECT_TRUE(bv.isValid());
    // The children start at x -1 and 2 before quantisation. Their order is compared instead of
    // exact values, which depend on the world's offset and scale.
    EXPECT_LT(bv.childShapeAabbs[0].min[0], bv.childShapeAabbs[1].min[0]);
    body->getCollidableRw()->boundingVolumeData.deallocateChildCachedAabbs();
}

// A tree shape answers box queries itself, so only a moving body, whose tree is swept as a whole, caches its children.
TEST_F(WorldAgentUtilTest, ATreeShapeGetsAChildCacheOnlyOnAMovingBody) {
    hkpWorld* world = makeAgentWorld();
    hkpListShape* list = makeRowOfBoxes();
    auto* code = new hkpMoppCode;
    code->codeInfo.set(0.0f, -4.0f, -4.0f, 32.0f * 65536.0f);
    code->data.setSize(1);
    code->data[0] = 0x30;
    hkpMoppBvTreeShape* mopp = new hkpMoppBvTreeShape(list, code);
    const struct {
        int motionType;
        // The expected capacity of the child cache; 0 also means that nothing was allocated.
        // Keyframed bodies are expected to behave like fixed ones here, although they can move.
        int cached;
    } cases[] = {{hkpMotion::MOTION_FIXED, 0}, {hkpMotion::MOTION_KEYFRAMED, 0}, {hkpMotion::MOTION_BOX_INERTIA, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.motionType);
        hkpRigidBody* body = makeBoxBody(hkVector4(0, 0, 0), c.motionType, mopp);
        // The tree wraps the list of three boxes, so a cache for the moving body needs room for 3
        // children.
        body->setCachedShapeData(world, mopp);
        hkpCollidableBoundingVolumeData& bv = body->getCollidableRw()->boundingVolumeData;
        EXPECT_EQ(bv.hasAllocations(), c.cached != 0);
        EXPECT_EQ(bv.capacityChildShapeAabbs, c.cached);
        // Called in each case, including those where no cache was allocated.
        bv.deallocateChildCachedAabbs();
    }
    mopp->removeReference();
    code->removeReference();
    list->removeReference();
}

} // namespace
