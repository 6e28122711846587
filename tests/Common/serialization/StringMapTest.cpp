// The string map: growth, overwrites keeping the caller's key pointers, and agreement with a reference map over a
// long random sequence of operations.
#include "Common/serialization/Util/hkStringMap.h"
#include "support/BaseTestContext.h"

#include <random>
#include <string>
#include <unordered_map>
#include <vector>

// Drives the string map through inserts, overwrites, lookups, clearing and iteration, checking
// size, capacity and contents on the way. The map holds the caller's key pointers, so the tests
// that insert build their key strings beforehand and leave them unchanged while the map is in use.
// One test swaps the real map against a standard one step by step, and another makes the system
// allocator fail to see what a full table does.
class StringMapTest : public BaseTestContext {};

TEST_F(StringMapTest, NinthInsertGrowsTheTableFrom16To32) {
    hkStringMap<int> map;
    const std::vector<std::string> keys = {"a", "b", "c", "d", "e", "f", "g", "h", "i"};
    EXPECT_EQ(map.getCapacity(), 16);
    for (int i = 0; i < 8; ++i)
        map.insert(keys[static_cast<std::size_t>(i)].c_str(), i);
    EXPECT_EQ(map.getCapacity(), 16);
    // Half of 16 slots is the most the table holds before it doubles, so eight entries fit and
    // this one triggers the move to 32.
    map.insert(keys[8].c_str(), 8);
    EXPECT_EQ(map.getCapacity(), 32);
    EXPECT_EQ(map.getSize(), 9);
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(map.getWithDefault(keys[static_cast<std::size_t>(i)].c_str(), -1), i);
}

TEST_F(StringMapTest, OverwriteKeepsTheNewKeyPointerAndTheCount) {
    hkStringMap<int> map;
    const std::string first = "key";
    const std::string second = "key";
    map.insert(first.c_str(), 1);
    map.insert(second.c_str(), 2);
    EXPECT_EQ(map.getSize(), 1);
    const int slot = map.findKey("key");
    ASSERT_TRUE(map.isValid(slot));
    // Compares addresses, not text: both strings read "key" but live in separate buffers, so the
    // entry must have taken the second pointer along with the value 2.
    EXPECT_EQ(map.getKey(slot), second.c_str());
    EXPECT_EQ(map.getValue(slot), 2);
    // A missed lookup answers the capacity, one past the last slot; the capital K shows that case
    // counts.
    EXPECT_EQ(map.findKey("Key"), map.getCapacity());
    int value = 0;
    EXPECT_EQ(map.get("absent", &value), HK_FAILURE);
    EXPECT_EQ(value, 0);
}

TEST_F(StringMapTest, HashIsThirtyOneTimesOverSignedCharactersKeptPositive) {
    EXPECT_EQ(hkStringMapBase::hashString(""), 0);
    EXPECT_EQ(hkStringMapBase::hashString("ab"), 31 * 'a' + 'b');
    // A character above 127 counts as negative.
    EXPECT_EQ(hkStringMapBase::hashString("\xff"), 0x7FFFFFFF);
    // Long keys overflow 32 bits without harm.
    EXPECT_GE(hkStringMapBase::hashString("hkpConvexTransformShapeBase and then some more text"), 0);
}

TEST_F(StringMapTest, AgreesWithAReferenceMapOverRandomOperations) {
    std::mt19937 random(2026);
    std::vector<std::string> keys;
    // 7919 shares no factor with 1000, so the 600 remainders are all different: key0, key919,
    // key838 and so on.
    for (int i = 0; i < 600; ++i)
        keys.push_back("key" + std::to_string(i * 7919 % 1000));
    hkStringMap<hkUlong> map;
    std::unordered_map<std::string, hkUlong> reference;
    for (int op = 0; op < 20000; ++op) {
        const std::string& key = keys[random() % keys.size()];
        // Out of 1000, 500 values insert, 499 look up and one clears, which gives about twenty
        // clears in the whole run.
        const unsigned kind = random() % 1000;
        if (kind < 500) {
            const hkUlong value = random();
            map.insert(key.c_str(), value);
            reference[key] = value;
        } else if (kind < 999) {
            hkUlong value = 0;
            const auto it = reference.find(key);
            ASSERT_EQ(map.get(key.c_str(), &value), it == reference.end() ? HK_FAILURE : HK_SUCCESS) << op;
            if (it != reference.end()) {
                ASSERT_EQ(value, it->second) << op;
            }
        } else {
            map.clear();
            reference.clear();
        }
        ASSERT_EQ(map.getSize(), static_cast<int>(reference.size())) << op;
    }
    int visited = 0;
    for (auto it = map.getIterator(); map.isValid(it); it = map.getNext(it)) {
        ++visited;
        // An entry unknown to the reference makes at() throw, and the count after the loop catches
        // entries the iterator skips.
        EXPECT_EQ(reference.at(map.getKey(it)), map.getValue(it));
    }
    EXPECT_EQ(visited, static_cast<int>(reference.size()));
}

TEST_F(StringMapTest, KeepsItsEntriesWhenItCannotGrow) {
    std::vector<std::string> keys;
    for (int i = 0; i < 40; ++i)
        keys.push_back("key" + std::to_string(i));
    hkStringMap<int> map;
    for (int i = 0; i < 8; ++i)
        map.insert(keys[static_cast<std::size_t>(i)].c_str(), i);
    // No more memory from the system: the table stays at 16 slots and one of them stays empty.
    RecordingSystemAllocator::failures = 1 << 20;
    for (int i = 8; i < 40; ++i)
        map.insert(keys[static_cast<std::size_t>(i)].c_str(), i);
    // The counter is static, so it goes back to zero here or later allocations would fail too.
    RecordingSystemAllocator::failures = 0;
    EXPECT_EQ(map.getCapacity(), 16);
    EXPECT_EQ(map.getSize(), 15);
    for (int i = 0; i < 15; ++i)
        EXPECT_EQ(map.getWithDefault(keys[static_cast<std::size_t>(i)].c_str(), -1), i);
    // key15 to key39 were turned away, so this lookup must still come to an end in a nearly full
    // table and give the default.
    EXPECT_EQ(map.getWithDefault(keys[39].c_str(), -1), -1);
    // An overwrite needs no new slot.
    map.insert(keys[3].c_str(), 33);
    EXPECT_EQ(map.getWithDefault(keys[3].c_str(), -1), 33);
}
