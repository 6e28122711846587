// Constraints added to and removed from the world: the fixed body in empty slots, uids, the master's sorted records
// with their runtime blocks, island merges, and the refusal of a constraint that would overflow its records.
#include "Collide/Filter/Constraint/hkpConstraintListener.h"
#include "Dynamics/Constraint/hkpConstraintInternal.h"
#include "Dynamics/Constraint/hkpConstraintIslandUtil.h"
#include "Dynamics/Constraint/hkpConstraintUtils.h"
#include "Dynamics/World/hkpSimulationIsland.h"
#include "constraints/Data/Prismatic/hkpPrismaticConstraintData.h"
#include "constraints/Instance/hkpConstraintInstance.h"
#include "constraints/Motor/hkpSpringDamperConstraintMotor.h"
#include "support/WorldTestContext.h"

#include <cstring>
#include <vector>

namespace {

// Solver figures and a runtime size of the test's choosing.
class WorldConstraintsTestData : public hkpConstraintData {
public:
    // The two figures are declared sizes and nothing more. The tests pick them to control how many
    // bytes the master's runtime array grows by and to push a record past its 16-bit limits.
    WorldConstraintsTestData(int schemas, int runtime) : m_schemas(schemas), m_runtime(runtime) {}
    bool isValid() const override { return true; }
    ConstraintType getType() const override { return CONSTRAINT_TYPE_BALLANDSOCKET; }
    // The size given here is the length of the block the constraint gets in its master's
    // constraintRuntime. A size of 0 is allowed and adds a record without any runtime bytes.
    void getRuntimeInfo(bool, hkpConstraintRuntimeInfo& out) const override { out.sizeOfRuntime = m_runtime; }
    void getConstraintInfo(hkpConstraintInfo& out) const override {
        out.sizeOfSchemas = m_schemas;
        out.numSolverResults = 1;
        out.numSolverElemTemps = 1;
    }

private:
    int m_schemas;
    int m_runtime;
};

// Owns the constraints and data the tests make, so that a test which stops at a failed ASSERT
// still cleans up. An instance built on a test's own stack is not listed here and has to be out of
// the world before its scope ends.
class WorldConstraintsTest : public WorldTestContext {
protected:
    void SetUp() override {
        WorldTestContext::SetUp();
        world = makeWorld();
    }
    void TearDown() override {
        // Constraints of equal priority sit in uid order, so removing the newest first takes the
        // last record and nothing behind it has to move down. Going forwards would shift all
        // remaining records each time, which matters in the test that fills a body with 16,383 of
        // them.
        for (auto it = m_constraints.rbegin(); it != m_constraints.rend(); ++it) {
            // The owner is null for a constraint the world refused, and for one already taken out
            // by the test or along with its body. Such a constraint only has the test's reference
            // released.
            if ((*it)->owner)
                world->removeConstraint(*it);
            (*it)->removeReference();
        }
        m_constraints.clear();
        for (WorldConstraintsTestData* d : m_data)
            d->removeReference();
        m_data.clear();
        // The base class cleans up last because the loop above still calls the world and reaches
        // the bodies through their constraints.
        WorldTestContext::TearDown();
    }
    hkpRigidBody* addBody(int motionType = hkpMotion::MOTION_SPHERE_INERTIA) {
        hkpRigidBody* body = makeBody(motionType);
        world->addEntity(body);
        return body;
    }
    // Held by the test; removed from the world (last first) at its end.
    hkpConstraintInstance* add(hkpEntity* a, hkpEntity* b, hkpConstraintData* data,
                               hkpConstraintInstance::ConstraintPriority p = hkpConstraintInstance::PRIORITY_PSI) {
        // The instance is stored before the world sees it, so it is released in TearDown even when
        // the world refuses it. The result of addConstraint is dropped here; a caller that expects
        // a refusal looks at the returned instance's owner.
        m_constraints.push_back(new hkpConstraintInstance(a, b, data, p));
        world->addConstraint(m_constraints.back());
        return m_constraints.back();
    }

    // Data of the test's constraints: held until TearDown has released them, which is after the test's own scope.
    WorldConstraintsTestData& makeData(int schemas, int runtime) {
        m_data.push_back(new WorldConstraintsTestData(schemas, runtime));
        return *m_data.back();
    }

