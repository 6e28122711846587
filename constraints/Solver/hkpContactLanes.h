#pragma once
// Contact constraints solved four at a time, one a SIMD lane. Each lane repeats, float for float, what the stream
// walk's rules do for its constraint (same products, same order of sums, same clamps, no fused operations), so a
// lane's bodies and temporaries end with the bits the walk would give them. Only constraints that share no moving
// body may stand in one group: they then commute exactly.
//
// A group's records do not change over a solve's passes, so they are laid out once, lane by lane (the quad's x of the
// four lanes, then its y, ...), with the bodies' inverse masses; its temporaries stay in the same layout until the
// solve ends. A pass then only gathers and scatters the group's body velocities.
#include "constraints/Solver/hkpSolverRules.h"

// The records a lane group solves; every constraint of a group has the same sequence of them.
enum class hkpContactLaneRecord : hkUint8 {
    POINT = 1, // contact point, 48 bytes, 1 temporary
    PAIR,      // contact point pair, 112 bytes, 2 temporaries
    FRICTION_2D,
    FRICTION_3D
};

// The bits a record takes in a packed sequence: the first record in the lowest bits, 0 after the last.
inline constexpr int HK_CONTACT_LANE_RECORD_BITS = 3;

int hkpContactLaneRecordBytes(hkpContactLaneRecord record);
int hkpContactLaneRecordTemps(hkpContactLaneRecord record);

// The quads a group's laid-out records and masses take, and the quads of its temporaries.
int hkpContactLaneBlockQuads(hkUint32 sequence);
int hkpContactLaneTempQuads(hkUint32 sequence);

// Lays out the four constraints' records (each from the first after its header) and their bodies' inverse masses
// (none for a fixed or keyframed body, as the walk's copy of it has) into `block`.
void hkpWriteContactLaneBlock(const hkUint8* const (&records)[4], const hkpVelocityAccumulator* const (&bodiesA)[4],
                              const hkpVelocityAccumulator* const (&bodiesB)[4], hkUint32 sequence, hkVector4* block);

// The temporaries of the four constraints (each from its first) into the lane layout, and back.
void hkpGatherContactLaneTemps(const hkReal* const (&temps)[4], int numTemps, hkVector4* laneTemps);
void hkpScatterContactLaneTemps(const hkVector4* laneTemps, int numTemps, hkReal* const (&temps)[4]);

// One pass over a group: `read` are the bodies' records, `write` where their velocities go after it (a fixed or
// keyframed body's to a record that is thrown away, as the walk's copy is).
struct hkpContactLaneBodies {
    const hkpVelocityAccumulator* readA[4];
    const hkpVelocityAccumulator* readB[4];
    hkpVelocityAccumulator* writeA[4];
    hkpVelocityAccumulator* writeB[4];
};
void hkpSolveContactLanes(const hkpContactLaneBodies& bodies, hkUint32 sequence, const hkVector4* block,
                          hkVector4* laneTemps);
