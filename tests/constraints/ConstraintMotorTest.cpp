#include "Dynamics/World/hkpSolverStepInput.h"
#include "constraints/Atom/hkpConstraintAtom.h"
#include "constraints/Jacobian/hkpMotorRowBuilders.h"
#include "constraints/Motor/hkpConstraintMotorEvaluation.h"
#include "constraints/Solver/hkpSolverResult.h"
#include "support/BaseTestContext.h"
#include "support/JacobianStreamBuilder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

// The kinds without classes, laid out as the evaluation reads them.
class MotorTestPositionMotor : public hkpLimitedForceConstraintMotor {
public:
    MotorTestPositionMotor() : hkpLimitedForceConstraintMotor(TYPE_POSITION) {}
    hkpConstraintMotor* clone() const override { return nullptr; }
    hkpPositionMotorFields fields{};
};

class MotorTestVelocityMotor : public hkpLimitedForceConstraintMotor {
public:
    MotorTestVelocityMotor() : hkpLimitedForceConstraintMotor(TYPE_VELOCITY) {}
    hkpConstraintMotor* clone() const override { return nullptr; }
    hkpVelocityMotorFields fields{};
};

class MotorTestCallbackMotor : public hkpLimitedForceConstraintMotor {
public:
    MotorTestCallbackMotor() : hkpLimitedForceConstraintMotor(TYPE_CALLBACK) {}
    hkpConstraintMotor* clone() const override { return nullptr; }
    hkpCallbackMotorFields fields{};
};

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(MotorTestPositionMotor, fields) == HK_MOTOR_KIND_FIELDS_OFFSET);
static_assert(offsetof(MotorTestVelocityMotor, fields) == HK_MOTOR_KIND_FIELDS_OFFSET);
static_assert(offsetof(MotorTestCallbackMotor, fields) == HK_MOTOR_KIND_FIELDS_OFFSET);
#pragma GCC diagnostic pop

struct MotorEvaluationFixture {
    MotorEvaluationFixture() {
        step.subStepDeltaTime = 0.01f;
        step.microStepDeltaTime = 0.0025f;
        step.subStepInvDeltaTime = 100.0f;
        step.frameDeltaTime = 0.04f;
        step.frameInvDeltaTime = 25.0f;
        input = {0.5f, &step, 7.0f, 0.125f, 0.25f, 0.5f}; // D = 2
    }
    hkpConstraintMotorOutput evaluate(const hkpConstraintMotor& motor) {
        hkpConstraintMotorOutput out = {-1, -1, -1, -1, -1, -1};
        hkpEvaluateConstraintMotor(&motor, input, out);
        return out;
    }
    hkpSolverStepInput step{};
    hkpConstraintMotorInput input{};
};

} // namespace

// The solver walks the row several times a step (h = 0.01, w = 2), each walk adding the impulse
// (tau e / h - damping J u) / w - feedback L, L the row's impulse so far in the step. However many walks, they must
// make one step of the spring on the start error and the damper on the end velocity, u' = (u + h k e w) / (1 + h c w):
// it rests at load / k and keeps its energy without damping; factors for a single walk made them as many times too
// strong as there are walks.
TEST(ConstraintMotorTest, SpringDamperWalksMakeOneStepOfTheSpring) {
    struct Case {
        hkReal spring, damping;
    };
    for (const Case c : {Case{100.0f, 5.0f}, Case{1000.0f, 0.0f}, Case{14700.0f, 2000.0f}, Case{20.0f, 400.0f},
                         Case{0.0f, 30.0f}}) {
        for (const int walks : {1, 4, 8}) {
            SCOPED_TRACE(testing::Message() << "k " << c.spring << ", c " << c.damping << ", " << walks << " walks");
            MotorEvaluationFixture f;
            const hkpSpringDamperConstraintMotor motor(c.spring, c.damping, 500.0f);
            const hkpConstraintMotorOutput out = f.evaluate(motor);
            const hkReal feedback = hkpConstraintMotorStepFeedback(&motor, f.input.virtualMass, f.step);
            const double h = 0.01, w = 2.0, error = 0.75, start = -0.3;
            double u = start, impulse = 0.0;
            for (int walk = 0; walk < walks; ++walk) {
                const double push = (double(out.tau) * error / h - double(out.damping) * u) / w - feedback * impulse;
                u += w * push;
                impulse += push;
            }
            const double exact = (start + h * c.spring * error * w) / (1.0 + h * c.damping * w);
            EXPECT_NEAR(exact, u, 1e-5 * (1.0 + std::fabs(exact)));
            EXPECT_EQ(0.5f + 0.25f, out.correction) << "position error + delta target";
            EXPECT_EQ(0.0f, out.targetVelocity);
            EXPECT_EQ(500.0f, out.maxForce);
            EXPECT_EQ(-500.0f, out.minForce);
        }
    }
}

