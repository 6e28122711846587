#include "agents/Convex/Gsk/hkpGskRayCast.h"

#include "Collide/Shape/Query/hkpRayHit.h"
#include "Common/Base/Monitor/hkMonitorStream.h"
#include "agents/Convex/Gsk/hkpGskSimplex.h"

#include <algorithm>
#include <cmath>

namespace {
// The core is known to be at least this far (m) outside the grown shape when the cast stops.
constexpr hkReal GSK_RAY_CAST_MARGIN = 0.001f;
// A radius this large (squared margin, m^2) stops the cast at its start.
constexpr hkReal GSK_RAY_CAST_HUGE_MARGIN_SQUARED = 1e14f;
constexpr hkReal GSK_RAY_CAST_STALL_EPSILON = 1e-10f;
constexpr int GSK_RAY_CAST_MAX_STALLS = 3;
// A support vertex this close (m) to the plane of the held triangle counts as lying in it.
constexpr hkReal GSK_RAY_CAST_FLAT_HEIGHT = 1e-5f;
// Advancement converges in a handful of steps; a cast that has not settled by then stops rather than spin on
// rounding noise, and reports no hit: its ray point may still lie short of the surface, or beside it on a grazing
// miss.
constexpr int GSK_RAY_CAST_MAX_ITERATIONS = 100;

hkVector4 gskRayCastUnit(const hkVector4& v) {
    hkVector4 u = v;
    u.normalize3();
    return u;
}

bool gskRayCastHolds(const hkVector4* vertices, int count, const hkVector4& s) {
    for (int i = 0; i < count; i++) {
        if (vertices[i](0) == s(0) && vertices[i](1) == s(1) && vertices[i](2) == s(2))
            return true;
    }
    return false;
}
// Whether s lies within GSK_RAY_CAST_FLAT_HEIGHT of the plane of triangle t whose unit normal is unitN.
bool gskRayCastInPlane(const hkVector4* t, const hkVector4& unitN, const hkVector4& s) {
    hkVector4 rise;
    rise.setSub4(s, t[0]);
    return std::fabs(rise.dot3(unitN)) <= GSK_RAY_CAST_FLAT_HEIGHT;
}
} // namespace

