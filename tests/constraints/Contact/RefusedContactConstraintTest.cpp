// A box that already holds as many constraint records as an entity can, resting on a fixed box: the island refuses
// the pair's contact constraint. The step goes on without it, with one Warning, on one thread and as jobs on several,
// and nothing is left naming a record or an island that the constraint never got.
#include "Collide/Filter/Constraint/hkpConstraintListener.h"
#include "Dynamics/Constraint/hkpConstraintInternal.h"
#include "Dynamics/Constraint/hkpConstraintIslandUtil.h"
#include "Dynamics/World/hkpSimulationIsland.h"
#include "constraints/Data/BallAndSocket/hkpBallAndSocketConstraintData.h"
#include "support/PhysicsTestContext.h"
#include "support/WorkerThreadPool.h"

#include <memory>
#include <vector>

struct RefusedContactListener : hkpConstraintListener {
    void constraintAdded(hkpConstraintInstance* constraint) override {
        if (constraint->getData()->getType() == hkpConstraintData::CONSTRAINT_TYPE_CONTACT)
            ++contactsAdded;
    }
    void constraintRemoved(hkpConstraintInstance* constraint) override {
        if (constraint->getData()->getType() == hkpConstraintData::CONSTRAINT_TYPE_CONTACT)
            ++contactsRemoved;
    }
    int contactsAdded = 0;
    int contactsRemoved = 0;
};

class RefusedContactConstraintTest : public PhysicsTestContext {
protected:
    // A fixed floor and a box hovering within the collision tolerance over it, held in place by
    // HK_MAX_MASTER_CONSTRAINTS ball-and-sockets to the world: its first step finds the contact.
    void buildFullBox(bool multithreaded) {
        hkpWorldCinfo info;
        setGameSettings(info);
        if (multithreaded)
            info.simulationType = hkpWorldCinfo::SIMULATION_MULTITHREADED;
        makeWorld(info);
        world->addConstraintListener(&listener);
        floor = addBox(hkVector4(50.0f, 0.5f, 50.0f), 0.0f, hkVector4(0.0f, -0.5f, 0.0f), hkpMotion::MOTION_FIXED);
        box = addBox(hkVector4(0.5f, 0.5f, 0.5f), 1.0f, hkVector4(0.0f, 0.55f, 0.0f));
        auto* data = new hkpBallAndSocketConstraintData();
        data->setInWorldSpace(box->getTransform(), world->fixedRigidBody->getTransform(),
                              box->getTransform().getTranslation());
        for (int i = 0; i < HK_MAX_MASTER_CONSTRAINTS; ++i)
            joints.push_back(world->createAndAddConstraintInstance(box, nullptr, data));
        data->removeReference();
        ASSERT_EQ(HK_MAX_MASTER_CONSTRAINTS, box->getConstraintMasters().getSize());
    }
    void TearDown() override {
        for (hkpConstraintInstance* joint : joints)
            joint->removeReference();
        joints.clear();
        pool.reset();
        queue.reset();
        PhysicsTestContext::TearDown();
    }

    void stepWorld(int steps) {
        for (int i = 0; i < steps; ++i) {
            if (world->simulationType == hkpWorldCinfo::SIMULATION_MULTITHREADED)
                world->stepMultithreaded(queue.get(), pool.get(), STEP);
            else
                ASSERT_TRUE(step());
        }
    }
    void startThreads() {
        queue = std::make_unique<hkJobQueue>(hkJobQueue::Cinfo{});
        hkpWorld::registerWithJobQueue(queue.get());
        pool = std::make_unique<WorkerThreadPool>(m_pool, 2);
    }

