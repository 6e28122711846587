// Constraints entering and leaving islands: the record sits in the master entity in sorted order with its runtime
// block, the islands of two moving bodies merge, and the island answers the agents' owner interface.
#include "Dynamics/Constraint/hkpConstraintInternal.h"
#include "Dynamics/World/Util/hkpWorldOperationUtil.h"
#include "Dynamics/World/hkpSimulationIsland.h"
#include "agents/Agent/hkpConstraintOwner.h"
#include "constraints/Data/hkpConstraintData.h"
#include "constraints/Instance/hkpConstraintInstance.h"
#include "support/RecordingStatisticsCollector.h"
#include "support/WorldTestContext.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Solver figures and a runtime size of the test's choosing.
class IslandConstraintsTestData : public hkpConstraintData {
public:
    // The two figures are passed in so that one class can play both constraints of a test with
    // different sizes, which makes the island's sums and maxima tell them apart.
    IslandConstraintsTestData(int schemas, int runtime) : m_schemas(schemas), m_runtime(runtime) {}
    bool isValid() const override { return true; }
    ConstraintType getType() const override { return CONSTRAINT_TYPE_BALLANDSOCKET; }
    // The size asked for here is not the size stored: the first test asks for 20 and 8 bytes and
    // expects blocks of 32 and 16, the next multiples of 16.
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
    // Fills the instance by plain assignment and takes no reference on the data or the bodies, so
    // each test sets these pointers back to null before the instance goes. The uid is set by hand
    // because the records of a master are sorted by it.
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
    // Both bodies must start in islands of their own; otherwise the shared island checked after
    // the first add would prove no merge.
    ASSERT_NE(a->getSimulationIsland(), b->getSimulationIsland());

    IslandConstraintsTestData jointData(48, 20), floorData(16, 8);
    hkpConstraintInstance joint(hkpConstraintInstance::PRIORITY_PSI), toFloor(hkpConstraintInstance::PRIORITY_PSI);
    bind(joint, &jointData, a, b, 5);
    // The floor stands in slot 0 on purpose. A fixed body is not expected to be the master, so the
    // record must go to the body in slot 1, which whoIsMaster then reports as 1.
    bind(toFloor, &floorData, floor, a, 3);

    hkpWorldOperationUtil::addConstraintImmediately(world, &joint);
    // Read only after the add, since the merge may keep either of the two earlier islands.
    hkpSimulationIsland* island = a->getSimulationIsland();
    ASSERT_EQ(b->getSimulationIsland(), island);
    EXPECT_EQ(joint.owner, island);
    ASSERT_EQ(a->getConstraintMasters().getSize(), 1);
    EXPECT_EQ(joint.getInternal()->runtimeSize, 32);
    EXPECT_EQ(a->constraintRuntime.getSize(), 32);
    // Fills the joint's whole block with a known byte, so that later checks can tell whether its
    // contents travel with it when other blocks come and go.
    std::memset(joint.getInternal()->runtime, 0x5A, 32);

    // Lower uid: sorts first, its runtime goes in front and the joint's moves up behind it.
    hkpWorldOperationUtil::addConstraintImmediately(world, &toFloor);
    ASSERT_EQ(a->getConstraintMasters().getSize(), 2);
    // The instance points straight at its record in the master's array. Inserting in front moves
    // the joint's record from index 0 to index 1, so its pointer has to be renewed as well as the
    // new one set.
    EXPECT_EQ(toFloor.getInternal(), &a->getConstraintMasters()[0]);
    EXPECT_EQ(joint.getInternal(), &a->getConstraintMasters()[1]);
    EXPECT_EQ(toFloor.getInternal()->whoIsMaster, 1);
    EXPECT_EQ(a->constraintRuntime.getSize(), 48);
    EXPECT_EQ(toFloor.getInternal()->runtime, a->constraintRuntime.begin());
    // The floor's block takes bytes 0 to 15 and the joint's 16 to 47, which gives the total of 48.
    EXPECT_EQ(joint.getInternal()->runtime, a->constraintRuntime.begin() + 16);
    // Byte 31 is the last of the joint's block, at offset 47 of the array. Finding the mark there
    // shows that the full 32 bytes were moved, even though the old and new ranges overlap.
    EXPECT_EQ(static_cast<hkUint8*>(joint.getInternal()->runtime)[31], 0x5A);
    EXPECT_EQ(island->numConstraints, 2);
    // The schema sizes add up, 48 + 16 = 64, while the maximum stays at the larger of the two, 48.
    EXPECT_EQ(island->constraintInfo.sizeOfSchemas, 64);
    EXPECT_EQ(island->constraintInfo.maxSizeOfSchema, 48);
    ASSERT_EQ(floor->getConstraintSlaves().getSize(), 1);
    // The partner that is not the master lists only a pointer to the instance; the record and its
    // runtime stay with the master.
    EXPECT_EQ(floor->getConstraintSlaves()[0], &toFloor);
    EXPECT_EQ(b->getConstraintSlaves()[0], &joint);

