/*
 * Frees, sorts and compares a snapshot's two parallel arrays. Subtracting sorts both snapshots
 * first, so that one pass through them in step finds the shared addresses.
 */
#include "Common/Base/Memory/Memory/hkMemorySnapshot.h"

#include "Common/Base/Container/Array/hkQuickSort.h"
#include "Common/Base/Memory/System/hkSystemMemory.h"

void hkMemorySnapshot::clear() {
    if (m_allocations) {
        hkSystemFree(m_allocations);
        hkSystemFree(m_info);
    }
    m_allocations = nullptr;
    m_info = nullptr;
    m_size = 0;
}

void hkMemorySnapshot::sortByAddress() {
    if (m_size < 2)
        return;
    const int n = m_size;
    // Pointers into the address array are sorted instead of the addresses, so that each still
    // tells its old index.
    auto** order = static_cast<const hkUlong**>(hkSystemMalloc(n * int(sizeof(hkUlong*)), 16));
    auto* allocations = static_cast<hkUlong*>(hkSystemMalloc(n * int(sizeof(hkUlong)), 16));
    auto* info = static_cast<AllocationInfo*>(hkSystemMalloc(n * int(sizeof(AllocationInfo)), 16));
    if (order && allocations && info) {
        for (int i = 0; i < n; ++i)
            order[i] = &m_allocations[i];
        hkQuickSortInPlace(order, 0, n - 1, [](const hkUlong* a, const hkUlong* b) { return *a < *b; });
        for (int i = 0; i < n; ++i) {
            const auto from = order[i] - m_allocations;
            // The pointer's distance from the array's start is the old index, which moves the
            // record along with its address.
            allocations[i] = m_allocations[from];
            info[i] = m_info[from];
        }
        hkSystemFree(m_allocations);
        hkSystemFree(m_info);
        m_allocations = allocations;
        m_info = info;
    } else {
        hkSystemFree(allocations);
        hkSystemFree(info);
    }
    hkSystemFree(order);
}

void hkMemorySnapshot::subtract(hkMemorySnapshot& other) {
    sortByAddress();
    other.sortByAddress();
    int i = 0;
    int j = 0;
    while (i < m_size && j < other.m_size) {
        if (m_allocations[i] == other.m_allocations[j]) {
            // With 10, 20, 30 here and 20, 40 in other, the result is 10, 0, 30. Zeros stay in
            // place, so the array is no longer in ascending order.
            m_allocations[i++] = 0;
            ++j;
        } else if (m_allocations[i] < other.m_allocations[j]) {
            ++i;
        } else {
            ++j;
        }
    }
}
