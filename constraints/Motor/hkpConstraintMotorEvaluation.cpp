/*
 * Works out, for one solver row, what a motor asks for, branching on the motor's `type`. Position
 * and velocity motors spread their error over the whole frame and take softness from their own
 * fields, while a spring-damper derives its softness from the substep and the row's virtual mass.
 * The evaluation and the separate feedback query share hkpSpringDamperRowTermsFor, so both must be
 * given the same motor, virtual mass and step for tau, damping and feedback to belong together.
 * Nothing is kept between calls; carried state arrives in the input.
 */
#include "constraints/Motor/hkpConstraintMotorEvaluation.h"

#include "Dynamics/World/hkpSolverStepInput.h"

#include <cmath>
#include <cstring>

namespace {

template <class Fields> Fields motorEvaluationKindFields(const hkpConstraintMotor* motor) {
    Fields fields;
    // Copying the bytes avoids reading the motor through a type it was not created as. The offset
    // is the size of the limited-force class, so a field added there shifts what is read here for
    // every kind.
    std::memcpy(&fields, reinterpret_cast<const char*>(motor) + HK_MOTOR_KIND_FIELDS_OFFSET, sizeof(Fields));
    return fields;
}

hkReal motorEvaluationClamp01(hkReal x) {
    return x < 0.0f ? 0.0f : (x > 1.0f ? 1.0f : x);
}

} // namespace

// Negative constants count as 0. With h = 0.01, k = 1000, c = 100 and a virtual mass of 1, D = 1,
// so feedback = 0.5, damping = 0.5 and tau = 0.0001 * 1000 * 0.5 = 0.05. Without damping D = 0 and
// feedback is 1.
hkpSpringDamperRowTerms hkpSpringDamperRowTermsFor(const hkpSpringDamperConstraintMotor& spring, hkReal virtualMass,
                                                   const hkpSolverStepInput& step) {
    const hkReal h = step.subStepDeltaTime;
    const hkReal k = spring.springConstant > 0.0f ? spring.springConstant : 0.0f;
    const hkReal c = spring.springDamping > 0.0f ? spring.springDamping : 0.0f;
    // D = h c w, bounded so that 1 / (1 + D) stays a normal float and the row keeps its mark.
    hkReal stepDamping = h * c / virtualMass;
    stepDamping = stepDamping < 1.0e30f ? stepDamping : 1.0e30f;
    const hkReal feedback = 1.0f / (1.0f + stepDamping);
    const hkReal tau = h * h * k / virtualMass * feedback;
    return {motorEvaluationClamp01(tau), motorEvaluationClamp01(stepDamping * feedback), feedback};
}

hkReal hkpConstraintMotorStepFeedback(const hkpConstraintMotor* motor, hkReal virtualMass,
                                      const hkpSolverStepInput& step) {
    if (motor->type != hkpConstraintMotor::TYPE_SPRING_DAMPER)
        return 0.0f;
    return hkpSpringDamperRowTermsFor(*static_cast<const hkpSpringDamperConstraintMotor*>(motor), virtualMass, step)
        .feedback;
}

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
        // With an error of 0.1, a proportional part of 0.02 and a constant part of 0.05, the rest
        // of 0.08 is too much and recover becomes 0.07. Had the constant part been 0.1, the whole
        // error would be recovered.
        hkReal recover = h;
        if (std::fabs(rest) > constant)
            recover = rest > 0.0f ? proportional + constant : proportional - constant;
        // Keeps recover + s within the error's size either way, since s already goes out as the
        // correction. For an error of 0.1 and s = 0.04, a recover of 0.07 is cut to 0.06.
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
        // A velocity motor has no damping field of its own, so tau serves for both.
        output.damping = fields.tau;
        return;
    }
    case hkpConstraintMotor::TYPE_SPRING_DAMPER: {
        const auto* spring = static_cast<const hkpSpringDamperConstraintMotor*>(motor);
        const hkpSpringDamperRowTerms terms = hkpSpringDamperRowTermsFor(*spring, input.virtualMass, step);
        output.tau = terms.tau;
        output.damping = terms.damping;
        // The previous target cancels out, which leaves current target - current position.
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
