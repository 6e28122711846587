#pragma once
// A ray against a triangle in double precision, for brute-force checks of the float ray casts: where the segment
// from -> to crosses the triangle's plane, and how far inside the triangle that point lies.
#include "Common/Base/Math/Vector/hkVector4.h"

#include <algorithm>
#include <array>
#include <cmath>

struct ReferenceRayHit {
    bool crosses = false;           // the segment crosses the plane
    double fraction = 1.0;          // along the segment
    double edgeMargin = -1;         // smallest barycentric weight of the crossing: > 0 inside, < 0 outside
    std::array<double, 3> normal{}; // unit, facing the ray's start
    double cosine = 0.0;            // |cos| of the angle between ray and plane normal
};

inline ReferenceRayHit referenceRayTriangle(const hkVector4& from, const hkVector4& to, const hkVector4& v0,
                                            const hkVector4& v1, const hkVector4& v2) {
    auto d = [](const hkVector4& v) { return std::array<double, 3>{v(0), v(1), v(2)}; };
    auto sub = [](std::array<double, 3> a, std::array<double, 3> b) {
        return std::array<double, 3>{a[0] - b[0], a[1] - b[1], a[2] - b[2]};
    };
    auto dot = [](std::array<double, 3> a, std::array<double, 3> b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; };
    auto cross = [](std::array<double, 3> a, std::array<double, 3> b) {
        return std::array<double, 3>{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
    };
    const auto a = d(v0), b = d(v1), c = d(v2), f = d(from), t = d(to);
    const auto n = cross(sub(b, a), sub(c, a));
    const double nn = dot(n, n);
    ReferenceRayHit hit;
    const double dFrom = dot(n, sub(f, a)), dTo = dot(n, sub(t, a));
    if (nn == 0.0 || !(dFrom * dTo < 0.0))
        return hit;
    hit.crosses = true;
    hit.fraction = dFrom / (dFrom - dTo);
    const auto ray = sub(t, f);
    const std::array<double, 3> q = {f[0] + ray[0] * hit.fraction, f[1] + ray[1] * hit.fraction,
                                     f[2] + ray[2] * hit.fraction};
    const double w0 = dot(n, cross(sub(b, q), sub(c, q))) / nn;
    const double w1 = dot(n, cross(sub(c, q), sub(a, q))) / nn;
    const double w2 = dot(n, cross(sub(a, q), sub(b, q))) / nn;
    hit.edgeMargin = std::min({w0, w1, w2});
    const double length = std::sqrt(nn) * (dFrom > 0.0 ? 1.0 : -1.0);
    hit.normal = {n[0] / length, n[1] / length, n[2] / length};
    hit.cosine = std::fabs(dot(n, ray)) / std::sqrt(nn * dot(ray, ray));
    return hit;
}
