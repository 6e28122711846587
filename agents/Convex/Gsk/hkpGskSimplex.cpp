#include "agents/Convex/Gsk/hkpGskSimplex.h"

#include "Collide/Shape/Convex/Triangle/hkpTriangleShape.h"
#include "agents/Convex/hkConvexVectorOps.h"

#include <algorithm>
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
// (m) The size the search's fixed thresholds were set for; pairs at least this large keep them as they are.
constexpr hkReal GSK_THRESHOLD_SIZE = 0.1f;
constexpr hkReal GSK_THRESHOLD_SIZE_SQUARED = GSK_THRESHOLD_SIZE * GSK_THRESHOLD_SIZE;
// Below a tenth of a millimetre the thresholds shrink no further: a shape whose only held vertex sits at its origin
// must not make them vanish.
constexpr hkReal GSK_MIN_SIZE_SHARE = 1e-6f;
// The thresholds shrink with the smaller shape below GSK_THRESHOLD_SIZE: a millimetre triangle's features are that
// much finer, and a fixed sqrt(1e-10) m, doubling each pass, would be a tenth of it. Held vertices are extreme
// points, so the first and the last, measured from their shape's centre, stand for its size; a single point (a
// sphere's core) has none. The centre, not the shape's origin: a mesh's triangle has its corners anywhere in the
// mesh's space, and a translated shape anywhere in its parent's.
hkReal gskSimplexSizeShare(const hkpConvexShape* shapeA, const hkVector4* verticesA, int dimA, int maxDimA,
                           const hkpConvexShape* shapeB, const hkVector4* verticesB, int dimB, int maxDimB) {
    // The last vertex is read only when the first says the shape may be small.
    auto sizeSquared = [](const hkpConvexShape* shape, const hkVector4* vertices, int dim, int maxDim) {
        if (maxDim == 1)
            return GSK_THRESHOLD_SIZE_SQUARED;
        hkVector4 centre;
        shape->getCentre(centre);
        const hkReal first = hkConvexSub(vertices[0], centre).lengthSquared3();
        return first >= GSK_THRESHOLD_SIZE_SQUARED
                   ? first
                   : std::max(first, hkConvexSub(vertices[dim - 1], centre).lengthSquared3());
    };
    const hkReal size =
        std::min(sizeSquared(shapeA, verticesA, dimA, maxDimA), sizeSquared(shapeB, verticesB, dimB, maxDimB));
    if (size >= GSK_THRESHOLD_SIZE_SQUARED)
        return 1.0f;
    return std::max(size * (1.0f / GSK_THRESHOLD_SIZE_SQUARED), GSK_MIN_SIZE_SHARE);
}

// Below this squared core distance (m^2) a point may touch the triangle, where the iteration's overlap handling
// decides; above it the closed form answers.
constexpr hkReal GSK_POINT_TRIANGLE_TOUCH_DISTANCE_SQUARED = 1e-6f;
// A triangle whose height is below this share of its longest edge is a sliver, left to the iteration.
constexpr hkReal GSK_POINT_TRIANGLE_MIN_SHAPE_SQUARED = 1e-6f;
} // namespace

