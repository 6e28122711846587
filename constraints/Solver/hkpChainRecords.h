#pragma once
// Chain records: a whole chain of links between consecutive bodies (link i joins the bodies at byte offsets o(i) as
// A and o(i + 1) as B from body record 0) solved at once in every pass by a direct elimination over the chain's
// block-tridiagonal system, whose factors the record's writer prepared. Chains carry their own size and need no
// header.
#include "constraints/Solver/hkpSolverRules.h"

// Byte offsets inside a stiff-spring (type 29) or ball-and-socket (type 30) chain record of n links; part of the
// format. Head: type byte, a byte the solver does not read, n (16-bit), the record's size (32-bit), tauFactor,
// dampingFactor.
struct hkpChainRecordLayout {
    int rows;        // 48-byte rows: one per link (type 29) or three (type 30)
    int factors;     // type 29: (l, d, u) per link; type 30: the 3x3 blocks L, D, U per link (144 bytes)
    int elimination; // n + 1 floats (type 29) or 4-float vectors (type 30), working space
    int bodyOffsets; // n + 1 signed 32-bit byte offsets of velocity records
    int size;        // the whole record, a multiple of 16
};
hkpChainRecordLayout hkpGetStiffSpringChainLayout(int numLinks);
hkpChainRecordLayout hkpGetBallSocketChainLayout(int numLinks);

// The smallest size a chain record of the type (29, 30 or 31) and link count can have.
int hkpGetChainRecordSize(int type, int numLinks);

inline constexpr int HK_CHAIN_NUM_LINKS_OFFSET = 2; // 16-bit
inline constexpr int HK_CHAIN_SIZE_OFFSET = 4;      // 32-bit
inline constexpr int HK_CHAIN_TAU_OFFSET = 8;
inline constexpr int HK_CHAIN_DAMPING_OFFSET = 12;

// One pass over the record: targets of every row from the velocities as they are, forward elimination, then back
// substitution applying each link's impulse and adding it to the link's temporaries (1, 3 or 6 per link). The
// record's working space and, for the powered chain, its row states and angular right-hand sides change.
void hkpSolveStiffSpringChainRecord(const hkpSolverInfo& info, const hkpSolverIterationState& state,
                                    hkpVelocityAccumulator* accumulators, void* record, hkReal* temps);
void hkpSolveBallSocketChainRecord(const hkpSolverInfo& info, const hkpSolverIterationState& state,
                                   hkpVelocityAccumulator* accumulators, void* record, hkReal* temps);
void hkpSolvePoweredChainRecord(const hkpSolverInfo& info, const hkpSolverIterationState& state,
                                hkpVelocityAccumulator* accumulators, void* record, hkReal* temps);
