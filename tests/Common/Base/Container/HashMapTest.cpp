/*
 * Exercises the 32-bit and 64-bit hash maps through insertion, lookup, removal, growth and loss of
 * memory. A key's probe starts at its home slot and walks on, wrapping at the end, until it meets
 * the key or an empty slot, so at least one slot has to stay empty. While memory lasts, a map
 * doubles before it gets more than half full. insert gives 1 for a new key and 0 for an
 * overwritten or refused one, and findKey gives the capacity when the key is absent.
 */
#include "Common/Base/Container/PointerMap/hkUint32HashMap.h"
#include "Common/Base/Container/PointerMap/hkUint64HashMap.h"
#include "support/BaseTestContext.h"
#include "support/StarvedScratchMemory.h"

#include <algorithm>
#include <memory>
#include <random>
#include <unordered_map>
#include <vector>

namespace {

using HashMapTest = BaseTestContext;

// A map of the default 8 slots that tells where a key's probe starts.
class HashMapHomeProbe : public hkUint32HashMap {
public:
    using hkUint32HashMap::homeSlot;
};

// The first n keys (in increasing order) whose home slot in a map of 8 slots is home.
std::vector<hkUint32> keysWithHome(hkUint32 home, int n) {
    // The home slots found here hold only for a map of 8 slots, so tests that use these keys must
    // not let their map grow.
    const HashMapHomeProbe probe;
    std::vector<hkUint32> keys;
    for (hkUint32 k = 0; static_cast<int>(keys.size()) < n; ++k)
        if (probe.homeSlot(k) == home)
            keys.push_back(k);
    return keys;
}

TEST_F(HashMapTest, FifthKeyDoublesTheDefaultMapBeforeItGoesIn) {
    hkUint32HashMap map;
    // Four keys fill half of the 8 slots, which is still allowed. A fifth would need 2 * 5 = 10
    // slots, so the map goes to 16 first.
    for (hkUint32 k = 0; k < 4; ++k)
        EXPECT_EQ(map.insert(k * 16, k), 1);
    EXPECT_EQ(map.getCapacity(), 8);
    EXPECT_EQ(map.insert(64, 4), 1);
    EXPECT_EQ(map.getCapacity(), 16);
    // Growth gives the keys new places, so all five are looked up again; the default of 99 differs
    // from every value stored.
    for (hkUint32 k = 0; k < 5; ++k)
        EXPECT_EQ(map.getWithDefault(k * 16, 99), k);
}

TEST_F(HashMapTest, ExistingKeyIsOverwrittenWithoutCounting) {
    hkUint32HashMap map;
    EXPECT_EQ(map.insert(32, 1), 1);
    EXPECT_EQ(map.insert(32, 2), 0);
    EXPECT_EQ(map.getSize(), 1);
    hkUint32 value = 0;
    EXPECT_EQ(map.get(32, &value), HK_SUCCESS);
    EXPECT_EQ(value, 2u);
    EXPECT_EQ(map.get(48, &value), HK_FAILURE);
}

TEST_F(HashMapTest, AbsentKeyAndTheEmptyKeyAreNotFound) {
    hkUint32HashMap map;
    map.insert(16, 1);
    // The capacity is one past the last slot index, so it cannot be mistaken for a place where a
    // key was found.
    EXPECT_EQ(map.findKey(32), map.getCapacity());
    // The empty-slot key can never be stored: storing it would make an entry that looks empty.
    EXPECT_EQ(map.insert(0xFFFFFFFFu, 5), 0);
    EXPECT_EQ(map.getSize(), 1);
    // A plain comparison of slot keys would match the first empty slot here, so the lookup has to
    // reject this key.
    EXPECT_EQ(map.findKey(0xFFFFFFFFu), map.getCapacity());
    EXPECT_EQ(map.getWithDefault(0xFFFFFFFFu, 7), 7u);
    EXPECT_EQ(map.remove(0xFFFFFFFFu), HK_FAILURE);
}

// A chain that starts in the last slot and wraps to the first ones: removing any key keeps the others reachable.
TEST_F(HashMapTest, ChainWrappingPastTheEndStaysFindableAfterEachRemoval) {
    const std::vector<hkUint32> lastSlot = keysWithHome(7, 3);
    const hkUint32 firstSlot = keysWithHome(0, 1)[0];
    // In this order the keys land in slots 7, 0, 1 and 2: the second wraps from 7 to 0, the third
    // is pushed from its home 0 to 1, and the fourth walks from 7 past both. Four keys are also
    // the most that 8 slots take without growing.
    const std::vector<hkUint32> keys = {lastSlot[0], lastSlot[1], firstSlot, lastSlot[2]};
    for (hkUint32 removed : keys) {
        hkUint32HashMap map;
        for (hkUint32 k : keys)
            map.insert(k, k + 1);
        ASSERT_EQ(map.getCapacity(), 8);
        ASSERT_EQ(map.findKey(lastSlot[1]), 0); // the chain did wrap
        // Just emptying the slot would cut the chain: with slot 0 empty, the probe for lastSlot[2]
        // would stop there and never reach slot 2.
        EXPECT_EQ(map.remove(removed), HK_SUCCESS);
        EXPECT_EQ(map.getSize(), 3);
        // Values are k + 1, so even key 0 has a nonzero value and a result of 0 can only mean an
        // absent key.
        for (hkUint32 k : keys)
            EXPECT_EQ(map.getWithDefault(k, 0), k == removed ? 0 : k + 1) << "removed " << removed << " key " << k;
    }
}

TEST_F(HashMapTest, RandomOperationsAgreeWithTheStandardMap) {
    // The fixed seed repeats the same sequence of operations on each run, so a failure can be
    // reproduced.
    std::mt19937 random(1234);
    std::uniform_int_distribution<hkUint32> keyOf(0, 4000);
    std::uniform_int_distribution<int> operation(0, 2);
    hkUint32HashMap map;
    std::unordered_map<hkUint32, hkUint32> reference;
    for (int i = 0; i < 100000; ++i) {
        // Multiples of 16 as aligned addresses are; multiples of 3 the rest.
        const hkUint32 key = keyOf(random) * (i % 2 ? 16 : 3);
        switch (operation(random)) {
        case 0:
            // The expected result depends on whether the key was there before, so the reference
            // map is updated only after this check.
            ASSERT_EQ(map.insert(key, i), reference.count(key) ? 0 : 1);
            reference[key] = i;
            break;
        case 1:
            ASSERT_EQ(map.remove(key), reference.erase(key) ? HK_SUCCESS : HK_FAILURE);
            break;
        default:
            // Stored values stay below 100000, so 0xFFFFFFF0 can only be the default.
            ASSERT_EQ(map.getWithDefault(key, 0xFFFFFFF0u), reference.count(key) ? reference[key] : 0xFFFFFFF0u);
        }
        ASSERT_EQ(map.getSize(), static_cast<int>(reference.size()));
        ASSERT_LE(2 * map.getSize(), map.getCapacity());
    }
    for (const auto& [key, value] : reference)
        ASSERT_EQ(map.getWithDefault(key, 0xFFFFFFF0u), value);
}

TEST_F(HashMapTest, CallersBufferBecomesOwnedStorageOnResize) {
    hkUint32HashMap::Slot buffer[8];
    {
        hkUint32HashMap map(buffer, sizeof(buffer));
        EXPECT_EQ(map.getCapacity(), 8);
        EXPECT_FALSE(map.ownsSlots());
        // Four keys are half of the buffer's 8 slots, so the map stays in it; the fifth, below,
        // moves everything to storage of its own.
        for (hkUint32 k = 1; k <= 4; ++k)
            map.insert(k * 16, k);
        EXPECT_FALSE(map.ownsSlots());
        map.insert(80, 5);
        EXPECT_TRUE(map.ownsSlots());
        EXPECT_EQ(map.getCapacity(), 16);
        map.clear();
        EXPECT_EQ(map.getSize(), 0);
        EXPECT_TRUE(map.ownsSlots());
    }
    // Blocks cached by the thread still count as in use in the pool, so they go back before the
    // balance is checked.
    m_threadMemory->releaseCachedMemory();
    EXPECT_EQ(poolBytesInUse(), 0);
}

TEST_F(HashMapTest, SizingFollowsTheHalfFullRule) {
    // The smallest fitting size is at least twice the key count: 3 keys need 6 slots and get 8, 5
    // need 10 and get 16.
    EXPECT_EQ(hkUint32HashMap(3).getCapacity(), 8);
    EXPECT_EQ(hkUint32HashMap(5).getCapacity(), 16);
    hkUint32HashMap reserved;
    // On an existing map of 8 slots the same count of 3 leads to 16, unlike in the constructor.
    reserved.reserve(3);
    EXPECT_EQ(reserved.getCapacity(), 16);
    reserved.reserve(1); // never shrinks
    EXPECT_EQ(reserved.getCapacity(), 16);
    // A slot takes 8 bytes, a 32-bit key and a 32-bit value; the pool may round the 128 bytes up,
    // so its own figure is expected.
    EXPECT_EQ(reserved.getSizeInMemory(), m_pool->getAllocatedSize(16 * 8));
}

TEST_F(HashMapTest, WideKeysCompareBothWords) {
    hkUint64HashMap map;
    const hkUint64 low = 0x00000000DEADBEE0ull;
    const hkUint64 high = 0x00000001DEADBEE0ull; // same low word, same home slot
    EXPECT_EQ(map.insert(low, 1), 1);
    EXPECT_EQ(map.insert(high, 2), 1);
    EXPECT_EQ(map.getWithDefault(low, 0), 1u);
    EXPECT_EQ(map.getWithDefault(high, 0), 2u);
    // Both keys share one probe chain, so removing the first must leave the second within reach.
    EXPECT_EQ(map.remove(low), HK_SUCCESS);
    EXPECT_EQ(map.getWithDefault(high, 0), 2u);
    // Slots take 16 bytes here: 5 keys need 16 slots, or 256 bytes, and 1 key gets the minimum of
    // 8 slots, or 128 bytes.
    EXPECT_EQ(hkUint64HashMap::getSizeInBytesFor(5), 256);
    EXPECT_EQ(hkUint64HashMap::getSizeInBytesFor(1), 128);
}

// Without memory a map holds what it has, refuses what has no room (insert gives 0, nothing is written), and grows
// again once memory is back; a map made without memory is an empty map, not a null one.
TEST_F(HashMapTest, ExhaustedMemoryRefusesNewKeysAndKeepsTheOld) {
    struct Case {
        const char* name;
        // -1 means that memory is already gone when the map itself is made.
        int keysBefore; // stored while memory lasts
    };
    for (const Case c :
         {Case{"made without memory", -1}, Case{"empty", 0}, Case{"full to its half", 4}, Case{"grown", 40}}) {
        SCOPED_TRACE(c.name);
        hkUint64HashMap* map = nullptr;
        std::unique_ptr<StarvedScratchMemory> starved;
        if (c.keysBefore < 0)
            starved = std::make_unique<StarvedScratchMemory>();
        map = new hkUint64HashMap;
        std::vector<hkUint64> stored;
        for (int k = 0; k < c.keysBefore; ++k) {
            // The keys share the low word 7 and differ only in the high word.
            ASSERT_EQ(map->insert(hkUint64(k) << 32 | 7u, hkUint64(k)), 1);
            stored.push_back(hkUint64(k) << 32 | 7u);
        }
        if (!starved)
            starved = std::make_unique<StarvedScratchMemory>();
        const int capacity = map->getCapacity();
        for (int k = 0; k < 64; ++k) {
            const hkUint64 key = 0xABCD00000000ull + hkUint64(k);
            if (map->insert(key, hkUint64(1000 + k)) == 1)
                stored.push_back(key);
            // One slot stays empty so that every probe ends.
            ASSERT_LT(map->getSize(), map->getCapacity());
        }
        EXPECT_EQ(map->getCapacity(), capacity);
        // Without growth a map fills up to one slot short of its capacity. From 4 keys in 8 slots
        // it ends at min(7, 68) = 7; from 40 keys in 128 slots all 64 new ones fit, giving 104.
        EXPECT_EQ(map->getSize(), std::min(capacity - 1, std::max(c.keysBefore, 0) + 64));
        EXPECT_EQ(map->getSize(), int(stored.size()));
        // The search for an absent key ends only because one slot was kept empty.
        EXPECT_EQ(map->findKey(0x1234ull), map->getCapacity());
        for (hkUint64 key : stored)
            EXPECT_NE(map->getWithDefault(key, ~0ull - 1), ~0ull - 1) << key;
        // Memory is back from here on, so the next insertion can grow the overfull map and must
        // carry all stored keys over.
        starved.reset();
        EXPECT_EQ(map->insert(0x5555ull, 5u), 1);
        EXPECT_EQ(map->getWithDefault(0x5555ull, 0), 5u);
        for (hkUint64 key : stored)
            EXPECT_NE(map->getWithDefault(key, ~0ull - 1), ~0ull - 1) << key;
        EXPECT_EQ(map->remove(0x5555ull), HK_SUCCESS);
        map->clear();
        EXPECT_EQ(map->getSize(), 0);
        delete map;
    }
}

} // namespace
