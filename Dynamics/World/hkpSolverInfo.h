#pragma once
// The solver settings block the world keeps: the world fills it at construction and refreshes the per-step figures
// at every integrate; the solver set-up and the solver only read it.
#include "Common/Base/Math/Vector/hkVector4.h"

struct alignas(16) hkpSolverInfo {
    // Thresholds of one deactivation class; the velocity pass and the deactivation checks read them.
    struct DeactivationClass {
        hkReal invLinearSleepVelocity;  // (s/m)
        hkReal invAngularSleepVelocity; // (s/rad)
        hkReal slowObjectVelocityScale; // factor applied to slow velocities after each solver step, [0, 1]
        hkReal relativeSleepVelocity;   // below it (in units of the sleep velocity) a slow body stops at once
        hkReal maxDistanceSquared[2];   // (m^2)
        // The upper 16 bits of a float's bit pattern, widened back by an arithmetic shift.
        hkInt16 maxDistanceSquaredHalf[2];
    };
    static constexpr int NUM_DEACTIVATION_CLASSES = 6;

    // Sets tau and damping with the friction tau and the ratios the solver reads.
    void setTauAndDamping(hkReal newTau, hkReal newDamping);

    hkReal one; // 1.0: the velocity pass's slow-velocity threshold
    hkReal tau;
    hkReal damping;
    hkReal frictionTau;             // 0.5 tau
    hkVector4 gravityPerSubStep;    // gravity x sub-step delta time (m/s)
    hkVector4 gravityPerStep;       // gravity x step delta time (m/s)
    hkVector4 tauOverDampingVector; // tau / damping in all four lanes
    hkVector4 dampingOverTauVector; // damping / tau in all four lanes
    hkReal dampingOverTau;
    hkReal tauOverDamping;
    hkReal dampingOverFrictionTau;
    hkReal frictionTauOverDamping;
    hkReal restingVelocity; // (m/s)
    DeactivationClass deactivationClasses[NUM_DEACTIVATION_CLASSES];
    hkReal subStepDeltaTime;    // step delta time / numSteps (s)
    hkReal subStepInvDeltaTime; // numSteps / step delta time (1/s)
    hkInt32 numSteps;           // solver steps per simulation step
    hkInt32 numMicroSteps;      // passes over the record stream per solver step
    hkReal invNumMicroSteps;
    hkReal invNumSteps;
    hkUint8 solverFlag;
    hkUint8 deactivationSelectFlags[2];
    hkUint8 deactivationFrameCounter;
    // The inverse span the last solve's rows corrected position errors over (1/s; 0: none yet), which the next
    // solve carries on from (hkpSolverStepInput::positionCorrectionInvDeltaTime).
    hkReal lastPositionCorrectionInvDeltaTime = 0.0f;
};

static_assert(sizeof(hkpSolverInfo::DeactivationClass) == 28);
