/*
 * Checks the velocity solver's entry points on small hand-written islands: the whole solve, a
 * single pass, and the gravity, iteration and integration passes it can be split into. A typical
 * test fills the solver settings, the body records and a Jacobian stream closed by end(), then
 * runs a solve that changes records and temporaries in place. Those are read back together with
 * the reports the fixture collects. Record 0 stands for the fixed body, so bodies count from 1.
 * The temporaries need room for what the stream's rows use.
 */
#include "constraints/Solver/hkpSolver.h"
#include "scenes/SolverContactScene.h"
#include "support/BaseTestContext.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace {

const hkVector4 driverUp(0.0f, 1.0f, 0.0f);
const hkVector4 driverNone(0.0f, 0.0f, 0.0f);

// Compares bytes, not values: -0 differs from +0, and components that no calculation needs count
// too.
bool driverSameBits(const void* a, const void* b, std::size_t bytes) {
    return std::memcmp(a, b, bytes) == 0;
}

// A motor along y on body 1 whose zero bounds keep it from acting; its target offset counts the steps' first passes.
void driverAddIdleMotor(JacobianStreamBuilder& stream) {
    stream.header(1, 0);
    // Three temporaries belong to this row; the third is the target offset, which gains 0.25 per
    // step.
    stream.add(hkpJacobianRecord::JACOBIAN_LINEAR_MOTOR,
               hkpJacobianLinearMotorRow{makeTestLinearRow(driverUp, 0.0f, driverNone, 1.0f, driverNone),
                                         {0.0f, 0.0f, 0.25f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f}});
    stream.end();
}

} // namespace

class SolverDriverTest : public BaseTestContext {};

TEST_F(SolverDriverTest, NoStepsRunsOnlyTheGravityPass) {
    hkpSolverInfo info = makeTestSolverInfo(0, 4);
    info.gravityPerSubStep.set(0.0f, -0.5f, 0.0f);
    TestIsland island(1);
    // The pass scales gravity by this factor: -0.5 x 0.5 = -0.25, applied once although there are
    // no steps.
    island[1].gravityFactor = 0.5f;
    island[1].centerOfMass.set(1.0f, 2.0f, 3.0f);
    JacobianStreamBuilder stream;
    stream.header(1, 0);
    // A row that any iteration would act on: its right-hand side is 5, so an untouched temporary
    // shows that none ran.
    stream.add(hkpJacobianRecord::JACOBIAN_LINEAR, makeTestLinearRow(driverUp, 5.0f, driverNone, 1.0f, driverNone));
    stream.end();
    std::vector<hkReal> temps(2, 0.0f);
    EXPECT_EQ(1, hkpSolveJacobianRecordsAllSteps(info, stream.bytes(), island.data(), temps.data()));
    EXPECT_EQ(-0.25f, island[1].linearVelocity(1));
    EXPECT_EQ(0.0f, island[1].getSumLinearVelocity().lengthSquared4()) << "the sums are cleared";
    EXPECT_EQ(0.0f, temps[0]);
}

TEST_F(SolverDriverTest, MotorTargetOffsetGrowsOncePerSolverStep) {
    struct Case {
        int numSteps;
        int numMicroSteps;
        hkReal offset;
    };
    // Every step makes at least one pass, whose first pass grows the offset.
    for (const Case c : {Case{4, 4, 1.0f}, Case{4, 0, 1.0f}, Case{4, -1, 1.0f}, Case{2, 3, 0.5f}}) {
        // Counts of 0 and -1 still let four steps reach 4 x 0.25 = 1. Two steps of three passes
        // reach 0.5, not the 1.5 that growth in every pass would give.
        const hkpSolverInfo info = makeTestSolverInfo(c.numSteps, c.numMicroSteps);
        TestIsland island(1);
        JacobianStreamBuilder stream;
        driverAddIdleMotor(stream);
        std::vector<hkReal> temps(3, 0.0f);
        hkpSolveJacobianRecordsAllSteps(info, stream.bytes(), island.data(), temps.data());
        EXPECT_EQ(c.offset, temps[2]) << c.numSteps << " x " << c.numMicroSteps;
    }
    const hkpSolverInfo info = makeTestSolverInfo();
    TestIsland island(1);
    JacobianStreamBuilder stream;
    driverAddIdleMotor(stream);
    std::vector<hkReal> temps(3, 0.0f);
    hkpSolveJacobianRecordsOnce(info, stream.bytes(), island.data(), temps.data());
    EXPECT_EQ(0.0f, temps[2]) << "the single pass is no step's first";
}

