/*
 * Shrinks a pair of vertex sets, one per convex shape, to the closest features between them, and
 * rebuilds a contact from features already known. reduce() loops over the current pair of
 * dimensions: each case either settles the separating direction or drops vertices and goes round
 * again with the smaller pair. The classification, tetrahedron and edge-triangle helpers decide
 * which vertices go. They share separatingDirection and triangleEdgeValues, and an edge against an
 * old triangle relies on what an earlier classification left there. The contact function at the
 * end stands apart from this state and works only on its arguments.
 */
#include "agents/Convex/Gsk/hkpGskSimplex.h"

#include "Common/Base/Types/Geometry/Aabb/hkAabb.h"
#include "agents/Convex/Geometry/hkSegmentClosestPoints.h"
#include "agents/Convex/hkConvexVectorOps.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {
// Steps cyclically through triangle corners or tetrahedron faces, 0 to 1 to 2 to 0. Callers pass
// only 0..2.
int gskReduceNext(int i) {
    return i == 2 ? 0 : i + 1;
}
int gskReducePrevious(int i) {
    return i == 0 ? 2 : i - 1;
}

hkVector4 gskReduceWithZeroW(hkVector4 v) {
    v(3) = 0.0f;
    return v;
}
} // namespace

// Overwrites slot to and leaves slot from and the dimension as they were, so callers set the
// dimension themselves. B's two arrays must stay in step because verticesBInA[i] is recomputed
// from verticesB[i] when the pose changes.
void hkpGskSimplex::moveSlot(int side, int to, int from) {
    if (side == SIDE_A) {
        verticesA[to] = verticesA[from];
        verticesATwin[to] = verticesATwin[from];
    } else {
        verticesBInA[to] = verticesBInA[from];
        verticesB[to] = verticesB[from];
    }
}

void hkpGskSimplex::swapSlots(int side, int i, int j) {
    if (side == SIDE_A) {
        std::swap(verticesA[i], verticesA[j]);
        std::swap(verticesATwin[i], verticesATwin[j]);
    } else {
        std::swap(verticesBInA[i], verticesBInA[j]);
        std::swap(verticesB[i], verticesB[j]);
    }
}

void hkpGskSimplex::keepOnly(int side, int k) {
    moveSlot(side, 0, k);
    dim(side) = 1;
}

// The order of the two survivors depends on k: dropping 0 leaves (T2, T1), dropping 1 leaves (T0,
// T2), dropping 2 leaves (T0, T1).
void hkpGskSimplex::dropTriangleVertex(int side, int k) {
    moveSlot(side, k, 2);
    dim(side) = 2;
}

// Each edge value is negative on the inner side of its edge, and P's height over the plane has no
// effect. With T = (0,0,0), (1,0,0), (0,1,0) and P above (0.25, 0.25), N is (0,0,1) and F, G, H
// are -0.5, -0.25, -0.25, so the code is 8 + 4 + 2 = 14. A triangle without area has N zero, hence
// all values 0 and code 0.
int hkpGskSimplex::classifyPointAgainstTriangle(const hkVector4& P, int triangleSide, bool storeNormal) {
    const hkVector4* T = positions(triangleSide);
    const hkVector4 N = hkConvexCross(hkConvexSub(T[2], T[1]), hkConvexSub(T[0], T[2]));
    const hkReal F = N.dot3(hkConvexCross(hkConvexSub(P, T[1]), hkConvexSub(T[2], T[1])));
    const hkReal G = N.dot3(hkConvexCross(hkConvexSub(P, T[2]), hkConvexSub(T[0], T[2])));
    const hkReal H = N.dot3(hkConvexCross(hkConvexSub(P, T[0]), hkConvexSub(T[1], T[0])));
    triangleEdgeValues.set(F, G, H, 0.0f);
    const int code = (F < 0.0f ? 8 : 0) | (G < 0.0f ? 4 : 0) | (H < 0.0f ? 2 : 0);
    if (!storeNormal)
        return code;
    separatingDirection = gskReduceWithZeroW(N);
    // The sign is taken from slot 0 of both sides, so the tested point must already sit in slot 0
    // of its side. For the triangle any corner would do, since N is perpendicular to its plane.
    if (code == 14 && N.dot3(hkConvexSub(verticesA[0], verticesBInA[0])) < 0.0f) {
        // The direction must face from B toward A; the winding follows it.
        separatingDirection.setNeg4(separatingDirection);
        swapSlots(triangleSide, 0, 1);
        // Swapping corners 0 and 1 exchanges edges T1T2 and T2T0 and flips N. The two sign changes
        // cancel, so F and G only trade places.
        triangleEdgeValues.set(G, F, H, 0.0f);
        cacheChanged = 1;
    }
    return code;
}

