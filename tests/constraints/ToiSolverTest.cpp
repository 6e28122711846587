// The local time-of-impact solver: how it cuts its buffer, the records and scratch of added bodies, the two streams
// and their temporaries, passes over new or all records, and integration without deactivation counting.
#include "Contact/ContactMgrTestContext.h"

#include "Dynamics/World/Util/hkpEntityAabbUtil.h"
#include "Dynamics/World/hkpSolverStepInput.h"
#include "constraints/Instance/hkpConstraintInstance.h"
#include "constraints/Solver/hkpConstraintRowVelocities.h"
#include "constraints/Solver/hkpIslandIntegration.h"
#include "constraints/Solver/hkpToiSolver.h"
#include "constraints/Solver/hkpVelocityAccumulator.h"
#include "support/JacobianStreamBuilder.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// Offsets of the shares from the first 16-aligned byte of the buffer.
struct ToiBufferCutCase {
    const char* name;
    int misalignment; // bytes the buffer starts after a 16-aligned address
    int size;
    int records, scratch, normal, forced, normalTemps, end;
};

static const ToiBufferCutCase toiBufferCutCases[] = {
    // 1000, 400 and 2400 bytes; the forced share is 1599.9999 bytes, which the single-precision 0.39999998 truncates
    // to 1599 and the boundary rounds down to 5376 (5392 with 0.4); the temporaries are split 608 / 416.
    {"Aligned6400", 0, 6400, 992, 1392, 3792, 5376, 5984, 6400},
    {"SizeRoundedDownTo16", 0, 6415, 992, 1392, 3792, 5376, 5984, 6400},
    // Shares start at the next 16-aligned byte; the buffer still ends at its own address + 6400.
    {"Misaligned", 8, 6400, 992, 1392, 3792, 5376, 5984, 6392},
    // A size below zero gives every share nothing instead of boundaries before the buffer.
    {"NegativeSize", 0, -6400, 0, 0, 0, 0, 0, 0},
    // Nothing at all, the buffer's end before the first 16-aligned byte.
    {"ZeroSizeMisaligned", 8, 0, 0, 0, 0, 0, 0, 0},
};

void PrintTo(const ToiBufferCutCase& c, std::ostream* os) {
    *os << c.name;
}

class ToiBufferCutTest : public ::testing::TestWithParam<ToiBufferCutCase> {};

TEST_P(ToiBufferCutTest, SharesEndWhereExpected) {
    const ToiBufferCutCase& c = GetParam();
    std::vector<hkVector4> storage(6500 / 16);
    auto* buffer = reinterpret_cast<hkUint8*>(storage.data()) + c.misalignment;
    const hkUint8* b = reinterpret_cast<hkUint8*>(storage.data()) + (c.misalignment ? 16 : 0);
    const hkpStepInfo step{0.0f, 0.01f, 0.01f, 100.0f};
    const hkpSolverInfo info = makeTestSolverInfo(1, 1, 0.01f);
    hkpSolverStepInput input{};
    auto solver = std::make_unique<hkpToiSolver>();
    hkpToiSolverInitBuffers(step, info, input, buffer, c.size, *solver);

    const auto at = [b](const void* p) { return int(static_cast<const hkUint8*>(p) - b); };
    EXPECT_EQ(0, at(solver->accumulatorsStart));
    EXPECT_EQ(c.records, at(solver->accumulatorsLimit));
    EXPECT_EQ(c.records, at(solver->savedScratch));
    EXPECT_EQ(c.scratch, at(solver->normalStreamStart));
    EXPECT_EQ(c.normal, at(solver->normalStreamLimit));
    EXPECT_EQ(c.normal, at(solver->forcedStreamStart));
    EXPECT_EQ(c.forced, at(solver->forcedStreamLimit));
    EXPECT_EQ(c.forced, at(solver->temporariesStart));
    EXPECT_EQ(c.normalTemps, at(solver->forcedTemporariesStart));
    if (c.size > 0) {
        EXPECT_EQ(c.end, at(solver->bufferEnd));
    }
    // All shares empty.
    EXPECT_EQ(solver->accumulatorsStart, solver->accumulatorsEnd);
    EXPECT_EQ(solver->normalStreamStart, solver->normalStreamWrite);
    EXPECT_EQ(solver->normalStreamStart, solver->normalStreamSolvedTo);
    EXPECT_EQ(solver->normalStreamStart, solver->normalStreamStartCopy);
    EXPECT_EQ(solver->forcedStreamStart, solver->forcedStreamWrite);
    EXPECT_EQ(solver->temporariesStart, solver->temporariesEnd);
    EXPECT_EQ(solver->forcedTemporariesStart, solver->forcedTemporariesEnd);
    if (c.size <= 0) {
        EXPECT_FALSE(hkpToiSolverHasRoomForBodies(*solver, 1));
        EXPECT_FALSE(hkpToiSolverHasRoomForConstraints(*solver, nullptr, 0)) << "not even for the end records";
    }
}

