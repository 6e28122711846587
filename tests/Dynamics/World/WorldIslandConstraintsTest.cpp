// Constraints entering and leaving islands: the record sits in the master entity in sorted order with its runtime
// block, the islands of two moving bodies merge, and the island answers the agents' owner interface.
#include "Dynamics/Constraint/hkpConstraintInternal.h"
#include "Dynamics/World/Util/hkpWorldOperationUtil.h"
#include "Dynamics/World/hkpSimulationIsland.h"
#include "agents/Agent/hkpConstraintOwner.h"
#include "constraints/Data/hkpConstraintData.h"
#include "constraints/Instance/hkpConstraintInstance.h"
#include "support/WorldTestContext.h"

#include <cstring>

namespace {

// Solver figures and a runtime size of the test's choosing.
class IslandConstraintsTestData : public hkpConstraintData {
public:
    IslandConstraintsTestData(int schemas, int runtime) : m_schemas(schemas), m_runtime(runtime) {}
    bool isValid() const override { return true; }
    ConstraintType getType() const override { return CONSTRAINT_TYPE_BALLANDSOCKET; }
    void getRuntimeInfo(bool, hkpConstraintRuntimeInfo& out) const override { out.sizeOfRuntime = m_runtime; }
    void getConstraintInfo(hkpConstraintInfo& out) const override {
        out.sizeOfSchemas = m_schemas;
        out.numSolverResults = 2;
        out.numSolverElemTemps = 3;
    }

private:
    int m_schemas;
    int m_runtime;
};

class WorldIslandConstraintsTest : public WorldTestContext {
protected:
    static void bind(hkpConstraintInstance& c, hkpConstraintData* data, hkpEntity* a, hkpEntity* b, hkUint32 uid) {
        c.data = data;
        c.entities[0] = a;
        c.entities[1] = b;
        c.uid = uid;
    }
};

TEST_F(WorldIslandConstraintsTest, RecordsKeepTheirOrderFiguresAndRuntimeThroughAddAndRemove) {
    hkpWorld* world = makeWorld();
    hkpRigidBody* a = makeBody();
    hkpRigidBody* b = makeBody();
    hkpRigidBody* floor = makeBody(hkpMotion::MOTION_FIXED);
    for (hkpRigidBody* body : {a, b, floor})
        world->addEntity(body);
    ASSERT_NE(a->getSimulationIsland(), b->getSimulationIsland());

    IslandConstraintsTestData jointData(48, 20), floorData(16, 8);
    hkpConstraintInstance joint(hkpConstraintInstance::PRIORITY_PSI), toFloor(hkpConstraintInstance::PRIORITY_PSI);
    bind(joint, &jointData, a, b, 5);
    bind(toFloor, &floorData, floor, a, 3);

    hkpWorldOperationUtil::addConstraintImmediately(world, &joint);
    hkpSimulationIsland* island = a->getSimulationIsland();
    ASSERT_EQ(b->getSimulationIsland(), island);
    EXPECT_EQ(joint.owner, island);
    ASSERT_EQ(a->getConstraintMasters().getSize(), 1);
    EXPECT_EQ(joint.getInternal()->runtimeSize, 32);
    EXPECT_EQ(a->constraintRuntime.getSize(), 32);
    std::memset(joint.getInternal()->runtime, 0x5A, 32);

    // Lower uid: sorts first, its runtime goes in front and the joint's moves up behind it.
    hkpWorldOperationUtil::addConstraintImmediately(world, &toFloor);
    ASSERT_EQ(a->getConstraintMasters().getSize(), 2);
    EXPECT_EQ(toFloor.getInternal(), &a->getConstraintMasters()[0]);
    EXPECT_EQ(joint.getInternal(), &a->getConstraintMasters()[1]);
    EXPECT_EQ(toFloor.getInternal()->whoIsMaster, 1);
    EXPECT_EQ(a->constraintRuntime.getSize(), 48);
    EXPECT_EQ(toFloor.getInternal()->runtime, a->constraintRuntime.begin());
    EXPECT_EQ(joint.getInternal()->runtime, a->constraintRuntime.begin() + 16);
    EXPECT_EQ(static_cast<hkUint8*>(joint.getInternal()->runtime)[31], 0x5A);
    EXPECT_EQ(island->numConstraints, 2);
    EXPECT_EQ(island->constraintInfo.sizeOfSchemas, 64);
    EXPECT_EQ(island->constraintInfo.maxSizeOfSchema, 48);
    ASSERT_EQ(floor->getConstraintSlaves().getSize(), 1);
    EXPECT_EQ(floor->getConstraintSlaves()[0], &toFloor);
    EXPECT_EQ(b->getConstraintSlaves()[0], &joint);

    // The island is reached through the owner interface that contact managers use.
    hkpConstraintOwner* owner = island;
    owner->addCallbackRequest(&joint, 4);
    EXPECT_EQ(joint.getInternal()->callbackRequest & 4, 4);

    island->splitRequested = 0;
    hkpRemoveConstraintImmediately(world, &toFloor);
    EXPECT_EQ(island->splitRequested, 1);
    EXPECT_EQ(toFloor.getInternal(), nullptr);
    EXPECT_EQ(toFloor.owner, nullptr);
    ASSERT_EQ(a->getConstraintMasters().getSize(), 1);
    EXPECT_EQ(joint.getInternal(), &a->getConstraintMasters()[0]);
    EXPECT_EQ(joint.getInternal()->runtime, a->constraintRuntime.begin());
    EXPECT_EQ(static_cast<hkUint8*>(joint.getInternal()->runtime)[0], 0x5A);
    EXPECT_EQ(a->constraintRuntime.getSize(), 32);
    EXPECT_EQ(island->numConstraints, 1);
    EXPECT_EQ(island->constraintInfo.sizeOfSchemas, 48);
    EXPECT_TRUE(floor->getConstraintSlaves().isEmpty());

    hkpRemoveConstraintImmediately(world, &joint);
    EXPECT_TRUE(a->getConstraintMasters().isEmpty());
    EXPECT_TRUE(b->getConstraintSlaves().isEmpty());
    EXPECT_EQ(island->numConstraints, 0);
    EXPECT_EQ(island->constraintInfo.sizeOfSchemas, 0);
    for (hkpConstraintInstance* c : {&joint, &toFloor}) {
        c->data = nullptr;
        c->entities[0] = c->entities[1] = nullptr;
    }
}

} // namespace
