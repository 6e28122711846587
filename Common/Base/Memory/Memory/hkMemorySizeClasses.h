#pragma once
// The sixteen size classes shared by the pool memory and the thread memories: blocks of up to 8192 bytes are
// served from the smallest class whose block size is at least the request.

#include <array>
#include <cstdint>

namespace hkMemorySizeClasses {

// Index 0 is never selected.
constexpr int NUM_CLASSES = 17;
// Requests above this go to the system as large blocks.
constexpr int MAX_BLOCK_SIZE = 8192;
// Classes up to this one are carved from the current page; larger ones take whole pages.
constexpr int LAST_CARVED_CLASS = 12;

constexpr int BLOCK_SIZES[NUM_CLASSES] = {0,   16,  32,  48,  64,   96,   128,  160, 192,
                                          256, 320, 512, 544, 1024, 2048, 4096, 8192};

constexpr int smallestClassHolding(int nbytes) {
    int c = 1;
    while (BLOCK_SIZES[c] < nbytes)
        ++c;
    return c;
}

// Every block size is a multiple of 16, so requests that round up to the same multiple share a class: entry i is
// the class of 16 * i bytes. One load serves every size, with no branch between small and large requests.
inline constexpr std::array<std::uint8_t, MAX_BLOCK_SIZE / 16 + 1> CLASS_OF_16_BYTE_STEP = [] {
    std::array<std::uint8_t, MAX_BLOCK_SIZE / 16 + 1> table{};
    for (int i = 0; i < int(table.size()); ++i)
        table[i] = static_cast<std::uint8_t>(smallestClassHolding(16 * i));
    return table;
}();

// 0 <= nbytes <= MAX_BLOCK_SIZE.
constexpr int sizeClassOf(int nbytes) {
    return CLASS_OF_16_BYTE_STEP[(nbytes + 15) >> 4];
}

} // namespace hkMemorySizeClasses