    int limitReports(hkError::Message kind) const {
        int n = 0;
        for (const RecordingError::Report& report : reports())
            n += report.kind == kind && report.id == hkUint32(HK_CONSTRAINT_LIMIT_ERROR) ? 1 : 0;
        return n;
    }
    // The floor's slave list holds the contact constraint exactly while the island took it.
    int contactsOnFloor() const {
        int n = 0;
        for (const hkpConstraintInstance* c : floor->getConstraintSlaves())
            n += c->getData()->getType() == hkpConstraintData::CONSTRAINT_TYPE_CONTACT ? 1 : 0;
        return n;
    }
    // The island's sums equal those of the records it holds, and every record names its own instance and island.
    void expectIslandMatchesItsRecords() const {
        const hkpSimulationIsland* island = box->getSimulationIsland();
        int schemas = 0;
        int results = 0;
        int records = 0;
        for (const hkpEntity* entity : island->entities)
            for (const hkpConstraintInternal& record : entity->getConstraintMasters()) {
                ASSERT_EQ(&record, record.constraint->getInternal());
                ASSERT_EQ(island, record.constraint->owner);
                schemas += record.sizeOfSchemas;
                results += record.numSolverResults;
                ++records;
            }
        EXPECT_EQ(records, island->numConstraints);
        EXPECT_EQ(schemas, island->constraintInfo.sizeOfSchemas);
        EXPECT_EQ(results, island->constraintInfo.numSolverResults);
    }

    RefusedContactListener listener;
    hkpRigidBody* floor = nullptr;
    hkpRigidBody* box = nullptr;
    std::vector<hkpConstraintInstance*> joints;
    std::unique_ptr<hkJobQueue> queue;
    std::unique_ptr<WorkerThreadPool> pool;
};

// Whether the step runs on one thread or as jobs on several.
class RefusedContactUntilRoomTest : public RefusedContactConstraintTest, public ::testing::WithParamInterface<bool> {};

// While the box is full the pair has no contact constraint and the Warning comes once, however many steps ask; a
// free record lets the contact in at the next step. The jobs' replay refuses the contact after the manager kept its
// points, so the resting pair must ask again without a new point.
TEST_P(RefusedContactUntilRoomTest, ARefusedContactLeavesThePairWithoutConstraintUntilThereIsRoom) {
    buildFullBox(GetParam());
    if (GetParam())
        startThreads();
    stepWorld(6);
    EXPECT_EQ(1, limitReports(hkError::MESSAGE_WARNING));
    EXPECT_EQ(0, limitReports(hkError::MESSAGE_ERROR));
    EXPECT_EQ(0, contactsOnFloor());
    EXPECT_EQ(0, listener.contactsAdded);
    expectIslandMatchesItsRecords();

    ASSERT_TRUE(world->removeConstraint(joints.back()));
    stepWorld(1);
    EXPECT_EQ(1, contactsOnFloor());
    EXPECT_EQ(1, listener.contactsAdded);
    EXPECT_EQ(1, limitReports(hkError::MESSAGE_WARNING));
    expectIslandMatchesItsRecords();

    world->removeEntity(box);
    EXPECT_EQ(1, listener.contactsRemoved);
    EXPECT_EQ(0, floor->getConstraintSlaves().getSize());
}

INSTANTIATE_TEST_SUITE_P(Threads, RefusedContactUntilRoomTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& row) {
                             return row.param ? "Multithreaded" : "SingleThreaded";
                         });

// Jobs decide on the contact only when their commands are replayed: the replay refuses it, the points stay with the
// pair's manager, and taking the box out (its agent and points with it) touches no island.
TEST_F(RefusedContactConstraintTest, ARefusedContactOfTheMultithreadedStepLeavesNothingBehind) {
    buildFullBox(true);
    startThreads();
    stepWorld(6);
    EXPECT_EQ(1, limitReports(hkError::MESSAGE_WARNING));
    EXPECT_EQ(0, limitReports(hkError::MESSAGE_ERROR));
    EXPECT_EQ(0, contactsOnFloor());
    EXPECT_EQ(0, listener.contactsAdded);
    expectIslandMatchesItsRecords();

    world->removeEntity(box);
    EXPECT_EQ(0, listener.contactsRemoved);
    EXPECT_EQ(0, floor->getConstraintSlaves().getSize());
    stepWorld(1);
}
