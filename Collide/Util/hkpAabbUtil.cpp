/*
 * Computes axis-aligned bounding boxes from points or from a local box carried through a
 * transform, and splits a box back into centre and half extents. The two point functions grow a
 * box one point at a time, while the two transform functions never visit corners: they rotate the
 * half extents with absolute values and place the result symmetrically around the world centre. No
 * state is kept between calls.
 */
#include "Collide/Util/hkpAabbUtil.h"

void hkpCalcPointsAabb(const hkReal* points, int numPoints, int strideBytes, hkAabb& out) {
    if (numPoints < 1) {
        out.setEmpty();
        return;
    }
    const char* p = reinterpret_cast<const char*>(points);
    // The byte offset is computed in 64 bits, since index times stride can exceed an int for a
    // large mesh.
    auto pointAt = [&](int i) {
        const hkReal* xyz = reinterpret_cast<const hkReal*>(p + static_cast<long long>(i) * strideBytes);
        return hkVector4(xyz[0], xyz[1], xyz[2], 0.0f);
    };
    out.min = pointAt(0);
    out.max = out.min;
    for (int i = 1; i < numPoints; i++)
        out.includePoint(pointAt(i));
}

void hkpCalcVectorsAabb(const hkVector4* vectors, int numVectors, hkAabb& out) {
    out.setEmpty();
    for (int i = 0; i < numVectors; i++)
        out.includePoint(vectors[i]);
}

namespace {
// |R| h + tolerance: the half extents along the world axes of a box rotated by R.
hkVector4 rotatedHalfExtents(const hkRotation& r, const hkVector4& halfExtents, hkReal tolerance) {
    // Clearing the sign bit gives each product's absolute value, so the sum is the farthest reach
    // of any corner. Half extents (1, 1, 1) turned 45 degrees about z reach 0.707 + 0.707 + 0 =
    // 1.414 along world x.
    const __m128 absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
    const __m128 x = _mm_and_ps(_mm_mul_ps(r.m_col[0].m_quad, hkVector4::lane<0>(halfExtents.m_quad)), absMask);
    const __m128 y = _mm_and_ps(_mm_mul_ps(r.m_col[1].m_quad, hkVector4::lane<1>(halfExtents.m_quad)), absMask);
    const __m128 z = _mm_and_ps(_mm_mul_ps(r.m_col[2].m_quad, hkVector4::lane<2>(halfExtents.m_quad)), absMask);
    return hkVector4(_mm_add_ps(_mm_add_ps(_mm_add_ps(x, y), z), _mm_set1_ps(tolerance)));
}

void setCentredBox(const hkVector4& centre, const hkVector4& extent, hkAabb& out) {
    out.min.setSub4(centre, extent);
    out.max.setAdd4(centre, extent);
}
} // namespace

void hkpTransformAabb(const hkTransform& transform, const hkVector4& halfExtents, const hkVector4& centre,
                      hkReal tolerance, hkAabb& out) {
    hkVector4 worldCentre;
    worldCentre.setTransformedPos(transform, centre);
    setCentredBox(worldCentre, rotatedHalfExtents(transform.getRotation(), halfExtents, tolerance), out);
}

void hkpTransformCentredAabb(const hkTransform& transform, const hkVector4& halfExtents, hkReal tolerance,
                             hkAabb& out) {
    setCentredBox(transform.getTranslation(), rotatedHalfExtents(transform.getRotation(), halfExtents, tolerance), out);
}

void hkpGetAabbCentreAndHalfExtents(const hkAabb& box, hkVector4& centre, hkVector4& halfExtents) {
    // centre is written before box is read again for the half extents, so it must not refer to a
    // corner of box. A lane from 1 to 5 gives centre 3 and half extent 2.
    centre.setAdd4(box.max, box.min);
    centre.mul4(0.5f);
    halfExtents.setSub4(box.max, box.min);
    halfExtents.mul4(0.5f);
}