TEST_F(SolverDriverTest, FreeFallAccumulatesTheStepsMeanVelocity) {
    const hkpSolverInfo info = makeTestSolverInfo(4, 4);
    TestIsland island(1);
    JacobianStreamBuilder stream;
    stream.end();
    std::vector<hkReal> temps(1, 0.0f);
    hkpSolveJacobianRecordsAllSteps(info, stream.bytes(), island.data(), temps.data());
    const hkReal g = info.gravityPerSubStep(1);
    // The opening gravity pass gives g and every step but the last adds another: 1 + 3 = 4.
    EXPECT_FLOAT_EQ(4.0f * g, island[1].linearVelocity(1));
    // The steps see velocities of 1, 2, 3 and 4 g, whose mean is 10 / 4 = 2.5.
    EXPECT_FLOAT_EQ(2.5f * g, island[1].getSumLinearVelocity()(1));
    EXPECT_EQ(0.0f, island[1].linearVelocity(0));
    hkpVelocityAccumulator zero{};
    zero.type = hkpVelocityAccumulator::ACCUMULATOR_FIXED_OR_KEYFRAMED;
    EXPECT_TRUE(driverSameBits(&zero, &island[0], sizeof(zero))) << "record 0 stays zero";
}

// A failed velocity becomes zero in both vectors, so the body stops instead of being driven by a made-up velocity,
// and is reported once per body and step as a Warning.
TEST_F(SolverDriverTest, FailedVelocityIsReplacedAndReported) {
    const hkReal nan = std::numeric_limits<hkReal>::quiet_NaN();
    struct Case {
        hkVector4 linear;
        hkVector4 angular;
        bool replaced;
    };
    // The bound applies per component and to either sign, and 1.0e6 itself already fails. The last
    // case sits just below it in both vectors and must pass unchanged.
    const Case cases[] = {
        {hkVector4(1.0e6f, 0.0f, 0.0f), driverNone, true},
        {hkVector4(0.0f, 0.0f, -2.0e7f), driverNone, true},
        {driverNone, hkVector4(0.0f, nan, 0.0f), true},
        {hkVector4(nan, 0.0f, 0.0f), driverNone, true},
        {hkVector4(999999.9f, 0.0f, 0.0f), hkVector4(0.0f, 0.0f, -999999.9f), false},
    };
    for (const Case& c : cases) {
        m_error.reports.clear();
        const hkpSolverInfo info = makeTestSolverInfo(1, 1, 1.0f / 240.0f, driverNone);
        TestIsland island(2);
        island[1].linearVelocity = c.linear;
        island[1].angularVelocity = c.angular;
        island[2].linearVelocity.set(3.0f, 0.0f, 0.0f);
        JacobianStreamBuilder stream;
        stream.end();
        std::vector<hkReal> temps(1, 0.0f);
        hkpSolveJacobianRecordsAllSteps(info, stream.bytes(), island.data(), temps.data());
        EXPECT_EQ(3.0f, island[2].linearVelocity(0));
        if (!c.replaced) {
            EXPECT_EQ(c.linear(0), island[1].linearVelocity(0));
            EXPECT_TRUE(reports().empty());
            continue;
        }
        const hkVector4 zero(0.0f, 0.0f, 0.0f, 0.0f);
        EXPECT_TRUE(driverSameBits(&zero, &island[1].linearVelocity, 16));
        EXPECT_TRUE(driverSameBits(&zero, &island[1].angularVelocity, 16));
        ASSERT_EQ(1u, reports().size());
        EXPECT_EQ(hkError::MESSAGE_WARNING, reports()[0].kind);
        EXPECT_EQ(hkUint32(HK_SOLVER_VELOCITY_REPLACED_WARNING), reports()[0].id);
        // The trailing space keeps the 1 from matching the start of a longer number such as 10.
        EXPECT_NE(std::string::npos, reports()[0].text.find("record 1 "));
    }

    // A row that breaks the body in every step: one Warning per step.
    m_error.reports.clear();
    // Two passes per step but one Warning each: velocities are checked where a step ends, not in
    // each pass. After each reset the row's right-hand side of 1.0e7 pushes the body over the
    // bound again.
    const hkpSolverInfo info = makeTestSolverInfo(3, 2);
    TestIsland island(1);
    JacobianStreamBuilder stream;
    stream.header(1, 0);
    stream.add(hkpJacobianRecord::JACOBIAN_LINEAR, makeTestLinearRow(driverUp, 1.0e7f, driverNone, 1.0f, driverNone));
    stream.end();
    std::vector<hkReal> temps(1, 0.0f);
    hkpSolveJacobianRecordsAllSteps(info, stream.bytes(), island.data(), temps.data());
    ASSERT_EQ(3u, reports().size());
    for (int step = 0; step < 3; ++step)
        EXPECT_NE(std::string::npos, reports()[step].text.find("step " + std::to_string(step) + ";"));
}