// Scores each face through T3 by the signed squared distance of P from its plane, positive
// outside. This needs T0..T2 wound so that the three normals point outward after sign is applied;
// the face T0T1T2 is not tested. For corners (0,0,0), (1,0,0), (0,1,0), (0,0,1), P = (0,0,2) and
// sign 1, the scores are 1/3, 0 and 0, so face 0 is returned.
int hkpGskReducePointTetrahedron(const hkVector4& P, const hkVector4* T, hkReal sign, hkReal sizeShare) {
    hkVector4 N[3];
    N[0].setCross(hkConvexSub(T[2], T[1]), hkConvexSub(T[3], T[1]));
    N[1].setCross(hkConvexSub(T[0], T[2]), hkConvexSub(T[3], T[2]));
    N[2].setCross(hkConvexSub(T[1], T[0]), hkConvexSub(T[3], T[0]));
    hkVector4 q = hkConvexSub(P, T[3]);
    q.mul4(sign);
    hkReal m[3], score[3];
    for (int i = 0; i < 3; i++) {
        m[i] = N[i].dot3(q);
        const hkReal nn = N[i].lengthSquared3();
        // A face without area (T3 on a line through two others) wins outright.
        score[i] = nn == 0.0f ? HK_AABB_EMPTY_BOUND : m[i] * std::fabs(m[i]) / nn;
    }
    int best = 0;
    if (score[1] >= score[best])
        best = 1;
    if (score[2] >= score[best])
        best = 2;
    const hkReal second = std::max(score[gskReduceNext(best)], score[gskReducePrevious(best)]);
    // The largest score decides: if even that face does not have P clearly outside, none does.
    if (score[best] < 1e-6f * sizeShare)
        return -1;
    // A negative runner-up passes this at once. Scores of 0.100 and 0.095 do not, as 1.1 * 0.095
    // is 0.1045, and go to the tie rule.
    if (score[best] > 1.1f * second)
        return best;
    return hkpGskResolveTetrahedronFaceTie(T, P, m);
}

// Works on a copy of the face values and knocks out one face of each pair that P is not behind. A
// face ruled out gets -1, so later rounds no longer pair it.
int hkpGskResolveTetrahedronFaceTie(const hkVector4* T, const hkVector4& P, const hkReal* faceValues) {
    hkReal s[3] = {faceValues[0], faceValues[1], faceValues[2]};
    for (int i = 0; i < 3; i++) {
        const int m = gskReduceNext(i);
        const int c = gskReducePrevious(i);
        if (s[m] >= 0.0f && s[c] >= 0.0f) {
            // Faces m and c share the edge Ti-T3; keep the one on P's side of it.
            const hkVector4 d3 = hkConvexSub(T[3], T[i]);
            const hkVector4 dc = hkConvexSub(T[c], T[i]);
            const hkVector4 dm = hkConvexSub(T[m], T[i]);
            const hkVector4 dp = hkConvexSub(P, T[i]);
            // Equals (d3 x dp) . (dc x dm), written with dot products only; its sign tells on
            // which side of the shared edge P lies.
            const hkReal X = d3.dot3(dc) * dp.dot3(dm) - dc.dot3(dp) * d3.dot3(dm);
            if (X < 0.0f)
                s[c] = -1.0f;
            else
                s[m] = -1.0f;
        }
    }
    // The test is strict, unlike the one above: a face whose value is exactly 0 can rule out a
    // neighbour but is not returned itself.
    for (int i = 0; i < 3; i++) {
        if (s[i] > 0.0f)
            return i;
    }
    return -1;
}

