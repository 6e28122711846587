/*
 * Measures where two float-to-integer conversions switch from 10 to 11, by running one bisection
 * over either conversion, passed in as a lambda.
 */
#include "Common/Base/Math/Functions/hkRoundingDiagnostics.h"

#include "Common/Base/Math/Vector/hkVector4.h"

namespace {
constexpr hkVector4 conversionBias(196608.0f, 196608.0f, 196608.0f, 196608.0f); // 3 * 2^16

template <typename Conversion> hkReal roundingOffset(Conversion convert) {
    hkReal low = 10.0f;
    hkReal high = 11.0f;
    for (int step = 0; step < 23; step++) {
        const hkReal mid = (low + high) * 0.5f;
        // low stays an input that does not give 11 and high one that does, so the switch point
        // remains between them.
        if (convert(mid) == 11u) {
            high = mid;
        } else {
            low = mid;
        }
    }
    return (low + high) * 0.5f - 11.0f;
}
} // namespace

hkReal hkRoundingOffsetOfBiasConversion() {
    return roundingOffset([](hkReal x) {
        const __m128 value = _mm_add_ps(_mm_setzero_ps(), _mm_set1_ps(x));
        // Between 2^17 and 2^18 floats are 1/64 apart, so the shift by 6 leaves the integer part
        // in the low 16 bits.
        const __m128 biased = _mm_add_ps(conversionBias.m_quad, value);
        return hkUint32(_mm_cvtsi128_si32(_mm_srli_epi32(_mm_castps_si128(biased), 6))) & 0xFFFFu;
    });
}

hkReal hkRoundingOffsetOfFpuConversion() {
    return roundingOffset([](hkReal x) { return hkUint32(_mm_cvtsi128_si32(_mm_cvtps_epi32(_mm_set1_ps(x)))); });
}