// The solver jobs cut an island's body records into ranges: a report names the record by its number in the island,
// not in the range.
TEST_F(SolverDriverTest, RangePassReportNamesTheRecordOfTheIsland) {
    const hkpSolverInfo info = makeTestSolverInfo(1, 1, 1.0f / 240.0f, driverNone);
    TestIsland island(8);
    island[7].linearVelocity.set(std::numeric_limits<hkReal>::quiet_NaN(), 0.0f, 0.0f);
    hkUint8 last = 0;
    // The range starts at record 6, so the bad record is its second; the last argument, the
    // island's start, lets the report say 7 rather than 1. A null end lets the range run to the
    // island's last record.
    hkpIntegrateBodyVelocityRecords(info, 0, island.data() + 6, nullptr, &last, island.data());
    ASSERT_EQ(1u, reports().size());
    EXPECT_NE(std::string::npos, reports()[0].text.find("record 7 ")) << reports()[0].text;
    EXPECT_EQ(0.0f, island[7].linearVelocity(0));
}

TEST_F(SolverDriverTest, RangePassesInOrderEqualTheSingleThreadedSolve) {
    // Both scenes are built from the same arguments, so a difference at the end can only come from
    // how the solve was driven.
    SolverContactScene whole(9, 30, true);
    SolverContactScene pieces(9, 30, true);
    hkpSolveJacobianRecordsAllSteps(whole.info, whole.stream.bytes(), whole.island.data(), whole.temps.data());

    const hkpSolverInfo& info = pieces.info;
    hkpVelocityAccumulator* records = pieces.island.data();
    // Gravity is cut at record 4 and integration at record 6: where the ranges are cut must not
    // affect the result.
    hkpApplyGravityToBodyVelocityRecords(info, records, records + 4);
    hkpApplyGravityToBodyVelocityRecords(info, records + 4, nullptr);
    for (int step = 0; step < info.numSteps; ++step) {
        // All iterations of a step must finish before its integration, and both ranges must be
        // integrated before the next step's rows read the velocities.
        for (int iteration = 0; iteration < info.numMicroSteps; ++iteration)
            EXPECT_EQ(1, hkpSolveJacobianRecordsIteration(info, step, iteration, pieces.stream.bytes(), records,
                                                          pieces.temps.data()));
        // Neither flag is expected to be 7, so one left unwritten cannot pass for the 1 required
        // after the last step.
        hkUint8 last[2] = {7, 7};
        hkpIntegrateBodyVelocityRecords(info, step, records, records + 6, &last[0], records);
        hkpIntegrateBodyVelocityRecords(info, step, records + 6, nullptr, &last[1], records);
        EXPECT_EQ(step == info.numSteps - 1, last[0] == 1);
        EXPECT_EQ(last[0], last[1]);
    }
    // Exact bits, since the pieces do the same arithmetic in the same order; a tolerance could
    // hide a reordered pass.
    EXPECT_TRUE(driverSameBits(whole.island.data(), records, whole.island.records.size() * sizeof(*records)));
    EXPECT_TRUE(driverSameBits(whole.temps.data(), pieces.temps.data(), whole.temps.size() * sizeof(hkReal)));
}

