#pragma once
// Turns a motor and the state of its solver row into the row's target velocity, force bounds and softness. The
// position, velocity and callback kinds have no classes here: their fields follow the limited-force fields in the
// order of the structures below, which a motor of that type must have.
#include "constraints/Motor/hkpSpringDamperConstraintMotor.h"

struct hkpSolverStepInput;

struct hkpConstraintMotorInput {
    hkReal virtualMass; // 1 / the row's effective inverse mass
    const hkpSolverStepInput* stepInput;
    hkReal previousImpulse;       // first word of the row's solver result
    hkReal previousInternalValue; // second word
    hkReal deltaTarget;           // current target - previous target
    hkReal positionError;         // previous target - current position (m) or angle (rad)
};

struct hkpConstraintMotorOutput {
    hkReal correction; // position correction the row pulls back (m or rad)
    hkReal targetVelocity;
    hkReal maxForce;
    hkReal minForce;
    hkReal tau;
    hkReal damping;
};

// The fields of a position motor after the limited-force fields.
struct hkpPositionMotorFields {
    hkReal tau;
    hkReal damping;
    hkReal proportionalRecoveryVelocity; // (1/s)
    hkReal constantRecoveryVelocity;     // (m/s or rad/s)
};

// The fields of a velocity motor after the limited-force fields.
struct hkpVelocityMotorFields {
    hkReal tau;
    hkReal velocityTarget;
    hkBool useVelocityTargetFromConstraintTargets; // take the velocity from the constraint's target instead
};

using hkpCallbackMotorFunc = void (*)(const hkpConstraintMotor* motor, const hkpConstraintMotorInput& input,
                                      hkpConstraintMotorOutput& output);

// The field of a callback motor after the limited-force fields.
struct hkpCallbackMotorFields {
    hkpCallbackMotorFunc callbackFunc;
};

// Where the kind's own fields start in a motor object.
inline constexpr std::size_t HK_MOTOR_KIND_FIELDS_OFFSET = sizeof(hkpLimitedForceConstraintMotor);

// A spring-damper row is one step h of its spring and damper, the spring on the step's start error e and the damper
// on the end velocity u': the step's walks converge on the impulse L = h k e - h c J u', so the body rests at
// load / k, swings at sqrt(k / m) without losing or gaining energy, and the damper stays stable however strong,
// whatever other rows hold the bodies. A walk adds (tau e / h - damping J u) / w - feedback L, L what the step gave so
// far and w the row's inverse mass, with D = h c w: tau = h^2 k w / (1 + D), damping = D / (1 + D) and
// feedback = 1 / (1 + D). A walk that ignored what the step already gave would push again on every walk: the spring
// and damper as many times stronger as there are walks, or as much stronger as other rows undo its push. The step's
// first walk starts L at the impulse the row ended the step before with (hkpSolverRules::motorStepImpulse); the
// walks after it converge from there. The spring stays on the start error rather than joining the implicit part
// (1 / (h (h k + c)) in place of 1 / (h c)): an implicit spring would take energy out of every undamped swing.
struct hkpSpringDamperRowTerms {
    hkReal tau;
    hkReal damping;
    hkReal feedback; // above 0 for every spring-damper row: it marks the row's impulse as the step's
};

hkpSpringDamperRowTerms hkpSpringDamperRowTermsFor(const hkpSpringDamperConstraintMotor& spring, hkReal virtualMass,
                                                   const hkpSolverStepInput& step);

// The row's feedback term: the spring-damper's, 0 for the other kinds, whose walks push afresh.
hkReal hkpConstraintMotorStepFeedback(const hkpConstraintMotor* motor, hkReal virtualMass,
                                      const hkpSolverStepInput& step);

// Fills the output; a motor of type 0 or above 4 leaves it untouched.
void hkpEvaluateConstraintMotor(const hkpConstraintMotor* motor, const hkpConstraintMotorInput& input,
                                hkpConstraintMotorOutput& output);
