/*
 * Finds how deep two overlapping convex cores penetrate, and along which normal, by expanding a
 * polytope inside the Minkowski difference A minus B, held in A's space. The solver first gathers
 * up to four support points, reusing what the caller passes in, and the tetrahedron they form is
 * then pushed outward at the face nearest the origin until a new support point gains less than the
 * tolerance. The polytope keeps its faces in a pool of slots with a free list, and marks left by
 * one expansion must be cleared before the next. Numerical failures lead to retries, and after the
 * last one to a coarse search over directions that gives an answer without a polytope.
 */
#include "agents/Convex/Penetration/hkpPenetrationDepth.h"

#include "Common/Base/Monitor/hkMonitorStream.h"
#include "Common/Base/Types/Geometry/Aabb/hkAabb.h"
#include "agents/Convex/Geometry/hkTriangleClosestPoints.h"
#include "agents/Convex/hkConvexVectorOps.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {
constexpr hkReal penetrationDeleted = HK_AABB_EMPTY_BOUND; // distance of a deleted face
// Counts failed attempts, not extra ones: the twentieth failure ends the solve, so at most 20
// attempts run.
constexpr int penetrationMaxRetries = 20;

// A vector perpendicular to e: the component of smallest magnitude (the earlier axis on ties) zeroed, the other two
// swapped with one negated; normalised.
hkVector4 penetrationPerpendicular(const hkVector4& e) {
    // Zeroing the smallest component leaves the two largest, so the result has a usable length for
    // any nonzero e. For e = (3, 1, 2) the y axis is dropped and u = (2, 0, -3) before
    // normalising, whose dot product with e is 6 - 6 = 0.
    const hkReal m[3] = {std::fabs(e(0)), std::fabs(e(1)), std::fabs(e(2))};
    int k = 0;
    if (m[1] < m[k])
        k = 1;
    if (m[2] < m[k])
        k = 2;
    const int i = k == 0 ? 1 : 0;
    const int j = k == 2 ? 1 : 2;
    hkVector4 u;
    u.setZero4();
    u(i) = e(j);
    u(j) = -e(i);
    u.normalize3();
    return u;
}

// The distance is a separate argument because flood overwrites the face's own with the deleted
// value; the caller hands in the one it read before the expansion.
void penetrationCopyFace(const hkpPolytopeFace& face, hkReal distance, hkpPenetrationFaceCopy& copy) {
    copy.normal = face.normal;
    copy.distance = distance;
    for (int i = 0; i < 3; i++)
        copy.vertices[i] = *face.edges[i].vertex;
}

// aTb takes B's space into A's, so the transposed rotation is its inverse. The translation is left
// out since this is a direction, not a point.
hkVector4 penetrationRotateIntoB(const hkTransform& aTb, const hkVector4& direction) {
    return hkVector4(hkMatrix3Columns::mulTransposed(aTb.getRotation(), direction.m_quad));
}
} // namespace

// Repeatable by design of the arithmetic: unsigned overflow wraps, so a seed gives the same number
// on every run and a retried solve can be reproduced. The low 31 bits are scaled by 2^-31 into the
// range 0 to 1; seed 0 gives 12345 / 2^31, about 5.7e-6.
hkReal hkpPenetrationRandom(int seed) {
    const uint32_t x = 12345u - static_cast<uint32_t>(seed) * 1043968403u;
    return hkReal(x & 0x7FFFFFFFu) * (1.0f / 2147483648.0f);
}

// ---- polytope ----

void hkpPenetrationPolytope::setPlane(hkpPolytopeFace* face) {
    // The cross product equals (V1 - V0) x (V2 - V1), so the normal points outward only if the
    // corners run counter-clockwise seen from outside. The distance is then the origin's depth
    // below the plane, positive while the origin is inside. A collapsed triangle has no direction,
    // and addCone looks for its zero normal.
    const hkVector4& V0 = face->edges[0].vertex->M;
    const hkVector4& V1 = face->edges[1].vertex->M;
    const hkVector4& V2 = face->edges[2].vertex->M;
    face->normal.setCross(hkConvexSub(V0, V1), hkConvexSub(V1, V2));
    face->normal.m_quad = hkVector4::maskW(face->normal.m_quad);
    face->normal.normalize3();
    face->distance = face->normal.dot3(V0);
}