// The set-up writes no record kind above 3: a pass that meets one reports an Error and ends there.
TEST_F(SolverDriverTest, ImpossibleBodyRecordKindEndsThePasses) {
    const hkpSolverInfo info = makeTestSolverInfo(2, 1);
    TestIsland island(3);
    // Body 1 lies before the bad record and body 3 after it, so their velocities show where the
    // passes stopped.
    island[2].type = 7;
    JacobianStreamBuilder stream;
    stream.end();
    std::vector<hkReal> temps(1, 0.0f);
    hkpSolveJacobianRecordsAllSteps(info, stream.bytes(), island.data(), temps.data());
    EXPECT_EQ(3, s_debugBreaks) << "the gravity pass and two velocity passes";
    ASSERT_EQ(3u, reports().size());
    for (const RecordingError::Report& report : reports()) {
        EXPECT_EQ(hkError::MESSAGE_ERROR, report.kind);
        EXPECT_EQ(hkUint32(HK_SOLVER_BAD_BODY_RECORD_ERROR), report.id);
    }
    EXPECT_NE(0.0f, island[1].linearVelocity(1));
    EXPECT_EQ(0.0f, island[3].linearVelocity(1)) << "past the bad record nothing moves";
}

// A deactivation class outside the solver settings' six would be read from beyond them: the record keeps its
// velocities as no class slowed them, the failed-velocity check still runs, and each step reports an Error.
TEST_F(SolverDriverTest, UnknownDeactivationClassIsReportedAndNotRead) {
    const hkReal nan = std::numeric_limits<hkReal>::quiet_NaN();
    // 6 is the first value past the six classes, -1 lies below them and 1 << 20 is far beyond.
    for (const hkInt32 deactivationClass : {6, -1, 1 << 20}) {
        m_error.reports.clear();
        hkpSolverInfo info = makeTestSolverInfo(2, 1, 1.0f / 240.0f, driverNone);
        // Every known class would stop a slow body at once.
        for (hkpSolverInfo::DeactivationClass& c : info.deactivationClasses)
            c.invLinearSleepVelocity = c.invAngularSleepVelocity = 0.0f;
        TestIsland island(2);
        island[1].deactivationClass = deactivationClass;
        island[1].linearVelocity.set(0.0f, 0.5f, 0.0f);
        island[2].deactivationClass = deactivationClass;
        island[2].linearVelocity.set(nan, 0.0f, 0.0f);
        JacobianStreamBuilder stream;
        stream.end();
        std::vector<hkReal> temps(1, 0.0f);
        hkpSolveJacobianRecordsAllSteps(info, stream.bytes(), island.data(), temps.data());
        // With every known class set to stop the body, keeping 0.5 shows that none of them was
        // applied.
        EXPECT_EQ(0.5f, island[1].linearVelocity(1)) << deactivationClass;
        EXPECT_EQ(0.0f, island[2].linearVelocity(0)) << deactivationClass;
        // Only Errors are counted, because the replaced NaN in record 2 also brings a Warning.
        int errors = 0;
        for (const RecordingError::Report& report : reports())
            errors += report.id == hkUint32(HK_SOLVER_BAD_BODY_RECORD_ERROR) && report.kind == hkError::MESSAGE_ERROR;
        EXPECT_EQ(4, errors) << deactivationClass << ": two records in two steps";
    }
}