    // The island is reached through the owner interface that contact managers use.
    hkpConstraintOwner* owner = island;
    owner->addCallbackRequest(&joint, 4);
    // Only the requested bit is tested, so other bits in the mask may be set without failing the
    // check.
    EXPECT_EQ(joint.getInternal()->callbackRequest & 4, 4);

    // Cleared first, so that the 1 read after the removal can only come from the removal itself.
    island->splitRequested = 0;
    hkpRemoveConstraintImmediately(world, &toFloor);
    EXPECT_EQ(island->splitRequested, 1);
    EXPECT_EQ(toFloor.getInternal(), nullptr);
    EXPECT_EQ(toFloor.owner, nullptr);
    ASSERT_EQ(a->getConstraintMasters().getSize(), 1);
    EXPECT_EQ(joint.getInternal(), &a->getConstraintMasters()[0]);
    // With the floor's 16 bytes gone, the joint's block slides back from offset 16 to 0 and its
    // pointer follows; the marked byte shows that the contents came along.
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
    // Both instances live on the stack and own none of what they point to, so the pointers are
    // cleared before they are destroyed.
    for (hkpConstraintInstance* c : {&joint, &toFloor}) {
        c->data = nullptr;
        c->entities[0] = c->entities[1] = nullptr;
    }
}

} // namespace

namespace {

// Only instances and data that the heap owns are reported, inside the master entity's constraint section.
TEST_F(WorldIslandConstraintsTest, TheMemoryReportNamesHeapOwnedConstraintsOfTheirMaster) {
    hkpWorld* world = makeWorld();
    hkpRigidBody* a = makeBody();
    hkpRigidBody* floor = makeBody(hkpMotion::MOTION_FIXED);
    world->addEntity(a);
    world->addEntity(floor);

    auto* heapData = new IslandConstraintsTestData(16, 0);
    auto* heapJoint = new hkpConstraintInstance(hkpConstraintInstance::PRIORITY_PSI);
    bind(*heapJoint, heapData, a, floor, 1);
    IslandConstraintsTestData stackData(16, 0);
    hkpConstraintInstance stackJoint(hkpConstraintInstance::PRIORITY_PSI);
    // Same bodies and same figures as the heap joint, so that only where the objects live can
    // explain a difference in the report.
    bind(stackJoint, &stackData, a, floor, 2);
    hkpWorldOperationUtil::addConstraintImmediately(world, heapJoint);
    hkpWorldOperationUtil::addConstraintImmediately(world, &stackJoint);

    RecordingStatisticsCollector collector;
    a->getSimulationIsland()->calcContentStatistics(&collector, nullptr);
    const std::vector<std::string>& lines = collector.m_lines;
    // Gives the first match, or the end when there is none. Comparing these iterators compares
    // positions in the report, so the checks below read as "is written before".
    const auto at = [&](const std::string& line) { return std::find(lines.begin(), lines.end(), line); };
    ASSERT_NE(at("push Constraints"), lines.end());
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "ref ConInstance"), 1);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "ref ConData"), 1);
    EXPECT_LT(at("push Constraints"), at("ref ConInstance"));
    EXPECT_LT(at("ref ConInstance"), at("ref ConData"));
    // This finds the first pop of the whole report, so no section may close before the constraint
    // data has been named.
    EXPECT_LT(at("ref ConData"), at("pop"));

    hkpRemoveConstraintImmediately(world, &stackJoint);
    hkpRemoveConstraintImmediately(world, heapJoint);
    stackJoint.data = nullptr;
    stackJoint.entities[0] = stackJoint.entities[1] = nullptr;
    // The links are cut before the references are dropped, so that destroying the joint cannot
    // touch the data, whose own reference is dropped last.
    heapJoint->entities[0] = heapJoint->entities[1] = nullptr;
    heapJoint->data = nullptr;
    heapJoint->removeReference();
    heapData->removeReference();
}

} // namespace