// Restarts the polytope as a tetrahedron from four points that must span a volume, which
// buildStartSimplex checks beforehand. Faces, edges and vertices refer to each other by pointers
// into the pools, so a slot in use must stay where it is.
void hkpPenetrationPolytope::init(const hkpPenetrationSupport* points) {
    visibilityEpsilon = 1e-7f;
    minVisibleDistance = penetrationDeleted;
    vertexCount = 4;
    freeFaceCount = 0;
    faceCount = 4;
    for (int i = 0; i < 4; i++) {
        static_cast<hkpPenetrationSupport&>(vertices[i]) = points[i];
        vertices[i].link = nullptr;
    }
    // Consistently wound: every edge meets its reverse on the neighbouring face.
    int table[4][3] = {{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {2, 3, 1}};
    // This is the unnormalised normal of the last table row, (2, 3, 1). It must face away from
    // point 0, so a positive product below means the winding is reversed for the whole table.
    hkVector4 n3;
    n3.setCross(hkConvexSub(points[2].M, points[3].M), hkConvexSub(points[3].M, points[1].M));
    if (hkConvexSub(points[0].M, points[2].M).dot3(n3) > 0.0f) {
        // Turned inside out: exchange V0 and V2 so every face faces outward.
        for (auto& face : table) {
            // Exchanging two labels reverses every row at once: {0, 2, 1} becomes {2, 0, 1}. The
            // edges therefore still pair up with their reverses.
            for (int& v : face)
                v = v == 0 ? 2 : (v == 2 ? 0 : v);
        }
    }
    for (int f = 0; f < 4; f++) {
        hkpPolytopeFace& face = faces[f];
        for (int e = 0; e < 3; e++) {
            face.edges[e].vertex = &vertices[table[f][e]];
            face.edges[e].next = &face.edges[(e + 1) % 3];
            face.edges[e].face = &face;
            face.edges[e].twin = nullptr;
        }
        face.mark = hkpPolytopeFace::UNVISITED;
        setPlane(&face);
    }
    // An edge runs from its own vertex to its next edge's vertex, and its twin runs the other way.
    // With the table unswapped, edge 0 to 2 of the first face pairs with edge 2 to 0 of the third.
    // flood crosses to neighbours through these twins without a null test.
    for (int f = 0; f < 4; f++) {
        for (hkpPolytopeEdge& e : faces[f].edges) {
            for (int g = 0; g < 4 && !e.twin; g++) {
                for (hkpPolytopeEdge& o : faces[g].edges) {
                    if (o.vertex == e.next->vertex && o.next->vertex == e.vertex)
                        e.twin = &o;
                }
            }
        }
    }
}

// Freed slots are scanned too, but their distance was set to the deleted value and so they lose to
// a live face. On equal distances the lower slot wins.
hkpPolytopeFace* hkpPenetrationPolytope::findClosestFace() {
    hkpPolytopeFace* best = &faces[0];
    for (int i = 1; i < faceCount; i++) {
        if (faces[i].distance < best->distance)
            best = &faces[i];
    }
    return best;
}

// Decides whether w sees the face, that is, lies above its plane by more than the current
// threshold. The threshold rises to just above the highest hidden face met so far, while
// minVisibleDistance tracks the lowest visible one; once the two meet, rounding could have put
// either face on the wrong side and the expansion is refused. With a visible face at 1.2e-7, a
// hidden one at 5e-8 lifts the threshold to 1.5e-7 and the result is ambiguous.
bool hkpPenetrationPolytope::classify(hkpPolytopeFace* face, const hkVector4& w) {
    const hkReal c = face->normal.dot3(hkConvexSub(w, face->edges[0].vertex->M));
    if (visibilityEpsilon < c) {
        face->mark = hkpPolytopeFace::VISIBLE;
        minVisibleDistance = std::min(minVisibleDistance, c);
    } else {
        face->mark = hkpPolytopeFace::NOT_VISIBLE;
        if (visibilityEpsilon < c + 1e-7f)
            visibilityEpsilon = c + 1e-7f;
    }
    if (minVisibleDistance <= visibilityEpsilon)
        face->mark = hkpPolytopeFace::AMBIGUOUS;
    return face->mark != hkpPolytopeFace::AMBIGUOUS;
}

// Spreads from a visible face over its twins, freeing each visible face and recording the border
// where visibility ends. Faces are changed as it goes, so after a false return the polytope is
// partly dismantled and can't be expanded further.
bool hkpPenetrationPolytope::flood(hkpPolytopeFace* face, const hkVector4& w, hkpPolytopeEdge*& horizonStart,
                                   int& horizonCount) {
    if (freeFaceCount == MAX_FACES)
        return false;
    face->distance = penetrationDeleted;
    freeFaces[freeFaceCount++] = face;
    for (hkpPolytopeEdge& edge : face->edges) {
        hkpPolytopeFace* neighbour = edge.twin->face;
        if (neighbour->mark == hkpPolytopeFace::UNVISITED) {
            if (!classify(neighbour, w))
                return false;
            if (neighbour->mark == hkpPolytopeFace::VISIBLE) {
                if (!flood(neighbour, w, horizonStart, horizonCount))
                    return false;
                continue;
            }
        }
        if (neighbour->mark == hkpPolytopeFace::NOT_VISIBLE) {
            // The horizon edge belongs to the hidden face, which survives. Storing it at its start
            // vertex lets addCone walk the border: the end vertex of one horizon edge holds the
            // link to the next.
            hkpPolytopeEdge* horizon = edge.twin;
            horizon->vertex->link = horizon;
            if (!horizonStart)
                horizonStart = horizon;
            horizonCount++;
        }
    }
    return true;
}

bool hkpPenetrationPolytope::findHorizon(hkpPolytopeFace* face, const hkVector4& w, hkpPolytopeEdge*& horizonStart,
                                         int& horizonCount) {
    // The threshold and the lowest visible height belong to a single point w, so they start afresh
    // for each one.
    visibilityEpsilon = 1e-7f;
    minVisibleDistance = penetrationDeleted;
    horizonStart = nullptr;
    horizonCount = 0;
    if (!classify(face, w) || face->mark != hkpPolytopeFace::VISIBLE)
        return false;
    return flood(face, w, horizonStart, horizonCount);
}

// Closes the hole left by flood with one new face per horizon edge, all meeting at w. The caller
// must have checked that enough slots are left, as none is tested here. False means the border was
// broken or a new face collapsed, and the polytope is then unusable.
bool hkpPenetrationPolytope::addCone(hkpPolytopeEdge* horizonStart, int horizonCount, hkpPolytopeVertex* w) {
    hkpPolytopeEdge* horizon = horizonStart;
    hkpPolytopeFace* first = nullptr;
    hkpPolytopeFace* previous = nullptr;
    bool ok = true;
    // Set when the walk comes back to its start early: some horizon edges were never reached.
    bool shortLoop = false;
    for (int i = 0; i < horizonCount; i++) {
        // Last freed first, then new slots.
        hkpPolytopeFace* face = freeFaceCount > 0 ? freeFaces[--freeFaceCount] : &faces[faceCount++];
        hkpPolytopeVertex* r = horizon->vertex;
        hkpPolytopeVertex* s = horizon->next->vertex;
        // The corners reverse the horizon edge r to s, so edge 0 (s to r) is its twin. Edge 1 runs
        // r to w and edge 2 runs w to s; as this s is the next face's r, edge 2 here pairs with
        // edge 1 there.
        hkpPolytopeVertex* corners[3] = {s, r, w};
        for (int e = 0; e < 3; e++) {
            face->edges[e].vertex = corners[e];
            face->edges[e].next = &face->edges[(e + 1) % 3];
            face->edges[e].face = face;
        }
        face->edges[0].twin = horizon;
        horizon->twin = &face->edges[0];
        if (previous) {
            face->edges[1].twin = &previous->edges[2];
            previous->edges[2].twin = &face->edges[1];
        } else {
            first = face;
        }
        face->mark = hkpPolytopeFace::UNVISITED;
        setPlane(face);
        if (face->normal.lengthSquared3() == 0.0f)
            ok = false;
        previous = face;
        horizon = s->link;
        if (!horizon) {
            ok = false;
            break;
        }
        if (horizon == horizonStart && i < horizonCount - 1)
            shortLoop = true;
    }
    // The walk must end exactly where it began; only then can the last new face be joined to the
    // first, which had no predecessor when it was built.
    if (ok && horizon == horizonStart && first) {
        first->edges[1].twin = &previous->edges[2];
        previous->edges[2].twin = &first->edges[1];
    } else {
        ok = false;
    }
    if (ok && !shortLoop)
        clearHorizonMarks(horizonStart, horizonCount);
    else
        clearMarks();
    return ok;
}

void hkpPenetrationPolytope::clearHorizonMarks(hkpPolytopeEdge* horizonStart, int horizonCount) {
    // The flood marked the freed faces and the faces beyond the horizon, and linked the horizon's vertices; the walk
    // above reached every horizon edge once, so these are all the marks and links there are.
    hkpPolytopeEdge* horizon = horizonStart;
    for (int i = 0; i < horizonCount; i++) {
        // In the last round this reads the start vertex's link, already cleared, and gets null;
        // the count ends the loop before it is used.
        hkpPolytopeEdge* next = horizon->next->vertex->link;
        horizon->face->mark = hkpPolytopeFace::UNVISITED;
        horizon->vertex->link = nullptr;
        horizon = next;
    }
    // Only freed slots that the cone did not take are left on the list; the reused ones were reset
    // in addCone.
    for (int i = 0; i < freeFaceCount; i++)
        freeFaces[i]->mark = hkpPolytopeFace::UNVISITED;
}

// The full sweep over all slots, for the cases where the flood or the border walk may have stopped
// partway and the horizon can't be trusted to reach every mark.
void hkpPenetrationPolytope::clearMarks() {
    for (int i = 0; i < faceCount; i++)
        faces[i].mark = hkpPolytopeFace::UNVISITED;
    for (int i = 0; i < vertexCount; i++)
        vertices[i].link = nullptr;
}

// Steps from face to face toward the one whose triangle holds the origin's projection, and returns
// the last face reached. Each step marks a face not walked before, so the walk ends; meeting a
// walked face again returns it at once.
hkpPolytopeFace* hkpPenetrationPolytope::walkTowardOrigin(hkpPolytopeFace* face) {
    const hkReal d0 = face->distance;
    clearMarks();
    hkpPolytopeFace* current = face;
    const hkpPolytopeEdge* entered = nullptr;
    for (;;) {
        current->mark = hkpPolytopeFace::WALKED;
        bool moved = false;
        for (hkpPolytopeEdge& edge : current->edges) {
            if (&edge == entered)
                continue;
            const hkVector4& r = edge.vertex->M;
            const hkVector4 sr = hkConvexSub(edge.next->vertex->M, r);
            // The cross product points out of the triangle across this edge and has the edge's
            // length as a factor. Comparing c * |c| with the squared length thus tests the
            // projection's offset without a square root: it must lie more than 1e-5 outside, since
            // 1e-5 squared is 1e-10.
            const hkReal c = r.dot3(hkConvexCross(sr, current->normal));
            // The origin lies outside this edge.
            if (!(c * std::fabs(c) < -1e-10f * sr.lengthSquared3()))
                continue;
            hkpPolytopeFace* neighbour = edge.twin->face;
            // Neighbours clearly nearer the origin than the start face are not entered: from a
            // distance of 0.1, one at 0.08 is passed over and one at 0.095 accepted.
            if (d0 > 0.0f && 0.9f * d0 > neighbour->distance)
                continue;
            if (neighbour->mark == hkpPolytopeFace::WALKED) {
                clearMarks();
                return neighbour;
            }
            entered = edge.twin;
            current = neighbour;
            moved = true;
            break;
        }
        if (!moved)
            break;
    }
    clearMarks();
    return current;
}

// ---- solver ----

void hkpPenetrationDepthSolver::getMinkowskiSupport(const hkVector4& direction, hkpPenetrationSupport& out) const {
    // The difference reaches furthest along the direction where A does so and B reaches furthest
    // the opposite way. Both vertices are kept in their own shape's space; only the copy used for
    // M is moved into A's.
    shapeA->getSupportingVertex(direction, out.a);
    hkVector4 dirB = penetrationRotateIntoB(aTb, direction);
    dirB.setNeg4(dirB);
    shapeB->getSupportingVertex(dirB, out.b);
    hkVector4 bInA;
    bInA.setTransformedPos(aTb, out.b);
    out.M.setSub4(out.a, bInA);
    // w from a, the whole vector written at once (a lane store read back whole stalls).
    const __m128 xyz = _mm_castsi128_ps(_mm_setr_epi32(-1, -1, -1, 0));
    out.M.m_quad = _mm_or_ps(_mm_and_ps(xyz, out.M.m_quad), _mm_andnot_ps(xyz, out.a.m_quad));
}

void hkpPenetrationDepthSolver::getTwoSidedSupport(const hkVector4& direction, const hkVector4& reference,
                                                   hkpPenetrationSupport& out, hkReal& extent) const {
    // Tries both ends of the axis and keeps the point further from the reference's plane, the
    // positive side on a tie. The callers use it where the new point may lie on either side of an
    // edge or triangle.
    getMinkowskiSupport(direction, out);
    extent = direction.dot3(hkConvexSub(out.M, reference));
    hkVector4 negated;
    negated.setNeg4(direction);
    hkpPenetrationSupport other;
    getMinkowskiSupport(negated, other);
    const hkReal otherExtent = negated.dot3(hkConvexSub(other.M, reference));
    if (otherExtent > extent) {
        out = other;
        extent = otherExtent;
    }
}

// Writes straight into the caller's three arrays, which must stay in step and have room for four
// entries.
void hkpPenetrationDepthSolver::addStartPoint(const hkpPenetrationSupport& point) {
    pointsA[pointCount] = point.a;
    pointsB[pointCount] = point.b;
    pointsM[pointCount] = point.M;
    pointCount++;
}

// Grows or trims the start points until four of them span a volume, and then returns false. True
// means the solve is settled or failed, as status tells. stage holds the last index filled in this
// call: a degenerate point from the caller is dropped and sought again, but one found here is the
// best there is, so a second look ends the loop. Four flat points from the caller thus go 4, 3, 4,
// and only then fail if still flat.
bool hkpPenetrationDepthSolver::buildStartSimplex(hkpPenetrationResult& result, hkpPenetrationStatus& status) {
    const hkReal t2 = toleranceSquared;
    const hkReal t = tolerance(0);
    int stage = -1;
    hkVector4* M = pointsM;
    for (;;) {
        switch (pointCount) {
        case 0: {
            hkVector4 d;
            d.setNeg4(aTb.getTranslation());
            d(3) = 0.0f;
            // With the origins within the tolerance of each other their difference gives no usable
            // direction, so the y axis is taken.
            if (d.lengthSquared3() <= t2)
                d.set(0.0f, 1.0f, 0.0f, 0.0f);
            hkpPenetrationSupport p;
            getMinkowskiSupport(d, p);
            addStartPoint(p);
            if (M[0].lengthSquared3() <= t2) {
                // The cores only touch.
                d.normalize3();
                result.normal = d;
                result.distance = M[0].length3();
                result.pointOnA = p.a;
                status = PENETRATION_OK;
                return true;
            }
            stage = 0;
            break;
        }
        case 1: {
            if (M[0].lengthSquared3() <= t2) {
                if (stage >= 0) {
                    status = PENETRATION_FAILED;
                    return true;
                }
                pointCount = 0;
                break;
            }
            stage = 1;
            hkpPenetrationSupport toward, away;
            // The second point is searched both along M[0] and against it, and the one further
            // from M[0] kept, which gives the longest edge of the two to build on.
            getMinkowskiSupport(M[0], toward);
            hkVector4 negated;
            negated.setNeg4(M[0]);
            getMinkowskiSupport(negated, away);
            const bool takeAway =
                hkConvexSub(away.M, M[0]).lengthSquared3() > hkConvexSub(toward.M, M[0]).lengthSquared3();
            addStartPoint(takeAway ? away : toward);
            break;
        }
        case 2: {
            hkVector4 e;
            e.setSub4(M[0], M[1]);
            if (e.lengthSquared3() <= t2) {
                if (stage >= 1) {
                    status = PENETRATION_FAILED;
                    return true;
                }
                pointCount = 1;
                break;
            }
            stage = 2;
            // u and v span the plane across the edge, so the two-sided searches cover four
            // directions around it. If the best of them still lies on the line, case 3 treats the
            // difference as having no width.
            const hkVector4 u = penetrationPerpendicular(e);
            hkVector4 v = hkConvexCross(e, u);
            v.normalize3();
            hkpPenetrationSupport su, sv;
            hkReal eu, ev;
            getTwoSidedSupport(u, M[0], su, eu);
            getTwoSidedSupport(v, M[0], sv, ev);
            addStartPoint(ev >= eu ? sv : su);
            break;
        }
        case 3: {
            hkVector4 n = hkConvexCross(hkConvexSub(M[0], M[1]), hkConvexSub(M[1], M[2]));
            n.m_quad = hkVector4::maskW(n.m_quad);
            if (n.lengthSquared3() == 0.0f) {
                if (stage >= 2) {
                    // Collinear: any normal across the line; the witness from the line's two points.
                    result.normal = penetrationPerpendicular(hkConvexSub(M[0], M[1]));
                    result.distance = 0.0f;
                    const hkReal L = std::fabs(M[0](0)) + std::fabs(M[0](1)) + std::fabs(M[0](2));
                    const hkReal s = L / (2.0f * L + 1.1920929e-7f);
                    result.pointOnA.setInterpolate4(pointsA[0], pointsA[1], s);
                    status = PENETRATION_OK;
                    return true;
                }
                pointCount = 2;
                break;
            }
            stage = 3;
            n.normalize3();
            hkpPenetrationSupport p;
            hkReal extent;
            getTwoSidedSupport(n, M[0], p, extent);
            if (extent < t) {
                // The difference is flat within t around this triangle, which holds the origin.
                hkReal w[3];
                // The weights express the origin through the three difference points. As each of
                // those is A's point minus B's, the same weights on A's points give the matching
                // point on A.
                hkCalcBarycentricCoordinates(hkVector4::getZero(), M[0], M[1], M[2], w);
                result.normal = n;
                result.distance = 0.0f;
                result.pointOnA.setMul4(w[0], pointsA[0]);
                result.pointOnA.addMul4(w[1], pointsA[1]);
                result.pointOnA.addMul4(w[2], pointsA[2]);
                status = PENETRATION_OK;
                return true;
            }
            addStartPoint(p);
            break;
        }
        default: {
            const hkVector4 n = hkConvexCross(hkConvexSub(M[0], M[1]), hkConvexSub(M[1], M[2]));
            // n is not normalised, so h is the fourth point's height times |n|, and comparing
            // squares avoids the root and the division. With |n| = 1 and a tolerance of 0.001, a
            // height of 0.002 passes, as 1e-6 < 4e-6.
            const hkReal h = n.dot3(hkConvexSub(M[3], M[0]));
            if (n.lengthSquared3() * t2 < h * h)
                return false;
            if (stage >= 3) {
                status = PENETRATION_FAILED;
                return true;
            }
            pointCount = 3;
            break;
        }
        }
    }
}

// Adds the polytope's last vertex, which the caller must have filled with the support point along
// the face's normal. Returns true to stop, with the reason in status, and false when the cone is
// built and the search goes on.
bool hkpPenetrationDepthSolver::expand(hkpPenetrationPolytope& polytope, hkpPolytopeFace* face,
                                       hkpPenetrationStatus& status) {
    hkpPolytopeVertex* w = &polytope.vertices[polytope.vertexCount - 1];
    for (const hkpPolytopeEdge& edge : face->edges) {
        // No real gain over the face, measured from its corners, means the face already lies on
        // the difference's surface within the tolerance. The polytope's faces are still untouched
        // here, so computeResult may walk over them.
        if (face->normal.dot3(hkConvexSub(w->M, edge.vertex->M)) < tolerance(0)) {
            status = PENETRATION_OK;
            return true;
        }
    }
    hkpPolytopeEdge* horizonStart;
    int horizonCount;
    if (!polytope.findHorizon(face, w->M, horizonStart, horizonCount) || !horizonStart) {
        polytope.clearMarks();
        status = PENETRATION_FAILED;
        return true;
    }
    // The cone needs one slot per horizon edge, from the free list first and then from the unused
    // end of the pool. With 4 faces, 1 of them freed and a horizon of 3, it takes the freed slot
    // and 2 new ones, leaving 6 faces.
    if (horizonCount > hkpPenetrationPolytope::MAX_FACES - polytope.faceCount + polytope.freeFaceCount) {
        polytope.clearMarks();
        status = PENETRATION_LIMIT;
        return true;
    }
    if (!polytope.addCone(horizonStart, horizonCount, w)) {
        status = PENETRATION_FAILED;
        return true;
    }
    return false;
}

void hkpPenetrationDepthSolver::computeResult(hkpPenetrationPolytope& polytope, hkpPolytopeFace* face,
                                              hkpPenetrationResult& result) {
    // A negative weight means the origin projects outside the triangle, and the blended point on A
    // would then fall outside the contact. After ten walks the face reached is used as it is.
    for (int i = 0; i < 10; i++) {
        hkReal w[3];
        hkCalcBarycentricCoordinates(hkVector4::getZero(), face->edges[0].vertex->M, face->edges[1].vertex->M,
                                     face->edges[2].vertex->M, w);
        if (w[0] >= 0.0f && w[1] >= 0.0f && w[2] >= 0.0f)
            break;
        face = polytope.walkTowardOrigin(face);
    }
    hkpPenetrationFaceCopy copy;
    penetrationCopyFace(*face, face->distance, copy);
    computeResult(copy, result);
}

// Leaves the face's three point pairs in the caller's arrays. The face normal points out of the
// difference, and moving A against it by the face's distance brings the origin to the surface;
// hence the reversed normal, and a depth of 0.05 reported as distance -0.05.
void hkpPenetrationDepthSolver::computeResult(const hkpPenetrationFaceCopy& face, hkpPenetrationResult& result) {
    hkReal w[3];
    hkCalcBarycentricCoordinates(hkVector4::getZero(), face.vertices[0].M, face.vertices[1].M, face.vertices[2].M, w);
    result.pointOnA.setZero4();
    for (int i = 0; i < 3; i++) {
        pointsA[i] = face.vertices[i].a;
        pointsB[i] = face.vertices[i].b;
        result.pointOnA.addMul4(w[i], face.vertices[i].a);
    }
    pointCount = 3;
    result.normal.setNeg4(face.normal);
    result.distance = -face.distance;
}

// Repeats the start simplex and the expansion until one attempt gives an answer or the retries run
// out. Each attempt rebuilds the polytope, so nothing from a broken one carries over.
hkpPenetrationStatus hkpPenetrationDepthSolver::solve(hkpPenetrationPolytope& polytope, hkpPenetrationResult& result) {
    for (;;) {
        hkpPenetrationStatus status = PENETRATION_OK;
        if (buildStartSimplex(result, status)) {
            if (status != PENETRATION_FAILED) {
                // Entries past the points found repeat the first, so no stale feature survives.
                for (int i = pointCount; i < 3; i++) {
                    pointsA[i] = pointsA[0];
                    pointsB[i] = pointsB[0];
                    pointsM[i] = pointsM[0];
                }
                return status;
            }
        } else {
            hkpPenetrationSupport start[4];
            for (int i = 0; i < 4; i++) {
                start[i].a = pointsA[i];
                start[i].b = pointsB[i];
                start[i].M = pointsM[i];
            }
            polytope.init(start);
            hkpPolytopeFace* face = polytope.findClosestFace();
            hkpPenetrationFaceCopy lastFace;
            for (;;) {
                // The answer after a capacity stop is the expanded face as it was before. The horizon flood
                // overwrites its distance and the new cone may reuse its slot, so it is copied beforehand when the
                // cone will be the last one, and otherwise only on a stop inside the expansion (before any cone).
                const hkReal faceDistance = face->distance;
                hkpPolytopeVertex& w = polytope.vertices[polytope.vertexCount++];
                // The tetrahedron holds four vertices and each round takes one more, so at most
                // MAX_VERTICES - 4 rounds run before the limit ends the search.
                const bool lastCone = polytope.vertexCount == hkpPenetrationPolytope::MAX_VERTICES;
                if (lastCone)
                    penetrationCopyFace(*face, faceDistance, lastFace);
                getMinkowskiSupport(face->normal, w);
                w.link = nullptr;
                if (expand(polytope, face, status)) {
                    if (status == PENETRATION_LIMIT && !lastCone)
                        penetrationCopyFace(*face, faceDistance, lastFace);
                    break;
                }
                if (lastCone) {
                    status = PENETRATION_LIMIT;
                    break;
                }
                face = polytope.findClosestFace();
            }
            if (status == PENETRATION_OK) {
                computeResult(polytope, face, result);
                return status;
            }
            if (status == PENETRATION_LIMIT) {
                // The polytope may have been altered since the face was copied, so this answer is
                // taken from the copy without a walk to its neighbours.
                computeResult(lastFace, result);
                return status;
            }
        }
        // Failed: retry with one start point, then with B shifted by small pseudo-random amounts.
        retryCounter++;
        if (retryCounter == 1) {
            pointCount = 1;
            continue;
        }
        if (retryCounter >= penetrationMaxRetries)
            return PENETRATION_FAILED;
        // The old difference points belong to B's former place, so all of them are dropped. The
        // shifts add up over the retries, each at most about 2e-4 along every axis.
        pointCount = 0;
        const hkReal shift = (hkpPenetrationRandom(retryCounter) - 1e-4f) * 2e-4f;
        hkVector4& translation = aTb.getTranslation();
        translation(0) += shift;
        translation(1) += shift;
        translation(2) += shift;
    }
}

// The arrays are both input and output: the first count entries seed the search. pointsM is read
// as given, so it must match the other two under the present aTb. A caller gets
// PENETRATION_FALLBACK where the solver failed, not PENETRATION_FAILED. The timer's begin and end
// need the single exit at the bottom.
hkpPenetrationStatus hkpCalcPenetrationDepth(const hkpConvexShape* shapeA, const hkpConvexShape* shapeB,
                                             const hkTransform& aTb, hkReal tolerance, hkVector4* pointsA,
                                             hkVector4* pointsB, hkVector4* pointsM, int count,
                                             hkpPenetrationResult& result) {
    HK_TIMER_BEGIN("Penetration");
    hkpPenetrationDepthSolver solver;
    solver.aTb = aTb;
    solver.tolerance.set(tolerance, tolerance, tolerance, tolerance);
    solver.toleranceSquared = tolerance * tolerance;
    solver.shapeA = shapeA;
    solver.shapeB = shapeB;
    solver.retryCounter = 0;
    solver.pointsA = pointsA;
    solver.pointsB = pointsB;
    solver.pointsM = pointsM;
    solver.pointCount = count;
    hkpPenetrationPolytope polytope;
    hkpPenetrationStatus status = solver.solve(polytope, result);
    if (status == PENETRATION_FAILED) {
        // The caller's transform, not the solver's shifted copy.
        hkpPenetrationDepthFallback(shapeA, shapeB, aTb, pointsA, pointsB, result);
        status = PENETRATION_FALLBACK;
    }
    HK_TIMER_END();
    return status;
}

void hkpPenetrationDepthFallback(const hkpConvexShape* shapeA, const hkpConvexShape* shapeB, const hkTransform& aTb,
                                 hkVector4* pointsA, hkVector4* pointsB, hkpPenetrationResult& result) {
    // Looks for the direction with the greatest signed separation, which for overlapping shapes is
    // the one of least depth. Take two box cores of half extent 0.5 with B at x = 0.9: along -x,
    // A's furthest point is 0.5 and B's is 0.4, giving -0.1, while +x gives -1.9, so -x is kept.
    hkReal bestS = -HK_AABB_EMPTY_BOUND;
    hkVector4 bestA, bestB, bestD;
    bestA.setZero4();
    bestB.setZero4();
    bestD.set(0.0f, 1.0f, 0.0f, 0.0f);
    auto evaluate = [&](const hkVector4& d) {
        hkVector4 negated, a, b, bInA;
        negated.setNeg4(d);
        shapeA->getSupportingVertex(negated, a);
        shapeB->getSupportingVertex(penetrationRotateIntoB(aTb, d), b);
        bInA.setTransformedPos(aTb, b);
        const hkReal s = d.dot3(hkConvexSub(a, bInA));
        if (s > bestS) {
            bestS = s;
            bestA = a;
            bestB = b;
            bestD = d;
        }
    };
    const hkVector4 axes[6] = {hkVector4(1, 0, 0),  hkVector4(-1, 0, 0), hkVector4(0, 1, 0),
                               hkVector4(0, -1, 0), hkVector4(0, 0, 1),  hkVector4(0, 0, -1)};
    for (const hkVector4& axis : axes)
        evaluate(axis);
    // Refinement passes with a shrinking step: ten in all.
    for (hkReal h = 0.99f;;) {
        // A copy, because evaluate may replace bestD during the four trials, and all of them must
        // start from the same direction.
        const hkVector4 d = bestD;
        const hkVector4 p = penetrationPerpendicular(d);
        hkVector4 u, v;
        u.setMul4(h, p);
        v.setMul4(h, hkConvexCross(d, p));
        hkVector4 du;
        du.setAdd4(d, u);
        // u and v are both of length h and perpendicular to d, so one scale, 1 / sqrt(1 + h * h),
        // makes all four candidates unit vectors. Separations are only comparable between unit
        // directions.
        const hkReal scale = 1.0f / du.length3();
        for (int k = 0; k < 4; k++) {
            hkVector4 candidate = d;
            candidate.addMul4(k & 1 ? -1.0f : 1.0f, k < 2 ? u : v);
            candidate.mul4(scale);
            evaluate(candidate);
        }
        // The step shrinks by 0.495 each pass, from 0.99 to about 0.0018 in the tenth, where half
        // of it falls below 0.001 and the loop ends.
        const hkReal g = 0.5f * h;
        if (!(g > 0.001f))
            break;
        h = 0.99f * g;
    }
    pointsA[0] = bestA;
    pointsB[0] = bestB;
    result.normal = bestD;
    result.pointOnA = bestA;
    result.distance = bestS;
}