// No spring and no damper push nothing; negative values give nothing; a spring too stiff for the step saturates at a
// rigid pull; a damper however strong takes out less than the whole velocity and keeps a feedback above 0, which
// marks the row as a spring's, also where the figures overflow a float. The other kinds take nothing back.
TEST(ConstraintMotorTest, SpringDamperSoftnessStaysWithinZeroAndOne) {
    struct Case {
        hkReal spring, damping, tau, dampingOut, feedback;
    };
    // h = 0.01, w = 2: D = 0.02 c, tau = 2e-4 k / (1 + D).
    for (const Case c : {Case{0.0f, 0.0f, 0.0f, 0.0f, 1.0f}, Case{-50.0f, -1.0f, 0.0f, 0.0f, 1.0f},
                         Case{1.0e9f, 0.0f, 1.0f, 0.0f, 1.0f}, Case{1.0e9f, 1.0e9f, 0.01f, 1.0f, 0.0f},
                         Case{3.0e38f, 3.0e38f, 1.0f, 1.0f, 0.0f}}) {
        SCOPED_TRACE(testing::Message() << "k " << c.spring << ", c " << c.damping);
        MotorEvaluationFixture f;
        const hkpSpringDamperConstraintMotor motor(c.spring, c.damping, 500.0f);
        const hkpConstraintMotorOutput out = f.evaluate(motor);
        const hkReal feedback = hkpConstraintMotorStepFeedback(&motor, f.input.virtualMass, f.step);
        EXPECT_NEAR(c.tau, out.tau, 1e-4f);
        EXPECT_NEAR(c.dampingOut, out.damping, 1e-4f);
        EXPECT_NEAR(c.feedback, feedback, 1e-4f);
        EXPECT_GT(feedback, 0.0f);
        EXPECT_LT(out.damping, 1.0f + 1e-7f);
    }
    MotorEvaluationFixture f;
    MotorTestPositionMotor position;
    MotorTestVelocityMotor velocity;
    EXPECT_EQ(0.0f, hkpConstraintMotorStepFeedback(&position, f.input.virtualMass, f.step));
    EXPECT_EQ(0.0f, hkpConstraintMotorStepFeedback(&velocity, f.input.virtualMass, f.step));
}

TEST(ConstraintMotorTest, PositionMotorRecoversAtMostItsVelocities) {
    struct Case {
        hkReal proportional, constant, positionError, internal, recovered;
    };
    // L = h p T, M = c T with T = 0.04; X = h within M of L, else L +- M, then within [-(|h| + s), |h| - s].
    const Case cases[] = {
        {0.0f, 100.0f, 0.5f, 0.0f, 0.5f},          // the constant velocity covers all of it
        {0.0f, 0.0f, 0.5f, 0.0f, 0.0f},            // nothing to recover with
        {10.0f, 1.0f, 0.5f, 0.0f, 0.2f + 0.04f},   // L + M
        {10.0f, 1.0f, -0.5f, 0.0f, -0.2f - 0.04f}, // L - M
        {0.0f, 100.0f, 0.5f, 0.25f, 0.25f},        // clamped to |h| - s
    };
    for (const Case& c : cases) {
        MotorEvaluationFixture f;
        f.input.positionError = c.positionError;
        f.input.previousInternalValue = c.internal;
        MotorTestPositionMotor motor;
        motor.minForce = -3.0f; // never used: the position motor is symmetric
        motor.maxForce = 40.0f;
        motor.fields = {0.75f, 0.5f, c.proportional, c.constant};
        const hkpConstraintMotorOutput out = f.evaluate(motor);
        EXPECT_NEAR((c.recovered + 0.25f) * 25.0f, out.targetVelocity, 1e-4f) << c.proportional << " " << c.constant;
        EXPECT_EQ(c.internal, out.correction);
        EXPECT_EQ(40.0f, out.maxForce);
        EXPECT_EQ(-40.0f, out.minForce);
        EXPECT_EQ(0.75f, out.tau);
        EXPECT_EQ(0.5f, out.damping);
    }
}

