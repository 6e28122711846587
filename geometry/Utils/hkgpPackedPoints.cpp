/*
 * Turns points into blocks of four, one coordinate per vector, and finds the point furthest along
 * a direction. The support query keeps a running best dot product and its index in each of four
 * lanes, then compares the four winners. The result carries the point's packing index in its w
 * bits.
 */
#include "geometry/Utils/hkgpPackedPoints.h"

#include <bit>

void hkgpPackPoints(const hkVector4* points, int count, hkArray<hkgpPackedBlock>& packedOut) {
    for (int first = 0; first < count; first += 4) {
        hkgpPackedBlock block;
        for (int lane = 0; lane < 4; ++lane) {
            // Six points make a second block of points 4, 5, 4, 4. If point 4 wins, the query
            // reports index 7, so an index can lie beyond the last real point.
            const hkVector4& p = points[first + lane < count ? first + lane : first];
            block.x(lane) = p(0);
            block.y(lane) = p(1);
            block.z(lane) = p(2);
        }
        packedOut.pushBack(block);
    }
}

void hkgpPackedSupport(const hkArray<hkgpPackedBlock>& packed, const hkVector4& direction, hkVector4& supportOut) {
    if (packed.getSize() == 0) {
        supportOut.set(0.0f, 0.0f, 0.0f, std::bit_cast<hkReal>(0x3F000000u));
        return;
    }
    const __m128 dx = hkVector4::lane<0>(direction.m_quad);
    const __m128 dy = hkVector4::lane<1>(direction.m_quad);
    const __m128 dz = hkVector4::lane<2>(direction.m_quad);
    // The lane sums run in the order of hkVector4::dot3, so a caller comparing dot3 values sees the same numbers.
    __m128 best = _mm_set1_ps(-std::bit_cast<hkReal>(0x7F7FFFEEu));
    // Starting at 0 to 3 keeps a lane that never improves inside block 0, which exists after the
    // size check.
    __m128i bestIndex = _mm_setr_epi32(0, 1, 2, 3);
    __m128i index = bestIndex;
    const __m128i four = _mm_set1_epi32(4);
    for (const hkgpPackedBlock& b : packed) {
        const __m128 xy = _mm_add_ps(_mm_mul_ps(b.x.m_quad, dx), _mm_mul_ps(b.y.m_quad, dy));
        const __m128 d = _mm_add_ps(xy, _mm_mul_ps(b.z.m_quad, dz));
        // The strict comparison keeps the earlier block when dots tie within a lane.
        const __m128 better = _mm_cmpgt_ps(d, best);
        best = _mm_or_ps(_mm_and_ps(better, d), _mm_andnot_ps(better, best));
        const __m128i mask = _mm_castps_si128(better);
        bestIndex = _mm_or_si128(_mm_and_si128(mask, index), _mm_andnot_si128(mask, bestIndex));
        index = _mm_add_epi32(index, four);
    }
    alignas(16) hkReal value[4];
    alignas(16) hkInt32 at[4];
    _mm_store_ps(value, best);
    _mm_store_si128(reinterpret_cast<__m128i*>(at), bestIndex);
    // Lanes 1 and 3 win ties against 0 and 2, and the pair 2-3 wins a tie against the pair 0-1.
    const int low = value[1] >= value[0] ? 1 : 0;
    const int high = value[3] >= value[2] ? 3 : 2;
    const int lane = value[high] >= value[low] ? high : low;
    const int i = at[lane];
    const hkgpPackedBlock& b = packed[i >> 2];
    // Index 5 gives 0x3F000005; an index below 2^24 can be masked back out.
    supportOut.set(b.x(i & 3), b.y(i & 3), b.z(i & 3), std::bit_cast<hkReal>(hkUint32(i) | 0x3F000000u));
}