    hkpWorld* world = nullptr;
    std::vector<hkpConstraintInstance*> m_constraints;
    std::vector<WorldConstraintsTestData*> m_data;
};

// The car's suspension: a prismatic joint to the world. The moving body is the master in either slot, the fixed
// body fills an empty slot only while the joint is in the world, and the motor owns the first two results.
TEST_F(WorldConstraintsTest, PrismaticToTheFixedBodyInEitherSlot) {
    hkpRigidBody* fixed = world->fixedRigidBody;
    auto* data = new hkpPrismaticConstraintData();
    // The first pass leaves slot B null for the world to fill, the second names the fixed body in
    // slot A itself. One data object serves both passes, so the instance must let go of everything
    // belonging to its body before the next pass.
    for (const bool dynamicFirst : {true, false}) {
        SCOPED_TRACE(dynamicFirst);
        hkpRigidBody* body = addBody();
        // Counted before the instance exists. In the second pass the caller's own use of the fixed
        // body therefore has to be undone by the removal too, or the count compared at the end
        // would be too high.
        const int fixedReferences = fixed->getReferenceCount();
        const auto p = hkpConstraintInstance::PRIORITY_TOI_HIGHER;
        hkpConstraintInstance* c = dynamicFirst ? new hkpConstraintInstance(body, nullptr, data, p)
                                                : new hkpConstraintInstance(fixed, body, data, p);
        const int runtimeBefore = body->constraintRuntime.getSize();
        ASSERT_EQ(c, world->addConstraint(c));
        // Picks the slot opposite the moving body: B in the first pass, A in the second.
        // whoIsMaster below is the index of the moving body's slot, 0 for A and 1 for B, so the
        // master follows from which body can move and not from the slot order.
        EXPECT_EQ(fixed, c->getEntityB() == body ? c->getEntityA() : c->getEntityB());
        ASSERT_EQ(1, body->getConstraintMasters().getSize());
        EXPECT_EQ(c->getInternal(), &body->getConstraintMasters()[0]);
        EXPECT_EQ(dynamicFirst ? 0 : 1, c->getInternal()->whoIsMaster);
        EXPECT_EQ(80, body->constraintRuntime.getSize() - runtimeBefore);
        ASSERT_EQ(1, fixed->getConstraintSlaves().getSize());
        EXPECT_EQ(c, fixed->getConstraintSlaves()[0]);
        EXPECT_EQ(c, hkpFindConstraintBetween(fixed, body));
        EXPECT_EQ(c, hkpFindConstraintBetween(body, fixed));
        EXPECT_EQ(body->getSimulationIsland(), c->getSimulationIsland());
        EXPECT_EQ(body->getSimulationIsland(), c->owner);

        // The block is found through the record, which exists only while the constraint is in the
        // world, so this has to come before the removal. Filling all 80 bytes with a pattern shows
        // exactly what enabling the motor resets: bytes 0 to 15, two results of 8 bytes each,
        // become zero, while byte 16 and those after it keep 0xAB.
        hkUint8* runtime = static_cast<hkUint8*>(c->getInternal()->runtime);
        std::memset(runtime, 0xAB, 80);
        data->setMotorEnabled(c, true);
        for (int i = 0; i < 80; ++i)
            ASSERT_EQ(i < 16 ? 0 : 0xAB, runtime[i]) << i;

        EXPECT_TRUE(world->removeConstraint(c));
        // The fixed body leaves every slot it held, the one given by the caller included.
        EXPECT_EQ(body, dynamicFirst ? c->getEntityA() : c->getEntityB());
        EXPECT_EQ(nullptr, dynamicFirst ? c->getEntityB() : c->getEntityA());
        EXPECT_EQ(fixedReferences, fixed->getReferenceCount());
        EXPECT_TRUE(fixed->getConstraintSlaves().isEmpty());
        EXPECT_EQ(runtimeBefore, body->constraintRuntime.getSize());
        c->removeReference();
    }
    data->removeReference();
}

TEST_F(WorldConstraintsTest, ACopyWithMotorsHasItsOwnPrismaticDataAndMotor) {
    hkpRigidBody* a = addBody();
    hkpRigidBody* b = addBody();
    auto* data = new hkpPrismaticConstraintData();
    auto* motor = new hkpSpringDamperConstraintMotor(100.0f, 10.0f, 500.0f);
    data->setMotor(motor);
    data->userData = 77;
    data->atoms.linLimit.max = 0.25f;
    // The source lives on the stack and holds its own reference to the data. The test can
    // therefore give up its reference at the end while the source still uses the data; the last
    // one goes when the source is destroyed.
    hkpConstraintInstance source(a, b, data, hkpConstraintInstance::PRIORITY_TOI_HIGHER);

    // The bodies are passed in swapped order, so finding b in slot A proves that the clone takes
    // the entities it is given and not those of the source. Neither instance is ever added to the
    // world.
    hkpConstraintInstance* copy = source.clone(b, a, hkpConstraintInstance::CLONE_DATAS_WITH_MOTORS);
    auto* copied = static_cast<hkpPrismaticConstraintData*>(copy->getData());
    ASSERT_NE(data, copied);
    // The clone is the sole holder of the new data, and that data the sole holder of the new
    // motor. Releasing the clone below thus frees all three, and the test has nothing else to
    // release for them.
    EXPECT_EQ(1, copied->getReferenceCount());
    EXPECT_EQ(b, copy->getEntityA());
    EXPECT_EQ(hkpConstraintInstance::PRIORITY_TOI_HIGHER, copy->priority);
    EXPECT_EQ(77u, copied->userData);
    EXPECT_EQ(0.25f, copied->atoms.linLimit.max);
    ASSERT_NE(nullptr, copied->getMotor());
    EXPECT_NE(motor, copied->getMotor());
    EXPECT_EQ(1, copied->getMotor()->getReferenceCount());
    EXPECT_EQ(2, motor->getReferenceCount()) << "the test's and the source data's";

    // A kind without motors is shared, with one more reference for the clone.
    auto* plain = new WorldConstraintsTestData(48, 0);
    hkpConstraintInstance other(a, b, plain, hkpConstraintInstance::PRIORITY_PSI);
    hkpConstraintInstance* shared = other.clone(a, b, hkpConstraintInstance::CLONE_DATAS_WITH_MOTORS);
    EXPECT_EQ(plain, shared->getData());
    // One reference each for the test, the instance called other, and the clone. Releasing the
    // clone brings the count to 2, and the test's own release then leaves the last one to other.
    EXPECT_EQ(3, plain->getReferenceCount());
    shared->removeReference();
    EXPECT_EQ(2, plain->getReferenceCount());
    plain->removeReference();

    copy->removeReference();
    data->removeReference();
    motor->removeReference();
}

// Records sort by priority, then uid: the later PSI constraint goes in front, and its runtime block too.
TEST_F(WorldConstraintsTest, PriorityOrderUidsAndMergesOnAddition) {
    hkpRigidBody* a = addBody();
    hkpRigidBody* b = addBody();
    hkpRigidBody* c = addBody();
    ASSERT_NE(a->getSimulationIsland(), b->getSimulationIsland());
    WorldConstraintsTestData& data = makeData(48, 16);
    // The higher priority goes in first on purpose, so that the next constraint has to be inserted
    // in front of it and not just appended.
    hkpConstraintInstance* toi = add(a, b, &data, hkpConstraintInstance::PRIORITY_TOI_HIGHER);
    EXPECT_EQ(a->getSimulationIsland(), b->getSimulationIsland()) << "the islands merge before the record is made";
    // Marks the block while it is still at offset 0. When the PSI constraint takes bytes 0 to 15,
    // this block moves to bytes 16 to 31, and the check of its last byte shows that the contents
    // moved along with the pointer.
    std::memset(toi->getInternal()->runtime, 0x11, 16);
    hkpConstraintInstance* psi = add(a, c, &data);
    EXPECT_EQ(toi->uid + 1, psi->uid);
    ASSERT_EQ(2, a->getConstraintMasters().getSize());
    // Both records are looked up again through their instances, because the insertion moved the
    // TOI record from index 0 to index 1. A record or runtime pointer kept from before an addition
    // or removal must not be used after it.
    EXPECT_EQ(psi->getInternal(), &a->getConstraintMasters()[0]);
    EXPECT_EQ(toi->getInternal(), &a->getConstraintMasters()[1]);
    EXPECT_EQ(a->constraintRuntime.begin(), psi->getInternal()->runtime);
    EXPECT_EQ(a->constraintRuntime.begin() + 16, toi->getInternal()->runtime);
    EXPECT_EQ(0x11, static_cast<hkUint8*>(toi->getInternal()->runtime)[15]);
    EXPECT_EQ(2, a->getSimulationIsland()->numConstraints);
}

TEST_F(WorldConstraintsTest, RemovingTheFirstOfThreeMovesTheOthersDown) {
    hkpRigidBody* master = addBody();
    WorldConstraintsTestData& small = makeData(48, 16);
    WorldConstraintsTestData& large = makeData(48, 32);
    // The blocks start out at bytes 0 to 31, 32 to 47 and 48 to 79. Dropping the first leaves 80 -
    // 32 = 48 bytes, with the second at 0 and the third at 16. Since the sizes differ, a shift by
    // the wrong block's size would show up in the patterns.
    hkpConstraintInstance* first = add(master, nullptr, &large);
    hkpConstraintInstance* second = add(master, nullptr, &small);
    hkpConstraintInstance* third = add(master, nullptr, &large);
    std::memset(second->getInternal()->runtime, 0x22, 16);
    std::memset(third->getInternal()->runtime, 0x33, 32);

    world->removeConstraint(first);
    ASSERT_EQ(2, master->getConstraintMasters().getSize());
    EXPECT_EQ(48, master->constraintRuntime.getSize());
    EXPECT_EQ(second->getInternal(), &master->getConstraintMasters()[0]);
    EXPECT_EQ(third->getInternal(), &master->getConstraintMasters()[1]);
    EXPECT_EQ(master->constraintRuntime.begin(), second->getInternal()->runtime);
    EXPECT_EQ(master->constraintRuntime.begin() + 16, third->getInternal()->runtime);
    for (int i = 0; i < 16; ++i)
        ASSERT_EQ(0x22, master->constraintRuntime[i]) << i;
    for (int i = 16; i < 48; ++i)
        ASSERT_EQ(0x33, master->constraintRuntime[i]) << i;
    // The test's reference keeps the removed instance alive, so its links can still be read. Both
    // must be null, as the record it pointed to now belongs to another constraint.
    EXPECT_EQ(nullptr, first->getInternal());
    EXPECT_EQ(nullptr, first->owner);
}

// A record's fields are 16 bits wide and an entity holds at most 16,383 master records: what would not fit is
// refused with an Error, and the world and the records stay as they were.
TEST_F(WorldConstraintsTest, AConstraintThatDoesNotFitItsRecordsIsRefused) {
    struct Case {
        const char* what;
        int schemas;
        int runtime;
    };
    // Each case breaks one limit and keeps the other figure small, so the refusal can have only
    // one cause. 65536 is the first size that 16 bits cannot hold.
    const Case cases[] = {
        {"runtime block over 65535 bytes", 48, 65536},
        {"Jacobian bytes over the 16-bit counter", 70000, 0},
    };
    hkpRigidBody* body = addBody();
    WorldConstraintsTestData& fits = makeData(48, 16);
    hkpConstraintInstance* kept = add(body, nullptr, &fits);
    std::memset(kept->getInternal()->runtime, 0x44, 16);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        WorldConstraintsTestData& data = makeData(k.schemas, k.runtime);
        const size_t reported = reports().size();
        const int fixedReferences = world->fixedRigidBody->getReferenceCount();
        // Built on the stack and not through add(), so it dies at the end of each pass. That is
        // why its reference count must be back at 1 below: a reference kept by the world would
        // outlive the object.
        hkpConstraintInstance c(body, nullptr, &data, hkpConstraintInstance::PRIORITY_PSI);
        EXPECT_EQ(nullptr, world->addConstraint(&c));
        ASSERT_EQ(reported + 1, reports().size());
        EXPECT_EQ(hkError::MESSAGE_ERROR, reports().back().kind);
        EXPECT_EQ(hkUint32(HK_CONSTRAINT_LIMIT_ERROR), reports().back().id);
        EXPECT_EQ(nullptr, c.owner);
        EXPECT_EQ(nullptr, c.getEntityB()) << "the fixed body is given back";
        EXPECT_EQ(fixedReferences, world->fixedRigidBody->getReferenceCount());
        EXPECT_EQ(1, body->getConstraintMasters().getSize());
        // The one earlier constraint is the yardstick: its single record, its 16 bytes with their
        // pattern and its one slave entry on the fixed body must all survive the refusal, so
        // nothing may be left half added.
        EXPECT_EQ(16, body->constraintRuntime.getSize());
        EXPECT_EQ(0x44, body->constraintRuntime[15]);
        EXPECT_EQ(1, world->fixedRigidBody->getConstraintSlaves().getSize());
        EXPECT_EQ(1, c.getReferenceCount());
    }
}

