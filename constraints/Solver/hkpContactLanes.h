#pragma once
// Contact constraints solved four at a time, one a SIMD lane. Each lane repeats, float for float, what the stream
// walk's rules do for its constraint (same products, same order of sums, same clamps, no fused operations), so a
// lane's bodies and temporaries end with the bits the walk would give them. Only constraints that share no moving
// body may stand in one group: they then commute exactly.
#include "constraints/Solver/hkpSolverRules.h"

// The records a lane group solves; every constraint of a group has the same sequence of them.
enum class hkpContactLaneRecord : hkUint8 {
    POINT = 1, // contact point, 48 bytes, 1 temporary
    PAIR,      // contact point pair, 112 bytes, 2 temporaries
    FRICTION_2D,
    FRICTION_3D
};

// One constraint of a group: its first record after the header, its two body records (a fixed or keyframed one is
// read, never written, as the walk reads it through a copy) and its temporaries.
struct hkpContactLaneConstraint {
    const hkUint8* records;
    hkpVelocityAccumulator* a;
    hkpVelocityAccumulator* b;
    hkReal* temps;
};

// The bits a record takes in a packed sequence: the first record in the lowest bits, 0 after the last.
inline constexpr int HK_CONTACT_LANE_RECORD_BITS = 3;

// Solves four constraints of the same record sequence, bodies disjoint but for fixed or keyframed ones.
void hkpSolveContactLanes(const hkpContactLaneConstraint (&lanes)[4], hkUint32 sequence);