INSTANTIATE_TEST_SUITE_P(Cuts, ToiBufferCutTest, ::testing::ValuesIn(toiBufferCutCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A world with the moving box A over the fixed box B (ContactMgrTestContext), a second moving box D beside A with
// its own contact against B, and a fixed box C above A; a 6400-byte local solver over a step of 1/60 s.
class ToiSolverTest : public ContactMgrTestContext {
protected:
    void SetUp() override {
        ContactMgrTestContext::SetUp();
        // Points are seeded, never bounced while records are built: dead bodies, and the impact speed out of reach.
        world->solverInfo.restingVelocity = 1000.0f;
        bodyD = addBox(hkpMotion::MOTION_BOX_INERTIA, hkVector4(3.0f, 50.0f, 0.0f, 0.0f));
        bodyC = addBox(hkpMotion::MOTION_FIXED, hkVector4(0.0f, 150.0f, 0.0f, 0.0f));
        for (hkpRigidBody* body : {bodyA, bodyB, bodyC, bodyD})
            body->setRestitution(0.0f);
        outputD = std::make_unique<hkpProcessCollisionOutput>(bodyD->getSimulationIsland());
        mgrD = new hkpSimpleConstraintContactMgr(world, bodyD, bodyB);
        mgrC = new hkpSimpleConstraintContactMgr(world, bodyA, bodyC);
        bodyA->setLinearVelocity(hkVector4(0.0f, -2.0f, 0.0f));
        init();
    }
    void TearDown() override {
        // Both give their storage back to the thread memory, which goes with the base context.
        solver.reset();
        hkArray<hkpToiConstraintEntry>().swap(entries);
        mgrC->removeReference();
        mgrD->removeReference();
        ContactMgrTestContext::TearDown();
    }

    void init() {
        solver = std::make_unique<hkpToiSolver>();
        input = hkpSolverStepInput{};
        input.set(info, step);
        hkpToiSolverInitBuffers(step, info, input, storage.data(), 6400, *solver);
    }

    // D's point against B's top face, below D.
    void addPointD(hkReal distance) {
        hkpProcessCdPoint record;
        record.contact = makePoint(3.0f, distance);
        ASSERT_NE(HK_INVALID_CONTACT_POINT,
                  mgrD->addContactPoint(bodyD->collidable, bodyB->collidable, *world->getCollisionInput(), *outputD,
                                        nullptr, record));
    }
    // A point on C's bottom face, the normal down (from C towards A).
    void addPointC(hkReal distance) {
        hkpProcessCdPoint record;
        record.contact.position = hkVector4(0.0f, 149.5f, 0.0f, 0.0f);
        record.contact.separatingNormal = hkVector4(0.0f, -1.0f, 0.0f, distance);
        ASSERT_NE(HK_INVALID_CONTACT_POINT,
                  mgrC->addContactPoint(bodyA->collidable, bodyC->collidable, *world->getCollisionInput(), *output,
                                        nullptr, record));
    }

    void addBodies(std::initializer_list<hkpEntity*> bodies) {
        const std::vector<hkpEntity*> list(bodies);
        ASSERT_TRUE(hkpToiSolverHasRoomForBodies(*solver, int(list.size())));
        hkpToiSolverAddEntities(*solver, list.data(), int(list.size()));
    }
    void addConstraints(std::initializer_list<hkpConstraintInstance*> constraints) {
        const std::vector<hkpConstraintInstance*> list(constraints);
        ASSERT_TRUE(hkpToiSolverHasRoomForConstraints(*solver, list.data(), int(list.size())));
        hkpToiSolverAddConstraints(*solver, list.data(), int(list.size()), entries);
    }

    hkpVelocityAccumulator& recordOf(const hkpEntity* body) {
        return *reinterpret_cast<hkpVelocityAccumulator*>(reinterpret_cast<hkUint8*>(solver->accumulatorsStart) +
                                                          body->solverData);
    }
    // The velocities along a constraint's rows now, contact rows read as at most 0.
    std::vector<hkReal> rowVelocities(const hkpToiConstraintEntry& entry) {
        std::vector<hkReal> v(256);
        v.resize(std::size_t(hkpEvaluateConstraintRowVelocities(nullptr, entry.streamPosition,
                                                                solver->accumulatorsStart, 256, v.data())));
        return v;
    }

    static constexpr hkReal dt = 1.0f / 60.0f;
    const hkpStepInfo step{0.0f, dt, dt, 1.0f / dt};
    const hkpSolverInfo info = makeTestSolverInfo(1, 1, dt, hkVector4(0.0f, 0.0f, 0.0f));
    hkpSolverStepInput input{};
    std::vector<hkVector4> storage = std::vector<hkVector4>(6400 / 16);
    std::unique_ptr<hkpToiSolver> solver;
    hkArray<hkpToiConstraintEntry> entries;

    hkpRigidBody* bodyC = nullptr;
    hkpRigidBody* bodyD = nullptr;
    std::unique_ptr<hkpProcessCollisionOutput> outputD;
    hkpSimpleConstraintContactMgr* mgrD = nullptr;
    hkpSimpleConstraintContactMgr* mgrC = nullptr;
};

// The record share holds 992 bytes: record 0, six bodies and the 16-byte end slot fit, a seventh body does not.
// Once record 0 exists the test counts only the bodies.
TEST_F(ToiSolverTest, FirstBodyCreatesRecordZeroAndTakesIndexOne) {
    EXPECT_TRUE(hkpToiSolverHasRoomForBodies(*solver, 6));
    EXPECT_FALSE(hkpToiSolverHasRoomForBodies(*solver, 7));
    hkpToiSolverAddEntities(*solver, nullptr, 0);
    EXPECT_EQ(solver->accumulatorsStart, solver->accumulatorsEnd) << "no body, no record 0";

    addBodies({bodyA});
    EXPECT_EQ(128u, bodyA->solverData);
    EXPECT_EQ(solver->accumulatorsStart + 2, solver->accumulatorsEnd);
    const hkpVelocityAccumulator& world0 = solver->accumulatorsStart[0];
    EXPECT_EQ(hkpVelocityAccumulator::ACCUMULATOR_FIXED_OR_KEYFRAMED, world0.type);
    EXPECT_EQ(0.0f, world0.linearVelocity.lengthSquared4() + world0.invMasses.lengthSquared4());
    EXPECT_EQ(hkpVelocityAccumulator::ACCUMULATOR_END, *reinterpret_cast<hkUint8*>(solver->accumulatorsEnd));

    // The solver's sums will stand where the centre of mass and the first rotation column were: they wait in the
    // saved scratch, and the record holds zeros.
    const hkpVelocityAccumulator& a = recordOf(bodyA);
    EXPECT_EQ(hkpVelocityAccumulator::ACCUMULATOR_DYNAMIC, a.type);
    EXPECT_EQ(-2.0f, a.linearVelocity(1));
    EXPECT_EQ(0.0f, a.centerOfMass.lengthSquared4() + a.worldToLocal.getColumn(0).lengthSquared4());
    const auto* saved = reinterpret_cast<const hkReal*>(solver->savedScratch + 32);
    EXPECT_EQ(50.0f, saved[1]) << "A's centre of mass";
    EXPECT_EQ(1.0f, saved[4]) << "A's unrotated frame";
    const auto* saved0 = reinterpret_cast<const hkReal*>(solver->savedScratch);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(0.0f, saved0[i]);

    EXPECT_TRUE(hkpToiSolverHasRoomForBodies(*solver, 5));
    EXPECT_FALSE(hkpToiSolverHasRoomForBodies(*solver, 6));
}

// Entries name the constraint, where its records start and the smaller allowed penetration; the bodies' scratch is
// zero again once the records are built, and each stream ends with an end record.
TEST_F(ToiSolverTest, AddedConstraintsAreListedAndStreamsEnd) {
    ASSERT_EQ(0u, bodyB->solverData) << "fixed bodies stand for record 0";
    addPoint(0.0f);
    addPointC(-0.01f);
    mgrC->constraint.setPriority(hkpConstraintInstance::PRIORITY_TOI_FORCED);
    bodyA->getCollidableRw()->allowedPenetrationDepth = 0.3f;
    bodyB->getCollidableRw()->allowedPenetrationDepth = 0.1f;
    bodyC->getCollidableRw()->allowedPenetrationDepth = 0.5f;
    addBodies({bodyA});
    addConstraints({&mgr->constraint, &mgrC->constraint});

    ASSERT_EQ(2, entries.getSize());
    EXPECT_EQ(&mgr->constraint, entries[0].constraint);
    EXPECT_EQ(solver->normalStreamStart, entries[0].streamPosition);
    EXPECT_EQ(0.1f, entries[0].allowedPenetrationDepth);
    EXPECT_EQ(&mgrC->constraint, entries[1].constraint);
    EXPECT_EQ(solver->forcedStreamStart, entries[1].streamPosition) << "a forced constraint goes to the forced stream";
    EXPECT_EQ(0.3f, entries[1].allowedPenetrationDepth);

    const hkpConstraintInternal& normal = *mgr->constraint.getInternal();
    const hkpConstraintInternal& forced = *mgrC->constraint.getInternal();
    EXPECT_GT(solver->normalStreamWrite - solver->normalStreamStart, 16);
    EXPECT_LE(solver->normalStreamWrite - solver->normalStreamStart, normal.sizeOfSchemas);
    EXPECT_LE(solver->forcedStreamWrite - solver->forcedStreamStart, forced.sizeOfSchemas);
    EXPECT_EQ(0u, *reinterpret_cast<hkUint32*>(solver->normalStreamWrite));
    EXPECT_EQ(0u, *reinterpret_cast<hkUint32*>(solver->forcedStreamWrite));
    // The temporaries its records take: the floor's point and its friction, which the seeded impulse brings; the
    // ceiling's point alone, since a separating point carries no impulse and so no friction yet.
    EXPECT_EQ(solver->temporariesStart + 4, solver->temporariesEnd);
    EXPECT_EQ(solver->forcedTemporariesStart + 1, solver->forcedTemporariesEnd);
    EXPECT_GE(normal.numSolverElemTemps, 4);
    EXPECT_GE(forced.numSolverElemTemps, 1);
    const hkpVelocityAccumulator& a = recordOf(bodyA);
    EXPECT_EQ(0.0f, a.centerOfMass.lengthSquared4() + a.worldToLocal.getColumn(0).lengthSquared4());
    EXPECT_EQ(nullptr, input.constraintTable) << "the caller's table is back in the step input";
}

// The floor pushes A up, the forced ceiling contact pushes it down: one pass leaves the row solved last at its
// target velocity, and that is the ceiling's, whichever constraint was added first.
TEST_F(ToiSolverTest, ForcedStreamIsSolvedAfterTheNormalOne) {
    addPoint(0.0f);
    addPointC(-0.2f);
    mgrC->constraint.setPriority(hkpConstraintInstance::PRIORITY_TOI_FORCED);
    addBodies({bodyA});
    addConstraints({&mgrC->constraint, &mgr->constraint});
    ASSERT_EQ(2, entries.getSize());
    // Each contact's single point row follows its header.
    const auto target = [](const hkpToiConstraintEntry& e) {
        return reinterpret_cast<const hkpJacobianLinearRow*>(e.streamPosition + 16)->rhs;
    };
    const hkReal ceilingTarget = target(entries[0]);
    const hkReal floorTarget = target(entries[1]);
    ASSERT_GT(std::fabs(floorTarget + ceilingTarget), 0.1f) << "the two targets tell the orders apart";

    hkpToiSolverSolve(*solver, 0);
    const hkReal up = recordOf(bodyA).linearVelocity(1);
    EXPECT_NEAR(ceilingTarget, -up, 1e-5f);
    EXPECT_GT(std::fabs(floorTarget - up), 0.1f);
}

// With restart flag 1 and nothing added since the last solve, no pass runs: velocities and temporaries stay.
// Flag 0 solves everything again.
TEST_F(ToiSolverTest, SolvingTwiceWithNothingAddedRunsNoPass) {
    addPoint(0.0f);
    addBodies({bodyA});
    addConstraints({&mgr->constraint});
    hkpToiSolverSolve(*solver, 1);
    hkpVelocityAccumulator& a = recordOf(bodyA);
    const hkReal total = solver->temporariesStart[0];
    EXPECT_GT(a.linearVelocity(1), -2.0f) << "the first solve pushed the box";
    EXPECT_GT(total, 0.0f);

    a.linearVelocity(1) = -2.0f;
    hkpToiSolverSolve(*solver, 1);
    hkpToiSolverSolve(*solver, 1);
    EXPECT_EQ(-2.0f, a.linearVelocity(1));
    EXPECT_EQ(total, solver->temporariesStart[0]);

    hkpToiSolverSolve(*solver, 0);
    EXPECT_GT(a.linearVelocity(1), -2.0f);
    EXPECT_GT(solver->temporariesStart[0], total) << "the total keeps growing from its value";
}

// The counter that deactivation counts in is the same before and after, whatever step it would have counted; the
// body moves with its solved velocity and its box follows it.
TEST_F(ToiSolverTest, IntegrationLeavesTheDeactivationCounter) {
    addBodies({bodyA});
    hkpVelocityAccumulator& a = recordOf(bodyA);
    a.linearVelocity.set(0.0f, 3.0f, 0.0f, 0.0f);
    hkpEntity* body = bodyA;
    hkpInvalidateEntityAabbs(&body, 1);
    // 15 would step to 16, where counting resets it to 0; 3 would step to 4, the first checked step.
    for (const hkUint8 counter : {hkUint8(15), hkUint8(3)}) {
        hkpMotion& motion = *bodyA->getMotion();
        motion.deactivationIntegrateCounter = counter;
        const hkReal y = motion.motionState.sweptTransform.centerOfMass1(1);
        hkpToiSolverIntegrateEntities(info, step, solver->accumulatorsStart, &body, 1);
        EXPECT_EQ(counter, motion.deactivationIntegrateCounter);
        EXPECT_NEAR(y + 3.0f * dt, motion.motionState.sweptTransform.centerOfMass1(1), 1e-5f);
        EXPECT_EQ(3.0f, motion.linearVelocity(1));
    }
    EXPECT_TRUE(bodyA->getCollidable()->boundingVolumeData.isValid()) << "the box was recomputed";
}

// The time-of-impact solve has no velocity pass to catch a failed velocity: the body whose record ends it failed is
// stopped where it stands, named by one Warning, instead of being sent off at a made-up velocity.
TEST_F(ToiSolverTest, ABodyWhoseRecordEndsFailedIsStoppedWhereItStands) {
    const hkReal nan = std::numeric_limits<hkReal>::quiet_NaN();
    const hkReal inf = std::numeric_limits<hkReal>::infinity();
    const std::pair<hkVector4, hkVector4> failures[] = {
        {hkVector4(0.0f, nan, 0.0f, 0.0f), hkVector4(0.0f, 0.0f, 0.0f, 0.0f)},
        {hkVector4(0.0f, 3.0f, 0.0f, 0.0f), hkVector4(-inf, 0.0f, 0.0f, 0.0f)},
        {hkVector4(2.0e6f, 0.0f, 0.0f, 0.0f), hkVector4(0.0f, 0.0f, 0.0f, 0.0f)},
    };
    addBodies({bodyA});
    hkpEntity* body = bodyA;
    for (const auto& [linear, angular] : failures) {
        SCOPED_TRACE(testing::Message() << linear(0) << " " << linear(1) << " " << angular(0));
        hkpVelocityAccumulator& a = recordOf(bodyA);
        a.linearVelocity = linear;
        a.angularVelocity = angular;
        const hkMotionState before = bodyA->getMotion()->motionState;
        m_error.reports.clear();
        hkpToiSolverIntegrateEntities(info, step, solver->accumulatorsStart, &body, 1);
        ASSERT_EQ(1u, reports().size());
        EXPECT_EQ(hkUint32(HK_INTEGRATION_FAILED_BODY_STOPPED_WARNING), reports()[0].id);
        EXPECT_EQ(0u, reports()[0].text.find("Body " + std::to_string(bodyA->getUid()) + " ")) << reports()[0].text;
        const hkpMotion& m = *bodyA->getMotion();
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(0.0f, m.linearVelocity(i)) << i;
            EXPECT_EQ(0.0f, m.angularVelocity(i)) << i;
            EXPECT_EQ(before.sweptTransform.centerOfMass1(i), m.motionState.sweptTransform.centerOfMass1(i)) << i;
        }
    }
}

// The fault a shared temporaries start would make: D separates from B, so solved on its own its contact gives no
// impulse. Solved in the forced stream after A's contact, or after a restart flag of 1 behind A's contact, it must
// not accumulate into A's total and pull D back.
TEST_F(ToiSolverTest, EachStreamAccumulatesIntoItsOwnTemporaries) {
    addPoint(0.0f);
    addPointD(-0.01f);
    bodyD->setLinearVelocity(hkVector4(0.0f, 2.0f, 0.0f));

    // D's contact solved alone on the same velocities.
    mgrD->constraint.setPriority(hkpConstraintInstance::PRIORITY_TOI_FORCED);
    addBodies({bodyD});
    addConstraints({&mgrD->constraint});
    hkpToiSolverSolve(*solver, 0);
    const hkReal aloneVelocity = recordOf(bodyD).linearVelocity(1);
    const hkReal aloneTotal = solver->forcedTemporariesStart[0];
    EXPECT_EQ(2.0f, aloneVelocity) << "a separating point gives no impulse";
    EXPECT_EQ(0.0f, aloneTotal);

    // One normal and one forced contact in one solve.
    bodyD->setLinearVelocity(hkVector4(0.0f, 2.0f, 0.0f));
    init();
    entries.clear();
    addBodies({bodyA, bodyD});
    addConstraints({&mgr->constraint, &mgrD->constraint});
    hkpToiSolverSolve(*solver, 0);
    EXPECT_GT(solver->temporariesStart[0], 0.0f) << "A's contact pushed";
    EXPECT_EQ(aloneTotal, solver->forcedTemporariesStart[0]);
    EXPECT_EQ(aloneVelocity, recordOf(bodyD).linearVelocity(1));

    // Both normal, D's added after a solve and solved with flag 1.
    mgrD->constraint.setPriority(hkpConstraintInstance::PRIORITY_PSI);
    bodyD->setLinearVelocity(hkVector4(0.0f, 2.0f, 0.0f));
    init();
    entries.clear();
    addBodies({bodyA, bodyD});
    addConstraints({&mgr->constraint});
    const std::ptrdiff_t tempsA = solver->temporariesEnd - solver->temporariesStart;
    hkpToiSolverSolve(*solver, 1);
    const std::vector<hkReal> totalsA(solver->temporariesStart, solver->temporariesStart + tempsA);
    addConstraints({&mgrD->constraint});
    hkpToiSolverSolve(*solver, 1);
    EXPECT_EQ(totalsA, std::vector<hkReal>(solver->temporariesStart, solver->temporariesStart + tempsA));
    EXPECT_EQ(aloneTotal, solver->temporariesStart[tempsA]);
    EXPECT_EQ(aloneVelocity, recordOf(bodyD).linearVelocity(1));
}

// A contact whose points carry no friction writes no friction record, so it takes fewer temporaries than its count
// allows for. A solve of everything again after additions solved with flag 1 must still find each constraint's totals
// where its own pass left them: D, pushed and then found separating, is pulled back to its target by its total.
TEST_F(ToiSolverTest, SolvingAllAgainFindsTotalsOfConstraintsAddedLater) {
    mgr->getContactPointProperties(addPoint(0.0f))->material.friction = 0;
    addPointD(-0.01f);
    bodyD->setLinearVelocity(hkVector4(0.0f, -2.0f, 0.0f));
    addBodies({bodyA, bodyD});
    addConstraints({&mgr->constraint});
    ASSERT_EQ(64, solver->normalStreamWrite - solver->normalStreamStart) << "a header and a point row, no friction";
    ASSERT_GT(mgr->constraint.getInternal()->numSolverElemTemps, 1);
    hkpToiSolverSolve(*solver, 1);
    addConstraints({&mgrD->constraint});
    hkpToiSolverSolve(*solver, 1);
    const hkReal totalA = solver->temporariesStart[0];
    EXPECT_GT(recordOf(bodyD).linearVelocity(1), -2.0f) << "D's contact pushed";

    recordOf(bodyD).linearVelocity(1) = 2.0f;
    hkpToiSolverSolve(*solver, 0);
    const hkReal targetD = reinterpret_cast<const hkpJacobianLinearRow*>(entries[1].streamPosition + 16)->rhs;
    EXPECT_NEAR(targetD, recordOf(bodyD).linearVelocity(1), 1e-5f);
    EXPECT_NEAR(totalA, solver->temporariesStart[0], 1e-4f) << "A's row was at its target already";
}

// Headers name body records by 16-bit index: a buffer with room for more records still takes no record past index
// 65535, and a constraint on that last record names it. The records only need a motion, so one body stands for all.
TEST_F(ToiSolverTest, RecordsStopAtTheLastIndexAHeaderCanName) {
    std::vector<hkVector4> large(60'000'000 / 16);
    hkpToiSolverInitBuffers(step, info, input, large.data(), 60'000'000, *solver);
    ASSERT_GT(reinterpret_cast<hkUint8*>(solver->accumulatorsLimit) -
                  reinterpret_cast<hkUint8*>(solver->accumulatorsStart),
              65537 * 128 + 16)
        << "the share alone would take more";
    EXPECT_FALSE(hkpToiSolverHasRoomForBodies(*solver, 65536));
    ASSERT_TRUE(hkpToiSolverHasRoomForBodies(*solver, 65535));
    const std::vector<hkpEntity*> bodies(65535, bodyA);
    hkpToiSolverAddEntities(*solver, bodies.data(), 65535);
    EXPECT_EQ(65535u * 128u, bodyA->solverData);
    EXPECT_FALSE(hkpToiSolverHasRoomForBodies(*solver, 1));
    EXPECT_TRUE(hkpToiSolverHasRoomForBodies(*solver, 0));

    addPoint(0.0f);
    addConstraints({&mgr->constraint});
    EXPECT_EQ(65535, reinterpret_cast<const hkpJacobianHeaderRecord*>(entries[0].streamPosition)->bodyIndexA);
    hkpToiSolverSolve(*solver, 0);
    EXPECT_GT(recordOf(bodyA).linearVelocity(1), -2.0f) << "the contact pushed the last record";
}