TEST(ConstraintMotorTest, VelocityAndCallbackMotorsAndUnknownTypes) {
    MotorEvaluationFixture f;
    MotorTestVelocityMotor velocity;
    velocity.minForce = -2.0f;
    velocity.maxForce = 3.0f;
    velocity.fields = {0.3f, 4.0f, false};
    hkpConstraintMotorOutput out = f.evaluate(velocity);
    EXPECT_EQ(4.0f, out.targetVelocity);
    EXPECT_EQ(0.125f, out.correction);
    EXPECT_EQ(-2.0f, out.minForce);
    EXPECT_EQ(0.3f, out.tau);
    EXPECT_EQ(0.3f, out.damping);
    velocity.fields.useVelocityTargetFromConstraintTargets = true;
    EXPECT_EQ((0.5f + 0.25f) * 25.0f, f.evaluate(velocity).targetVelocity);

    MotorTestCallbackMotor callback;
    callback.fields.callbackFunc = [](const hkpConstraintMotor*, const hkpConstraintMotorInput& in,
                                      hkpConstraintMotorOutput& o) { o.targetVelocity = in.previousImpulse; };
    EXPECT_EQ(7.0f, f.evaluate(callback).targetVelocity);

    for (hkInt8 type : {hkInt8(0), hkInt8(5), hkInt8(-1)}) {
        hkpSpringDamperConstraintMotor unknown;
        unknown.type = type;
        EXPECT_EQ(-1.0f, f.evaluate(unknown).tau) << int(type) << ": no output";
    }
}

namespace {

// Body 1 of a test island (unit masses, centre of mass at the origin) against the fixed world, a runtime block of
// two solver results and the motor words behind them, and frames that the test moves.
struct MotorRowFixture {
    MotorRowFixture() {
        input.subStepDeltaTime = 0.01f;
        input.microStepDeltaTime = 0.0025f;
        input.subStepInvDeltaTime = 100.0f;
        input.frameDeltaTime = 0.01f;
        input.frameInvDeltaTime = 100.0f;
        input.accumulatorA = &island[1];
        input.accumulatorB = &island[0];
        input.transformB = &bodyB;
        input.constraintRuntime = reinterpret_cast<hkpSolverResult*>(runtime);
        bodyB.setIdentity();
        frameA.setIdentity();
        frameB.setIdentity();
    }
    const hkReal* floats(int offset = 0) { return reinterpret_cast<const hkReal*>(stream.bytes() + offset); }
    hkReal runtimeReal(int offset) const {
        hkReal value;
        std::memcpy(&value, runtime + offset, sizeof(value));
        return value;
    }

    TestIsland island{1};
    hkTransform bodyB;
    hkTransform frameA;
    hkTransform frameB;
    hkpSolverStepInput input{};
    alignas(16) hkUint8 runtime[80] = {};
    JacobianStreamBuilder stream;
};

hkpLinMotorConstraintAtom motorRowLinAtom(hkpConstraintMotor* motor) {
    hkpLinMotorConstraintAtom atom;
    atom.isEnabled = true;
    atom.motorAxis = 1;
    atom.initializedOffset = 64;
    atom.previousTargetPositionOffset = 68;
    atom.targetPosition = -0.25f;
    atom.motor = motor;
    return atom;
}

// About axis 0 of the frames, its words at 64 and 68 as the linear motor's.
hkpAngMotorConstraintAtom motorRowAngAtom(hkpConstraintMotor* motor, hkReal targetAngle) {
    hkpAngMotorConstraintAtom atom;
    atom.isEnabled = true;
    atom.motorAxis = 0;
    atom.initializedOffset = 64;
    atom.previousTargetAngleOffset = 68;
    atom.targetAngle = targetAngle;
    atom.motor = motor;
    return atom;
}

// Its flags at 64 onwards and previous targets at 68 onwards, aiming at the frames as they are; no motors yet.
hkpRagdollMotorConstraintAtom motorRowRagdollAtom() {
    hkpRagdollMotorConstraintAtom atom;
    atom.isEnabled = true;
    atom.initializedOffset = 64;
    atom.previousTargetAnglesOffset = 68;
    atom.target_bRca.setIdentity();
    return atom;
}

// Frame B turned by `angle` (rad) about x against frame A.
void motorRowTurnFrameB(MotorRowFixture& f, hkReal angle) {
    f.frameB.getRotation().setAxisAngle(hkVector4(1, 0, 0), angle);
}

} // namespace