TEST_F(SolverDriverTest, PerRecordFormSplitsWithTheGivenGravityAndScale) {
    const hkpSolverInfo info = makeTestSolverInfo(4, 4, 1.0f, driverNone, 0.5f, 1.0f);
    hkpVelocityAccumulator record{};
    record.type = hkpVelocityAccumulator::ACCUMULATOR_FIXED_OR_KEYFRAMED;
    record.gravityFactor = 2.0f;
    record.linearVelocity.set(4.0f, 0.0f, 0.0f);
    record.getSumLinearVelocity().set(2.0f, 0.0f, 0.0f);
    // The split is the velocity less the sum, here 4 - 2 = 2, and 0.5 is the share of it that
    // joins the sum.
    hkpIntegrateVelocityAccumulator(record, hkVector4(0.0f, -1.0f, 0.0f), hkVector4(1, 1, 1, 1), info, false);
    // Split 2, sum 2 + 0.5 x 2 = 3, velocity 2 + 3 plus gravity x 2 for any kind.
    EXPECT_EQ(5.0f, record.linearVelocity(0));
    EXPECT_EQ(-2.0f, record.linearVelocity(1));
    EXPECT_EQ(3.0f, record.getSumLinearVelocity()(0));
    // Starts from the first call's result: the split is 5 - 3 = 2 in x and -2 - 0 = -2 in y.
    // Different factors for x and y show that the scale acts per component. With the flag true,
    // the velocity ends at 2, not at split plus sum.
    hkpIntegrateVelocityAccumulator(record, driverNone, hkVector4(0.5f, 0.25f, 1.0f, 1.0f), info, true);
    EXPECT_EQ(2.0f, record.linearVelocity(0));
    EXPECT_EQ(2.0f, record.getSumLinearVelocity()(0)) << "(3 + 0.5 x 2) x 0.5";
    EXPECT_EQ(-0.25f, record.getSumLinearVelocity()(1)) << "(0 + 0.5 x -2) x 0.25";
}

TEST_F(SolverDriverTest, RestingContactCarriesTheStepsWeight) {
    const hkReal dt = 1.0f / 60.0f;
    const hkpSolverInfo info = makeTestSolverInfo(4, 4, dt, hkVector4(0.0f, -9.81f, 0.0f));
    TestIsland island(1);
    // A unit mass on the ground, with no lever arm: D = 1 + 2^-23, as the builders give it.
    const hkReal invEffMass = 1.0f / (1.0f + 1.1920929e-07f);
    JacobianStreamBuilder stream;
    stream.header(1, 0);
    stream.add(hkpJacobianRecord::JACOBIAN_CONTACT_POINT,
               makeTestLinearRow(driverUp, 0.0f, driverNone, invEffMass, driverNone));
    hkpJacobianFriction2d friction{};
    friction.row[0] = makeTestLinearRow(hkVector4(0, 0, 1), 0.0f, driverNone, 0.0f, driverNone, invEffMass);
    friction.row[1] = makeTestLinearRow(hkVector4(1, 0, 0), 0.0f, driverNone, 0.0f, driverNone, invEffMass);
    // Half the weight's impulse over dt, spread over the 4 x 4 = 16 passes.
    friction.maxImpulse = 0.5f * 9.81f * dt / 16.0f;
    stream.add(hkpJacobianRecord::JACOBIAN_FRICTION_2D, friction);
    stream.end();
    std::vector<hkReal> temps(4, 0.0f);
    hkpSolveJacobianRecordsAllSteps(info, stream.bytes(), island.data(), temps.data());
    EXPECT_NEAR(0.0f, island[1].linearVelocity(1), 1e-6f);
    // The contact's impulse adds up over all 16 passes to the unit mass's whole weight over dt,
    // 9.81 / 60 = 0.1635.
    EXPECT_NEAR(9.81f * dt, temps[0], 1e-6f * 9.81f * dt);
    // Only the tags' few ulps along x for the friction to take back.
    EXPECT_NEAR(0.0f, temps[1] + temps[2], 1e-6f * 9.81f * dt);
}
