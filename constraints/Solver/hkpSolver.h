#pragma once
// The solver driver: a gravity pass over an island's body records, then per solver step numMicroSteps passes over
// its Jacobian record stream and a velocity pass that checks, damps and splits the velocities. The single-threaded
// solve runs it all; the other forms are the pieces the continuous simulation and the solver jobs run themselves.
#include "constraints/Solver/hkpJacobianStreamWalk.h"

// The Warning reported, once per body record and solver step, when a velocity was NaN or reached 1e6 and the
// velocity pass set both of the record's velocities to zero. It names the record by its number in the island.
inline constexpr int HK_SOLVER_VELOCITY_REPLACED_WARNING = 0x5C4E7A21;

// The Error reported when a body record pass meets a record the set-up never writes: a kind above
// ACCUMULATOR_END (the pass ends there), or a deactivation class outside the solver settings' classes (the record is
// not slowed down).
inline constexpr int HK_SOLVER_BAD_BODY_RECORD_ERROR = 0x5C4E7A23;

// Called before each solver step after the first, with the body records as the steps so far left them.
struct hkpSolverStepHook {
    void (*beforeStep)(void* context, const hkpVelocityAccumulator* records);
    void* context;
};

// Gravity pass, every step's passes and velocity passes; accumulators is body record 0. Returns 1.
int hkpSolveJacobianRecordsAllSteps(const hkpSolverInfo& info, const void* stream, hkpVelocityAccumulator* accumulators,
                                    hkReal* temps, const hkpSolverStepHook* hook = nullptr);
// The same for a caller that linked the contact groups itself (hkpContactGroupLinker); groups: what its finish
// returned.
int hkpSolveLinkedJacobianRecordsAllSteps(const hkpSolverInfo& info, const void* stream,
                                          hkpVelocityAccumulator* accumulators, hkReal* temps, bool groups,
                                          const hkpSolverStepHook* hook = nullptr);
// One pass as step 0's later passes: motors keep their target offsets, moving surfaces add nothing to the sums.
void hkpSolveJacobianRecordsOnce(const hkpSolverInfo& info, const void* stream, hkpVelocityAccumulator* accumulators,
                                 hkReal* temps);
// One pass of the given step; iteration 0 is the step's first pass. Returns 1.
int hkpSolveJacobianRecordsIteration(const hkpSolverInfo& info, int stepIndex, int iterationIndex, const void* stream,
                                     hkpVelocityAccumulator* accumulators, hkReal* temps);

// Range forms over body records from `first` up to ACCUMULATOR_END or below `end` (null: no limit).
void hkpApplyGravityToBodyVelocityRecords(const hkpSolverInfo& info, hkpVelocityAccumulator* first,
                                          const hkpVelocityAccumulator* end);
// The velocity pass after step stepIndex; *isLastStep receives 1 when that was the last step, else 0. Returns 1.
// islandRecords is the island's body record 0, from which reports number the records of the range.
int hkpIntegrateBodyVelocityRecords(const hkpSolverInfo& info, int stepIndex, hkpVelocityAccumulator* first,
                                    const hkpVelocityAccumulator* end, hkUint8* isLastStep,
                                    const hkpVelocityAccumulator* islandRecords);
// The split of one record's velocities with a given gravity and final scale, no checks.
void hkpIntegrateVelocityAccumulator(hkpVelocityAccumulator& accumulator, const hkVector4& gravity,
                                     const hkVector4& finalScale, const hkpSolverInfo& info, bool isLastStep);
