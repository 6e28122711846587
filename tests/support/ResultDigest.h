#pragma once
// A 64-bit FNV-1a digest of results' bytes, for tests that pin an engine's output bit for bit.
#include "Common/Base/Math/Vector/hkVector4.h"

#include <cstddef>
#include <cstdint>

struct ResultDigest {
    std::uint64_t value = 0xcbf29ce484222325ull;
    void bytes(const void* p, std::size_t n) {
        const auto* c = static_cast<const unsigned char*>(p);
        for (std::size_t i = 0; i < n; i++)
            value = (value ^ c[i]) * 0x100000001b3ull;
    }
    void vector(const hkVector4& v) {
        for (int k = 0; k < 4; k++)
            real(v(k));
    }
    void real(hkReal x) { bytes(&x, sizeof x); }
    void integer(int v) { bytes(&v, sizeof v); }
};
