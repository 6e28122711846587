#pragma once
// Double-precision checks for contact points of shapes that are a core (a point, a segment, a triangle or a box's
// corners) swept by a radius: the distance between the cores and whether a reported point keeps the conventions
// (position on B's surface, unit normal from B towards A, A's core reached along it by the distance plus A's radius).
#include "support/ConvexDistanceReference.h"

#include "Collide/Agent/hkContactPoint.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

struct PrimitiveCore {
    std::vector<ConvexDistanceReference::Point> points;
    double radius = 0.0;

    static PrimitiveCore of(std::initializer_list<hkVector4> corners, double radius) {
        PrimitiveCore c;
        for (const hkVector4& v : corners)
            c.points.push_back(ConvexDistanceReference::point(v));
        c.radius = radius;
        return c;
    }
    // Distance from p to the core (exact for a point outside a solid core).
    double distanceTo(const ConvexDistanceReference::Point& p) const {
        return ConvexDistanceReference::compute({p}, points).distance;
    }
};

// The least distance between the cores less both radii (m).
inline double primitiveReferenceDistance(const PrimitiveCore& a, const PrimitiveCore& b) {
    return ConvexDistanceReference::compute(a.points, b.points).distance - a.radius - b.radius;
}

// Empty when the point keeps the conventions within eps, else what is wrong. A point of a pair of core points (the
// end pairs of parallel capsules) need not be B's nearest surface point: it lies B's radius from a point of B's core.
inline std::string primitiveContactFault(const hkContactPoint& p, const PrimitiveCore& a, const PrimitiveCore& b,
                                         double eps = 1e-4, bool corePair = false) {
    using R = ConvexDistanceReference;
    const R::Point n = R::point(p.getNormal());
    const R::Point pos = R::point(p.getPosition());
    const double distance = p.getDistance();
    if (!std::isfinite(distance) || std::fabs(std::sqrt(R::dot(n, n)) - 1.0) > eps)
        return "normal not unit: " + std::to_string(n[0]) + " " + std::to_string(n[1]) + " " + std::to_string(n[2]);
    const double onB = corePair ? b.distanceTo(R::sub(pos, R::scale(n, b.radius))) : b.distanceTo(pos) - b.radius;
    if (std::fabs(onB) > eps)
        return "position off B's surface by " + std::to_string(onB);
    const R::Point coreA = R::add(pos, R::scale(n, distance + a.radius));
    const double offA = a.distanceTo(coreA);
    if (offA > eps)
        return "A's core not reached along the normal, off by " + std::to_string(offA);
    return {};
}

// Whether the segment passes through the triangle's interior (in double).
inline bool primitiveSegmentPiercesTriangle(const PrimitiveCore& seg, const PrimitiveCore& tri) {
    using R = ConvexDistanceReference;
    const R::Point n = R::cross(R::sub(tri.points[1], tri.points[0]), R::sub(tri.points[2], tri.points[0]));
    const double d0 = R::dot(R::sub(seg.points[0], tri.points[0]), n);
    const double d1 = R::dot(R::sub(seg.points[1], tri.points[0]), n);
    if ((d0 < 0) == (d1 < 0) || d0 == d1)
        return false;
    const R::Point p = R::add(seg.points[0], R::scale(R::sub(seg.points[1], seg.points[0]), d0 / (d0 - d1)));
    R::Point q;
    return R::closestOnTriangle(p, tri.points[0], tri.points[1], tri.points[2], q);
}
