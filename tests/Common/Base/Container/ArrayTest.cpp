/*
 * Checks how hkArray and hkSmallArray grow, own their storage, keep their flag bits and refuse
 * impossible reservations, and whether the quick sorts order exactly the range they are given. The
 * array tests run on a fixture that offers a memory pool, a thread memory, the reports raised and
 * a count of debug breaks, while the sort tests need none of these. Capacities are compared as
 * exact numbers, so a change to the growth rule fails here. The leak check first lets the array
 * die in an inner scope, then releases the thread's cached blocks, and only then expects the pool
 * to be at 0.
 */
#include "support/BaseTestContext.h"
#include "Common/Base/Container/Array/hkArray.h"
#include "Common/Base/Container/Array/hkQuickSort.h"
#include "Common/Base/Container/Array/hkSmallArray.h"

#include <algorithm>
#include <numeric>
#include <random>

namespace {

using ArrayTest = BaseTestContext;

std::vector<int> contentsOf(const hkArray<int>& a) {
    return {a.begin(), a.end()};
}

TEST_F(ArrayTest, EmptyArrayOwnsNothing) {
    hkArray<int> a;
    // The top bit marks storage that the array must not free, so an empty array reads as that bit
    // with a capacity of 0.
    EXPECT_EQ(a.getCapacityAndFlags(), static_cast<int>(0x80000000u));
    EXPECT_EQ(sizeof(a), 16u);
}

TEST_F(ArrayTest, PushBackDoublesFromOne) {
    hkArray<int> a;
    std::vector<int> capacities;
    for (int i = 0; i < 8; ++i) {
        a.pushBack(i);
        capacities.push_back(a.getCapacity());
    }
    // A push into full storage doubles it: the fifth push finds 4 of 4 used and goes to 8, which
    // then lasts up to the eighth.
    EXPECT_EQ(capacities, (std::vector<int>{1, 2, 4, 4, 8, 8, 8, 8}));
    EXPECT_TRUE(a.ownsStorage());
    EXPECT_EQ(contentsOf(a), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
}

TEST_F(ArrayTest, GrowingOutOfACallersBufferLeavesItAndFreesOnlyTheHeap) {
    int buffer[8] = {0, 1, 2, 3, 4, 5, 6, 7};
    {
        // With 8 of 8 elements used, the next push has to move to the heap. The inner scope ends
        // the array before the buffer and the pool are checked.
        hkArray<int> a(buffer, 8, 8);
        EXPECT_EQ(a.getCapacityAndFlags(), static_cast<int>(0x80000008u));
        a.pushBack(8);
        EXPECT_EQ(a.getCapacity(), 16);
        EXPECT_TRUE(a.ownsStorage());
        // Written to the new storage only; the check of buffer[0] after the scope would see 100 if
        // the array still used the caller's buffer.
        a[0] = 100;
        // The 64 bytes of the new storage: one block of a refill of 8.
        EXPECT_EQ(m_pool->getNumBlocksInUse(m_pool->getSizeClass(64)), 8);
    }
    EXPECT_EQ(buffer[0], 0);
    // The thread memory took 8 blocks from the pool for one array, and those it still caches count
    // as in use until they are released.
    m_threadMemory->releaseCachedMemory();
    EXPECT_EQ(poolBytesInUse(), 0);
}

TEST_F(ArrayTest, ReallocateUsesTheBufferOnlyWhenTheSizeIsBelowItsCapacity) {
    int buffer[4];
    hkArray<int> a;
    for (int i = 0; i < 4; ++i)
        a.pushBack(i);
    // Size 4 is not below the buffer's capacity of 4, so the elements stay on the heap. After
    // popBack the size is 3, and the same call moves them into the buffer.
    ASSERT_EQ(hkArrayReallocate(a, sizeof(int), buffer, 4), HK_SUCCESS);
    EXPECT_NE(a.begin(), buffer);
    EXPECT_TRUE(a.ownsStorage());
    a.popBack();
    ASSERT_EQ(hkArrayReallocate(a, sizeof(int), buffer, 4), HK_SUCCESS);
    EXPECT_EQ(a.begin(), buffer);
    EXPECT_EQ(a.getCapacityAndFlags(), static_cast<int>(0x80000004u));
    EXPECT_EQ(contentsOf(a), (std::vector<int>{0, 1, 2}));
}

TEST_F(ArrayTest, ReallocationCarriesTheLockedBitOver) {
    hkArray<int> a;
    // Set before there is any storage, so the bit has to survive two growths, from 0 to 1 and from
    // 1 to 2.
    a.m_capacityAndFlags |= hkArrayBase::LOCKED_FLAG;
    a.pushBack(1);
    a.pushBack(2);
    EXPECT_EQ(a.getCapacityAndFlags(), hkArrayBase::LOCKED_FLAG | 2);
}

TEST_F(ArrayTest, SpliceMovesTheTailAroundTheInsertedOrRemovedRange) {
    struct Case {
        std::vector<int> before;
        int capacity;
        int index;
        int numToRemove;
        std::vector<int> inserted;
        std::vector<int> after;
        int capacityAfter;
    };
    // The new size is before - removed + inserted. The second case needs 7 - 4 + 1 = 4 and keeps
    // its capacity of 7; the last needs 3 with room for 2 and grows to max(2 * 2, 3) = 4.
    const Case cases[] = {
        // Growing: max(2 * 6, 8) = 12.
        {{0, 1, 2, 3, 4}, 6, 2, 0, {10, 11, 12}, {0, 1, 10, 11, 12, 2, 3, 4}, 12},
        // More removed than inserted: the tail moves forward.
        {{0, 1, 2, 3, 4, 5, 6}, 7, 1, 4, {20}, {0, 20, 5, 6}, 7},
        // More inserted than removed within capacity.
        {{0, 1, 2, 3}, 8, 1, 1, {30, 31, 32}, {0, 30, 31, 32, 2, 3}, 8},
        // At the end.
        {{0, 1}, 2, 2, 0, {40}, {0, 1, 40}, 4},
    };
    for (const Case& c : cases) {
        hkArray<int> a;
        // Reserving the exact capacity first keeps the pushes from growing the array, so a change
        // of capacity can only come from the splice.
        a.reserveExactly(c.capacity);
        for (int v : c.before)
            a.pushBack(v);
        ASSERT_EQ(a.spliceInto(c.index, c.numToRemove, c.inserted.data(), int(c.inserted.size())), HK_SUCCESS);
        EXPECT_EQ(contentsOf(a), c.after);
        EXPECT_EQ(a.getCapacity(), c.capacityAfter);
    }
}

TEST_F(ArrayTest, InsertAndRemoveKeepOrWaiveTheOrder) {
    hkArray<int> a;
    const int values[] = {1, 2, 3, 4, 5};
    a.insertRangeAt(0, values, 5);
    a.insertAt(2, 9);
    EXPECT_EQ(contentsOf(a), (std::vector<int>{1, 2, 9, 3, 4, 5}));
    // Shifts the tail down by one and so keeps the order, whereas removeAt below fills the hole
    // with the last element: 5 lands at index 1.
    a.removeAtAndCopy(2);
    EXPECT_EQ(contentsOf(a), (std::vector<int>{1, 2, 3, 4, 5}));
    a.removeAt(1);
    EXPECT_EQ(contentsOf(a), (std::vector<int>{1, 5, 3, 4}));
}

TEST_F(ArrayTest, PushingAnOwnElementWhileGrowingCopiesItFirst) {
    hkArray<int> a;
    a.pushBack(41);
    a.pushBack(42);
    a.pushBack(a[1]); // grows: a[1] lives in the storage that is freed
    EXPECT_EQ(contentsOf(a), (std::vector<int>{41, 42, 42}));
}

TEST_F(ArrayTest, StorageWhoseByteSizeOverflowsIsRefusedAndTheArrayKept) {
    struct Big {
        char bytes[1 << 20];
    };
    hkArray<Big> big;
    // 4096 elements of 2^20 bytes make 2^32 bytes, which would wrap to 0 in 32 bits.
    EXPECT_EQ(big.reserveExactly(4096), HK_FAILURE); // 4 GiB does not fit an allocation size
    EXPECT_EQ(big.getCapacityAndFlags(), static_cast<int>(0x80000000u));
    EXPECT_EQ(big.begin(), nullptr);

    hkArray<int> a;
    a.pushBack(1);
    EXPECT_EQ(a.reserveExactly(0x40000000), HK_FAILURE); // beyond the capacity bits
    EXPECT_EQ(a.reserveExactly(0), HK_FAILURE);          // below the size
    EXPECT_EQ(a.getCapacity(), 1);
    EXPECT_EQ(contentsOf(a), std::vector<int>{1});

    // One report for each refused call: 4096 big elements, 0x40000000 ints and 0 ints. Each
    // refusal also counts one debug break.
    ASSERT_EQ(reports().size(), 3u);
    for (const auto& report : reports())
        EXPECT_EQ(report.kind, hkError::MESSAGE_ERROR);
    EXPECT_EQ(s_debugBreaks, 3);
}

TEST_F(ArrayTest, SwapExchangesHeaders) {
    hkArray<int> a;
    hkArray<int> b;
    a.pushBack(1);
    int buffer[2] = {7, 8};
    hkArray<int> c(buffer, 2, 2);
    // Ownership travels with the header: a now refers to the caller's buffer without owning it,
    // and c holds the heap block, which the next swap hands to b.
    a.swap(c);
    EXPECT_EQ(contentsOf(a), (std::vector<int>{7, 8}));
    EXPECT_FALSE(a.ownsStorage());
    EXPECT_EQ(contentsOf(c), std::vector<int>{1});
    b.swap(c);
    EXPECT_TRUE(b.ownsStorage());
}

TEST_F(ArrayTest, SmallArrayGrowsAndKeepsItsFlags) {
    hkSmallArray<int> a;
    EXPECT_EQ(a.getCapacityAndFlags(), 0x8000);
    std::vector<int> capacities;
    for (int i = 0; i < 5; ++i) {
        a.pushBack(i);
        capacities.push_back(a.getCapacity());
    }
    EXPECT_EQ(capacities, (std::vector<int>{1, 2, 4, 4, 8}));
    EXPECT_EQ(a[4], 4);
    EXPECT_EQ(a.reserveExactly(0x4000), HK_FAILURE);
    EXPECT_EQ(a.getCapacity(), 8);

    int buffer[2] = {5, 6};
    hkSmallArray<int> inBuffer(buffer, 2, 2);
    inBuffer.m_capacityAndFlags |= hkSmallArrayBase::LOCKED_FLAG;
    // The buffer is full at 2, so this push moves to new storage of 4. The locked bit comes along,
    // and the buffer keeps its old contents.
    inBuffer.pushBack(7);
    EXPECT_EQ(inBuffer.getCapacityAndFlags(), hkSmallArrayBase::LOCKED_FLAG | 4);
    EXPECT_EQ(buffer[1], 6);
}

TEST(QuickSortTest, SortsLikeAReferenceSort) {
    std::mt19937 random(7);
    for (int n : {1, 2, 3, 10, 100, 1000}) {
        // A range of 3 fills the larger inputs with duplicates, while a range of 1000000 leaves
        // the values mostly distinct.
        for (int range : {3, 1000000}) {
            std::vector<hkUint32> values(n);
            for (hkUint32& v : values)
                v = random() % range;
            std::vector<hkUint32> expected = values;
            std::sort(expected.begin(), expected.end());
            // Both bounds are inclusive, so n = 1 sorts the range 0 to 0.
            hkQuickSortUint32(values.data(), 0, n - 1);
            EXPECT_EQ(values, expected) << n << " values below " << range;
        }
    }
}

TEST(QuickSortTest, SortsPointersByTheCallersOrder) {
    int values[] = {5, 3, 9, 1, 7, 3};
    std::vector<void*> pointers;
    for (int& v : values)
        pointers.push_back(&v);
    // The order is a strict "less than", so the two 3s compare as false either way round and the
    // sort has to cope with equal elements.
    hkQuickSortPointers(pointers.data(), 0, 5, [](const void* a, const void* b) {
        return *static_cast<const int*>(a) < *static_cast<const int*>(b);
    });
    std::vector<int> sorted;
    for (void* p : pointers)
        sorted.push_back(*static_cast<int*>(p));
    EXPECT_EQ(sorted, (std::vector<int>{1, 3, 3, 5, 7, 9}));
}

TEST(QuickSortTest, SortsOnlyTheGivenRange) {
    // 9 and 0 stand at the wrong ends on purpose: a sort that strayed outside indices 1 to 4 would
    // move them.
    hkUint32 values[] = {9, 4, 3, 2, 1, 0};
    hkQuickSortUint32(values, 1, 4);
    EXPECT_EQ(std::vector<hkUint32>(values, values + 6), (std::vector<hkUint32>{9, 1, 2, 3, 4, 0}));
}

} // namespace