TEST(ConstraintMotorTest, SwitchedOffMotorsSkipTheirResults) {
    hkpSpringDamperConstraintMotor spring(10.0f, 1.0f, 100.0f);
    hkpSpringDamperConstraintMotor invalid;
    invalid.type = hkpConstraintMotor::TYPE_INVALID;
    struct Case {
        const char* name;
        bool enabled;
        hkpConstraintMotor* motor;
    };
    for (const Case c :
         {Case{"disabled", false, &spring}, Case{"no motor", true, nullptr}, Case{"invalid type", true, &invalid}}) {
        MotorRowFixture f;
        hkpLinMotorConstraintAtom lin = motorRowLinAtom(c.motor);
        lin.isEnabled = c.enabled;
        hkpAngMotorConstraintAtom ang = motorRowAngAtom(c.motor, 0.0f);
        ang.isEnabled = c.enabled;
        hkUint8* cursor = f.stream.bytes();
        hkpBuildLinMotorAtomRecords(lin, f.input, f.frameA, f.frameB, cursor);
        hkpBuildAngMotorAtomRecords(ang, f.input, f.frameA, f.frameB, cursor);
        ASSERT_EQ(f.stream.bytes() + 32, cursor) << c.name;
        for (int record = 0; record < 2; ++record) {
            EXPECT_EQ(hkpJacobianRecord::JACOBIAN_CONTINUE, f.stream.bytes()[16 * record]) << c.name;
            EXPECT_EQ(1, f.stream.bytes()[16 * record + 4]) << c.name;
        }
        EXPECT_EQ(0, f.runtime[64]) << c.name << ": the motor's words are left alone";
    }

    MotorRowFixture f;
    hkpRagdollMotorConstraintAtom ragdoll;
    hkUint8* cursor = f.stream.bytes();
    hkpBuildRagdollMotorAtomRecords(ragdoll, f.input, f.frameA, f.frameB, cursor);
    EXPECT_EQ(f.stream.bytes() + 16, cursor);
    EXPECT_EQ(3, f.stream.bytes()[4]);
}

// The suspension's row: along frame B's axis 1 through pivot A, softened by the spring, pulling the position
// towards the target; the motor's words record the target it started from.
TEST(ConstraintMotorTest, LinearMotorRowFromTheSpringDamper) {
    MotorRowFixture f;
    hkpSpringDamperConstraintMotor spring(2000.0f, 50.0f, 3.40282e38f);
    const hkpLinMotorConstraintAtom atom = motorRowLinAtom(&spring);
    f.frameA.getTranslation().set(1.0f, 0.1f, 0.0f); // the pivot, one unit of x from the body's centre
    f.runtime[0] = 0;
    hkUint8* cursor = f.stream.bytes();
    hkpBuildLinMotorAtomRecords(atom, f.input, f.frameA, f.frameB, cursor);
    ASSERT_EQ(f.stream.bytes() + 80, cursor);
    const hkReal* r = f.floats();
    EXPECT_EQ(hkpJacobianRecord::JACOBIAN_LINEAR_MOTOR, f.stream.bytes()[0]);
    EXPECT_EQ(1.0f, r[1]) << "frame B's axis 1";
    // r_A x axis = (1, 0.1, 0) x (0, 1, 0) = (0, 0, 1): D = 1 (inertia) + 1 (mass) + 2^-23.
    EXPECT_EQ(1.0f, r[6]);
    const hkReal d = 2.0f + 1.1920929e-07f;
    EXPECT_EQ(d, r[11]);
    EXPECT_EQ(1.0f / d, r[7]);
    // First build: the previous target is the target, so the correction is the target minus the position.
    EXPECT_FLOAT_EQ((-0.25f - 0.1f) * 100.0f, r[3]);
    // The motor's softness for this row's inverse mass d, as the evaluation gives it.
    hkpConstraintMotorOutput softness = {};
    const hkpConstraintMotorInput motorInput = {1.0f / d, &f.input, 0.0f, 0.0f, 0.0f, 0.0f};
    hkpEvaluateConstraintMotor(&spring, motorInput, softness);
    EXPECT_EQ(softness.tau, r[15]);
    EXPECT_EQ(softness.damping, r[16]);
    EXPECT_EQ(hkpConstraintMotorStepFeedback(&spring, 1.0f / d, f.input), r[17]);
    EXPECT_GT(r[17], 0.0f);
    EXPECT_EQ(0.0f, r[14]);
    // A spring's bounds hold its impulse over the whole step.
    EXPECT_EQ(3.40282e38f * 0.01f, r[12]);
    EXPECT_EQ(-3.40282e38f * 0.01f, r[13]);
    EXPECT_EQ(hkpConstraintMotor::TYPE_SPRING_DAMPER, f.runtime[64]) << "the flag names the motor's kind";
    EXPECT_EQ(-0.25f, f.runtimeReal(68));
}

