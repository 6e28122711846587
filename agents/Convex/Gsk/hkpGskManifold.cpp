/*
 * Keeps a small set of contact points between two convex bodies alive from step to step.
 * hkpGskManifoldProcess finds the step's closest point, welds it, moves the stored point of the
 * same features to slot 0, refreshes the others, then reports or adds the new one. The stored
 * points and their vertex ids share one block: the ids start right behind the last point, A's
 * before B's, so changing the point count means moving the ids. Contact records go to the output
 * in point order, which the replacement code relies on. A contact id taken from the contact
 * manager is given back when its point is dropped.
 */
#include "agents/Convex/Gsk/hkpGskManifold.h"

#include "Collide/Agent/Collidable/hkpCdBody.h"
#include "Collide/Agent/hkpCollisionInput.h"
#include "Collide/Dispatch/hkpCollisionDispatcher.h"
#include "Collide/Shape/Convex/Triangle/hkpTriangleShape.h"
#include "Common/Base/Types/Geometry/Aabb/hkAabb.h"
#include "agents/Convex/Agent/hkpGskAgentUtil.h"
#include "agents/Convex/Gsk/hkpGskClosestPoint.h"
#include "agents/Convex/Gsk/hkpGskTriangleFace.h"
#include "agents/Convex/hkConvexVectorOps.h"

#include <algorithm>
#include <cstring>