void hkpGskRayCast(hkBool& hitOut, const hkpConvexShape* shapeA, const hkpConvexShape* shapeB,
                   const hkTransform& rotation, const hkVector4& from, const hkVector4& to, hkpRayHit& hit) {
    // A non-finite ray point never fails the advance test, so it would come back as a touch at its start.
    if (!from.isOk3() || !to.isOk3()) {
        hitOut = false;
        return;
    }
    hkVector4 dir;
    dir.setSub4(to, from);
    const hkReal r = shapeA->radius + (shapeB ? shapeB->radius : 0.0f);
    const hkReal margin = r + GSK_RAY_CAST_MARGIN;
    const hkReal marginSquared = margin * margin;

    hkpGskSimplex simplex;
    simplex.dimA = 0;
    simplex.dimB = 1;
    simplex.maxDimA = 4;
    simplex.maxDimB = 1;
    simplex.stopOnPenetration = 1;
    simplex.cacheChanged = 0;
    simplex.previousDimB = 1;
    simplex.skipSearch = 0;

    hkVector4 x = from;
    hkReal lambda = 0.0f;
    hkVector4 first;
    const hkpVertexId firstId = 0;
    shapeA->convertVertexIdsToVertices(&firstId, 1, &first);
    hkVector4 n;
    n.setSub4(x, first);
    n(3) = 0.0f;
    hkVector4 unitN = gskRayCastUnit(n);
    // A cast that ends before advancing reports the direction from the shape to the start.
    hkVector4 hitNormal = unitN;
    hkReal closest = 1e7f;
    int stalls = 0;

    if (marginSquared < GSK_RAY_CAST_HUGE_MARGIN_SQUARED) {
        int iteration = 0;
        for (; iteration < GSK_RAY_CAST_MAX_ITERATIONS; iteration++) {
            hkVector4 s;
            shapeA->getSupportingVertex(n, s);
            if (shapeB) {
                hkVector4 minusN;
                minusN.setNeg4(n);
                hkVector4 directionInB, supportB, supportBRotated;
                directionInB.setRotatedByTranspose(rotation.getRotation(), minusN);
                shapeB->getSupportingVertex(directionInB, supportB);
                supportBRotated.setRotatedDir(rotation.getRotation(), supportB);
                s.sub4(supportBRotated);
            }
            s(3) = 0.0f;
            // A vertex in the plane of the held triangle adds no volume: the tetrahedron would be flat and the
            // reduction would take a ray point that the advance put into that plane, beside the face, for one
            // inside it. The triangle is reduced against the new point first; the vertex comes back if needed.
            const bool flat = simplex.dimA == 3 && gskRayCastInPlane(simplex.verticesA, unitN, s);
            if (!flat && !gskRayCastHolds(simplex.verticesA, simplex.dimA, s)) {
                simplex.verticesA[simplex.dimA] = s;
                simplex.verticesATwin[simplex.dimA] = s;
                simplex.dimA++;
            }

            hkVector4 p = s;
            p.addMul4(r, unitN);
            hkVector4 xp;
            xp.setSub4(x, p);
            const hkReal c = n.dot3(xp);
            if (c > 0.0f) {
                // Still outside the grown support plane: step to it, which can never pass the shape.
                const hkReal g = n.dot3(dir);
                if (g >= 0.0f) {
                    hitOut = false;
                    return;
                }
                lambda -= c / g;
                if (lambda >= 1.0f) {
                    hitOut = false;
                    return;
                }
                x = from;
                x.addMul4(lambda, dir);
                hitNormal = unitN;
            }

            simplex.verticesBInA[0] = x;
            simplex.verticesBInA[0](3) = 0.0f;
            simplex.verticesB[0] = simplex.verticesBInA[0];
            const hkVector4 previousN = n;
            // A degenerate simplex or the ray point inside it: the point has reached the core.
            if (!simplex.reduce())
                break;
            simplex.previousDimB = 1;
            // The simplex's direction runs from the point toward the shape; n runs from the shape to the point.
            n.setNeg4(simplex.separatingDirection);
            n(3) = 0.0f;
            unitN = gskRayCastUnit(n);
            if (simplex.dimA >= 1) {
                hkVector4 toPoint;
                toPoint.setSub4(x, simplex.verticesA[0]);
                closest = std::min(closest, std::fabs(toPoint.dot3(unitN)));
            }
            hkVector4 change;
            change.setSub4(n, previousN);
            if (change.lengthSquared3() < GSK_RAY_CAST_STALL_EPSILON && ++stalls >= GSK_RAY_CAST_MAX_STALLS)
                break;
            if (closest * closest <= marginSquared)
                break;
        }
        if (iteration == GSK_RAY_CAST_MAX_ITERATIONS) {
            hitOut = false;
            return;
        }
    }

    if (lambda < hit.hitFraction) {
        hit.hitFraction = lambda;
        hit.normal = hitNormal;
        hit.normal(3) = 0.0f;
        hitOut = true;
    } else {
        hitOut = false;
    }
}

void hkpConvexShapeRayCast(hkBool& hitOut, const hkpConvexShape* shape, const hkVector4& from, const hkVector4& to,
                           hkpRayHit& hit) {
    HK_TIMER_BEGIN("GJK Ray Cast");
    hkpRayHit working = hit;
    hkTransform identity;
    identity.setIdentity();
    hkBool castHit = false;
    hkpGskRayCast(castHit, shape, nullptr, identity, from, to, working);
    hitOut = castHit && working.hitFraction != 0.0f;
    if (hitOut)
        hit = working;
    HK_TIMER_END();
}
