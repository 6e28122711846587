#pragma once
// Random convex hulls for brute-force checks: random points, and as face planes every plane through three of the
// points that has all the others on its inner side (found by trying every triple, in double precision).
#include "support/MathTestUtil.h"

#include "Common/Base/Container/Array/hkArray.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

struct RandomHull {
    std::vector<hkVector4> points; // some may lie inside the hull
    std::vector<std::array<double, 4>> planes;

    hkArray<hkVector4>& planesInto(hkArray<hkVector4>& out) const {
        for (const auto& p : planes)
            out.pushBack(hkVector4(hkReal(p[0]), hkReal(p[1]), hkReal(p[2]), hkReal(p[3])));
        return out;
    }
};

inline RandomHull makeRandomHull(MathRandom& random, int numPoints) {
    RandomHull hull;
    const hkVector4 centre = random.vector(5.0f);
    const hkReal sx = random.real(0.5f, 3.0f), sy = random.real(0.5f, 3.0f), sz = random.real(0.5f, 3.0f);
    for (int i = 0; i < numPoints; i++) {
        const hkVector4 u = random.unitVector();
        hull.points.push_back(hkVector4(centre(0) + sx * u(0), centre(1) + sy * u(1), centre(2) + sz * u(2), 0.0f));
    }
    auto at = [&](int i, int k) { return double(hull.points[i](k)); };
    for (int i = 0; i < numPoints; i++) {
        for (int j = i + 1; j < numPoints; j++) {
            for (int k = j + 1; k < numPoints; k++) {
                double a[3], b[3], n[3];
                for (int c = 0; c < 3; c++) {
                    a[c] = at(j, c) - at(i, c);
                    b[c] = at(k, c) - at(i, c);
                }
                n[0] = a[1] * b[2] - a[2] * b[1];
                n[1] = a[2] * b[0] - a[0] * b[2];
                n[2] = a[0] * b[1] - a[1] * b[0];
                const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
                if (length < 1e-9)
                    continue;
                for (double& c : n)
                    c /= length;
                const double w = -(n[0] * at(i, 0) + n[1] * at(i, 1) + n[2] * at(i, 2));
                int above = 0, below = 0;
                for (int p = 0; p < numPoints; p++) {
                    const double s = n[0] * at(p, 0) + n[1] * at(p, 1) + n[2] * at(p, 2) + w;
                    above += s > 1e-9;
                    below += s < -1e-9;
                }
                if (above && below)
                    continue;
                const double sign = above ? -1.0 : 1.0;
                hull.planes.push_back({sign * n[0], sign * n[1], sign * n[2], sign * w});
            }
        }
    }
    return hull;
}

// A ray against the hull's exact planes, in double: the entry fraction (or -1), the entry plane, and how clearly
// the answer holds (distance of the deciding point to the nearest other face); a start inside every plane misses.
struct HullRayReference {
    double fraction = -1;
    int plane = -1;
    double margin = 1e9;
};
inline HullRayReference bruteForceHullRay(const RandomHull& hull, const hkVector4& from, const hkVector4& to) {
    HullRayReference result;
    auto distance = [](const std::array<double, 4>& p, const double x[3]) {
        return p[0] * x[0] + p[1] * x[1] + p[2] * x[2] + p[3];
    };
    const double f[3] = {from(0), from(1), from(2)};
    const double t[3] = {to(0), to(1), to(2)};
    double startInside = -1e9;
    for (const auto& p : hull.planes)
        startInside = std::max(startInside, distance(p, f));
    result.margin = std::fabs(startInside);
    if (startInside < 0)
        return result;
    for (size_t i = 0; i < hull.planes.size(); i++) {
        const double dFrom = distance(hull.planes[i], f), dTo = distance(hull.planes[i], t);
        if (!(dFrom >= 0 && dTo < 0))
            continue;
        const double u = dFrom / (dFrom - dTo);
        const double x[3] = {f[0] + (t[0] - f[0]) * u, f[1] + (t[1] - f[1]) * u, f[2] + (t[2] - f[2]) * u};
        double outside = -1e9;
        for (size_t j = 0; j < hull.planes.size(); j++) {
            if (j != i)
                outside = std::max(outside, distance(hull.planes[j], x));
        }
        result.margin = std::min(result.margin, std::fabs(outside));
        if (outside <= 0 && (result.fraction < 0 || u < result.fraction)) {
            result.fraction = u;
            result.plane = int(i);
        }
    }
    return result;
}