namespace {
// Points store a vertex as its index times 16, so index 3 is kept as 48 and the largest index an
// hkUint8 can carry is 15.
constexpr int GSK_MANIFOLD_OFFSET_UNIT = 16;

// Turns a stored offset into the world vertex at the same index as its id: 32 gives vertices[2].
// The mask keeps the index inside the array, which needs MAX_VERTICES to be a power of two.
const hkVector4& gskManifoldVertex(const hkpGskManifoldRefreshInput& input, hkUint8 offset) {
    return input.vertices[(offset / GSK_MANIFOLD_OFFSET_UNIT) & (hkpGskManifold::MAX_VERTICES - 1)];
}

// Two vertices have no direction of their own, so the pair takes the manifold's normal and is held
// only while the cores are within both radii plus the tolerance.
int gskManifoldPointPoint(const hkVector4& a, const hkVector4& b, const hkpGskManifoldRefreshInput& input,
                          hkpGskManifoldPointEval& eval) {
    eval.separation.setSub4(a, b);
    // Written as a negated test so that a NaN length also counts as out of range.
    if (!(eval.separation.lengthSquared3() <= input.radiusSumSquared))
        return 1;
    eval.point = a;
    eval.normal = input.separatingNormal;
    return 0;
}

// The point of edge E0E1 nearest to P when P projects onto it; 1 when it projects beyond an end. An edge of zero
// length has no direction to project on, so the caller measures the pair as two points instead.
int gskManifoldPointOnEdge(const hkVector4& P, const hkVector4& E0, const hkVector4& E1, hkVector4& onEdge,
                           bool& degenerate) {
    // t0 and t1 are P's distances from the two ends along e, both scaled by the edge's length, and
    // their sum is the squared length. A zero sum therefore means E0 and E1 coincide; onEdge is
    // then left unwritten, so the caller must look at degenerate before using it.
    const hkVector4 e = hkConvexSub(E1, E0);
    const hkReal t1 = hkConvexSub(E1, P).dot3(e);
    const hkReal t0 = hkConvexSub(P, E0).dot3(e);
    degenerate = !(t0 + t1 != 0.0f);
    if (degenerate)
        return 0;
    if (!(t0 >= 0.0f && t1 >= 0.0f))
        return 1;
    // The weight runs from E1 back to E0. With E0 at 0, E1 at 4 and P at 1, t1 is 12 and t0 is 4,
    // so lambda is 0.75 and the point lands at 1.
    const hkReal lambda = t1 / (t0 + t1);
    onEdge.setInterpolate4(E1, E0, lambda);
    return 0;
}

// c is perpendicular to both edges. nB is the normal of the plane through edge B along c, so s0
// and s1 tell on which side of it A's two ends lie; r0 and r1 do the same for B's ends against A's
// plane, with the sign turned. Parallel edges make c and all four values zero, which leaves bits
// at 0 and drops the point.
int gskManifoldEdgeEdge(const hkVector4* V, const hkpGskManifoldRefreshInput& input, hkpGskManifoldPointEval& eval) {
    const hkVector4 dA = hkConvexSub(V[1], V[0]);
    const hkVector4 dB = hkConvexSub(V[3], V[2]);
    const hkVector4 c = hkConvexCross(dA, dB);
    const hkVector4 nA = hkConvexCross(dA, c);
    const hkVector4 nB = hkConvexCross(dB, c);
    const hkVector4 d0 = hkConvexSub(V[0], V[2]);
    const hkVector4 d1 = hkConvexSub(V[1], V[3]);
    const hkReal s0 = nB.dot3(d0);
    const hkReal s1 = nB.dot3(d1);
    const hkReal r0 = nA.dot3(d0);
    const hkReal r1 = nA.dot3(d1);
    const int bits = (s0 < 0.0f ? 8 : 0) | (s1 < 0.0f ? 2 : 0) | (r0 < 0.0f ? 4 : 0) | (r1 < 0.0f ? 1 : 0);
    // Only these two patterns put each edge's ends on both sides of the other's plane.
    if (bits != 12 && bits != 3)
        return 1;
    // The accepted patterns give s0 and s1 opposite signs, and r0 and r1 too, so neither divisor
    // is zero. With s0 = -1 and s1 = 3, lambdaA is 0.25, a quarter of the way from V[0] to V[1].
    const hkReal lambdaA = s0 / (s0 - s1);
    const hkReal lambdaB = r0 / (r0 - r1);
    eval.point = V[0];
    eval.point.addMul4(lambdaA, dA);
    hkVector4 onB = V[2];
    onB.addMul4(lambdaB, dB);
    // Separation runs from B to A, as in every other case, so its dot product with the normal is
    // positive while the cores are apart.
    eval.separation.setSub4(eval.point, onB);
    eval.normal = input.separatingNormal;
    return 0;
}

// Q against triangle T: 0 when Q lies over the triangle (its unit normal written, turned toward the manifold's).
int gskManifoldPointOverTriangle(const hkVector4& Q, const hkVector4* T, const hkVector4& manifoldNormal,
                                 hkVector4& normal) {
    // Each of F, G and H tests Q against one side of the triangle. N comes from the same winding
    // as the sides, so all three are negative for an inner Q whichever way the triangle winds. A
    // point exactly on a side gives 0 there and counts as outside.
    const hkVector4 N = hkConvexCross(hkConvexSub(T[2], T[1]), hkConvexSub(T[0], T[2]));
    const hkReal F = N.dot3(hkConvexCross(hkConvexSub(Q, T[1]), hkConvexSub(T[2], T[1])));
    const hkReal G = N.dot3(hkConvexCross(hkConvexSub(Q, T[2]), hkConvexSub(T[0], T[2])));
    const hkReal H = N.dot3(hkConvexCross(hkConvexSub(Q, T[0]), hkConvexSub(T[1], T[0])));
    const int bits = (F < 0.0f ? 8 : 0) | (G < 0.0f ? 4 : 0) | (H < 0.0f ? 2 : 0);
    normal = N;
    normal(3) = 0.0f;
    normal.normalize3();
    // The winding may face either way, but distances are measured from B toward A, so the normal
    // takes the side of the manifold's.
    if (normal.dot3(manifoldNormal) < 0.0f)
        normal.setNeg4(normal);
    // Only bits 8, 4 and 2 all set, 14 together, yield 0.
    return ~bits & 14;
}

// Closes or opens the gap between the points and the ids when the count changes. The ids must be
// found while the old count still stands, and the ranges can overlap, hence memmove. Going from 4
// points to 3 pulls the ids back by one point record, over the old last point.
void gskManifoldMoveVertexIds(hkpGskManifold& manifold, int newNumPoints) {
    const hkpVertexId* from = manifold.getVertexIds();
    hkpVertexId* to = reinterpret_cast<hkpVertexId*>(manifold.contactPoints + newNumPoints);
    std::memmove(to, from, sizeof(hkpVertexId) * manifold.getNumVertexIds());
    manifold.numContactPoints = static_cast<hkUint8>(newNumPoints);
}

// The welding of a triangle body; returns the weld result and turns the normal as the triangle asks.
int gskManifoldWeld(const hkpCdBody& bodyA, const hkpCdBody& bodyB, const hkpGskCache& cache, hkVector4& position,
                    hkVector4& normal) {
    // The triangle narrows its feature in place; the cache must keep the full one.
    hkpVertexId ids[4];
    std::memcpy(ids, cache.vertexIds, sizeof(ids));
    // B is asked first, so when both bodies are triangles only B's welding applies.
    if (bodyB.shape->getType() == HK_SHAPE_TRIANGLE) {
        const auto* triangle = static_cast<const hkpTriangleShape*>(bodyB.shape);
        // The count is a local copy like the ids, so whatever the triangle narrows leaves
        // cache.dimB as it was.
        hkUint8 num = cache.dimB;
        // B's ids follow A's in the cache, so its feature starts at ids + dimA.
        return triangle->weldContactPoint(ids + cache.dimA, num, position, &bodyB.getTransform(),
                                          static_cast<const hkpConvexShape*>(bodyA.shape), &bodyA.getTransform(),
                                          normal);
    }
    if (bodyA.shape->getType() == HK_SHAPE_TRIANGLE) {
        const auto* triangle = static_cast<const hkpTriangleShape*>(bodyA.shape);
        // Leaves before the normal is negated, so an unwelded triangle hands it back untouched.
        if (triangle->weldingType == hkpTriangleShape::WELDING_TYPE_NONE)
            return hkpConvexShape::WELD_RESULT_ACCEPT_CONTACT_POINT_UNMODIFIED;
        // The triangle welds normals that point toward it from the other body.
        for (int k = 0; k < 3; k++)
            normal(k) = -normal(k);
        hkUint8 num = cache.dimA;
        const int result =
            triangle->weldContactPoint(ids, num, position, &bodyA.getTransform(),
                                       static_cast<const hkpConvexShape*>(bodyB.shape), &bodyB.getTransform(), normal);
        // Turns the normal back to B toward A, the direction the rest of the code expects. Both
        // negations leave w alone, since it holds the distance, not a direction.
        for (int k = 0; k < 3; k++)
            normal(k) = -normal(k);
        return result;
    }
    return hkpConvexShape::WELD_RESULT_ACCEPT_CONTACT_POINT_UNMODIFIED;
}

hkReal gskManifoldDistanceSquared(const hkContactPoint& a, const hkContactPoint& b) {
    return hkConvexSub(a.getPosition(), b.getPosition()).lengthSquared3();
}

// Gives the output back its last record.
void gskManifoldUncommitLastPoint(hkpProcessCollisionOutput& output) {
    // The guard keeps the free pointer from moving in front of the array when no record has been
    // written.
    if (output.firstFreeContactPoint > output.contactPoints)
        --output.firstFreeContactPoint;
}

// The distance below which a new point of these features joins the manifold; without a quality record (queries
// outside a world) every point within the tolerance does.
hkReal gskManifoldAddLimit(const hkpProcessCollisionInput& input, int numFeatureVertices) {
    const hkpCollisionQualityRecord* quality = input.collisionQualityInfo;
    if (!quality)
        return input.tolerance;
    // Four vertices means a vertex on a triangle or an edge across an edge; smaller features, such
    // as two vertices, use the other distance.
    return numFeatureVertices == 4 ? quality->distances[1] : quality->distances[2];
}

// The index of the manifold's point of A's vertex id against the whole triangle, or -1.
int gskManifoldFacePointIndex(const hkpGskManifold& manifold, hkpVertexId id) {
    // Compares the vertex id, not the offset, because offsets change whenever the ids are
    // compacted.
    const hkpVertexId* ids = manifold.getVertexIds();
    for (int p = 0; p < manifold.numContactPoints; p++) {
        const hkpGskManifold::ContactPoint& point = manifold.contactPoints[p];
        if (point.dimA == 1 && point.dimB == 3 && ids[point.vertexOffsets[0] / GSK_MANIFOLD_OFFSET_UNIT] == id)
            return p;
    }
    return -1;
}

// Moves the point of A's vertex id against the whole triangle to the front. Such a point stands for the vertex
// alone: the search may list the triangle's vertices in another order than the point was stored with, and a
// mismatch would drop the held point and add it again under a new id.
bool gskManifoldFrontFacePoint(hkpGskManifold& manifold, hkpVertexId id) {
    const int p = gskManifoldFacePointIndex(manifold, id);
    // Only the points trade places; the id block stays put, because offsets count from its start
    // and not from the point.
    if (p > 0)
        std::swap(manifold.contactPoints[0], manifold.contactPoints[p]);
    return p >= 0;
}

// Adds A's vertices resting on the triangle's face as points of the manifold, so that a body lying on the face is
// held at its corners at once rather than at one new point a step. The manifold's records from firstRecord follow
// its points in order and still do afterwards. The cache's own point is left to the caller.
void gskManifoldAddFacePoints(hkpGskManifold& manifold, const hkpCdBody& bodyA, const hkpCdBody& bodyB,
                              const hkpProcessCollisionInput& input, hkpProcessCollisionOutput& output,
                              const hkpGskCache& cache, const hkpGskTriangleFace& face, hkpProcessCdPoint* firstRecord,
                              hkpContactMgr* contactMgr) {
    hkpGskTriangleFaceVertex vertices[8];
    // Each of these points is one vertex against three, so the limit is that of a four-vertex
    // feature.
    const int count = hkpGskTriangleFaceVertices(bodyA, bodyB, face, gskManifoldAddLimit(input, 4), vertices);
    const hkReal radiusA = static_cast<const hkpConvexShape*>(bodyA.shape)->radius;
    const hkReal radiusB = static_cast<const hkpConvexShape*>(bodyB.shape)->radius;
    for (int k = 0; k < count; k++) {
        const hkpGskTriangleFaceVertex& vertex = vertices[k];
        // The caller reports or adds this vertex with the step's own contact, so adding it here
        // would hold it twice.
        if (cache.dimA == 1 && cache.dimB == 3 && cache.vertexIds[0] == vertex.id)
            continue;
        // A vertex already held was given its record by the refresh, or was written first as the
        // matched point.
        if (gskManifoldFacePointIndex(manifold, vertex.id) >= 0)
            continue;
        // The record is only borrowed until it is committed. When a point is rejected or replaces
        // an old one, the next round can use the same record again.
        hkpProcessCdPoint* record = output.getFreeContactPoint();
        if (!record)
            return;
        // Starts from the step's cache so that the contact manager gets a complete one, then names
        // this feature: one vertex of A, and indices 0, 1 and 2 for the triangle's vertices.
        hkpGskCache point = cache;
        point.dimA = 1;
        point.dimB = 3;
        point.vertexIds[0] = vertex.id;
        for (int i = 0; i < 3; i++)
            point.vertexIds[1 + i] = static_cast<hkUint16>(i);
        hkpGskTriangleFaceContact(face, vertex.point, radiusA, radiusB, record->contact.position,
                                  record->contact.separatingNormal);
        record->contactPointId = HK_INVALID_CONTACT_POINT;
        // Read before the call, because adding raises the count. It is also the index the new
        // record will have once committed.
        const int n = manifold.numContactPoints;
        const int result =
            hkpGskManifoldAddPoint(manifold, bodyA, bodyB, input, output, point, record, firstRecord, contactMgr, false);
        // The new point takes slot 0 and the old point 0 the slot it freed: the records swap the same way.
        if (result == HK_GSK_MANIFOLD_POINT_ADDED) {
            output.commitContactPoint();
            std::swap(firstRecord[0], firstRecord[n]);
        } else if (result > 0 && result < hkpGskManifold::MAX_POINTS) {
            // A result of 0 needs no swap: the new point and its record are both in place 0
            // already.
            std::swap(firstRecord[0], firstRecord[result]);
        } else if (result == HK_GSK_MANIFOLD_POINT_REPLACE_FAILED) {
            // The failed replacement moved record 3 over the dropped one, so the last committed
            // record is now a leftover and is taken back.
            gskManifoldUncommitLastPoint(output);
            return;
        }
    }
}
} // namespace