// Both paths end alike: 0 leaves the edge side with one vertex, 1 leaves both sides whole, and 2
// leaves two edges for reduce() to treat next.
int hkpGskSimplex::reduceEdgeTriangle(int edgeSide, int triangleSide, bool triangleGrew, int skipValue) {
    hkVector4* E = positions(edgeSide);
    const hkVector4* T = positions(triangleSide);
    if (triangleGrew) {
        // This normal is opposite to the one classifyPointAgainstTriangle uses. That does no harm,
        // because only the relative signs and the ratio of d0 and d1 matter here.
        const hkVector4 N = hkConvexCross(hkConvexSub(T[1], T[2]), hkConvexSub(T[0], T[2]));
        const hkReal d0 = N.dot3(hkConvexSub(E[0], T[0]));
        const hkReal d1 = N.dot3(hkConvexSub(E[1], T[0]));
        if ((d0 < 0.0f) == (d1 < 0.0f)) {
            // Both ends on one side: the nearer end may be over the triangle.
            if (std::fabs(d1) < std::fabs(d0))
                swapSlots(edgeSide, 0, 1);
            // The nearer end has to be in slot 0 before this call, both because slot 0 decides the
            // normal's sign and because only slot 0 survives when the dimension drops to 1.
            if (classifyPointAgainstTriangle(E[0], triangleSide, true) == 14) {
                dim(edgeSide) = 1;
                return 0;
            }
        } else {
            // The signs differ here, so the divisor cannot be 0. Heights 3 and -1 give 3 / 4 =
            // 0.75 of the way from E0 to E1.
            const hkReal lambda = d0 / (d0 - d1);
            hkVector4 X = E[0];
            X.addMul4(lambda, hkConvexSub(E[1], E[0]));
            if (classifyPointAgainstTriangle(X, triangleSide, false) == 14)
                return 1;
        }
        hkVector4 toT1[3], toT0[3];
        const hkVector4 edgeDir = hkConvexSub(E[1], E[0]);
        // Only the two edges through T2 compete; T0T1 is not tried. Element 2 of each result holds
        // the squared distance in x, and a tie keeps T2T1.
        hkClosestPointsBetweenSegments(E[0], edgeDir, T[2], hkConvexSub(T[1], T[2]), toT1);
        hkClosestPointsBetweenSegments(E[0], edgeDir, T[2], hkConvexSub(T[0], T[2]), toT0);
        dropTriangleVertex(triangleSide, toT0[2](0) < toT1[2](0) ? 1 : 0);
        return 2;
    }

    // The triangle is old: n still holds its oriented normal, and E1 is the edge's newest vertex.
    const hkReal F0 = triangleEdgeValues(0), G0 = triangleEdgeValues(1), H0 = triangleEdgeValues(2);
    const hkReal d1 = separatingDirection.dot3(hkConvexSub(E[1], T[0]));
    const hkReal d0 = separatingDirection.dot3(hkConvexSub(E[0], T[0]));
    // Opposite signs mean the edge crosses the triangle's plane. The classification inside
    // overwrites triangleEdgeValues, which is why F0, G0 and H0 are read beforehand.
    if (d0 * d1 < 0.0f) {
        const hkReal lambda = d0 / (d0 - d1);
        hkVector4 X = E[0];
        X.addMul4(lambda, hkConvexSub(E[1], E[0]));
        if (classifyPointAgainstTriangle(X, triangleSide, false) == 14)
            return 1;
    }
    // Called without storing a normal, so separatingDirection keeps the old oriented one, which
    // stays the right answer if E1 turns out to be over the triangle.
    const int code = classifyPointAgainstTriangle(E[1], triangleSide, false);
    const hkReal F1 = triangleEdgeValues(0), G1 = triangleEdgeValues(1), H1 = triangleEdgeValues(2);
    // Where E1 left the triangle through two edges, keep the edge whose line the path from the previous point
    // crosses first (cross-multiplied, no division).
    switch (code) {
    case 14:
        moveSlot(edgeSide, 0, 1);
        dim(edgeSide) = 1;
        skipSearch = skipValue;
        return 0;
    case 12:
        dropTriangleVertex(triangleSide, 2);
        break;
    case 10:
        dropTriangleVertex(triangleSide, 1);
        break;
    case 2:
        // F reaches zero at -F0 / (F1 - F0) of the path and G at -G0 / (G1 - G0). With F from -1
        // to 3 and G from -2 to 2 these are 0.25 and 0.5; the test reads -8 > -4, is false, and
        // vertex 0 goes, which keeps T1T2, the edge crossed first.
        dropTriangleVertex(triangleSide, (F1 - F0) * G0 > F0 * (G1 - G0) ? 1 : 0);
        break;
    case 4:
        dropTriangleVertex(triangleSide, (H1 - H0) * F0 > H0 * (F1 - F0) ? 0 : 2);
        break;
    case 8:
        dropTriangleVertex(triangleSide, (G1 - G0) * H0 > G0 * (H1 - H0) ? 2 : 1);
        break;
    default:
        dropTriangleVertex(triangleSide, 0);
        break; // 6, and 0 for a degenerate triangle
    }
    return 2;
}