// A linear motor starts from its target (no delta target on the first build); an angular motor from the current
// angle. A position motor without recovery velocities shows the delta target alone in its target velocity.
TEST(ConstraintMotorTest, FirstBuildStartsLinearFromTargetAndAngularFromTheAngle) {
    MotorTestPositionMotor motor;
    motor.maxForce = 10.0f;
    {
        MotorRowFixture f;
        const hkpLinMotorConstraintAtom atom = motorRowLinAtom(&motor);
        hkUint8* cursor = f.stream.bytes();
        hkpBuildLinMotorAtomRecords(atom, f.input, f.frameA, f.frameB, cursor);
        EXPECT_EQ(0.0f, f.floats()[14]) << "no delta target";

        hkpLinMotorConstraintAtom moved = atom;
        moved.targetPosition = 0.75f;
        cursor = f.stream.bytes();
        hkpBuildLinMotorAtomRecords(moved, f.input, f.frameA, f.frameB, cursor);
        EXPECT_FLOAT_EQ(1.0f * 100.0f, f.floats()[14]) << "the target moved by 1 since the last build";
        EXPECT_EQ(0.75f, f.runtimeReal(68));
    }
    {
        MotorRowFixture f;
        motorRowTurnFrameB(f, 0.5f);
        const hkpAngMotorConstraintAtom atom = motorRowAngAtom(&motor, 1.5f);
        hkUint8* cursor = f.stream.bytes();
        hkpBuildAngMotorAtomRecords(atom, f.input, f.frameA, f.frameB, cursor);
        ASSERT_EQ(f.stream.bytes() + 64, cursor);
        EXPECT_EQ(hkpJacobianRecord::JACOBIAN_ANGULAR_MOTOR, f.stream.bytes()[0]);
        const hkReal angle = 1.5f - f.floats()[10] / 100.0f;
        EXPECT_NEAR(std::fabs(angle), 0.5f, 0.006f) << "delta target = target - current angle";
        EXPECT_EQ(1, f.runtime[64]);
        EXPECT_EQ(1.5f, f.runtimeReal(68));
        EXPECT_FLOAT_EQ(10.0f * 0.0025f, f.floats()[8]);
        EXPECT_FLOAT_EQ(-10.0f * 0.0025f, f.floats()[9]);
    }
}

// The limit on the same axis keeps minus its unwrapped angle as its internal value: the motor's angle is taken on
// the turn nearest to it.
TEST(ConstraintMotorTest, AngularMotorFollowsTheLimitsTurn) {
    MotorTestPositionMotor motor;
    MotorRowFixture f;
    motorRowTurnFrameB(f, 0.5f);
    const hkReal limitAngle = 2.0f * 3.1415927f;
    const hkReal internal = -limitAngle;
    std::memcpy(f.runtime + 8 + 4, &internal, sizeof(internal)); // the limit's result, one after the motor's
    hkpAngMotorConstraintAtom atom = motorRowAngAtom(&motor, 0.0f);
    atom.correspondingAngLimitSolverResultOffset = 8;
    hkUint8* cursor = f.stream.bytes();
    hkpBuildAngMotorAtomRecords(atom, f.input, f.frameA, f.frameB, cursor);
    const hkReal angle = 0.0f - f.floats()[10] / 100.0f;
    // Frame B at 0.5 rad about x reads as -0.5 rad, one whole turn below the limit's 2 pi.
    EXPECT_NEAR(limitAngle - 0.5f, angle, 0.01f);
}