// Gathers what the refresh needs in world space. The vertices stand in the order of the ids, A's
// then B's, so one stored offset serves both arrays.
hkpGskManifoldRefreshInput hkpGskManifoldBuildRefreshInput(const hkpGskManifold& manifold, const hkpCdBody& bodyA,
                                                        const hkpCdBody& bodyB, const hkVector4& normal,
                                                        hkReal tolerance) {
    const auto* shapeA = static_cast<const hkpConvexShape*>(bodyA.shape);
    const auto* shapeB = static_cast<const hkpConvexShape*>(bodyB.shape);
    hkpGskManifoldRefreshInput in;
    const hkpVertexId* ids = manifold.getVertexIds();
    const int numA = manifold.numVertsA;
    const int numB = manifold.numVertsB;
    shapeA->convertVertexIdsToVertices(ids, numA, in.vertices);
    shapeB->convertVertexIdsToVertices(ids + numA, numB, in.vertices + numA);
    for (int i = 0; i < numA + numB; i++) {
        // Copied first because the transformed result is written over the same element.
        const hkVector4 local = in.vertices[i];
        in.vertices[i].setTransformedPos(i < numA ? bodyA.getTransform() : bodyB.getTransform(), local);
        // With w at 0, the four-component subtractions made from these vertices leave no stray w
        // behind.
        in.vertices[i](3) = 0.0f;
    }
    in.separatingNormal = normal;
    in.radiusA = shapeA->radius;
    in.radiusB = shapeB->radius;
    in.tolerance = tolerance;
    // The longest core distance at which a contact can still be in range. Radii of 0.05 each with
    // a tolerance of 0.1 give 0.2, so 0.04 is the bound for squared lengths.
    const hkReal sum = in.radiusA + tolerance + in.radiusB;
    in.radiusSumSquared = sum * sum;
    return in;
}

