#pragma once

#include "Common/Base/Math/Vector/hkVector4.h"

// x, y, z and w as one byte each (x in the low byte). A byte b stands for (b - 128) / 116.36363, so the
// components must lie in [-1.1, 1.1); 1.1 itself wraps to 0.
inline hkUint32 hkPackVectorToBytes(const hkVector4& v) {
    // Adding 196736.5 (196608 + 128.5) moves the value into the float range whose step is 1/64: bits 6
    // and up of the pattern then hold the integer part of v 116.36363 + 128.5, modulo 256 in bits 6 to 13.
    const __m128 shifted = _mm_add_ps(_mm_mul_ps(v.m_quad, _mm_set1_ps(116.36363f)), _mm_set1_ps(196736.5f));
    __m128i bytes = _mm_and_si128(_mm_srli_epi32(_mm_castps_si128(shifted), 6), _mm_set1_epi32(0xFF));
    bytes = _mm_packs_epi32(bytes, bytes);
    bytes = _mm_packus_epi16(bytes, bytes);
    return hkUint32(_mm_cvtsi128_si32(bytes));
}
