#pragma once
// The powered chain: n links between n + 1 bodies, each holding its bodies together with three linear rows and
// driving their relative rotation with three bounded angular motor rows. The whole chain is one block-tridiagonal
// system of 6x6 blocks, factorised when its record is written and again from a link whose motor row changed state;
// the solve finds the rows that sit at their bounds by an active-set search.
#include "Common/Base/Types/hkBaseTypes.h"

class hkpSolverConstraintTable;
class hkpVelocityAccumulator;
struct hkpSolverInfo;

// A 6x6 block as four 3x3 quadrants (top-left, top-right, bottom-left, bottom-right), each three columns of four
// floats (the fourth unused). Rows and columns 0-2 are a link's linear rows, 3-5 its angular rows.
struct alignas(16) hkpBlock6 {
    hkReal quadrant[4][12];

    hkReal& at(int row, int column) { return quadrant[(row / 3) * 2 + column / 3][(column % 3) * 4 + row % 3]; }
    hkReal at(int row, int column) const { return quadrant[(row / 3) * 2 + column / 3][(column % 3) * 4 + row % 3]; }
    void setZero();
    void setIdentity();
};
static_assert(sizeof(hkpBlock6) == 192);

// Eight floats: lanes 0-2 the linear rows, 4-6 the angular rows; lanes 3 and 7 stay 0.
struct alignas(16) hkpBlockVector6 {
    hkReal lane[8];

    static int laneOf(int row) { return row < 3 ? row : row + 1; }
    hkReal& at(int row) { return lane[laneOf(row)]; }
    hkReal at(int row) const { return lane[laneOf(row)]; }
};
static_assert(sizeof(hkpBlockVector6) == 32);

void hkpBlock6Transpose(const hkpBlock6& a, hkpBlock6& out);
void hkpBlock6Add(const hkpBlock6& a, const hkpBlock6& b, hkpBlock6& out);
void hkpBlock6Subtract(const hkpBlock6& a, const hkpBlock6& b, hkpBlock6& out);
// out may alias neither a nor b.
void hkpBlock6Multiply(const hkpBlock6& a, const hkpBlock6& b, hkpBlock6& out);
void hkpBlock6MultiplyVector(const hkpBlock6& a, const hkpBlockVector6& v, hkpBlockVector6& out);
// Gauss-Jordan elimination in pivot order, no row exchanges. A pivot whose magnitude is at most 2^-23 times
// max(1, the block's largest diagonal magnitude) is taken at that size (positive when 0), so a link with dependent
// rows gives large but finite factors instead of infinities.
void hkpBlock6Invert(const hkpBlock6& a, hkpBlock6& out);

// Row states of the motor data's state byte, two bits per angular row.
enum hkpPoweredChainRowState : hkUint8 {
    HK_CHAIN_ROW_FREE = 0,
    HK_CHAIN_ROW_AT_MAX = 1,
    HK_CHAIN_ROW_OFF = 2, // held at zero
    HK_CHAIN_ROW_AT_MIN = 3,
};

// One link's motor data, as the record holds it (64 bytes).
struct hkpPoweredChainMotorData {
    struct Row {
        hkReal maxImpulse; // per pass (N s)
        hkReal minImpulse;
        hkReal targetTerm; // added to the row's right-hand side once per solver step
        hkReal tau;
        hkReal damping;
    };
    hkUint32 states; // byte 0: bits 2k and 2k + 1 hold angular row k's state
    Row rows[3];

    int getState(int row) const { return int((states >> (2 * row)) & 3u); }
    void setState(int row, int state) { states = (states & ~(3u << (2 * row))) | (hkUint32(state & 3) << (2 * row)); }
};
static_assert(sizeof(hkpPoweredChainMotorData) == 64);

// Byte offsets inside a powered-chain record of n links; part of the format.
struct hkpPoweredChainLayout {
    int linearRows;   // 48 bytes per row, three per link
    int angularRows;  // 32 bytes per row, three per link
    int blocks;       // five hkpBlock6 per link
    int forwardSweep; // n + 1 block vectors
    int rhsVectors;   // n block vectors
    int bodyOffsets;  // n + 1 signed 32-bit byte offsets of velocity records
    int motorData;    // n hkpPoweredChainMotorData
    int size;         // the whole record, a multiple of 16
};
hkpPoweredChainLayout hkpGetPoweredChainLayout(int numLinks);