// Measures a stored point again from the current vertices. It returns 1 when its features no
// longer face each other, and the refresh then drops it. On 0, eval.point lies on A's core, or on
// its face plane, and the separation runs from B to A.
int hkpGskManifoldEvaluatePoint(const hkpGskManifold::ContactPoint& point, const hkpGskManifoldRefreshInput& input,
                                hkpGskManifoldPointEval& eval) {
    hkVector4 V[4];
    const int n = point.dimA + point.dimB;
    // Also catches a point whose dims hkpGskManifoldFindPointForCache set to 0, which is how such
    // a point gets removed.
    if (point.dimA < 1 || point.dimB < 1 || n > 4)
        return 1;
    for (int i = 0; i < n; i++)
        V[i] = gskManifoldVertex(input, point.vertexOffsets[i]);

    // dimB is at most 3 here, so the key is different for each pair: one against two gives 6, two
    // against one gives 9.
    switch (point.dimA * 4 + point.dimB) {
    case 1 * 4 + 1:
        return gskManifoldPointPoint(V[0], V[1], input, eval);
    case 1 * 4 + 2: {
        hkVector4 onEdge;
        bool degenerate;
        // Once the vertex has slid past an end, another feature is the closer one, so this point
        // is given up.
        if (gskManifoldPointOnEdge(V[0], V[1], V[2], onEdge, degenerate))
            return 1;
        if (degenerate)
            return gskManifoldPointPoint(V[0], V[1], input, eval);
        eval.point = V[0];
        eval.separation.setSub4(V[0], onEdge);
        eval.normal = input.separatingNormal;
        return 0;
    }
    case 2 * 4 + 1: {
        hkVector4 onEdge;
        bool degenerate;
        if (gskManifoldPointOnEdge(V[2], V[0], V[1], onEdge, degenerate))
            return 1;
        // The edge has shrunk to a point, so its first vertex stands for it against B's vertex.
        if (degenerate)
            return gskManifoldPointPoint(V[0], V[2], input, eval);
        eval.point = onEdge;
        eval.separation.setSub4(onEdge, V[2]);
        eval.normal = input.separatingNormal;
        return 0;
    }
    case 2 * 4 + 2:
        return gskManifoldEdgeEdge(V, input, eval);
    case 1 * 4 + 3:
        if (gskManifoldPointOverTriangle(V[0], V + 1, input.separatingNormal, eval.normal))
            return 1;
        eval.point = V[0];
        // Any vertex of the triangle would do, because the refresh measures the separation along
        // the face normal and the part lying in the plane drops out.
        eval.separation.setSub4(V[0], V[1]);
        return 0;
    case 3 * 4 + 1: {
        if (gskManifoldPointOverTriangle(V[3], V, input.separatingNormal, eval.normal))
            return 1;
        // Moves B's vertex along the normal onto the plane of A's triangle, so that the point lies
        // on A's side as in the other cases. The refresh later takes the same d off again and adds
        // B's radius, which puts the contact on B's surface.
        const hkReal d = eval.normal.dot3(hkConvexSub(V[0], V[3]));
        eval.point = V[3];
        eval.point.addMul4(d, eval.normal);
        eval.point(3) = 0.0f;
        eval.separation.setSub4(V[0], V[3]);
        return 0;
    }
    default:
        return 1;
    }
}

// Looks for the stored point with the cache's features and brings it to slot 0, where the caller
// expects it. The ids must agree in order as well as in value.
bool hkpGskManifoldFindPointForCache(hkpGskManifold& manifold, const hkpGskCache& cache) {
    const hkpVertexId* ids = manifold.getVertexIds();
    const int n = cache.dimA + cache.dimB;
    for (int p = 0; p < manifold.numContactPoints; p++) {
        hkpGskManifold::ContactPoint& point = manifold.contactPoints[p];
        if (point.dimA != cache.dimA || point.dimB != cache.dimB)
            continue;
        bool same = true;
        for (int i = 0; i < n && same; i++)
            same = ids[point.vertexOffsets[i] / GSK_MANIFOLD_OFFSET_UNIT] == cache.vertexIds[i];
        if (!same)
            continue;
        if (p != 0)
            std::swap(manifold.contactPoints[0], point);
        return true;
    }
    // The cache's single vertex moved on to another feature: the point it had there is no longer the closest.
    if (cache.dimA == 1 || cache.dimB == 1) {
        for (int p = 0; p < manifold.numContactPoints; p++) {
            hkpGskManifold::ContactPoint& point = manifold.contactPoints[p];
            const bool sameA = cache.dimA == 1 && point.dimA == 1 &&
                               ids[point.vertexOffsets[0] / GSK_MANIFOLD_OFFSET_UNIT] == cache.vertexIds[0];
            // The entry at dimA is the first of B's offsets, here its only one.
            const bool sameB =
                cache.dimB == 1 && point.dimB == 1 &&
                ids[point.vertexOffsets[point.dimA] / GSK_MANIFOLD_OFFSET_UNIT] == cache.vertexIds[cache.dimA];
            if (sameA || sameB) {
                // Only marks the point: evaluation refuses dims of 0, so the refresh that follows
                // removes it and gives its contact id back.
                point.dimA = 0;
                point.dimB = 0;
                return false;
            }
        }
    }
    return false;
}

// Gives every held contact id back before the manifold is reset. A point still waiting for an id
// has nothing to return.
void hkpGskManifoldRemoveAllPoints(hkpGskManifold& manifold, hkpContactMgr* contactMgr,
                                   hkpConstraintOwner& constraintOwner) {
    for (int p = 0; p < manifold.numContactPoints; p++) {
        const hkContactPointId id = manifold.contactPoints[p].contactPointId;
        if (id != HK_INVALID_CONTACT_POINT)
            contactMgr->removeContactPoint(id, constraintOwner);
    }
    manifold.init();
}

