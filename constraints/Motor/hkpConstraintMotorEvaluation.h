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

// Fills the output; a motor of type 0 or above 4 leaves it untouched.
void hkpEvaluateConstraintMotor(const hkpConstraintMotor* motor, const hkpConstraintMotorInput& input,
                                hkpConstraintMotorOutput& output);