TEST_F(WorldConstraintsTest, TheMasterRecordBeyondTheLimitIsRefused) {
    hkpRigidBody* body = addBody();
    // With no runtime bytes, only the number of records can reach a limit. The declared schema
    // sizes add up to 16,383 x 16 = 262,128 bytes, well over 65,535, and are still accepted, so
    // that limit applies to a single constraint and not to the body's total.
    WorldConstraintsTestData& data = makeData(16, 0);
    for (int i = 0; i < HK_MAX_MASTER_CONSTRAINTS; ++i)
        ASSERT_NE(nullptr, add(body, nullptr, &data)->owner) << i;
    ASSERT_EQ(HK_MAX_MASTER_CONSTRAINTS, body->getConstraintMasters().getSize());
    const size_t reported = reports().size();
    hkpConstraintInstance* last = add(body, nullptr, &data);
    EXPECT_EQ(nullptr, last->owner);
    ASSERT_EQ(reported + 1, reports().size());
    EXPECT_EQ(hkUint32(HK_CONSTRAINT_LIMIT_ERROR), reports().back().id);
    EXPECT_EQ(HK_MAX_MASTER_CONSTRAINTS, body->getConstraintMasters().getSize());
    // Every record still names its own instance.
    for (const hkpConstraintInternal& record : body->getConstraintMasters())
        ASSERT_EQ(&record, record.constraint->getInternal());
}