// Head fields of the record.
inline constexpr int HK_POWERED_CHAIN_NUM_LINKS_OFFSET = 4;     // 16-bit
inline constexpr int HK_POWERED_CHAIN_STATE_HANDLE_OFFSET = 8;  // 32-bit: 0, or 1 + a constraint table index
inline constexpr int HK_POWERED_CHAIN_SIZE_OFFSET = 16;         // 32-bit
inline constexpr int HK_POWERED_CHAIN_PASS_THROUGH_OFFSET = 20; // 32-bit
inline constexpr int HK_POWERED_CHAIN_TAU_OFFSET = 24;
inline constexpr int HK_POWERED_CHAIN_DAMPING_OFFSET = 28;

// The link's five blocks, in record order.
enum hkpPoweredChainBlock {
    HK_CHAIN_BLOCK_LOWER = 0,     // transpose of the (row-state adjusted) coupling to the previous link
    HK_CHAIN_BLOCK_SCHUR_INVERSE, // inverse of the link's Schur complement
    HK_CHAIN_BLOCK_UPPER,         // the inverse times the adjusted coupling to the next link
    HK_CHAIN_BLOCK_DIAGONAL,      // the link's diagonal block as built
    HK_CHAIN_BLOCK_COUPLING,      // the coupling to the next link as built (zero for the last link)
    HK_CHAIN_NUM_BLOCKS
};

struct hkpPoweredChainBuildInput {
    int numLinks;
    hkReal tau; // softness of the linear rows
    hkReal damping;
    // Constraint-force mixing: each diagonal entry becomes entry x multiplier + addend.
    hkReal linearAddend;
    hkReal linearMultiplier;
    hkReal angularAddend;
    hkReal angularMultiplier;
    const hkInt32* bodyOffsets; // n + 1 byte offsets of the bodies' velocity records
    const hkpVelocityAccumulator* accumulators;
    const hkpPoweredChainMotorData* motorData; // n entries
    hkUint32 passThroughWord;                  // kept at byte 20
    // The byte array (one per link) the export copies the row states into; null for none. Records hold 32-bit
    // handles, so the writer appends a constraint table entry whose frictionState holds the address.
    hkUint8* stateBytes;
    hkpSolverConstraintTable* table;
};

// Writes the record at the cursor around the linear and angular rows the caller has already written there, builds
// and factorises the system and advances the cursor by the record's size.
void hkpWritePoweredChainRecord(const hkpPoweredChainBuildInput& input, hkUint8*& cursor);

// Builds every link's diagonal and coupling blocks from the rows and the bodies' inverse masses, then factorises.
void hkpBuildPoweredChainSystem(int numLinks, const hkReal cfm[4], const hkpPoweredChainMotorData* motorData,
                                const hkReal* linearRows, const hkReal* angularRows, const hkInt32* bodyOffsets,
                                const hkpVelocityAccumulator* accumulators, hkpBlock6* blocks);
// One link: `running` is the previous link's coupling block (updated to this link's), `previousUpper` points at the
// previous link's upper block (updated to this link's).
void hkpFactorizeChainLink(bool notLast, hkpBlock6* linkBlocks, const hkpPoweredChainMotorData& motorData,
                           hkpBlock6& running, const hkpBlock6*& previousUpper);
void hkpRefactorizeChainFrom(int link, int numLinks, const hkpPoweredChainMotorData* motorData, hkpBlock6* blocks);

// What the solve operations work on: the solver settings and the record's areas.
struct hkpPoweredChainContext {
    const hkpSolverInfo* info;
    int numLinks;
    hkReal tau;
    hkReal damping;
    hkReal* linearRows;
    hkReal* angularRows;
    hkpBlock6* blocks;
    hkpBlockVector6* forwardSweep;
    hkpBlockVector6* rhs;
    const hkInt32* bodyOffsets;
    hkpPoweredChainMotorData* motorData;
    hkUint8* accumulators; // body record 0

    static hkpPoweredChainContext fromRecord(const hkpSolverInfo& info, hkUint8* record, hkUint8* accumulators);
    hkpVelocityAccumulator& body(int index) const;
};

void hkpComputeChainRightHandSides(const hkpPoweredChainContext& chain);
void hkpSetClampedRowRightHandSide(const hkpPoweredChainContext& chain, int link, int row);
void hkpRecomputeAngularRowRightHandSide(const hkpPoweredChainContext& chain, int link, int row);
void hkpChainForwardSweep(const hkpPoweredChainContext& chain);
// Both return the link (and the row through rowOut), or -1 when no row qualifies.
int hkpFindChainRowToClamp(const hkpPoweredChainContext& chain, int& rowOut);
int hkpFindChainRowToRelease(const hkpPoweredChainContext& chain, int& rowOut);
