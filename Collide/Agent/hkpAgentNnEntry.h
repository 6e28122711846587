#pragma once
// One entry of an island's agent track: the pair's two collidables, its contact manager and the stream agent's
// state, in a fixed-size record so that removal is a copy from the end of the track.
#include "Collide/Agent/hkpAgent3Funcs.h"

#include <cstddef>

class hkpLinkedCollidable;

// 64-bit: 144 bytes (a 48-byte header, then 96 bytes of plain or bridge data or the TIM normal and 80 bytes).
struct alignas(16) hkpAgentNnEntry : hkpAgentEntry {
    enum Kind : hkUint8 {
        AGENTNN_PLAIN = 2,
        AGENTNN_TIM = 4,
        AGENTNN_BRIDGE = 6,
        // Added to a kind when either body was unwrapped from transform shapes; every operation unwraps again.
        AGENTNN_TRANSFORM_BIT = 8,
    };
    static constexpr int ENTRY_SIZE = 144;
    static constexpr int PLAIN_DATA_OFFSET = 48;
    static constexpr int TIM_DATA_OFFSET = 64;

    // Position of this entry in collidable A's collision entries, and in B's.
    hkUint16 indexInA;
    hkUint16 indexInB;
    hkpContactMgr* contactMgr;
    // Index of the pair's collision quality record.
    hkInt8 qualityIndex;
    hkUint8 reserved0[7];
    hkpLinkedCollidable* collidableA;
    hkpLinkedCollidable* collidableB;
    // TIM entries: time (s) at which separatingNormal was valid; -1 when invalid.
    hkReal separatingNormalTime;
    hkUint32 reserved1;
    // TIM entries: unit normal from B towards A, w the distance (m). Plain and bridge data start here.
    hkVector4 separatingNormal;
    hkUint8 timData[80];

    // Kind without the transform bit.
    int getBaseKind() const { return kind & ~AGENTNN_TRANSFORM_BIT; }
    bool isTim() const { return getBaseKind() == AGENTNN_TIM; }
    bool hasKnownKind() const {
        const int k = getBaseKind();
        return (kind & 0xF0) == 0 && (k == AGENTNN_PLAIN || k == AGENTNN_TIM || k == AGENTNN_BRIDGE);
    }
    hkpAgentData* getAgentData() {
        return reinterpret_cast<hkpAgentData*>(reinterpret_cast<char*>(this) +
                                               (isTim() ? TIM_DATA_OFFSET : PLAIN_DATA_OFFSET));
    }
};

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(sizeof(hkpAgentNnEntry) == hkpAgentNnEntry::ENTRY_SIZE);
static_assert(offsetof(hkpAgentNnEntry, indexInA) == 4 && offsetof(hkpAgentNnEntry, indexInB) == 6);
static_assert(offsetof(hkpAgentNnEntry, contactMgr) == 8 && offsetof(hkpAgentNnEntry, qualityIndex) == 16);
static_assert(offsetof(hkpAgentNnEntry, collidableA) == 24 && offsetof(hkpAgentNnEntry, collidableB) == 32);
static_assert(offsetof(hkpAgentNnEntry, separatingNormalTime) == 40);
static_assert(offsetof(hkpAgentNnEntry, separatingNormal) == hkpAgentNnEntry::PLAIN_DATA_OFFSET);
static_assert(offsetof(hkpAgentNnEntry, timData) == hkpAgentNnEntry::TIM_DATA_OFFSET);
#pragma GCC diagnostic pop