// One call may pass through several cases, for example 1x4 to 1x3 to 1x2 to 1x1. On false the
// dimensions stay at the pair where it stopped, and separatingDirection need not describe that
// pair.
bool hkpGskSimplex::reduce() {
    for (;;) {
        const int pair = dimA * 8 + dimB;
        switch (pair) {
        case 1 * 8 + 1:
            separatingDirection.setSub4(verticesA[0], verticesBInA[0]);
            return true;

        case 1 * 8 + 2:
        case 2 * 8 + 1: {
            // A point against the other side's edge.
            const int edgeSide = dimA == 2 ? SIDE_A : SIDE_B;
            const hkVector4* E = positions(edgeSide);
            const hkVector4& P = edgeSide == SIDE_A ? verticesBInA[0] : verticesA[0];
            const hkVector4 e = hkConvexSub(E[1], E[0]);
            const hkVector4 r1 = hkConvexSub(E[1], P);
            const hkVector4 r0 = hkConvexSub(E[0], P);
            const hkReal p1 = r1.dot3(e);
            const hkReal p0 = r0.dot3(e);
            // p1 - p0 is the squared edge length, so p1 is never the smaller. On an edge from 0 to
            // 4, a point at 5 gives -4 and -20 and keeps E1, while a point at 1 gives 12 and -4
            // and lies between the ends. An edge of zero length gives 0 and 0 and keeps E0, so the
            // division below does not meet it.
            if (p1 < 0.0f && p0 < 0.0f) {
                keepOnly(edgeSide, 1);
                continue;
            }
            if (p1 >= 0.0f && p0 >= 0.0f) {
                keepOnly(edgeSide, 0);
                continue;
            }
            hkVector4 unitEdge;
            unitEdge.setMul4(1.0f / e.length3(), e);
            // r1 x r0 equals e x r0, so the second cross product leaves the part of the offset
            // perpendicular to the edge, scaled by the edge's length. The operand order differs by
            // side so that the result points from B toward A either way.
            if (edgeSide == SIDE_B)
                separatingDirection.setCross(unitEdge, hkConvexCross(r1, r0));
            else
                separatingDirection.setCross(hkConvexCross(r1, r0), unitEdge);
            separatingDirection(3) = 0.0f;
            return true;
        }

        case 2 * 8 + 2: {
            const int flags =
                hkClosestPointsBetweenSegments(verticesA[0], hkConvexSub(verticesA[1], verticesA[0]), verticesBInA[0],
                                               hkConvexSub(verticesBInA[1], verticesBInA[0]), edgeResult);
            // Both sides can be clamped in one pass, which leads straight to two points. With only
            // one clamped, the next pass tests that end against the other edge afresh.
            if (flags != 0) {
                if (flags & CLAMPED_A_END)
                    keepOnly(SIDE_A, 1);
                else if (flags & CLAMPED_A_START)
                    keepOnly(SIDE_A, 0);
                if (flags & CLAMPED_B_END)
                    keepOnly(SIDE_B, 1);
                else if (flags & CLAMPED_B_START)
                    keepOnly(SIDE_B, 0);
                continue;
            }
            separatingDirection.setCross(hkConvexSub(verticesA[1], verticesA[0]),
                                         hkConvexSub(verticesBInA[1], verticesBInA[0]));
            separatingDirection(3) = 0.0f;
            // The cross product's sign depends on the order of the edges' ends, so it is turned to
            // face from B toward A.
            if (separatingDirection.dot3(hkConvexSub(verticesA[0], verticesBInA[0])) < 0.0f)
                separatingDirection.setNeg4(separatingDirection);
            return true;
        }

        case 1 * 8 + 3:
        case 3 * 8 + 1: {
            const int triangleSide = dimB == 3 ? SIDE_B : SIDE_A;
            const hkVector4 P = triangleSide == SIDE_B ? verticesA[0] : verticesBInA[0];
            const int code = classifyPointAgainstTriangle(P, triangleSide, true);
            const hkVector4* T = positions(triangleSide);
            // For P outside both edges that meet at v: keeps the edge to the previous corner if P
            // projects onto it from v, else the edge to the next corner, else v alone. With T =
            // (0,0), (1,0), (0,1) and P = (-1,-1) the code is 8, both products at T0 are -1, and
            // only T0 stays.
            auto vertexTest = [&](int v) {
                const int c = gskReducePrevious(v), m = gskReduceNext(v);
                const hkVector4 pv = hkConvexSub(P, T[v]);
                if (pv.dot3(hkConvexSub(T[c], T[v])) >= 0.0f)
                    dropTriangleVertex(triangleSide, m);
                else if (pv.dot3(hkConvexSub(T[m], T[v])) < 0.0f)
                    keepOnly(triangleSide, v);
                else
                    dropTriangleVertex(triangleSide, c);
            };
            switch (code) {
            case 14:
                return true;
            case 6:
                dropTriangleVertex(triangleSide, 0);
                break;
            case 12:
                dropTriangleVertex(triangleSide, 2);
                break;
            case 2:
                vertexTest(2);
                break;
            case 4:
                vertexTest(1);
                break;
            case 8:
                vertexTest(0);
                break;
            default:
                dropTriangleVertex(triangleSide, 1);
                break; // 10, and 0 for a degenerate triangle
            }
            continue;
        }

        case 1 * 8 + 4: {
            const int k = hkpGskReducePointTetrahedron(verticesA[0], verticesBInA, 1.0f, sizeShare);
            if (k < 0)
                return false;
            // T3 takes the slot of the vertex left out rather than being appended. This keeps the
            // winding of the chosen face, so its normal still points the way the tetrahedron test
            // took as outward.
            moveSlot(SIDE_B, k, 3);
            dimB = 3;
            continue;
        }

        case 4 * 8 + 1: {
            const int k = hkpGskReducePointTetrahedron(verticesBInA[0], verticesA, -1.0f, sizeShare);
            if (k < 0)
                return false;
            moveSlot(SIDE_A, k, 3);
            dimA = 3;
            continue;
        }

        case 2 * 8 + 3:
        case 3 * 8 + 2: {
            // Tells which side grew from B's dimension alone: with B as the triangle, 2 means B
            // gained a vertex; with B as the edge, 2 means B did not, so A's triangle is the new
            // one.
            const bool triangleGrew = previousDimB == 2;
            const int result = dimB == 3 ? reduceEdgeTriangle(SIDE_A, SIDE_B, triangleGrew, SKIP_SEARCH_A)
                                         : reduceEdgeTriangle(SIDE_B, SIDE_A, triangleGrew, SKIP_SEARCH_B);
            if (result == 0)
                return true;
            if (result == 1)
                return false;
            continue;
        }

        // Pairs such as 3x3 or 2x4 have no case here and must be cut down before the call.
        default:
            return false;
        }
    }
}