class WorldConstraintsRemovalListener : public hkpConstraintListener {
public:
    void constraintRemoved(hkpConstraintInstance* constraint) override { removed.push_back(constraint); }
    // Kept in the order of the calls. One of the constraints is destroyed by its removal, so these
    // pointers may only be compared, never followed.
    std::vector<hkpConstraintInstance*> removed;
};

// A body leaving the world takes its constraints with it, those it is master of first, then those it is slave
// of: nothing is left naming its island or its records, and the world's fixed body is given back.
TEST_F(WorldConstraintsTest, RemovingAnEntityRemovesItsConstraints) {
    WorldConstraintsTestData& data = makeData(48, 16);
    WorldConstraintsRemovalListener listener;
    world->addConstraintListener(&listener);
    for (const bool batch : {false, true}) {
        SCOPED_TRACE(batch ? "batch" : "one by one");
        hkpRigidBody* leaving = addBody();
        hkpRigidBody* other = addBody();
        // Between two moving bodies the one in slot A becomes the master. The leaving body is
        // therefore master of three constraints, counting the unnamed one below, and slave of one,
        // which makes the four removals expected.
        hkpConstraintInstance* toFixed = add(leaving, nullptr, &data);
        hkpConstraintInstance* asMaster = add(leaving, other, &data);
        hkpConstraintInstance* asSlave = add(other, leaving, &data);
        // Held by the world alone: the removal destroys it.
        world->addConstraint(new hkpConstraintInstance(leaving, nullptr, &data, hkpConstraintInstance::PRIORITY_PSI))
            ->removeReference();
        // Taken with all four constraints in place. Two of them had their empty slot filled with
        // the fixed body, so the count must drop by exactly 2 when the body leaves.
        const int fixedReferences = world->fixedRigidBody->getReferenceCount();
        listener.removed.clear();

        // Keeps the body alive after the world lets go of it, so that its emptied lists can be
        // read. It is released at the end of the pass.
        leaving->addReference();
        // The batch call takes an array of entity pointers, and the address of a hkpRigidBody
        // pointer does not convert to that, so a pointer of the base type is needed.
        hkpEntity* const leavingEntity = leaving;
        if (batch)
            world->removeEntityBatch(&leavingEntity, 1);
        else
            ASSERT_TRUE(world->removeEntity(leaving));
        ASSERT_EQ(4u, listener.removed.size());
        EXPECT_EQ(asSlave, listener.removed.back()) << "slave constraints go after the master ones";
        for (hkpConstraintInstance* c : {toFixed, asMaster, asSlave}) {
            EXPECT_EQ(nullptr, c->owner);
            EXPECT_EQ(nullptr, c->getInternal());
            // Removing a constraint that has already gone is refused with false and does no harm
            // to the records of others.
            EXPECT_FALSE(world->removeConstraint(c));
        }
        EXPECT_EQ(nullptr, toFixed->getEntityB());
        EXPECT_EQ(fixedReferences - 2, world->fixedRigidBody->getReferenceCount());
        EXPECT_TRUE(leaving->getConstraintMasters().isEmpty());
        EXPECT_TRUE(leaving->constraintRuntime.isEmpty());
        EXPECT_TRUE(other->getConstraintMasters().isEmpty());
        EXPECT_TRUE(other->getConstraintSlaves().isEmpty());
        EXPECT_TRUE(world->fixedRigidBody->getConstraintSlaves().isEmpty());
        EXPECT_EQ(0, other->getSimulationIsland()->numConstraints);
        // The other body is still in the world, so this step runs its island after the constraints
        // have gone and would reach any link left behind.
        world->stepDeltaTime(1.0f / 60.0f);
        leaving->removeReference();
    }
    // The listener is a local of this test while the world lives on until TearDown, so it must be
    // taken off before the scope ends.
    world->removeConstraintListener(&listener);
}

} // namespace
