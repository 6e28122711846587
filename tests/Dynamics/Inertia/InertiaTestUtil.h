#pragma once
// Shared checks of the inertia tests: records compared element by element, and a record filled with a pattern so
// that a routine that must not write can be caught writing.
#include "Common/Base/Math/Quaternion/hkQuaternion.h"
#include "Dynamics/Inertia/hkpMassProperties.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

namespace inertiatest {

// Every float of the record (padding included) set to the same value.
inline hkpMassProperties sentinelRecord(hkReal value = -7.25f) {
    hkpMassProperties record;
    hkReal* floats = reinterpret_cast<hkReal*>(&record);
    for (std::size_t i = 0; i < sizeof(record) / sizeof(hkReal); ++i) {
        floats[i] = value;
    }
    return record;
}

inline bool sameBytes(const hkpMassProperties& a, const hkpMassProperties& b) {
    return std::memcmp(&a, &b, sizeof(a)) == 0;
}

// Element (r, c) within tolerance times max(1, |expected|).
inline void expectMatrixNear(const hkMatrix3& m, const double expected[3][3], double tolerance,
                             const std::string& what) {
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            EXPECT_NEAR(m(r, c), expected[r][c], tolerance * std::fmax(1.0, std::fabs(expected[r][c])))
                << what << " (" << r << ", " << c << ")";
        }
    }
}

inline void expectDiagonalNear(const hkMatrix3& m, double x, double y, double z, double tolerance,
                               const std::string& what) {
    const double expected[3][3] = {{x, 0, 0}, {0, y, 0}, {0, 0, z}};
    expectMatrixNear(m, expected, tolerance, what);
}

// A uniformly distributed rotation.
inline hkRotation randomRotation(std::mt19937& rng) {
    std::normal_distribution<float> normal;
    hkQuaternion q(normal(rng), normal(rng), normal(rng), normal(rng));
    const float length = std::sqrt(q(0) * q(0) + q(1) * q(1) + q(2) * q(2) + q(3) * q(3));
    q.set(q(0) / length, q(1) / length, q(2) / length, q(3) / length);
    hkRotation r;
    r.set(q);
    return r;
}

} // namespace inertiatest
