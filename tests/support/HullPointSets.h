#pragma once
// Seeded point sets for the convex hull tests and benchmarks: points on the unit sphere and in the unit ball.
#include "Common/Base/Math/Vector/hkVector4.h"

#include <random>
#include <vector>

inline std::vector<hkVector4> hullSpherePoints(unsigned seed, int n, float radius = 1.0f) {
    std::mt19937 rng(seed);
    std::normal_distribution<float> g(0.0f, 1.0f);
    std::vector<hkVector4> points;
    while (int(points.size()) < n) {
        hkVector4 v(g(rng), g(rng), g(rng), 0.0f);
        const float l = v.length3();
        if (l < 1e-3f)
            continue;
        v.mul4(radius / l);
        v(3) = 0.0f;
        points.push_back(v);
    }
    return points;
}

inline std::vector<hkVector4> hullBallPoints(unsigned seed, int n) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    std::vector<hkVector4> points;
    while (int(points.size()) < n) {
        hkVector4 v(u(rng), u(rng), u(rng), 0.0f);
        if (v.lengthSquared3() <= 1.0f)
            points.push_back(v);
    }
    return points;
}
