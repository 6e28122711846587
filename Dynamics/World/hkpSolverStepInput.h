#pragma once
// The input of Jacobian building: the simulation fills the per-step figures once per integrate, the solver set-up
// the per-constraint part before each constraint is built. It lives only in memory, so its pointers keep their
// native 8 bytes.
#include "Common/Base/Math/Matrix/hkTransform.h"
#include "Common/Base/Math/SweptTransform/hkpStepInfo.h"
#include "Dynamics/World/hkpSolverInfo.h"

#include <cstddef>

class hkpVelocityAccumulator;
class hkpConstraintInstance;
class hkpSolverConstraintTable;
struct hkpSolverResult;

struct hkpSolverStepInput {
    // Fills the per-step figures (the leading floats, tau and damping) from the solver settings and the step; the
    // per-constraint fields are left as they are.
    void set(const hkpSolverInfo& info, const hkpStepInfo& stepInfo) {
        subStepDeltaTime = info.subStepDeltaTime;
        microStepDeltaTime = info.subStepDeltaTime * info.invNumMicroSteps;
        subStepInvDeltaTime = info.subStepInvDeltaTime;
        frameDeltaTime = stepInfo.deltaTime;
        frameInvDeltaTime = stepInfo.invDeltaTime;
        invNumSteps = info.invNumSteps;
        invNumStepsTimesMicroSteps = info.invNumSteps * info.invNumMicroSteps;
        errorCorrectionFactor = info.tauOverDamping * positionCorrectionInvDeltaTime(info, stepInfo);
        dampingFactor = info.damping;
        frictionErrorCorrectionFactor = info.frictionTauOverDamping * info.subStepInvDeltaTime;
        tau = info.tau;
        damping = info.damping;
    }

    // The velocity that rows give to correct a position error stays with the bodies, so the error a long step leaves
    // must not be corrected over a much shorter step: the same error would become a velocity as many times larger.
    // The rows correct over the span the last solve used, shrunk by 1 + deltaTime / POSITION_CORRECTION_RECOVERY_TIME
    // and never below this step's sub-step: most of the old error is corrected while the span shrinks, and new errors
    // are corrected at this step's pace again within a few tenths of a second of even a 2 s step. At a steady step
    // length the span is the sub-step (1/s).
    static hkReal positionCorrectionInvDeltaTime(const hkpSolverInfo& info, const hkpStepInfo& stepInfo) {
        const hkReal carried =
            info.lastPositionCorrectionInvDeltaTime * (1.0f + stepInfo.deltaTime / POSITION_CORRECTION_RECOVERY_TIME);
        return carried > 0.0f && carried < info.subStepInvDeltaTime ? carried : info.subStepInvDeltaTime;
    }
    static constexpr hkReal POSITION_CORRECTION_RECOVERY_TIME = 0.025f; // (s)

    // The span the next solve carries on from (1/s). A step of no length (a frame shorter than the world's clock
    // resolves) passes no time, so the span goes on unshrunk: dropping it to that step's zero would hand the next
    // short step the whole error a long step left.
    static hkReal nextPositionCorrectionInvDeltaTime(const hkpSolverInfo& info, const hkpStepInfo& stepInfo) {
        return info.subStepInvDeltaTime > 0.0f ? positionCorrectionInvDeltaTime(info, stepInfo)
                                               : info.lastPositionCorrectionInvDeltaTime;
    }

    // What share of the steps' summed velocities the rows' error correction counts as already done: the summed
    // velocities move the bodies a sub-step's worth, while the rows correct an error over the correction span. 1 at
    // a steady step length; below 1 while a longer span is carried. Rows built at the sub-step's rate take it as the
    // share of that rate they correct at. 1 where no span is carried (a step of no length, a factor of no number).
    hkReal summedMoveCorrectionShare() const {
        const hkReal subStepFactor = tau / damping * subStepInvDeltaTime;
        return subStepFactor > 0.0f && errorCorrectionFactor < subStepFactor ? errorCorrectionFactor / subStepFactor
                                                                             : 1.0f;
    }

    hkReal subStepDeltaTime;    // (s)
    hkReal microStepDeltaTime;  // subStepDeltaTime / numMicroSteps: turns a force into a pass's impulse (s)
    hkReal subStepInvDeltaTime; // (1/s)
    hkReal frameDeltaTime;      // the step's delta time (s)
    hkReal frameInvDeltaTime;   // (1/s)
    hkReal invNumSteps;
    hkReal invNumStepsTimesMicroSteps;    // invNumSteps x invNumMicroSteps
    hkReal errorCorrectionFactor;         // tau / damping x positionCorrectionInvDeltaTime (1/s)
    hkReal dampingFactor;                 // the solver damping, the rows' virtual-mass factor
    hkReal frictionErrorCorrectionFactor; // (tau / 2) / damping x subStepInvDeltaTime (1/s)

    hkpVelocityAccumulator* accumulatorA;
    hkpVelocityAccumulator* accumulatorB;
    const hkTransform* transformA; // body A in world space
    const hkTransform* transformB;
    hkReal tau;
    hkReal damping;
    hkpConstraintInstance* constraintInstance;
    // The constraint's runtime block, which starts with its solver results; advanced per atom while building.
    hkpSolverResult* constraintRuntime;
    hkUint32 accumulatorIndexA; // 16-bit body record indices
    hkUint32 accumulatorIndexB;
    hkpSolverResult* constraintRuntimeAgain; // the results location the header hands to the export
    // The solve's table of constraints, which the headers name by index.
    hkpSolverConstraintTable* constraintTable;
};

// The per-step floats come first; the simulation fills them once per integrate.
static_assert(offsetof(hkpSolverStepInput, accumulatorA) == 10 * sizeof(hkReal));
