/*
 * Implements a box as a core of half extents plus a convex radius, and answers bounds, corner,
 * support and ray queries from those two values. Corners and ray ends share one bit scheme, 8 for
 * x, 4 for y and 2 for z, so a comparison mask can serve directly as a vertex id or as a set of
 * faces. Support and corner queries return points of the core box, while bounds and rays include
 * the radius.
 */
#include "Collide/Shape/Convex/Box/hkpBoxShape.h"
#include "Collide/Reflection/hkpPhysicsClasses.h"
#include "Collide/Shape/Query/hkpRayHit.h"
#include "Collide/Shape/Query/hkpShapeRayInput.h"
#include "Collide/Util/hkpAabbUtil.h"
#include "Common/Base/Memory/StatisticsCollector/hkStatisticsCollector.h"
#include "Common/Base/Monitor/hkMonitorStream.h"

#include <algorithm>

namespace {
constexpr int BOX_SIZE_ON_SPU = 48;

// Corner signs by vertex id / 2.
constexpr hkVector4 cornerSigns[8] = {
    hkVector4(1, 1, 1, 1),  hkVector4(1, 1, -1, 1),  hkVector4(1, -1, 1, 1),  hkVector4(1, -1, -1, 1),
    hkVector4(-1, 1, 1, 1), hkVector4(-1, 1, -1, 1), hkVector4(-1, -1, 1, 1), hkVector4(-1, -1, -1, 1),
};

// Outcode bits of the axes, as in a four-lane comparison mask.
constexpr int axisBit(int axis) {
    return 8 >> axis;
}
// The move mask has x in bit 0, y in bit 1 and z in bit 2; the table reverses them and & 7 drops
// w. A mask of x and z, 5, becomes 10, the id of a corner with negative x and z.
int outcode(__m128 comparison) {
    static constexpr int reversed[8] = {0, 8, 4, 12, 2, 10, 6, 14};
    return reversed[_mm_movemask_ps(comparison) & 7];
}
} // namespace

hkpBoxShape::hkpBoxShape(const hkVector4& extents, hkReal convexRadius) : hkpConvexShape(HK_SHAPE_BOX, convexRadius) {
    setHalfExtents(extents);
}

void hkpBoxShape::setHalfExtents(const hkVector4& extents) {
    halfExtents.set(extents(0), extents(1), extents(2), std::min(std::min(extents(0), extents(1)), extents(2)));
}

int hkpBoxShape::calcSizeOnSpu(const CalcSizeOnSpuInput&, int) const {
    return BOX_SIZE_ON_SPU;
}

void hkpBoxShape::getAabb(const hkTransform& localToWorld, hkReal tolerance, hkAabb& out) const {
    hkpTransformCentredAabb(localToWorld, halfExtents, tolerance + radius, out);
}

const hkVector4* hkpBoxShape::getCollisionSpheres(hkVector4* sphereBuffer) const {
    for (int k = 0; k < 8; k++) {
        sphereBuffer[k].setMul4(halfExtents, cornerSigns[k]);
        // The multiplication left the smallest half extent in w, so the radius must be written
        // after it.
        sphereBuffer[k](3) = radius;
    }
    return sphereBuffer;
}

void hkpBoxShape::getSupportingVertex(const hkVector4& direction, hkVector4& supportingVertex) const {
    // Each half extent takes the sign bit of its direction component, so -0.0 picks the negative side.
    const __m128 signBits = _mm_and_ps(direction.m_quad, _mm_set1_ps(-0.0f));
    supportingVertex.m_quad = _mm_xor_ps(halfExtents.m_quad, signBits);
    // The id is read from the finished corner, not from the direction: a zero half extent turned
    // into -0.0 is not below zero and keeps the id of the positive side.
    const int id = outcode(_mm_cmplt_ps(supportingVertex.m_quad, _mm_setzero_ps()));
    hkpSetVertexId(supportingVertex, id);
}