// Drops ids that no point uses any more and renumbers the offsets. It has to run after a point is
// gone, or the id block keeps vertices of dead points.
void hkpGskManifoldCompactVertexIds(hkpGskManifold& manifold) {
    const int numIds = manifold.getNumVertexIds();
    bool used[hkpGskManifold::MAX_VERTICES] = {};
    for (int p = 0; p < manifold.numContactPoints; p++) {
        const hkpGskManifold::ContactPoint& point = manifold.contactPoints[p];
        const int n = point.dimA + point.dimB;
        for (int i = 0; i < 4; i++) {
            // The first two offsets count whatever the dims are, so a point marked with dims of 0
            // keeps its two ids until it is removed.
            if (i < 2 || i < n)
                used[(point.vertexOffsets[i] / GSK_MANIFOLD_OFFSET_UNIT) & (hkpGskManifold::MAX_VERTICES - 1)] = true;
        }
    }
    hkpVertexId* ids = manifold.getVertexIds();
    hkUint8 newIndex[hkpGskManifold::MAX_VERTICES] = {};
    int kept = 0;
    int keptA = 0;
    for (int i = 0; i < numIds; i++) {
        if (!used[i])
            continue;
        newIndex[i] = static_cast<hkUint8>(kept);
        // Packs in place: kept never passes i, so no id is overwritten before it is read, and A's
        // ids stay ahead of B's. With ids 5, 7, 9 and 7 unused, 9 moves to index 1 and an offset
        // of 32 becomes 16.
        ids[kept++] = ids[i];
        keptA += i < manifold.numVertsA;
    }
    manifold.numVertsA = static_cast<hkUint8>(keptA);
    manifold.numVertsB = static_cast<hkUint8>(kept - keptA);
    for (int p = 0; p < manifold.numContactPoints; p++) {
        hkUint8* offsets = manifold.contactPoints[p].vertexOffsets;
        for (int i = 0; i < 4; i++) {
            const int old = (offsets[i] / GSK_MANIFOLD_OFFSET_UNIT) & (hkpGskManifold::MAX_VERTICES - 1);
            offsets[i] = static_cast<hkUint8>(newIndex[old] * GSK_MANIFOLD_OFFSET_UNIT);
        }
    }
}

// The last point fills the gap, so point order changes. The ids have to move before compaction,
// which looks for them behind the reduced count. The contact id is not given back here; a caller
// whose point holds one must do that first.
void hkpGskManifoldRemovePoint(hkpGskManifold& manifold, int i) {
    const int last = manifold.numContactPoints - 1;
    manifold.contactPoints[i] = manifold.contactPoints[last];
    gskManifoldMoveVertexIds(manifold, last);
    hkpGskManifoldCompactVertexIds(manifold);
}

// Measures the points from firstPoint on, writes a record for each one kept and drops the rest.
// Points before firstPoint are left alone and get no record, so the caller must report them.
void hkpGskManifoldRefresh(hkpGskManifold& manifold, const hkpGskManifoldRefreshInput& input, int firstPoint,
                           hkpProcessCollisionOutput& output, hkpContactMgr* contactMgr) {
    const int oldNumPoints = manifold.numContactPoints;
    int numPoints = oldNumPoints;
    // The ids stay behind the old records until the end, where they move once.
    for (int p = firstPoint; p < numPoints;) {
        hkpGskManifold::ContactPoint& point = manifold.contactPoints[p];
        hkpGskManifoldPointEval eval;
        // On a triangle's face only A's vertices against the whole triangle stay; points of other
        // features are dropped even if still in range.
        const bool kept = !input.alongNormalOnly || (point.dimA == 1 && point.dimB == 3);
        if (kept && !hkpGskManifoldEvaluatePoint(point, input, eval)) {
            // D is the distance of the cores along the normal; taking off both radii leaves the
            // surface distance.
            const hkReal D = eval.normal.dot3(eval.separation);
            const hkReal distance = D - input.radiusA - input.radiusB;
            hkpProcessCdPoint* record = distance < input.tolerance ? output.getFreeContactPoint() : nullptr;
            // A full output is handled like a point gone out of range, so every kept point keeps its record.
            if (record) {
                record->contact.position = eval.point;
                // Moves from A's core to B's surface. With D = 0.3 and both radii 0.1, the step is
                // -0.2 along the normal, which ends 0.1 from B's core, and the distance is 0.1.
                record->contact.position.addMul4(input.radiusB - D, eval.normal);
                record->contact.position(3) = 0.0f;
                record->contact.separatingNormal = eval.normal;
                record->contact.separatingNormal(3) = distance;
                record->contactPointId = point.contactPointId;
                output.commitContactPoint();
                p++;
                continue;
            }
        }
        if (point.contactPointId != HK_INVALID_CONTACT_POINT)
            contactMgr->removeContactPoint(point.contactPointId, *output.constraintOwner);
        // p stays, because the point moved into this slot has yet to be measured. Records thus
        // still come out in point order.
        point = manifold.contactPoints[--numPoints];
    }
    if (numPoints != oldNumPoints) {
        gskManifoldMoveVertexIds(manifold, numPoints);
        hkpGskManifoldCompactVertexIds(manifold);
    }
}

