#pragma once
// One pass over a Jacobian record stream: every record's rule once, in stream order, on the body records its last
// header named.
#include "constraints/Solver/hkpSolverRules.h"

enum class hkpStreamWalkMode {
    RUN_LOOPS,         // runs of records of one type stay in their rule's loop (the solver's way)
    ONE_RECORD_AT_TIME // every record goes through the type dispatch
};

// The stream starts with a header (whatever its type byte says) or with the byte 0, which makes the pass empty.
// A type no writer produces breaks into the debugger and then ends the pass as an end record does.
void hkpWalkJacobianStream(const hkpSolverInfo& info, const hkpSolverIterationState& state, const void* stream,
                           hkpVelocityAccumulator* accumulators, hkReal* temps,
                           hkpStreamWalkMode mode = hkpStreamWalkMode::RUN_LOOPS);
