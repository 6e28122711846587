#pragma once
// Look-ahead fetches for the solver's walks over scattered memory (bodies, their constraints, contact atoms): each
// asks for a line as soon as its address is known, so that the load overlaps earlier work. They change no result.
#include <cstdint>
#include <xmmintrin.h>

// Inlined: a call that only prefetches is dropped by g++ as having no effect. No address is made from a null one.
[[gnu::always_inline]] inline void hkpPrefetchLine(const void* address, int line = 0) {
    if (address)
        _mm_prefetch(static_cast<const char*>(address) + 64 * line, _MM_HINT_T0);
}

// The lines that [address, address + bytes) touches, the first maxLines of them.
[[gnu::always_inline]] inline void hkpPrefetchBytes(const void* address, int bytes, int maxLines) {
    if (!address || bytes <= 0)
        return;
    const std::uintptr_t first = reinterpret_cast<std::uintptr_t>(address) & ~std::uintptr_t(63);
    const std::uintptr_t last = reinterpret_cast<std::uintptr_t>(address) + std::uintptr_t(bytes - 1);
    for (int line = 0; line < maxLines && first + 64u * std::uintptr_t(line) <= last; ++line)
        _mm_prefetch(reinterpret_cast<const char*>(first + 64u * std::uintptr_t(line)), _MM_HINT_T0);
}