// A limit's internal value from a diverged solve gives no turn to take: the motor measures the angle as it is
// instead of stepping towards it for ever.
TEST(ConstraintMotorTest, AngularMotorTakesNoTurnTowardsADivergedLimit) {
    MotorTestPositionMotor motor;
    for (const hkReal internal : {-1.0e30f, 3.0e9f, -HUGE_VALF, HUGE_VALF, NAN}) {
        MotorRowFixture f;
        motorRowTurnFrameB(f, 0.5f);
        std::memcpy(f.runtime + 8 + 4, &internal, sizeof(internal));
        hkpAngMotorConstraintAtom atom = motorRowAngAtom(&motor, 0.0f);
        atom.correspondingAngLimitSolverResultOffset = 8;
        hkUint8* cursor = f.stream.bytes();
        hkpBuildAngMotorAtomRecords(atom, f.input, f.frameA, f.frameB, cursor);
        ASSERT_EQ(f.stream.bytes() + 64, cursor) << internal;
        const hkReal angle = 0.0f - f.floats()[10] / 100.0f;
        EXPECT_NEAR(-0.5f, angle, 0.01f) << internal;
    }
}

// A motor of another kind put on the row (the constraint's motor swapped without clearing its results) finds the
// last kind's results and previous target: it must start as a new motor, its results cleared, or it reads a spring's
// deflection as its own recovered share. A motor of the same kind keeps them; each ragdoll axis is judged alone.
TEST(ConstraintMotorTest, MotorOfAnotherKindStartsAfresh) {
    hkpSpringDamperConstraintMotor spring(10.0f, 1.0f, 100.0f);
    hkpSpringDamperConstraintMotor otherSpring(20.0f, 2.0f, 100.0f);
    MotorTestPositionMotor position;
    position.maxForce = 10.0f;
    const hkpSolverResult stale{5.0f, 0.2f};
    const auto resultOf = [](const MotorRowFixture& f, int index) {
        hkpSolverResult result;
        std::memcpy(&result, f.runtime + 8 * index, sizeof(result));
        return result;
    };
    struct Case {
        const char* name;
        hkpConstraintMotor* first;
        hkpConstraintMotor* second;
        bool keeps;
    };
    const Case cases[] = {
        {"spring, then position", &spring, &position, false},
        {"position, then spring", &position, &spring, false},
        {"spring, then another spring", &spring, &otherSpring, true},
        {"position, then the same", &position, &position, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            MotorRowFixture f;
            hkpLinMotorConstraintAtom atom = motorRowLinAtom(c.first);
            hkUint8* cursor = f.stream.bytes();
            hkpBuildLinMotorAtomRecords(atom, f.input, f.frameA, f.frameB, cursor);
            std::memcpy(f.runtime, &stale, sizeof(stale));
            atom.motor = c.second;
            atom.targetPosition = 0.75f;
            cursor = f.stream.bytes();
            hkpBuildLinMotorAtomRecords(atom, f.input, f.frameA, f.frameB, cursor);
            EXPECT_EQ(c.keeps ? stale.impulseApplied : 0.0f, resultOf(f, 0).impulseApplied) << "linear";
            EXPECT_EQ(c.keeps ? stale.internalSolverData : 0.0f, resultOf(f, 0).internalSolverData) << "linear";
            EXPECT_EQ(c.second->type, f.runtime[64]);
            EXPECT_EQ(0.75f, f.runtimeReal(68));
        }
        {
            MotorRowFixture f;
            motorRowTurnFrameB(f, 0.5f);
            hkpAngMotorConstraintAtom atom = motorRowAngAtom(c.first, 1.5f);
            hkUint8* cursor = f.stream.bytes();
            hkpBuildAngMotorAtomRecords(atom, f.input, f.frameA, f.frameB, cursor);
            std::memcpy(f.runtime, &stale, sizeof(stale));
            atom.motor = c.second;
            cursor = f.stream.bytes();
            hkpBuildAngMotorAtomRecords(atom, f.input, f.frameA, f.frameB, cursor);
            EXPECT_EQ(c.keeps ? stale.impulseApplied : 0.0f, resultOf(f, 0).impulseApplied) << "angular";
            EXPECT_EQ(c.keeps ? stale.internalSolverData : 0.0f, resultOf(f, 0).internalSolverData) << "angular";
        }
        {
            MotorRowFixture f;
            hkpRagdollMotorConstraintAtom atom = motorRowRagdollAtom();
            atom.motors[0] = c.first;
            atom.motors[1] = &spring;
            hkUint8* cursor = f.stream.bytes();
            hkpBuildRagdollMotorAtomRecords(atom, f.input, f.frameA, f.frameB, cursor);
            std::memcpy(f.runtime, &stale, sizeof(stale));
            std::memcpy(f.runtime + 8, &stale, sizeof(stale));
            atom.motors[0] = c.second;
            cursor = f.stream.bytes();
            hkpBuildRagdollMotorAtomRecords(atom, f.input, f.frameA, f.frameB, cursor);
            EXPECT_EQ(c.keeps ? stale.impulseApplied : 0.0f, resultOf(f, 0).impulseApplied) << "ragdoll axis 0";
            EXPECT_EQ(stale.impulseApplied, resultOf(f, 1).impulseApplied) << "ragdoll axis 1 keeps its spring";
        }
    }
}

