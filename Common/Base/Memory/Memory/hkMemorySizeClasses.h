#pragma once
// The sixteen size classes shared by the pool memory and the thread memories: blocks of up to 8192 bytes are
// served from the smallest class whose block size is at least the request.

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

} // namespace hkMemorySizeClasses
