// Worlds past 65,535: more islands than a 16-bit index can name, and more bodies than one island can hold (its bodies'
// places are kept in 16 bits, and the solver names their records in 16 bits). Every body must move, every island must
// stand at its index, taking a body out must take out its own island alone, and an add or a merge past an island's
// room must be refused whole, in the discrete and the multithreaded world.
#include "Common/Base/Algorithm/UnionFind/hkUnionFind.h"
#include "Common/serialization/JobQueue/hkJobQueue.h"
#include "Dynamics/Action/hkpAction.h"
#include "Dynamics/World/Simulation/Job/hkpDynamicsJob.h"
#include "Dynamics/World/hkpSimulationIsland.h"
#include "agents/Machine/Nn/hkpAgentNnMachine.h"
#include "constraints/Data/BallAndSocket/hkpBallAndSocketConstraintData.h"
#include "constraints/Instance/hkpConstraintInstance.h"
#include "support/PhysicsTestContext.h"

#include <memory>
#include <vector>

namespace {

constexpr int MANY_BODIES = 65537;

// One action over every body it is given, in order: enough to tie a whole island together.
struct ManyIslandsTie : hkpAction {
    explicit ManyIslandsTie(const hkArray<hkpEntity*>& all) : bodies(all.begin(), all.end()) {}
    void applyAction(const hkpStepInfo&) override {}
    void getEntities(hkArray<hkpEntity*>& out) override {
        for (hkpEntity* e : bodies)
            out.pushBack(e);
    }
    std::vector<hkpEntity*> bodies;
};

class ManyIslandsSceneTest : public PhysicsTestContext {
protected:
    hkpWorld* makeWorld(int simulationType, bool islands) {
        hkpWorldCinfo info;
        setGameSettings(info);
        info.simulationType = static_cast<hkInt8>(simulationType);
        info.enableSimulationIslands = islands;
        info.minDesiredIslandSize = 0;
        return PhysicsTestContext::makeWorld(info);
    }
    // Shapeless bodies, each falling freely from its own place (a body of no shape never collides).
    std::vector<hkpRigidBody*> addFallingBodies(int n) {
        std::vector<hkpRigidBody*> bodies;
        bodies.reserve(size_t(n));
        for (int i = 0; i < n; ++i) {
            hkpRigidBodyCinfo info;
            info.motionType = hkpMotion::MOTION_SPHERE_INERTIA;
            info.mass = 1.0f;
            info.position.set(float(i % 256), 100.0f, float(i / 256));
            m_bodies.push_back(new hkpRigidBody(info));
            bodies.push_back(m_bodies.back());
        }
        world->addEntityBatch(reinterpret_cast<hkpEntity* const*>(bodies.data()), n);
        return bodies;
    }
    int reportsOf(int id, size_t from) const {
        int n = 0;
        for (size_t i = from; i < reports().size(); ++i)
            n += reports()[i].id == hkUint32(id) ? 1 : 0;
        return n;
    }
    static int unmoved(const std::vector<hkpRigidBody*>& bodies) {
        int n = 0;
        for (const hkpRigidBody* b : bodies)
            n += b->world && b->getTransform().getTranslation()(1) == 100.0f ? 1 : 0;
        return n;
    }
    void expectListedAtTheirIndices() {
        const hkArray<hkpSimulationIsland*>& active = world->activeSimulationIslands;
        int stray = 0;
        for (int i = 0; i < active.getSize(); ++i)
            stray += active[i]->storageIndex != hkUint32(i) || active[i]->entities.isEmpty() ? 1 : 0;
        EXPECT_EQ(0, stray);
    }
};

TEST_F(ManyIslandsSceneTest, MoreIslandsThanSixteenBitsNameAllMoveAndLeaveOneByOne) {
    makeWorld(hkpWorldCinfo::SIMULATION_DISCRETE, true);
    std::vector<hkpRigidBody*> bodies;
    // One island per body: added one by one, each lands in an island of its own.
    for (int i = 0; i < MANY_BODIES; ++i) {
        hkpRigidBodyCinfo info;
        info.motionType = hkpMotion::MOTION_SPHERE_INERTIA;
        info.mass = 1.0f;
        info.position.set(float(i % 256), 100.0f, float(i / 256));
        m_bodies.push_back(new hkpRigidBody(info));
        bodies.push_back(m_bodies.back());
        world->addEntity(bodies.back());
    }
    ASSERT_EQ(MANY_BODIES, world->activeSimulationIslands.getSize());
    expectListedAtTheirIndices();
    ASSERT_TRUE(step());
    EXPECT_EQ(0, unmoved(bodies));

    // The bodies of the islands at 65,536 and 65,535 leave; island 0 and its body stay.
    hkpSimulationIsland* first = world->activeSimulationIslands[0];
    for (const int index : {65536, 65535}) {
        hkpEntity* leaving = world->activeSimulationIslands[index]->entities[0];
        EXPECT_TRUE(world->removeEntity(leaving));
        expectListedAtTheirIndices();
    }
    EXPECT_EQ(MANY_BODIES - 2, world->activeSimulationIslands.getSize());
    EXPECT_EQ(first, world->activeSimulationIslands[0]);
    const float before = bodies[0]->getTransform().getTranslation()(1);
    ASSERT_TRUE(step());
    EXPECT_LT(bodies[0]->getTransform().getTranslation()(1), before);
}

// A world without islands files every moving body in its one island: the bodies past its room are refused, one by
// one and in a batch, and the bodies it holds, up to the last place, all move.
TEST_F(ManyIslandsSceneTest, TheSingleIslandTakesBodiesUpToItsRoomAndMovesThemAll) {
    for (const int type : {int(hkpWorldCinfo::SIMULATION_DISCRETE), int(hkpWorldCinfo::SIMULATION_MULTITHREADED)}) {
        SCOPED_TRACE(type);
        makeWorld(type, false);
        const size_t reported = reports().size();
        const std::vector<hkpRigidBody*> bodies = addFallingBodies(MANY_BODIES);
        EXPECT_EQ(2, reportsOf(HK_ISLAND_FULL_ERROR, reported));
        hkpSimulationIsland* island = world->activeSimulationIslands[0];
        ASSERT_EQ(HK_ISLAND_MAX_ENTITIES, island->entities.getSize());
        for (int i = HK_ISLAND_MAX_ENTITIES; i < MANY_BODIES; ++i) {
            EXPECT_EQ(nullptr, bodies[size_t(i)]->world) << i;
            EXPECT_EQ(1, bodies[size_t(i)]->getReferenceCount()) << i;
        }
        // The last place names its body; the refused bodies left no place behind.
        hkpRigidBody* last = bodies[size_t(HK_ISLAND_MAX_ENTITIES - 1)];
        EXPECT_EQ(last, island->entities[last->storageIndex]);
        EXPECT_EQ(nullptr, world->addEntity(bodies.back()));
        EXPECT_EQ(3, reportsOf(HK_ISLAND_FULL_ERROR, reported));
        // A fixed body takes no place in it.
        hkpRigidBodyCinfo fixedInfo;
        fixedInfo.motionType = hkpMotion::MOTION_FIXED;
        m_bodies.push_back(new hkpRigidBody(fixedInfo));
        EXPECT_EQ(m_bodies.back(), world->addEntity(m_bodies.back()));

        if (type == hkpWorldCinfo::SIMULATION_MULTITHREADED) {
            hkJobQueue queue(hkJobQueue::Cinfo{});
            hkpWorld::registerWithJobQueue(&queue);
            world->stepMultithreaded(&queue, nullptr, STEP);
        } else {
            ASSERT_TRUE(step());
        }
        EXPECT_EQ(0, unmoved(bodies));
        // Room again after a removal.
        EXPECT_TRUE(world->removeEntity(bodies[0]));
        EXPECT_EQ(bodies.back(), world->addEntity(bodies.back()));
        EXPECT_EQ(3, reportsOf(HK_ISLAND_FULL_ERROR, reported));
    }
}

// With islands, a batch larger than an island's room is filed into several islands, each within it; the split check
// then parts them as their (missing) connections say.
TEST_F(ManyIslandsSceneTest, ABatchLargerThanAnIslandFillsSeveralIslands) {
    makeWorld(hkpWorldCinfo::SIMULATION_DISCRETE, true);
    const size_t reported = reports().size();
    const std::vector<hkpRigidBody*> bodies = addFallingBodies(MANY_BODIES);
    EXPECT_EQ(0, reportsOf(HK_ISLAND_FULL_ERROR, reported));
    ASSERT_EQ(2, world->activeSimulationIslands.getSize());
    EXPECT_EQ(HK_ISLAND_MAX_ENTITIES, world->activeSimulationIslands[0]->entities.getSize());
    EXPECT_EQ(MANY_BODIES - HK_ISLAND_MAX_ENTITIES, world->activeSimulationIslands[1]->entities.getSize());
    expectListedAtTheirIndices();
    ASSERT_TRUE(step());
    EXPECT_EQ(0, unmoved(bodies));
    expectListedAtTheirIndices();
}

// The connectivity test reads each body's place in its island, up to the last one.
TEST_F(ManyIslandsSceneTest, AFullIslandTiedByOneActionIsFullyConnected) {
    makeWorld(hkpWorldCinfo::SIMULATION_DISCRETE, false);
    addFallingBodies(HK_ISLAND_MAX_ENTITIES);
    hkpSimulationIsland* island = world->activeSimulationIslands[0];
    auto* tie = new ManyIslandsTie(island->entities);
    world->addAction(tie);
    hkArray<int> parents;
    hkUnionFind unionFind(parents, HK_ISLAND_MAX_ENTITIES);
    EXPECT_TRUE(island->isFullyConnected(unionFind, parents));
    world->removeAction(tie);
    tie->removeReference();
}

// Batches of one set run side by side, each with its own copy of the fixed record past the island's records: in a
// full island those copies cannot be named in 16 bits, and batches would share record 0. Such an island is solved as
// one stream; a small one keeps its batches and copies.
TEST_F(ManyIslandsSceneTest, JointsToTheWorldInAFullIslandNeverShareTheFixedRecordAcrossBatches) {
    for (const int size : {300, HK_ISLAND_MAX_ENTITIES}) {
        SCOPED_TRACE(size);
        makeWorld(hkpWorldCinfo::SIMULATION_MULTITHREADED, false);
        const std::vector<hkpRigidBody*> bodies = addFallingBodies(size);
        for (int i = 0; i < 200; ++i) {
            hkpRigidBody* body = bodies[size_t(size - 1 - i)];
            auto* data = new hkpBallAndSocketConstraintData();
            data->setInWorldSpace(body->getTransform(), world->fixedRigidBody->getTransform(),
                                  body->getTransform().getTranslation());
            hkpConstraintInstance* joint = world->createAndAddConstraintInstance(body, world->fixedRigidBody, data);
            data->removeReference();
            ASSERT_NE(nullptr, joint->owner);
            joint->removeReference();
        }
        hkpSimulationIsland* island = world->activeSimulationIslands[0];
        std::vector<hkUint8> buffer(size_t(4 * 1024 * 1024), 0);
        auto header = std::make_unique<hkpIslandTaskHeader>();
        header->bodyRecords = reinterpret_cast<hkpVelocityAccumulator*>(buffer.data());
        header->jacobians = buffer.data() + 1024 * 1024;
        header->results = buffer.data() + 3 * 1024 * 1024;
        ASSERT_TRUE(createJacobianTasks(island, *header, 0));
        int shared = 0;
        for (const hkpJacobianTask* t = header->jacobianTasks; t; t = t->m_next)
            for (int i = 0; i < t->m_numConstraints; ++i)
                for (const int record : {t->m_entries[i].m_bodyRecordA, t->m_entries[i].m_bodyRecordB})
                    shared += record == 0 ? 1 : 0;
        EXPECT_EQ(size == HK_ISLAND_MAX_ENTITIES, header->solveAsOneStream != 0);
        if (!header->solveAsOneStream) {
            EXPECT_EQ(0, shared);
        }
        hkpFreeJacobianTasks(*header);
    }
}

// A full island tied together by an action, one box of it on the ground: a box dropped onto it, a joint to one of
// its bodies and an action over the box and that body would join their islands past the room. All are refused and the
// islands stay apart, in the discrete and the multithreaded world, and the world steps on soundly.
TEST_F(ManyIslandsSceneTest, AMergePastAnIslandsRoomIsRefusedAndLeavesNoAgentJointOrActionBehind) {
    for (const int type : {int(hkpWorldCinfo::SIMULATION_DISCRETE), int(hkpWorldCinfo::SIMULATION_MULTITHREADED)}) {
        SCOPED_TRACE(type);
        makeWorld(type, true);
        hkpRigidBody* floor =
            addBox(hkVector4(20.0f, 0.5f, 20.0f), 0.0f, hkVector4(0.0f, -0.5f, 0.0f), hkpMotion::MOTION_FIXED);
        ASSERT_NE(nullptr, floor->world);
        hkpRigidBody* member = addBox(hkVector4(0.5f, 0.5f, 0.5f), 1.0f, hkVector4(0.0f, 0.5f, 0.0f));
        std::vector<hkpRigidBody*> bodies = addFallingBodies(HK_ISLAND_MAX_ENTITIES - 1);
        hkArray<hkpEntity*> tied;
        tied.pushBack(member);
        for (hkpRigidBody* b : bodies)
            tied.pushBack(b);
        auto* tie = new ManyIslandsTie(tied);
        world->addAction(tie);
        hkpSimulationIsland* full = member->simulationIsland;
        ASSERT_EQ(HK_ISLAND_MAX_ENTITIES, full->entities.getSize());

        const size_t reported = reports().size();
        // Overlapping the member from the start: the pair's agent waits for the merge, which is refused.
        hkpRigidBody* dropped = addBox(hkVector4(0.5f, 0.5f, 0.5f), 1.0f, hkVector4(0.2f, 1.3f, 0.0f));
        ASSERT_EQ(world, dropped->world);
        EXPECT_GE(reportsOf(HK_ISLAND_FULL_ERROR, reported), 1);
        EXPECT_NE(full, dropped->simulationIsland);
        EXPECT_EQ(nullptr, hkpAgentNnMachineFindAgent(member->getCollidable(), dropped->getCollidable()));

        auto* data = new hkpBallAndSocketConstraintData();
        data->setInWorldSpace(dropped->getTransform(), bodies[0]->getTransform(), hkVector4(0.0f, 2.0f, 0.0f));
        const size_t beforeJoint = reports().size();
        hkpConstraintInstance* joint = world->createAndAddConstraintInstance(dropped, bodies[0], data);
        data->removeReference();
        EXPECT_EQ(1, reportsOf(HK_ISLAND_FULL_ERROR, beforeJoint));
        EXPECT_EQ(nullptr, joint->owner);
        EXPECT_EQ(0, dropped->getConstraintMasters().getSize() + dropped->getConstraintSlaves().getSize());
        EXPECT_EQ(HK_ISLAND_MAX_ENTITIES, full->entities.getSize());

        hkArray<hkpEntity*> pairOfIslands;
        pairOfIslands.pushBack(dropped);
        pairOfIslands.pushBack(bodies[1]);
        auto* across = new ManyIslandsTie(pairOfIslands);
        const size_t beforeAction = reports().size();
        EXPECT_EQ(nullptr, world->addAction(across));
        EXPECT_EQ(1, reportsOf(HK_ISLAND_FULL_ERROR, beforeAction));
        EXPECT_EQ(nullptr, across->world);
        EXPECT_EQ(0, dropped->actions.getSize());
        across->removeReference();

        hkJobQueue queue(hkJobQueue::Cinfo{});
        hkpWorld::registerWithJobQueue(&queue);
        for (int i = 0; i < 8; ++i) {
            if (type == hkpWorldCinfo::SIMULATION_MULTITHREADED)
                world->stepMultithreaded(&queue, nullptr, STEP);
            else
                ASSERT_TRUE(step());
        }
        // The pair found again by the steps' broad phase is refused again; no agent ties the two islands.
        EXPECT_NE(member->simulationIsland, dropped->simulationIsland);
        EXPECT_EQ(nullptr, hkpAgentNnMachineFindAgent(member->getCollidable(), dropped->getCollidable()));
        EXPECT_EQ(0, unmoved(bodies));
        EXPECT_LT(dropped->getTransform().getTranslation()(1), 1.3f);
        joint->removeReference();
        world->removeAction(tie);
        tie->removeReference();
    }
}

// A fixed body with an action and a joint to bodies of one island, made moving: its island would take that island's
// bodies. With room for one more body the change is made and all share one island; in a full island it is refused
// whole, and the body keeps its motion, joint and action.
TEST_F(ManyIslandsSceneTest, AFixedBodyMadeMovingNextToAFullIslandIsRefusedWithItsJointAndActionKept) {
    for (const int size : {HK_ISLAND_MAX_ENTITIES - 1, HK_ISLAND_MAX_ENTITIES}) {
        SCOPED_TRACE(size);
        makeWorld(hkpWorldCinfo::SIMULATION_DISCRETE, true);
        const std::vector<hkpRigidBody*> bodies = addFallingBodies(size);
        hkArray<hkpEntity*> all;
        for (hkpRigidBody* b : bodies)
            all.pushBack(b);
        auto* tie = new ManyIslandsTie(all);
        world->addAction(tie);
        hkpSimulationIsland* island = bodies[0]->simulationIsland;
        ASSERT_EQ(size, island->entities.getSize());
        // Shapeless, as the falling bodies are, so that no agent joins it to them.
        hkpRigidBodyCinfo info;
        info.motionType = hkpMotion::MOTION_BOX_INERTIA;
        info.mass = 1.0f;
        info.position.set(-50.0f, 100.0f, -50.0f);
        m_bodies.push_back(new hkpRigidBody(info));
        hkpRigidBody* body = m_bodies.back();
        world->addEntity(body);
        body->setMotionType(hkpMotion::MOTION_FIXED);
        ASSERT_EQ(world->fixedIsland, body->simulationIsland);

        hkArray<hkpEntity*> pair;
        pair.pushBack(body);
        pair.pushBack(bodies[1]);
        auto* action = new ManyIslandsTie(pair);
        ASSERT_EQ(action, world->addAction(action));
        auto* data = new hkpBallAndSocketConstraintData();
        data->setInWorldSpace(body->getTransform(), bodies[2]->getTransform(), body->getTransform().getTranslation());
        hkpConstraintInstance* joint = world->createAndAddConstraintInstance(body, bodies[2], data);
        data->removeReference();
        ASSERT_EQ(island, joint->owner);

        const size_t reported = reports().size();
        body->setMotionType(hkpMotion::MOTION_BOX_INERTIA);
        const bool fits = size < HK_ISLAND_MAX_ENTITIES;
        EXPECT_EQ(fits ? 0 : 1, reportsOf(HK_ISLAND_FULL_ERROR, reported));
        EXPECT_EQ(fits ? int(hkpMotion::MOTION_BOX_INERTIA) : int(hkpMotion::MOTION_FIXED),
                  int(body->getMotion()->type));
        if (fits) {
            EXPECT_EQ(bodies[1]->simulationIsland, body->simulationIsland);
            EXPECT_EQ(size + 1, body->simulationIsland->entities.getSize());
        } else {
            EXPECT_EQ(world->fixedIsland, body->simulationIsland);
        }
        EXPECT_EQ(bodies[1]->simulationIsland, action->island);
        EXPECT_EQ(bodies[2]->simulationIsland, joint->owner);
        ASSERT_TRUE(step());
        EXPECT_EQ(0, unmoved(bodies));

        world->removeConstraint(joint);
        joint->removeReference();
        world->removeAction(action);
        action->removeReference();
        world->removeAction(tie);
        tie->removeReference();
    }
}

} // namespace