// Picks which of five points to give up, the new one being index 4. It keeps a wide support: the
// point farthest from the new one, then the farthest from that, then the one spanning the largest
// triangle with these two, then the farthest from the third. What is left over is dropped unless
// depth decides otherwise.
int hkpGskManifoldChoosePointToDrop(const hkContactPoint* const points[5]) {
    const hkContactPoint& newPoint = *points[4];
    hkReal d[4];
    int nearest = 0;
    int farthest = 0;
    hkReal nearestValue = HK_AABB_EMPTY_BOUND;
    hkReal farthestValue = 0.0f;
    for (int i = 0; i < 4; i++) {
        d[i] = gskManifoldDistanceSquared(newPoint, *points[i]);
        if (d[i] < nearestValue) {
            nearestValue = d[i];
            nearest = i;
        }
        if (d[i] > farthestValue) {
            farthestValue = d[i];
            farthest = i;
        }
    }
    const hkReal K = nearestValue;

    bool chosen[5] = {};
    const hkContactPoint& L = *points[farthest];
    chosen[farthest] = true;

    // The new point holds this place unless an old one beats its squared distance by more than 5
    // percent, about 2.5 percent in length, so near ties favour the new point.
    int second = 4;
    hkReal M = 1.05f * gskManifoldDistanceSquared(newPoint, L);
    for (int i = 0; i < 4; i++) {
        if (chosen[i])
            continue;
        const hkReal value = gskManifoldDistanceSquared(*points[i], L);
        if (value > M) {
            M = value;
            second = i;
        }
    }
    chosen[second] = true;

    const hkVector4 toSecond = hkConvexSub(points[second]->getPosition(), L.getPosition());
    int third = 0;
    hkReal best = 0.0f;
    for (int i = 0; i < 5; i++) {
        if (chosen[i])
            continue;
        // The squared length of the cross product is four times the squared area of the triangle,
        // which ranks the points just as the area would.
        const hkReal area =
            hkConvexCross(toSecond, hkConvexSub(points[i]->getPosition(), L.getPosition())).lengthSquared3();
        if (area > best) {
            best = area;
            third = i;
        }
    }
    chosen[third] = true;

    int fourth = 0;
    best = 0.0f;
    for (int i = 0; i < 5; i++) {
        if (chosen[i])
            continue;
        const hkReal value = gskManifoldDistanceSquared(*points[i], *points[third]);
        if (value > best) {
            best = value;
            fourth = i;
        }
    }
    chosen[fourth] = true;

    // Negative when the new point lies deeper than its nearest neighbour. A point 0.01 deeper
    // passes the test if that neighbour is closer than about 0.23, since 526 times 0.0001 is
    // 0.0526.
    const hkReal g = newPoint.getDistance() - points[nearest]->getDistance();
    if (!chosen[4] && g < 0.0f && K < 526.0f * g * g) {
        // Markedly deeper than its neighbour: it replaces the old point whose depth differs most for its distance.
        hkReal e = 0.030461745f;
        int answer = 4;
        for (int i = 0; i < 4; i++) {
            const hkReal depthDifference = points[i]->getDistance() - newPoint.getDistance();
            const hkReal ni = depthDifference * depthDifference + 1e-9f;
            // The depth difference must exceed about 0.17 of the distance to count. At distance
            // 0.1 the bound is 0.000305, so a difference of 0.02, squared 0.0004, passes and
            // raises e to 0.04 for the next points. If none passes, the answer stays 4 and the new
            // point is dropped.
            if (d[i] * e < ni) {
                answer = i;
                // The small term keeps the division defined when an old point lies exactly where
                // the new one does.
                e = ni / (d[i] + 1e-9f);
            }
        }
        return answer;
    }
    for (int i = 0; i < 5; i++) {
        // When points coincide or lie on one line, the searches above can pick the same index
        // twice; the lowest index left unchosen is then the one dropped.
        if (!chosen[i])
            return i;
    }
    return 4;
}

// Puts the cache's features into slot 0. With a full manifold, firstPoint must hold the four
// points' records in point order. Returns the index of the replaced record, or one of the codes
// for added, rejected and failed replacement. It never commits newPoint; after an addition that is
// the caller's task.
int hkpGskManifoldAddPoint(hkpGskManifold& manifold, const hkpCdBody& bodyA, const hkpCdBody& bodyB,
                           const hkpProcessCollisionInput& input, hkpProcessCollisionOutput& output,
                           const hkpGskCache& cache, hkpProcessCdPoint* newPoint, hkpProcessCdPoint* firstPoint,
                           hkpContactMgr* contactMgr, bool deferNonFaceContacts) {
    // A feature the manifold cannot hold (more than four vertices, or none on a side) is not kept.
    if (cache.dimA < 1 || cache.dimB < 1 || cache.dimA + cache.dimB > 4)
        return HK_GSK_MANIFOLD_POINT_REJECTED;

    int result;
    hkContactPointId id;
    if (manifold.numContactPoints == hkpGskManifold::MAX_POINTS) {
        const hkContactPoint* points[5] = {&firstPoint[0].contact, &firstPoint[1].contact, &firstPoint[2].contact,
                                           &firstPoint[3].contact, &newPoint->contact};
        const int i = hkpGskManifoldChoosePointToDrop(points);
        if (i == 4)
            return HK_GSK_MANIFOLD_POINT_REJECTED;
        // The dropped point's id goes back before a new one is asked for.
        const hkContactPointId dropped = manifold.contactPoints[i].contactPointId;
        if (dropped != HK_INVALID_CONTACT_POINT)
            contactMgr->removeContactPoint(dropped, *output.constraintOwner);
        // Slot 0 is about to take the new point, so point 0 moves into the freed slot.
        manifold.contactPoints[i] = manifold.contactPoints[i == 0 ? 1 : 0];
        hkpGskManifoldCompactVertexIds(manifold);
        id = contactMgr->addContactPoint(bodyA, bodyB, input, output, &cache, *newPoint);
        if (id == HK_INVALID_CONTACT_POINT) {
            // Slot 0 is only a duplicate at this stage, so point 3 can fill it and the manifold
            // goes on with three points. The record array closes its gap the same way, leaving its
            // last record for the caller to take back.
            manifold.contactPoints[0] = manifold.contactPoints[3];
            gskManifoldMoveVertexIds(manifold, 3);
            firstPoint[i] = firstPoint[3];
            return HK_GSK_MANIFOLD_POINT_REPLACE_FAILED;
        }
        newPoint->contactPointId = id;
        // The new contact takes over the dropped one's committed record, so newPoint itself stays
        // free for reuse.
        firstPoint[i] = *newPoint;
        result = i;
    } else {
        // A point not touching B with three vertices enters the manifold without a contact id; the
        // caller must then supply one, register it as a potential contact or remove it.
        if (deferNonFaceContacts && cache.dimB != 3) {
            id = HK_INVALID_CONTACT_POINT;
        } else {
            id = contactMgr->addContactPoint(bodyA, bodyB, input, output, &cache, *newPoint);
            // Nothing in the manifold has been changed yet, so there is nothing to undo.
            if (id == HK_INVALID_CONTACT_POINT)
                return HK_GSK_MANIFOLD_POINT_REJECTED;
        }
        newPoint->contactPointId = id;
        const int n = manifold.numContactPoints;
        const hkpVertexId* from = manifold.getVertexIds();
        // The ids begin exactly where point n goes, so they must move up before that slot is
        // written.
        std::memmove(reinterpret_cast<hkpVertexId*>(manifold.contactPoints + n + 1), from,
                     sizeof(hkpVertexId) * manifold.getNumVertexIds());
        // Frees slot 0 for the new point by sending the old point 0 to the end.
        manifold.contactPoints[n] = manifold.contactPoints[0];
        manifold.numContactPoints = static_cast<hkUint8>(n + 1);
        result = HK_GSK_MANIFOLD_POINT_ADDED;
    }

    hkpGskManifold::ContactPoint& point = manifold.contactPoints[0];
    point.dimA = cache.dimA;
    point.dimB = cache.dimB;
    point.contactPointId = id;
    // Compaction reads and rewrites all four offsets, so the unused ones need a defined value.
    std::memset(point.vertexOffsets, 0, sizeof(point.vertexOffsets));
    hkpVertexId* ids = manifold.getVertexIds();
    int inserted = 0;
    for (int a = 0; a < cache.dimA; a++) {
        int index = 0;
        while (index < manifold.numVertsA && ids[index] != cache.vertexIds[a])
            index++;
        if (index == manifold.numVertsA) {
            // A new A vertex goes to the end of A's ids, which pushes B's ids up by one to keep
            // the two groups apart.
            std::memmove(ids + index + 1, ids + index, sizeof(hkpVertexId) * manifold.numVertsB);
            ids[index] = cache.vertexIds[a];
            manifold.numVertsA++;
            inserted++;
        }
        point.vertexOffsets[a] = static_cast<hkUint8>(GSK_MANIFOLD_OFFSET_UNIT * index);
    }
    // Each inserted A vertex moved B's ids up by one, so the B offsets of the older points follow:
    // after two insertions an offset of 16 becomes 48. The new point is skipped, because its B
    // offsets are written below with the final count.
    if (inserted) {
        for (int p = 1; p < manifold.numContactPoints; p++) {
            hkpGskManifold::ContactPoint& other = manifold.contactPoints[p];
            for (int b = other.dimA; b < other.dimA + other.dimB && b < 4; b++)
                other.vertexOffsets[b] =
                    static_cast<hkUint8>(other.vertexOffsets[b] + GSK_MANIFOLD_OFFSET_UNIT * inserted);
        }
    }
    for (int b = 0; b < cache.dimB; b++) {
        const hkpVertexId wanted = cache.vertexIds[cache.dimA + b];
        int index = 0;
        while (index < manifold.numVertsB && ids[manifold.numVertsA + index] != wanted)
            index++;
        // B's new ids go at the very end, so no existing offset has to change.
        if (index == manifold.numVertsB) {
            ids[manifold.numVertsA + index] = wanted;
            manifold.numVertsB++;
        }
        point.vertexOffsets[cache.dimA + b] =
            static_cast<hkUint8>(GSK_MANIFOLD_OFFSET_UNIT * (manifold.numVertsA + index));
    }
    return result;
}

