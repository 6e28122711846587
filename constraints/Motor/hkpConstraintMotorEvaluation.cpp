#include "constraints/Motor/hkpConstraintMotorEvaluation.h"

#include "Dynamics/World/hkpSolverStepInput.h"

#include <cmath>
#include <cstring>

namespace {

template <class Fields> Fields motorEvaluationKindFields(const hkpConstraintMotor* motor) {
    Fields fields;
    std::memcpy(&fields, reinterpret_cast<const char*>(motor) + HK_MOTOR_KIND_FIELDS_OFFSET, sizeof(Fields));
    return fields;
}

hkReal motorEvaluationClamp01(hkReal x) {
    return x < 0.0f ? 0.0f : (x > 1.0f ? 1.0f : x);
}

struct MotorEvaluationSoftness {
    hkReal tau;
    hkReal damping;
};

// The solver walks a motor row several times a step, each walk from the step's start position, so the spring and
// damper are split over the walks: together they give the step u' = (u + h k x w) / (1 + h c w) of the relative
// velocity u, spring on the start position, damper on the end velocity (h the step, w the row's inverse mass). That
// rests exactly at load / k, swings at sqrt(k / m) and keeps its energy without damping; the damper stays stable
// however strong. Factors for one walk of the whole step would make the spring and damper as many times stronger
// as there are walks.
MotorEvaluationSoftness motorEvaluationSpringDamperSoftness(const hkpSpringDamperConstraintMotor& spring,
                                                               const hkpConstraintMotorInput& input,
                                                               const hkpSolverStepInput& step) {
    const hkReal invVirtualMass = 1.0f / input.virtualMass;
    const hkReal h = step.subStepDeltaTime;
    const hkReal walkShare = step.microStepDeltaTime * step.subStepInvDeltaTime; // 1 / walks per step
    const hkReal stepDamping = spring.springDamping * h * invVirtualMass;
    const hkReal stepSpring = spring.springConstant * h * h * invVirtualMass;
    // Each walk keeps the velocity share (1 + h c w)^(-1/walks); the spring's share follows the damper's, d / (h c w),
    // which tends to the walk share as the damper vanishes.
    hkReal damping = 0.0f;
    hkReal springShare = walkShare;
    if (stepDamping > 0.0f) {
        damping = -std::expm1(-std::log1p(stepDamping) * walkShare);
        springShare = damping / stepDamping;
    }
    return {motorEvaluationClamp01(stepSpring * springShare), motorEvaluationClamp01(damping)};
}

} // namespace

void hkpEvaluateConstraintMotor(const hkpConstraintMotor* motor, const hkpConstraintMotorInput& input,
                                hkpConstraintMotorOutput& output) {
    const auto* limited = static_cast<const hkpLimitedForceConstraintMotor*>(motor);
    const hkpSolverStepInput& step = *input.stepInput;
    switch (motor->type) {
    case hkpConstraintMotor::TYPE_POSITION: {
        const auto fields = motorEvaluationKindFields<hkpPositionMotorFields>(motor);
        const hkReal h = input.positionError;
        const hkReal s = input.previousInternalValue;
        const hkReal proportional = h * fields.proportionalRecoveryVelocity * step.frameDeltaTime;
        const hkReal constant = fields.constantRecoveryVelocity * step.frameDeltaTime;
        // Recover at most the constant velocity's share beyond the proportional part.
        const hkReal rest = h - proportional;
        hkReal recover = h;
        if (std::fabs(rest) > constant)
            recover = rest > 0.0f ? proportional + constant : proportional - constant;
        const hkReal upper = std::fabs(h) - s;
        const hkReal lower = -(std::fabs(h) + s);
        recover = recover > upper ? upper : recover;
        recover = recover < lower ? lower : recover;
        output.correction = s;
        output.targetVelocity = (recover + input.deltaTarget) * step.frameInvDeltaTime;
        output.maxForce = limited->maxForce;
        // A position motor pushes back as hard as it pulls.
        output.minForce = -limited->maxForce;
        output.tau = fields.tau;
        output.damping = fields.damping;
        return;
    }
    case hkpConstraintMotor::TYPE_VELOCITY: {
        const auto fields = motorEvaluationKindFields<hkpVelocityMotorFields>(motor);
        output.targetVelocity = fields.useVelocityTargetFromConstraintTargets
                                    ? (input.positionError + input.deltaTarget) * step.frameInvDeltaTime
                                    : fields.velocityTarget;
        output.correction = input.previousInternalValue;
        output.maxForce = limited->maxForce;
        output.minForce = limited->minForce;
        output.tau = fields.tau;
        output.damping = fields.tau;
        return;
    }
    case hkpConstraintMotor::TYPE_SPRING_DAMPER: {
        const auto* spring = static_cast<const hkpSpringDamperConstraintMotor*>(motor);
        const MotorEvaluationSoftness softness = motorEvaluationSpringDamperSoftness(*spring, input, step);
        output.tau = softness.tau;
        output.damping = softness.damping;
        output.correction = input.positionError + input.deltaTarget;
        output.targetVelocity = 0.0f;
        output.maxForce = spring->maxForce;
        output.minForce = spring->minForce;
        return;
    }
    case hkpConstraintMotor::TYPE_CALLBACK: {
        const auto fields = motorEvaluationKindFields<hkpCallbackMotorFields>(motor);
        if (fields.callbackFunc)
            fields.callbackFunc(motor, input, output);
        return;
    }
    default:
        return;
    }
}