bool hkpGskSimplex::findClosestFeaturesPointTriangle(const hkVector4* triangle, const hkTransform& aTb,
                                                     hkVector4& normalAndDistance) {
    // In the triangle's own space one point moves instead of three corners.
    hkVector4 P;
    P.setTransformedInversePos(aTb, verticesA[0]);
    const hkVector4 ab = hkConvexSub(triangle[1], triangle[0]);
    const hkVector4 ac = hkConvexSub(triangle[2], triangle[0]);
    const hkVector4 bc = hkConvexSub(triangle[2], triangle[1]);
    hkVector4 n = hkConvexCross(ab, ac);
    const hkReal longest = std::max(std::max(ab.lengthSquared3(), ac.lengthSquared3()), bc.lengthSquared3());
    if (!(n.lengthSquared3() > GSK_POINT_TRIANGLE_MIN_SHAPE_SQUARED * longest * longest))
        return false;

    // The closest feature by the Voronoi regions of the corners, then of the edges; the face otherwise. Features
    // are listed in the cache's order: the largest id first, a face wound so that its normal faces A.
    int feature[3];
    int count = 2;
    hkVector4 direction;
    const hkVector4 ap = hkConvexSub(P, triangle[0]);
    const hkVector4 bp = hkConvexSub(P, triangle[1]);
    const hkVector4 cp = hkConvexSub(P, triangle[2]);
    const hkReal d1 = ab.dot3(ap), d2 = ac.dot3(ap);
    const hkReal d3 = ab.dot3(bp), d4 = ac.dot3(bp);
    const hkReal d5 = ab.dot3(cp), d6 = ac.dot3(cp);
    auto onEdge = [&](int low, int high, const hkVector4& fromLow, const hkVector4& edge, hkReal t) {
        feature[0] = high, feature[1] = low;
        direction = fromLow;
        direction.addMul4(-t, edge);
    };
    if (d1 <= 0.0f && d2 <= 0.0f) {
        feature[0] = 0, count = 1, direction = ap;
    } else if (d3 >= 0.0f && d4 <= d3) {
        feature[0] = 1, count = 1, direction = bp;
    } else if (d6 >= 0.0f && d5 <= d6) {
        feature[0] = 2, count = 1, direction = cp;
    } else if (d1 * d4 - d3 * d2 <= 0.0f && d1 >= 0.0f && d3 <= 0.0f) {
        onEdge(0, 1, ap, ab, d1 / (d1 - d3));
    } else if (d5 * d2 - d1 * d6 <= 0.0f && d2 >= 0.0f && d6 <= 0.0f) {
        onEdge(0, 2, ap, ac, d2 / (d2 - d6));
    } else if (d3 * d6 - d5 * d4 <= 0.0f && d4 - d3 >= 0.0f && d5 - d6 >= 0.0f) {
        onEdge(1, 2, bp, bc, (d4 - d3) / ((d4 - d3) + (d5 - d6)));
    } else {
        count = 3;
        feature[0] = 2;
        if (n.dot3(ap) < 0.0f) {
            n.setNeg4(n);
            feature[1] = 1, feature[2] = 0;
        } else {
            feature[1] = 0, feature[2] = 1;
        }
        direction = n;
    }
    direction(3) = 0.0f;
    const hkReal lengthSquared = direction.lengthSquared3();
    const hkReal height = count == 3 ? n.dot3(ap) : 0.0f;
    const hkReal squaredDistance = count == 3 ? height * height / lengthSquared : lengthSquared;
    if (!(squaredDistance >= GSK_POINT_TRIANGLE_TOUCH_DISTANCE_SQUARED))
        return false;

    bool changed = dimB != count;
    dimB = count;
    for (int i = 0; i < count; i++) {
        changed = changed || hkpGetVertexId(verticesB[i]) != feature[i];
        verticesB[i] = triangle[feature[i]];
        hkpSetVertexId(verticesB[i], feature[i]);
        verticesBInA[i].setTransformedPos(aTb, triangle[feature[i]]);
    }
    if (changed)
        cacheChanged = 1;
    previousDimB = dimB;

    const hkReal inverseLength = 1.0f / std::sqrt(lengthSquared);
    direction.mul4(inverseLength);
    separatingDirection.setRotatedDir(aTb.getRotation(), direction);
    separatingDirection(3) = count == 3 ? height * inverseLength : lengthSquared * inverseLength;
    normalAndDistance = separatingDirection;
    return true;
}

hkpGskStatus hkpGskSimplex::findClosestFeatures(const hkpConvexShape* shapeA, const hkpConvexShape* shapeB,
                                                const hkTransform& aTb, hkVector4& normalAndDistance) {
    // A single point against a plain triangle has a closed-form answer.
    if (dimA == 1 && maxDimA == 1 && shapeB->getType() == HK_SHAPE_TRIANGLE) {
        const hkpTriangleShape* triangle = static_cast<const hkpTriangleShape*>(shapeB);
        if (!triangle->isExtruded && findClosestFeaturesPointTriangle(triangle->vertices, aTb, normalAndDistance))
            return GSK_OK;
    }
    for (int i = 0; i < dimB; i++)
        verticesBInA[i].setTransformedPos(aTb, verticesB[i]);

    sizeShare = gskSimplexSizeShare(shapeA, verticesA, dimA, maxDimA, shapeB, verticesB, dimB, maxDimB);
    hkReal epsilon = 1e-10f * sizeShare;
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
        // Both sides of the first test scale alike with the shapes; a fixed bound on L alone would call millimetre
        // shapes a millimetre apart touching (a face normal from millimetre edges has L near 1e-12).
        if (!reduced || d * std::fabs(d) <= epsilon * L || L == 0.0f) {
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
