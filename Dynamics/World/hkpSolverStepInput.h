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
        errorCorrectionFactor = info.tauOverDamping * positionCorrectionInvDeltaTime(info);
        dampingFactor = info.damping;
        frictionErrorCorrectionFactor = info.frictionTauOverDamping * info.subStepInvDeltaTime;
        tau = info.tau;
        damping = info.damping;
    }

    // The rows' position errors are corrected over the longer of this step's and the last solve's sub-step (1/s).
    static hkReal positionCorrectionInvDeltaTime(const hkpSolverInfo& info) {
        const hkReal last = info.lastSubStepInvDeltaTime;
        return last > 0.0f && last < info.subStepInvDeltaTime ? last : info.subStepInvDeltaTime;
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