// Frame columns count modulo 3, as for every other atom: a motor axis past 2 names a column, not what lies after
// the frame.
TEST(ConstraintMotorTest, MotorAxesCountModuloThree) {
    hkpSpringDamperConstraintMotor spring(10.0f, 1.0f, 100.0f);
    const auto build = [&](int linAxis, int angAxis) {
        MotorRowFixture f;
        motorRowTurnFrameB(f, 0.5f);
        f.frameA.getTranslation().set(1.0f, 0.1f, 0.0f);
        hkpLinMotorConstraintAtom lin = motorRowLinAtom(&spring);
        lin.motorAxis = hkUint8(linAxis);
        hkpAngMotorConstraintAtom ang = motorRowAngAtom(&spring, 0.25f);
        ang.motorAxis = hkUint8(angAxis);
        hkUint8* cursor = f.stream.bytes();
        hkpBuildLinMotorAtomRecords(lin, f.input, f.frameA, f.frameB, cursor);
        hkpBuildAngMotorAtomRecords(ang, f.input, f.frameA, f.frameB, cursor);
        return std::vector<hkUint8>(f.stream.bytes(), cursor);
    };
    EXPECT_EQ(build(1, 2), build(4, 5));
    EXPECT_EQ(build(0, 0), build(255, 255));
}

TEST(ConstraintMotorTest, RagdollMotorBuildsOneRowPerMotor) {
    hkpSpringDamperConstraintMotor spring(10.0f, 1.0f, 100.0f);
    MotorRowFixture f;
    hkpRagdollMotorConstraintAtom atom = motorRowRagdollAtom();
    atom.motors[0] = &spring;
    atom.motors[2] = &spring;
    hkUint8* cursor = f.stream.bytes();
    hkpBuildRagdollMotorAtomRecords(atom, f.input, f.frameA, f.frameB, cursor);
    ASSERT_EQ(f.stream.bytes() + 64 + 16 + 64, cursor);
    EXPECT_EQ(hkpJacobianRecord::JACOBIAN_ANGULAR_MOTOR, f.stream.bytes()[0]);
    EXPECT_EQ(hkpJacobianRecord::JACOBIAN_CONTINUE, f.stream.bytes()[64]);
    EXPECT_EQ(1, f.stream.bytes()[68]);
    EXPECT_EQ(hkpJacobianRecord::JACOBIAN_ANGULAR_MOTOR, f.stream.bytes()[80]);
    EXPECT_EQ(hkpConstraintMotor::TYPE_SPRING_DAMPER, f.runtime[64]);
    EXPECT_EQ(0, f.runtime[65]) << "the missing motor keeps its flag";
    EXPECT_EQ(hkpConstraintMotor::TYPE_SPRING_DAMPER, f.runtime[66]);
    EXPECT_TRUE(std::isfinite(f.floats(80)[7])) << "aligned frames still give a finite row";
}
