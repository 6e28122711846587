#pragma once
// A record of live allocations for leak comparison: addresses with a parallel array of information records,
// both from the system allocator. The memory managers here do not detect leaks, so nothing here fills one.
#include "Common/Base/Types/hkBaseTypes.h"

class hkMemorySnapshot {
public:
    // Filled by whichever manager records the snapshot; the comparison never reads it.
    struct AllocationInfo {
        hkUint8 m_data[84];
    };

    hkMemorySnapshot() = default;
    ~hkMemorySnapshot() { clear(); }

    hkMemorySnapshot(const hkMemorySnapshot&) = delete;
    hkMemorySnapshot& operator=(const hkMemorySnapshot&) = delete;

    void clear();
    // Orders both arrays by ascending address; left unchanged when the system allocator fails.
    void sortByAddress();
    // Sorts both, then sets to 0 every address of this snapshot that other has too: what stays non-zero was
    // allocated in this snapshot only.
    void subtract(hkMemorySnapshot& other);

    hkUlong* m_allocations = nullptr;
    AllocationInfo* m_info = nullptr;
    int m_size = 0;
};
