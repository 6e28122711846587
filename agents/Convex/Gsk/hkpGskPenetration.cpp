/*
 * Turns an overlapping simplex into a penetration direction and a small pair of features. The held
 * vertices of both sides are paired into points of the Minkowski difference, which seed the depth
 * calculation, and its witness triangle is read back from the same vertex arrays. Repeated
 * vertices are then removed, and if five or six remain they are cut to a point and a triangle or
 * to two edges. The depth tolerance relies on sizeShare, which findClosestFeatures sets before its
 * search.
 */
#include "agents/Convex/Geometry/hkSegmentClosestPoints.h"
#include "agents/Convex/Gsk/hkpGskSimplex.h"
#include "agents/Convex/Penetration/hkpPenetrationDepth.h"

#include <bit>
#include <cmath>

namespace {
// Vertex ids compared through the w lane's bit pattern, bits 24 to 29 left out.
bool gskPenetrationSameId(const hkVector4& a, const hkVector4& b) {
    // Patterns that differ only in the masked bits match: 0x3F000005 and 0x00000005 both reduce to
    // 5.
    constexpr hkUint32 mask = 0xC0FFFFFFu;
    return (std::bit_cast<hkUint32>(a(3)) & mask) == (std::bit_cast<hkUint32>(b(3)) & mask);
}

int gskPenetrationNext(int i) {
    return i == 2 ? 0 : i + 1;
}
int gskPenetrationPrevious(int i) {
    return i == 0 ? 2 : i - 1;
}
} // namespace

// Overwrites the held vertices and their counts; the return value is the number of seed pairs, not
// of the vertices left.
int hkpGskSimplex::resolvePenetration(const hkpConvexShape* shapeA, const hkpConvexShape* shapeB,
                                      const hkTransform& aTb) {
    // Pair A's and B's vertices index by index: a side holding a triangle or a tetrahedron (full) keeps its
    // vertices, and the other side's are repeated to fill as many slots.
    const auto pairWithFull = [this](int full, int fullDim, int other, int otherDim) {
        if (fullDim == 4) {
            for (int i = 1; i < 4; i++)
                moveSlot(other, i, 0);
            return 4;
        }
        // Triangle F against edge O gives the pairs F0-O0, F1-O0, F2-O0 and F0-O1. O1 must be
        // copied to slot 3 before slot 1 is overwritten, or the edge's second end is lost.
        if (otherDim == 2) {
            moveSlot(full, 3, 0);
            moveSlot(other, 3, 1);
            moveSlot(other, 1, 0);
            moveSlot(other, 2, 0);
            return 4;
        }
        moveSlot(other, 1, 0);
        moveSlot(other, 2, 0);
        return 3;
    };
    int count;
    if (dimB >= 3) {
        count = pairWithFull(SIDE_B, dimB, SIDE_A, dimA);
    } else if (dimA >= 3) {
        count = pairWithFull(SIDE_A, dimA, SIDE_B, dimB);
    } else {
        for (int i = dimA; i < 4; i++)
            moveSlot(SIDE_A, i, 0);
        for (int i = dimB; i < 4; i++)
            moveSlot(SIDE_B, i, 0);
        count = 1;
    }
    hkVector4 minkowski[4];
    for (int i = 0; i < count; i++)
        minkowski[i].setSub4(verticesA[i], verticesBInA[i]);

    // The depth converges to a share of the pair's size, as the search's own thresholds do.
    const hkReal tolerance = 1e-4f * std::sqrt(sizeShare);
    hkpPenetrationResult result;
    const hkpPenetrationStatus status =
        hkpCalcPenetrationDepth(shapeA, shapeB, aTb, tolerance, verticesA, verticesB, minkowski, count, result);

    if (status == PENETRATION_FALLBACK) {
        dimA = dimB = 1;
    } else {
        // The witness triangle may repeat vertices: remove them by id.
        dimA = dimB = 3;
        if (gskPenetrationSameId(verticesA[2], verticesA[1]) || gskPenetrationSameId(verticesA[2], verticesA[0]))
            dimA = 2;
        // For ids (a, a, b) dimA drops from 3 to 2 and slot 0 takes b, leaving (b, a); for (a, a,
        // a) the test above has already made it 2, and one vertex is left.
        if (gskPenetrationSameId(verticesA[1], verticesA[0])) {
            dimA--;
            verticesA[0] = verticesA[dimA];
        }
        if (gskPenetrationSameId(verticesB[2], verticesB[1]) || gskPenetrationSameId(verticesB[2], verticesB[0]))
            dimB--;
        if (dimB >= 2 && gskPenetrationSameId(verticesB[1], verticesB[0])) {
            dimB--;
            verticesB[0] = verticesB[dimB];
        }
    }
    for (int i = 0; i < dimB; i++)
        verticesBInA[i].setTransformedPos(aTb, verticesB[i]);

    if (dimA + dimB >= 5)
        reduceOverfullSimplex();
    // Tested after the reduction, which can itself leave two edges; getClosestPoint reads
    // edgeResult when neither side is a single point.
    if (dimA == 2 && dimB == 2) {
        hkVector4 dirA, dirB;
        dirA.setSub4(verticesA[1], verticesA[0]);
        dirB.setSub4(verticesBInA[1], verticesBInA[0]);
        hkClosestPointsBetweenSegments(verticesA[0], dirA, verticesBInA[0], dirB, edgeResult);
    }
    // Need not be unit length: findClosestFeatures normalises it and measures the distance between
    // the two first vertices along it.
    separatingDirection = result.normal;
    cacheChanged = 1;
    return count;
}

// Expects at least five vertices in total, so a side that is not a triangle is an edge; four are
// left afterwards.
void hkpGskSimplex::reduceOverfullSimplex() {
    if (dimB == 3) {
        for (int i = 0; i < dimA; i++) {
            const hkVector4 P = verticesA[i];
            if (classifyPointAgainstTriangle(P, SIDE_B, false) == 14) {
                keepOnly(SIDE_A, i);
                return;
            }
        }
    }
    if (dimA == 3) {
        for (int i = 0; i < dimB; i++) {
            const hkVector4 P = verticesBInA[i];
            if (classifyPointAgainstTriangle(P, SIDE_A, false) == 14) {
                keepOnly(SIDE_B, i);
                return;
            }
        }
    }
    // Otherwise the closest pair of edges, one from each side (first found on ties).
    const int edgesA = dimA == 3 ? 3 : 1;
    const int edgesB = dimB == 3 ? 3 : 1;
    hkReal best = 0.0f;
    int bestA = -1, bestB = -1;
    for (int i = 0; i < edgesA; i++) {
        for (int j = 0; j < edgesB; j++) {
            hkVector4 dirA, dirB, out[3];
            dirA.setSub4(verticesA[gskPenetrationNext(i)], verticesA[i]);
            dirB.setSub4(verticesBInA[gskPenetrationNext(j)], verticesBInA[j]);
            hkClosestPointsBetweenSegments(verticesA[i], dirA, verticesBInA[j], dirB, out);
            if (bestA < 0 || out[2](0) < best) {
                best = out[2](0);
                bestA = i;
                bestB = j;
            }
        }
    }
    // Edge i runs from vertex i to the next, so the previous vertex is the corner off it: edge 1
    // joins 1 and 2, and 0 is dropped.
    if (dimA == 3)
        dropTriangleVertex(SIDE_A, gskPenetrationPrevious(bestA));
    if (dimB == 3)
        dropTriangleVertex(SIDE_B, gskPenetrationPrevious(bestB));
}
