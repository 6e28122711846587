/*
 * Sorts key-value items by counting byte values instead of comparing keys. A single read of the
 * input builds one histogram per key byte and turns it into start positions; then one scatter pass
 * per byte moves the items between the array and the scratch buffer, lowest byte first. The result
 * is right because each pass keeps the order the passes before it made.
 */
#include "Common/Base/Algorithm/Sort/hkRadixSort.h"

#include <utility>

namespace {
template <int Byte, typename Item> unsigned keyByte(const Item& item) {
    return (item.key >> (8 * Byte)) & 0xFF;
}

template <typename Item, int KeyBytes> struct RadixSorter {
    // All histograms can be counted up front because a pass only reorders items and leaves the
    // number of each byte value unchanged. The table lives on the stack: 4096 bytes for four key
    // bytes.
    hkUint32 offsets[KeyBytes][256] = {};

    template <int... Bytes> void countItem(const Item& item, std::integer_sequence<int, Bytes...>) {
        (offsets[Bytes][keyByte<Bytes>(item)]++, ...);
    }

    void count(const Item* items, int n) {
        constexpr auto bytes = std::make_integer_sequence<int, KeyBytes>();
        int i = 0;
        for (; i + 4 <= n; i += 4) {
            countItem(items[i], bytes);
            countItem(items[i + 1], bytes);
            countItem(items[i + 2], bytes);
            countItem(items[i + 3], bytes);
        }
        for (; i < n; i++) {
            countItem(items[i], bytes);
        }
        // Turn the counts into the first destination of each byte value.
        for (auto& histogram : offsets) {
            // A running sum that excludes the entry itself: counts 2, 0, 3 become starts 0, 2, 2.
            hkUint32 sum = 0;
            for (hkUint32& entry : histogram) {
                const hkUint32 c = entry;
                entry = sum;
                sum += c;
            }
        }
    }

    // Places each item at the next free slot of its byte value. Reading forwards and advancing the
    // slot keeps items with equal bytes in order, which the next pass depends on. The offsets are
    // used up on the way, so a byte can be scattered only once per count, and from and to must not
    // overlap.
    template <int Byte> void scatter(const Item* from, Item* to, int n) {
        hkUint32* destination = offsets[Byte];
        int i = 0;
        for (; i + 4 <= n; i += 4) {
            to[destination[keyByte<Byte>(from[i])]++] = from[i];
            to[destination[keyByte<Byte>(from[i + 1])]++] = from[i + 1];
            to[destination[keyByte<Byte>(from[i + 2])]++] = from[i + 2];
            to[destination[keyByte<Byte>(from[i + 3])]++] = from[i + 3];
        }
        for (; i < n; i++) {
            to[destination[keyByte<Byte>(from[i])]++] = from[i];
        }
    }
};

// One pass per key byte, items to buffer and back by turns; an even number of passes ends in items.
template <typename Item, int KeyBytes> void radixSort(Item* items, int n, Item* buffer) {
    static_assert(KeyBytes == 2 || KeyBytes == 4);
    // Nothing is read for an empty list, so callers may pass no arrays at all.
    if (n <= 0) {
        return;
    }
    RadixSorter<Item, KeyBytes> sorter;
    sorter.count(items, n);
    // The most significant byte has to come last, as the last pass decides the final order.
    sorter.template scatter<0>(items, buffer, n);
    sorter.template scatter<1>(buffer, items, n);
    if constexpr (KeyBytes == 4) {
        sorter.template scatter<2>(items, buffer, n);
        sorter.template scatter<3>(buffer, items, n);
    }
}
} // namespace

void hkRadixSort16(hkRadixSortItem16* items, int n, hkRadixSortItem16* buffer) {
    radixSort<hkRadixSortItem16, 2>(items, n, buffer);
}

void hkRadixSort32(hkRadixSortItem32* items, int n, hkRadixSortItem32* buffer) {
    radixSort<hkRadixSortItem32, 4>(items, n, buffer);
}