void hkpBoxShape::convertVertexIdsToVertices(const hkpVertexId* ids, int numIds, hkVector4* vertices) const {
    for (int i = 0; i < numIds; i++) {
        // The mask keeps the index inside the table for any id. Id 10 gives index 5, the signs
        // (-1, 1, -1).
        vertices[i].setMul4(halfExtents, cornerSigns[(ids[i] >> 1) & 7]);
        hkpSetVertexId(vertices[i], ids[i]);
    }
}

namespace {
// The ray against the sharp box of half extents e.
hkBool castRayAgainstBox(const hkVector4& e, const hkpShapeRayInput& input, hkpRayHit& hit) {
    if (!input.isFinite())
        return false;
    hkVector4 negE;
    negE.setNeg4(e);
    // The comparisons include equality, so a start exactly on a face counts as beyond it and can
    // hit at fraction 0.
    const int fromHi = outcode(_mm_cmpge_ps(input.from.m_quad, e.m_quad));
    const int fromLo = outcode(_mm_cmple_ps(input.from.m_quad, negE.m_quad));
    const int toHi = outcode(_mm_cmpge_ps(input.to.m_quad, e.m_quad));
    const int toLo = outcode(_mm_cmple_ps(input.to.m_quad, negE.m_quad));
    // Both ends beyond the same face, or a start that is beyond no face (inside).
    if ((fromHi & toHi) | (fromLo & toLo) || (fromHi | fromLo) == 0)
        return false;

    hkReal tEnter = 0.0f;
    // Starting from the fraction already in hit means a farther hit is refused, while an equally
    // far one is accepted.
    hkReal tExit = hit.hitFraction;
    hkVector4 normal = hkVector4::getZero();
    struct Pass {
        hkReal sign;
        int faces;
        int startsBeyond;
    };
    const Pass passes[2] = {{1.0f, fromHi | toHi, fromHi}, {-1.0f, fromLo | toLo, fromLo}};
    for (const Pass& pass : passes) {
        for (int axis = 2; axis >= 0; axis--) {
            if (!(pass.faces & axisBit(axis)))
                continue;
            const hkReal dFrom = pass.sign * input.from(axis) - e(axis);
            const hkReal dTo = pass.sign * input.to(axis) - e(axis);
            // Exactly one end is beyond this face, so the divisor is not zero. With e = 1 and x
            // running from 3 to -3, the positive pass has 2 / (2 + 4) = 1/3 as entry and the
            // negative pass -4 / (-4 - 2) = 2/3 as exit.
            const hkReal u = dFrom / (dFrom - dTo);
            if (pass.startsBeyond & axisBit(axis)) {
                // On a tie the face handled later gives the normal, so at an edge x wins over y
                // and y over z within a pass.
                if (u >= tEnter) {
                    tEnter = u;
                    normal = hkVector4::getZero();
                    normal(axis) = pass.sign;
                }
            } else if (u <= tExit) {
                tExit = u;
            }
            if (tExit < tEnter)
                return false;
        }
    }
    hit.normal = normal;
    hit.hitFraction = tEnter;
    hit.shapeKeys[hit.shapeKeyIndex] = HK_INVALID_SHAPE_KEY;
    return true;
}
} // namespace

hkBool hkpBoxShape::castRay(const hkpShapeRayInput& input, hkpRayHit& hit) const {
    HK_TIMER_BEGIN("rcBox");
    hkVector4 e;
    // w grows as well, but outcode ignores that lane.
    e.setAdd4(halfExtents, hkVector4(radius, radius, radius, radius));
    const hkBool result = castRayAgainstBox(e, input, hit);
    HK_TIMER_END();
    return result;
}

void hkpBoxShape::calcContentStatistics(hkStatisticsCollector* collector, const hkClass*) const {
    hkReferencedObject::calcContentStatistics(collector, &hkpConvexShapeClass);
}
