/*
 * Checks that hkMemorySnapshot sorts, subtracts and clears its two parallel arrays, one of
 * addresses and one of records, where equal indices belong together. Each test builds its
 * snapshots with fill and reads the addresses back as a vector.
 */
#include "Common/Base/Memory/Memory/hkMemorySnapshot.h"
#include "Common/Base/Memory/System/hkSystemMemory.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

void fill(hkMemorySnapshot& snapshot, const std::vector<hkUlong>& addresses) {
    // Drops what the snapshot held before its pointers are overwritten.
    snapshot.clear();
    snapshot.m_size = static_cast<int>(addresses.size());
    snapshot.m_allocations = static_cast<hkUlong*>(hkSystemMalloc(snapshot.m_size * int(sizeof(hkUlong)), 16));
    snapshot.m_info = static_cast<hkMemorySnapshot::AllocationInfo*>(
        hkSystemMalloc(snapshot.m_size * int(sizeof(hkMemorySnapshot::AllocationInfo)), 16));
    for (int i = 0; i < snapshot.m_size; ++i) {
        snapshot.m_allocations[i] = addresses[i];
        // Tags the record with the low byte of its address, so that the sort test can tell whether
        // both moved together.
        snapshot.m_info[i].m_data[0] = static_cast<hkUint8>(addresses[i]);
    }
}

std::vector<hkUlong> addressesOf(const hkMemorySnapshot& snapshot) {
    return {snapshot.m_allocations, snapshot.m_allocations + snapshot.m_size};
}

TEST(MemorySnapshotTest, SortKeepsEachRecordWithItsAddress) {
    hkMemorySnapshot snapshot;
    // The address with its top bit set must come last; a signed comparison would put it first.
    fill(snapshot, {0x9000, 0x1000, 0xFFFF000000000010, 0x5000});
    snapshot.sortByAddress();
    EXPECT_EQ(addressesOf(snapshot), (std::vector<hkUlong>{0x1000, 0x5000, 0x9000, 0xFFFF000000000010}));
    for (int i = 0; i < snapshot.m_size; ++i)
        EXPECT_EQ(snapshot.m_info[i].m_data[0], static_cast<hkUint8>(snapshot.m_allocations[i]));
}

TEST(MemorySnapshotTest, SubtractLeavesWhatOnlyThisSnapshotHolds) {
    hkMemorySnapshot now;
    hkMemorySnapshot before;
    fill(now, {0x4000, 0x2000, 0x3000, 0x8000});
    fill(before, {0x3000, 0x1000, 0x4000});
    now.subtract(before);
    // The result is in address order, and shared addresses become 0 in place, so the size stays 4.
    // 0x1000, held only by the other snapshot, has no effect.
    EXPECT_EQ(addressesOf(now), (std::vector<hkUlong>{0x2000, 0, 0, 0x8000}));
}

TEST(MemorySnapshotTest, ClearEmptiesTheSnapshot) {
    hkMemorySnapshot snapshot;
    fill(snapshot, {0x1000});
    snapshot.clear();
    EXPECT_EQ(snapshot.m_allocations, nullptr);
    EXPECT_EQ(snapshot.m_info, nullptr);
    EXPECT_EQ(snapshot.m_size, 0);
}

} // namespace