void hkpGskManifoldProcess(const hkpAgent3Input& input, hkpAgentEntry* entry, hkpAgentData* agentData, hkUint8& flags,
                           hkpGskCache& cache, hkpGskManifold& manifold, hkVector4& separatingNormalOut,
                           hkpProcessCollisionOutput& output) {
    // Cleared each step and set again only if welding changes the normal.
    flags = static_cast<hkUint8>(flags & ~HK_GSK_MANIFOLD_FLAG_FULL_UPDATE);
    const hkpCdBody& bodyA = *input.bodyA;
    const hkpCdBody& bodyB = *input.bodyB;
    const hkpProcessCollisionInput& processInput = *input.input;
    hkpContactMgr* contactMgr = input.contactMgr;
    hkpConstraintOwner& owner = *output.constraintOwner;

    hkpGskClosestPointsInput gskInput;
    gskInput.aTb = &input.aTb;
    gskInput.transformA = &bodyA.getTransform();
    gskInput.shapeA = static_cast<const hkpConvexShape*>(bodyA.shape);
    gskInput.shapeB = static_cast<const hkpConvexShape*>(bodyB.shape);
    gskInput.collisionTolerance = processInput.tolerance;
    hkVector4 position;
    if (hkpGskGetClosestPoint(gskInput, cache, separatingNormalOut, position) != 0) {
        // With the pair out of tolerance, the stored points go too, and no record is written for
        // this step.
        if (manifold.numContactPoints)
            hkpGskManifoldRemoveAllPoints(manifold, contactMgr, owner);
        return;
    }

    // Welding works on a copy, so separatingNormalOut keeps the direction the closest-point search
    // found.
    hkVector4 normal = separatingNormalOut;
    const int weld = gskManifoldWeld(bodyA, bodyB, cache, position, normal);
    if (weld == hkpConvexShape::WELD_RESULT_REJECT_CONTACT_POINT) {
        hkpGskManifoldRemoveAllPoints(manifold, contactMgr, owner);
        return;
    }
    // The welded normal lives only in the local copy, and the flag records that
    // separatingNormalOut does not carry it.
    if (weld == hkpConvexShape::WELD_RESULT_ACCEPT_CONTACT_POINT_MODIFIED)
        flags = static_cast<hkUint8>(flags | HK_GSK_MANIFOLD_FLAG_FULL_UPDATE);

    hkpGskTriangleFace face;
    const bool onFace = hkpGskTriangleFaceFind(bodyA, bodyB, hkpGskAgentAllowedPenetration(bodyA, bodyB), face);
    if (onFace) {
        // The closest features' own direction may lie in the plane; the step's point and every stored one push
        // along the face's normal instead.
        hkVector4 pA = position;
        // The position lies on B's surface and w holds the surface distance, so adding A's radius
        // reaches A's core. A distance of 0.02 with a radius of 0.05 moves it by 0.07.
        pA.addMul4(normal(3) + gskInput.shapeA->radius, normal);
        hkpGskTriangleFaceContact(face, pA, gskInput.shapeA->radius, gskInput.shapeB->radius, position, normal);
        // The plane parts the pair no less than the whole body's depth below it, so the steps that only refresh
        // the stored points use its normal too.
        separatingNormalOut = face.normal;
        separatingNormalOut(3) = face.distance;
    }

    // On a face, the body's vertices over the triangle are its support, and other features (its edges crossing the
    // triangle's, a mesh vertex under its face) would only pull the pair's friction, which acts at the mean of the
    // points, off the middle of that support.
    const bool cacheOnFace = cache.dimA == 1 && cache.dimB == 3;
    // A closest feature other than a vertex on the face matches nothing here, so every stored
    // point goes through the refresh.
    const bool found = !onFace       ? hkpGskManifoldFindPointForCache(manifold, cache)
                       : cacheOnFace ? gskManifoldFrontFacePoint(manifold, cache.vertexIds[0])
                                     : false;
    const int matched = found ? 1 : 0;
    // Marks where this pair's records begin; the output may already hold records in front of it.
    hkpProcessCdPoint* const firstRecord = output.firstFreeContactPoint;
    if (manifold.numContactPoints > matched) {
        hkpGskManifoldRefreshInput refreshInput =
            hkpGskManifoldBuildRefreshInput(manifold, bodyA, bodyB, normal, processInput.tolerance);
        // Makes the refresh drop every stored point that is not a vertex of A on the whole
        // triangle.
        refreshInput.alongNormalOnly = onFace;
        hkpGskManifoldRefresh(manifold, refreshInput, matched, output, contactMgr);
    }

    hkpProcessCdPoint* record = output.getFreeContactPoint();
    hkpProcessCdPoint* representative = nullptr;
    bool failedLimit = false;
    // With the face's points the matched point is written first, the records then in point order: its record,
    // written last after the refreshed ones, goes first as its point does.
    const bool writeMatchedFirst = onFace && record && matched;
    if (writeMatchedFirst) {
        record->contact.position = position;
        record->contact.separatingNormal = normal;
        record->contactPointId = manifold.contactPoints[0].contactPointId;
        output.commitContactPoint();
        // Turns the order r1, r2, m into m, r1, r2, so record k belongs to point k when the face
        // points are added.
        std::rotate(firstRecord, record, record + 1);
        representative = firstRecord;
    }
    if (onFace && record) {
        gskManifoldAddFacePoints(manifold, bodyA, bodyB, processInput, output, cache, face, firstRecord, contactMgr);
        // The face points may have used up the record taken above, so a free one is asked for
        // again. If the closest feature is not a vertex on the face, its point is not reported and
        // the record stays null.
        record = cacheOnFace ? output.getFreeContactPoint() : nullptr;
    }
    if (writeMatchedFirst) {
        // Its point is already reported.
    } else if (!record) {
        // No record left for the new point: a matched point cannot report this step and gives its id back.
        if (matched) {
            if (manifold.contactPoints[0].contactPointId != HK_INVALID_CONTACT_POINT)
                contactMgr->removeContactPoint(manifold.contactPoints[0].contactPointId, owner);
            // The id is given back first, because removing the point does not do it.
            hkpGskManifoldRemovePoint(manifold, 0);
        }
    } else {
        record->contact.position = position;
        record->contact.separatingNormal = normal;
        record->contactPointId = HK_INVALID_CONTACT_POINT;
        const hkReal distance = normal(3);
        if (matched) {
            // Keeping the id lets the contact manager see the same contact as in the step before.
            record->contactPointId = manifold.contactPoints[0].contactPointId;
            output.commitContactPoint();
            representative = record;
        } else {
            const hkReal limit = gskManifoldAddLimit(processInput, cache.dimA + cache.dimB);
            // A point too far off to join leaves its record uncommitted, and failedLimit also
            // stops any representative from being reported for this pair.
            if (!(distance < limit)) {
                failedLimit = true;
            } else {
                // A mesh's triangle touched at an edge or a corner may stand for a crease its neighbour covers: its
                // point waits for the container, which weighs it against the points of the other triangles.
                const bool defer = processInput.deferNonFaceContacts ||
                                   (output.potentialContacts && bodyB.shape->getType() == HK_SHAPE_TRIANGLE);
                const int result = hkpGskManifoldAddPoint(manifold, bodyA, bodyB, processInput, output, cache, record,
                                                          firstRecord, contactMgr, defer);
                if (result == HK_GSK_MANIFOLD_POINT_ADDED) {
                    hkpPotentialContacts* potential = output.potentialContacts;
                    if (record->contactPointId != HK_INVALID_CONTACT_POINT) {
                        output.commitContactPoint();
                        representative = record;
                    } else if (potential && entry) {
                        // A potential contact holds a reservation until its container commits or drops it.
                        const bool room =
                            potential->getNumPotentialContacts() < hkpPotentialContacts::MAX_POTENTIAL_CONTACTS;
                        // Room is tested first, so no reservation is made that no potential
                        // contact would hold.
                        if (room && contactMgr->reserveContactPoints(1) == 0) {
                            potential->addPotentialContact(record, entry, agentData);
                            output.commitContactPoint();
                            representative = record;
                        } else {
                            // The record was never committed, so only the manifold needs undoing;
                            // the former point 0, now last, moves back into slot 0.
                            hkpGskManifoldRemovePoint(manifold, 0);
                        }
                    } else {
                        // Without a container to decide later, the point needs its id now. It was
                        // just put into slot 0, so that is where the id goes.
                        const hkContactPointId id =
                            output.addContactPoint(*contactMgr, bodyA, bodyB, processInput, &cache, record->contact);
                        if (id != HK_INVALID_CONTACT_POINT) {
                            manifold.contactPoints[0].contactPointId = id;
                            representative = record;
                        } else {
                            hkpGskManifoldRemovePoint(manifold, 0);
                        }
                    }
                } else if (result >= 0 && result < hkpGskManifold::MAX_POINTS) {
                    // The new contact was copied over the dropped one's record, so that record
                    // speaks for it and not the uncommitted one.
                    representative = firstRecord + result;
                } else if (result == HK_GSK_MANIFOLD_POINT_REPLACE_FAILED) {
                    gskManifoldUncommitLastPoint(output);
                }
            }
        }
    }

    hkpPotentialContacts* potential = output.potentialContacts;
    if (!potential || failedLimit)
        return;
    // When the new point was rejected or could not be added, the first record written for this
    // pair stands in. If no record was written either, nothing is reported.
    if (!representative && firstRecord < output.firstFreeContactPoint)
        representative = firstRecord;
    if (representative)
        potential->addRepresentativeContact(representative);
}
