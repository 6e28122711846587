#pragma once
// One pass over a Jacobian record stream: every record's rule once, in stream order, on the body records its last
// header named.
#include "constraints/Solver/hkpSolverRules.h"

enum class hkpStreamWalkMode {
    RUN_LOOPS,         // runs of records of one type stay in their rule's loop (the solver's way)
    ONE_RECORD_AT_TIME // every record goes through the type dispatch
};

// The Error reported when a pass meets a record no writer produces (an unknown type, a jump to itself, to a place
// that is not a record's or a second time backwards, a chain of no or an unaligned size) and ends there.
inline constexpr int HK_SOLVER_UNREADABLE_STREAM_ERROR = 0x5C4E7A22;

// The stream starts with a header (whatever its type byte says) or with the byte 0, which makes the pass empty.
// A record no writer produces is reported (HK_SOLVER_UNREADABLE_STREAM_ERROR, which breaks into the debugger) and
// ends the pass as an end record does.
void hkpWalkJacobianStream(const hkpSolverInfo& info, const hkpSolverIterationState& state, const void* stream,
                           hkpVelocityAccumulator* accumulators, hkReal* temps,
                           hkpStreamWalkMode mode = hkpStreamWalkMode::RUN_LOOPS);
