#pragma once
// A container agent's track of child agents: variable-size entries, sorted by the child's shape key, packed into
// 512-byte sectors. Each step rewrites the track into fresh sectors, so entries may grow while they are processed.
#include "Collide/Agent/hkpAgent3Funcs.h"
#include "Collide/Shape/hkpShapeKey.h"
#include "Common/Base/Container/Array/hkArray.h"

#include <cstddef>

// The 16-byte header of every sub-track entry; its layout is a format that agents read.
struct alignas(16) hkpAgent1nMachineEntry : hkpAgentEntry {
    enum Kind : hkUint8 {
        AGENT1N_FILTERED = 0,
        AGENT1N_END = 1,
        AGENT1N_PLAIN = 2,
        // Twin agent types: the agent sees the child as A and the container's body as B.
        AGENT1N_PLAIN_FLIPPED = 3,
        AGENT1N_TIM = 4,
        AGENT1N_TIM_FLIPPED = 5,
        AGENT1N_BRIDGE = 6,
        // The child is a transform shape, unwrapped before every use.
        AGENT1N_TRANSFORM_BIT = 8,
    };
    static constexpr int HEADER_SIZE = 16;
    static constexpr int TIM_HEADER_SIZE = 32;

    // HK_INVALID_SHAPE_KEY in the single-key form.
    hkpShapeKey keyA;
    // The sort key.
    hkpShapeKey keyB;
    // TIM kinds: time (s) at which the separating normal was valid; -1 when invalid.
    hkReal separatingNormalTime;
};

// TIM kinds carry the separating normal between the header and the agent data.
struct alignas(16) hkpAgent1nMachineTimEntry : hkpAgent1nMachineEntry {
    // xyz: unit normal from B towards A; w: distance (m).
    hkVector4 separatingNormal;
};

// An object agent in a sub-track: the header and the agent pointer (64-bit: 32 bytes).
struct alignas(16) hkpAgent1nMachineBridgeEntry : hkpAgent1nMachineEntry {
    void* agent;
    hkUint8 pad[8];
};

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(sizeof(hkpAgentEntry) == 4);
static_assert(sizeof(hkpAgent1nMachineEntry) == hkpAgent1nMachineEntry::HEADER_SIZE);
static_assert(offsetof(hkpAgent1nMachineEntry, keyA) == 4 && offsetof(hkpAgent1nMachineEntry, keyB) == 8);
static_assert(offsetof(hkpAgent1nMachineEntry, separatingNormalTime) == 12);
static_assert(sizeof(hkpAgent1nMachineTimEntry) == hkpAgent1nMachineEntry::TIM_HEADER_SIZE);
static_assert(offsetof(hkpAgent1nMachineTimEntry, separatingNormal) == 16);
static_assert(sizeof(hkpAgent1nMachineBridgeEntry) == 32 && offsetof(hkpAgent1nMachineBridgeEntry, agent) == 16);
#pragma GCC diagnostic pop

struct alignas(16) hkpAgent1nSector {
    static constexpr int SECTOR_SIZE = 512;
    static constexpr int NET_SECTOR_SIZE = SECTOR_SIZE - 16;

    hkpAgent1nMachineEntry* getBegin() { return reinterpret_cast<hkpAgent1nMachineEntry*>(data); }
    hkpAgent1nMachineEntry* getEnd() { return reinterpret_cast<hkpAgent1nMachineEntry*>(data + bytesUsed); }

    // Bytes of entries in this sector, the end entry included when it is here.
    hkUint32 bytesUsed;
    hkUint32 reserved[3];
    hkUint8 data[NET_SECTOR_SIZE];
};
static_assert(sizeof(hkpAgent1nSector) == hkpAgent1nSector::SECTOR_SIZE);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(hkpAgent1nSector, data) == 16);
#pragma GCC diagnostic pop

struct hkpAgent1nTrack {
    hkArray<hkpAgent1nSector*> sectors;
};
