#include "agents/Convex/Gsk/hkpGskSimplex.h"

#include <cmath>

namespace {
// Ids in canonical order: the largest first, a triangle rotated so its winding is kept; on equal ids the earlier
// one counts as the larger.
void gskSimplexStoreIds(const hkVector4* vertices, int count, hkUint16* out) {
    const hkUint16 a = hkpGetVertexId(vertices[0]);
    if (count == 1) {
        out[0] = a;
        return;
    }
    const hkUint16 b = hkpGetVertexId(vertices[1]);
    if (count == 2) {
        out[0] = a >= b ? a : b;
        out[1] = a >= b ? b : a;
        return;
    }
    const hkUint16 c = hkpGetVertexId(vertices[2]);
    if (a >= b && a >= c) {
        out[0] = a, out[1] = b, out[2] = c;
    } else if (b >= c) {
        out[0] = b, out[1] = c, out[2] = a;
    } else {
        out[0] = c, out[1] = a, out[2] = b;
    }
}

// Whether the candidate lies far enough beyond every vertex the side already holds (about sqrt(epsilon) along the
// unit search direction): strictly beyond the first, at least that far beyond the others.
bool gskSimplexAccepts(const hkVector4& candidate, const hkVector4* held, int count, const hkVector4& direction,
                       hkReal epsilonTimesL) {
    auto beyond = [&](int i) {
        hkVector4 d;
        d.setSub4(candidate, held[i]);
        const hkReal delta = d.dot3(direction);
        return delta * std::fabs(delta);
    };
    if (!(beyond(0) > epsilonTimesL))
        return false;
    if (count == 3 && !(beyond(2) >= epsilonTimesL))
        return false;
    if (count >= 2 && !(beyond(1) >= epsilonTimesL))
        return false;
    return true;
}
} // namespace

hkpGskStatus hkpGskSimplex::findClosestFeatures(const hkpConvexShape* shapeA, const hkpConvexShape* shapeB,
                                                const hkTransform& aTb, hkVector4& normalAndDistance) {
    for (int i = 0; i < dimB; i++)
        verticesBInA[i].setTransformedPos(aTb, verticesB[i]);

    hkReal epsilon = 1e-10f;
    hkReal L = 0.0f;
    bool touching = false;
    // No iteration limit: the acceptance test hardens as epsilon doubles until no vertex is accepted.
    for (int iteration = 1;; iteration++) {
        epsilon = 2.0f * epsilon;
        const int total = dimA + dimB;
        skipSearch = 0;

        const bool reduced = reduce();
        if (reduced)
            previousDimB = dimB;
        if (dimA + dimB != total)
            cacheChanged = 1;

        L = separatingDirection.lengthSquared3();
        hkVector4 diff;
        diff.setSub4(verticesA[0], verticesBInA[0]);
        const hkReal d = separatingDirection.dot3(diff);
        if (!reduced || d * std::fabs(d) <= epsilon * L || L < epsilon) {
            touching = true;
            break;
        }

        const hkReal epsilonTimesL = epsilon * L;
        auto tryA = [&]() {
            if (dimA == maxDimA || skipSearch == SKIP_SEARCH_A)
                return false;
            hkVector4 direction;
            direction.setNeg4(separatingDirection);
            shapeA->getSupportingVertex(direction, verticesA[dimA]);
            if (!gskSimplexAccepts(verticesA[dimA], verticesA, dimA, direction, epsilonTimesL))
                return false;
            dimA++;
            cacheChanged = 1;
            return true;
        };
        auto tryB = [&]() {
            if (dimB == maxDimB || skipSearch == SKIP_SEARCH_B)
                return false;
            const hkVector4 direction(hkMatrix3Columns::mulTransposed(aTb.getRotation(), separatingDirection.m_quad));
            shapeB->getSupportingVertex(direction, verticesB[dimB]);
            if (!gskSimplexAccepts(verticesB[dimB], verticesB, dimB, direction, epsilonTimesL))
                return false;
            verticesBInA[dimB].setTransformedPos(aTb, verticesB[dimB]);
            dimB++;
            cacheChanged = 1;
            return true;
        };
        const bool grew = (iteration & 1) ? (tryA() || tryB()) : (tryB() || tryA());
        if (!grew)
            break;
    }

    if (touching) {
        if (stopOnPenetration) {
            if (dimA + dimB > 4) {
                if (dimA > dimB)
                    dimA = 3, dimB = 1;
                else
                    dimA = 1, dimB = 3;
            }
            return GSK_OVERLAP;
        }
        resolvePenetration(shapeA, shapeB, aTb);
        L = separatingDirection.lengthSquared3();
    }

    const hkReal s = L == 0.0f ? 0.0f : 1.0f / std::sqrt(L);
    separatingDirection.mul4(s);
    hkVector4 diff;
    diff.setSub4(verticesA[0], verticesBInA[0]);
    const hkReal distance = separatingDirection.dot3(diff);
    normalAndDistance = separatingDirection;
    normalAndDistance(3) = distance;
    separatingDirection(3) = distance;
    return GSK_OK;
}

void hkpGskSimplex::storeInCache(hkpGskCache& cache) const {
    cache.dimA = hkUint8(dimA);
    cache.dimB = hkUint8(dimB);
    gskSimplexStoreIds(verticesA, dimA, cache.vertexIds);
    gskSimplexStoreIds(verticesB, dimB, cache.vertexIds + dimA);
}

void hkpGskSimplex::getClosestPoint(const hkVector4& normalAndDistance, hkVector4* pair) const {
    pair[0] = normalAndDistance;
    if (dimA == 1) {
        pair[1] = verticesA[0];
    } else if (dimB == 1) {
        pair[1] = verticesBInA[0];
        pair[1].addMul4(normalAndDistance(3), normalAndDistance);
    } else {
        pair[1] = edgeResult[0];
    }
}