// The reference normal is used as a unit vector, and its w is ignored, so it may carry a distance.
void hkpGskComputeContactFromFeatures(const hkVector4* verticesA, const hkVector4* verticesBInA, int dimA, int dimB,
                                      const hkVector4& referenceNormal, hkVector4& pointOut,
                                      hkVector4& normalAndDistanceOut) {
    const hkVector4& r = referenceNormal;
    const hkVector4& A0 = verticesA[0];
    const hkVector4& B0 = verticesBInA[0];
    const hkVector4 aMinusB = hkConvexSub(A0, B0);
    hkVector4 normal;
    hkReal distance;
    // Same coding as in reduce(): 9 is 1x1, 10 is 1x2, 17 is 2x1, 18 is 2x2, 11 is 1x3 and 25 is
    // 3x1, A first.
    switch (dimA * 8 + dimB) {
    case 9: {
        // A negative product with r also takes the reference branch, which is how overlap keeps
        // its sign: with r = (0,0,1), an offset of (0,0,-0.1) gives distance -0.1 along r rather
        // than +0.1 along a reversed normal.
        const hkReal dd = aMinusB.dot3(aMinusB);
        // Coincident points give no direction of their own: the reference normal stands.
        if (dd > 1000.0f * aMinusB.dot3(r) || dd == 0.0f) {
            normal = r;
            distance = aMinusB.dot3(r);
        } else {
            const hkReal length = std::sqrt(dd);
            normal.setMul4(1.0f / length, aMinusB);
            distance = length;
        }
        pointOut = A0;
        break;
    }
    case 10:
        normal = r;
        distance = r.dot3(aMinusB);
        pointOut = A0;
        break;
    case 17:
        normal = r;
        distance = r.dot3(aMinusB);
        pointOut = B0;
        // Slides B's point along r to the level of A0, so the result lies on A's side of the
        // contact, as in the other cases.
        pointOut.addMul4(-r.dot3(hkConvexSub(B0, A0)), r);
        break;
    case 18: {
        normal = r;
        distance = r.dot3(aMinusB);
        hkVector4 segments[3];
        hkClosestPointsBetweenSegments(A0, hkConvexSub(verticesA[1], A0), B0, hkConvexSub(verticesBInA[1], B0),
                                       segments);
        pointOut = segments[0];
        break;
    }
    case 11:
    case 25: {
        const hkVector4* T = dimB == 3 ? verticesBInA : verticesA;
        normal.setCross(hkConvexSub(T[2], T[1]), hkConvexSub(T[0], T[2]));
        normal.normalize3();
        // The winding of the stored triangle is not relied on; the reference normal picks the
        // face.
        if (normal.dot3(r) < 0.0f)
            normal.setNeg4(normal);
        if (dimB == 3) {
            distance = normal.dot3(aMinusB);
            pointOut = A0;
        } else {
            // Height of B's point over A's triangle along the normal. The distance runs from B to
            // A and so has the opposite sign, and stepping back by the height projects the point
            // onto the triangle's plane.
            const hkReal height = normal.dot3(hkConvexSub(B0, A0));
            distance = -height;
            pointOut = B0;
            pointOut.addMul4(-height, normal);
        }
        break;
    }
    default:
        return;
    }
    // The reference normal is not read after this point, so the caller may pass the same vector as
    // reference and output.
    normalAndDistanceOut = normal;
    normalAndDistanceOut(3) = distance;
}
