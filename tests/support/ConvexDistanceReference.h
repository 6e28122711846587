#pragma once
// Exact distance between the convex hulls of two point sets, in double precision: the minimum over every
// vertex-triangle, triangle-vertex and segment-segment pair of the two sets. For separated hulls that is the hull
// distance, since the closest features of two convex polytopes are a vertex and a face or two edges.
#include "Common/Base/Math/hkMath.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

struct ConvexDistanceReference {
    using Point = std::array<double, 3>;

    double distance = 0.0;
    Point pointA{}; // closest point on A's hull
    Point pointB{}; // closest point on B's hull

    static Point point(const hkVector4& v) { return {double(v(0)), double(v(1)), double(v(2))}; }
    // t v in double from the float transform's entries.
    static Point transformed(const hkTransform& t, const hkVector4& v) {
        Point r;
        for (int i = 0; i < 3; i++) {
            r[i] = double(t.getTranslation()(i));
            for (int k = 0; k < 3; k++)
                r[i] += double(t.getRotation()(i, k)) * double(v(k));
        }
        return r;
    }

    static Point sub(const Point& a, const Point& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
    static Point add(const Point& a, const Point& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
    static Point scale(const Point& a, double s) { return {a[0] * s, a[1] * s, a[2] * s}; }
    static double dot(const Point& a, const Point& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
    static Point cross(const Point& a, const Point& b) {
        return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
    }

    // Closest point of triangle abc to p; false for a triangle without area (its edges cover it).
    static bool closestOnTriangle(const Point& p, const Point& a, const Point& b, const Point& c, Point& out) {
        const Point ab = sub(b, a), ac = sub(c, a);
        const Point n = cross(ab, ac);
        const double nn = dot(n, n);
        if (nn <= 1e-24 * std::max(dot(ab, ab) * dot(ac, ac), 1e-300))
            return false;
        // Inside the prism over the triangle: the projection; otherwise an edge is at least as close.
        const Point ap = sub(p, a);
        const double u = dot(cross(sub(c, b), sub(p, b)), n) / nn;
        const double v = dot(cross(sub(a, c), sub(p, c)), n) / nn;
        const double w = 1.0 - u - v;
        if (u < 0.0 || v < 0.0 || w < 0.0)
            return false;
        out = sub(p, scale(n, dot(ap, n) / nn));
        return true;
    }

    // Closest points of segments p1-q1 and p2-q2, degenerate segments included.
    static double closestSegments(const Point& p1, const Point& q1, const Point& p2, const Point& q2, Point& c1,
                                  Point& c2) {
        const Point d1 = sub(q1, p1), d2 = sub(q2, p2), r = sub(p1, p2);
        const double a = dot(d1, d1), e = dot(d2, d2), f = dot(d2, r);
        double s = 0.0, t = 0.0;
        if (a <= 1e-300 && e <= 1e-300) {
        } else if (a <= 1e-300) {
            t = std::clamp(f / e, 0.0, 1.0);
        } else {
            const double c = dot(d1, r);
            if (e <= 1e-300) {
                s = std::clamp(-c / a, 0.0, 1.0);
            } else {
                const double b = dot(d1, d2);
                const double denom = a * e - b * b;
                s = denom > 0.0 ? std::clamp((b * f - c * e) / denom, 0.0, 1.0) : 0.0;
                t = (b * s + f) / e;
                if (t < 0.0) {
                    t = 0.0;
                    s = std::clamp(-c / a, 0.0, 1.0);
                } else if (t > 1.0) {
                    t = 1.0;
                    s = std::clamp((b - c) / a, 0.0, 1.0);
                }
            }
        }
        c1 = add(p1, scale(d1, s));
        c2 = add(p2, scale(d2, t));
        const Point d = sub(c1, c2);
        return std::sqrt(dot(d, d));
    }

    static ConvexDistanceReference compute(const std::vector<Point>& a, const std::vector<Point>& b) {
        ConvexDistanceReference best;
        best.distance = HUGE_VAL;
        auto consider = [&](double d, const Point& pa, const Point& pb) {
            if (d < best.distance) {
                best.distance = d;
                best.pointA = pa;
                best.pointB = pb;
            }
        };
        auto vertexTriangles = [&](const std::vector<Point>& vertices, const std::vector<Point>& triangles,
                                   bool verticesAreA) {
            const size_t n = triangles.size();
            for (size_t i = 0; i < n; i++)
                for (size_t j = i + 1; j < n; j++)
                    for (size_t k = j + 1; k < n; k++)
                        for (const Point& p : vertices) {
                            Point q;
                            if (!closestOnTriangle(p, triangles[i], triangles[j], triangles[k], q))
                                continue;
                            const Point d = sub(p, q);
                            if (verticesAreA)
                                consider(std::sqrt(dot(d, d)), p, q);
                            else
                                consider(std::sqrt(dot(d, d)), q, p);
                        }
        };
        vertexTriangles(a, b, true);
        vertexTriangles(b, a, false);
        auto segmentsOf = [](const std::vector<Point>& v) {
            std::vector<std::array<size_t, 2>> s;
            for (size_t i = 0; i < v.size(); i++)
                for (size_t j = i + (v.size() == 1 ? 0 : 1); j < v.size(); j++)
                    s.push_back({i, j});
            return s;
        };
        for (const auto& sa : segmentsOf(a))
            for (const auto& sb : segmentsOf(b)) {
                Point ca, cb;
                consider(closestSegments(a[sa[0]], a[sa[1]], b[sb[0]], b[sb[1]], ca, cb), ca, cb);
            }
        return best;
    }
};
