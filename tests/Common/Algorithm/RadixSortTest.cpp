#include "Common/Base/Algorithm/Sort/hkRadixSort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace {
// Few distinct keys in a wide range: every byte of the key varies and equal keys are common, so a
// sort that is not stable shows it.
template <typename Item> std::vector<Item> randomItems(int n, std::mt19937& engine, hkUint32 keyMask) {
    std::vector<Item> items(n);
    std::vector<hkUint32> keys(n / 3 + 1);
    for (hkUint32& k : keys) {
        k = engine() & keyMask;
    }
    for (int i = 0; i < n; i++) {
        items[i].key = decltype(Item::key)(keys[engine() % keys.size()]);
        items[i].value = decltype(Item::value)(i);
    }
    return items;
}

template <typename Item> void expectStableSortOfEverySize(void (*sort)(Item*, int, Item*), hkUint32 keyMask) {
    std::mt19937 engine(2024);
    for (int n = 0; n <= 1000; n += (n < 20 ? 1 : 49)) { // ends at 1000
        SCOPED_TRACE(n);
        // Exactly n items: the sanitizer build catches any access past either array.
        std::vector<Item> items = randomItems<Item>(n, engine, keyMask);
        std::vector<Item> buffer(n);
        std::vector<Item> expected = items;
        std::stable_sort(expected.begin(), expected.end(), [](const Item& a, const Item& b) { return a.key < b.key; });
        sort(items.data(), n, buffer.data());
        for (int i = 0; i < n; i++) {
            ASSERT_EQ(items[i].key, expected[i].key) << i;
            ASSERT_EQ(items[i].value, expected[i].value) << i;
        }
    }
}

TEST(RadixSortTest, Sort16IsStableAndEqualsStableSort) {
    expectStableSortOfEverySize<hkRadixSortItem16>(hkRadixSort16, 0xFFFF);
}

TEST(RadixSortTest, Sort32IsStableAndEqualsStableSort) {
    expectStableSortOfEverySize<hkRadixSortItem32>(hkRadixSort32, 0xFFFFFFFF);
}

TEST(RadixSortTest, EmptyInputTouchesNothing) {
    // No arrays at all, or arrays whose contents must stay as they are: a count of 0 or less reads and writes none.
    hkRadixSort16(nullptr, 0, nullptr);
    hkRadixSort32(nullptr, 0, nullptr);
    for (const int n : {0, -1}) {
        hkRadixSortItem16 items16[3] = {{9, 0}, {1, 1}, {5, 2}};
        hkRadixSortItem16 buffer16[3] = {{7, 7}, {7, 7}, {7, 7}};
        hkRadixSort16(items16, n, buffer16);
        hkRadixSortItem32 items32[3] = {{9, 0}, {1, 1}, {5, 2}};
        hkRadixSortItem32 buffer32[3] = {{7, 7}, {7, 7}, {7, 7}};
        hkRadixSort32(items32, n, buffer32);
        for (int i = 0; i < 3; i++) {
            EXPECT_EQ(items16[i].value, i) << n;
            EXPECT_EQ(items32[i].value, hkUint32(i)) << n;
            EXPECT_EQ(buffer16[i].key, 7) << n;
            EXPECT_EQ(buffer32[i].key, 7u) << n;
        }
    }
}

TEST(RadixSortTest, PaddingAfterTheItemsStaysInPlace) {
    // Callers that pad their lists with end markers that sort last find them where they left them.
    hkRadixSortItem16 items[8] = {{5, 0}, {3, 1}, {5, 2}, {0, 3}, {3, 4}, {0xFFFF, 5}, {0xFFFF, 6}, {0xFFFF, 7}};
    hkRadixSortItem16 buffer[8];
    hkRadixSort16(items, 5, buffer);
    const hkUint16 values[8] = {3, 1, 4, 0, 2, 5, 6, 7};
    for (int i = 0; i < 8; i++) {
        EXPECT_EQ(items[i].value, values[i]) << i;
    }
}
} // namespace
