/*
 * Supplies seeded random vectors, rotations, transforms and matrices, plus a tolerance check and a
 * bit-exact check, for math tests. Every generator draws from one shared engine, so adding or
 * reordering a call shifts all the values that follow it.
 */
#pragma once

#include "Common/Base/Math/Packing/hkPackVectorToBytes.h"
#include "Common/Base/Math/hkMath.h"

#include <gtest/gtest.h>

#include <bit>
#include <random>

// Random values for the math tests, from a fixed seed so that failures repeat.
class MathRandom {
public:
    explicit MathRandom(unsigned seed = 12345) : m_engine(seed) {}

    hkReal real(hkReal low, hkReal high) { return std::uniform_real_distribution<hkReal>(low, high)(m_engine); }
    hkVector4 vector(hkReal range = 10.0f) {
        return hkVector4(real(-range, range), real(-range, range), real(-range, range), real(-range, range));
    }
    hkVector4 unitVector() {
        hkVector4 v;
        do {
            // Redraws vectors shorter than 0.1, since normalizing a near-zero vector would divide
            // by almost nothing.
            v = vector(1.0f);
        } while (v.lengthSquared3() < 0.01f);
        v(3) = 0.0f;
        v.normalize3();
        return v;
    }
    hkQuaternion rotation() {
        hkQuaternion q;
        // The angle stays just inside plus or minus pi, short of the half turn where opposite axes
        // give the same rotation.
        q.setAxisAngle(unitVector(), real(-3.1f, 3.1f));
        q.normalize();
        return q;
    }
    hkTransform transform(hkReal range = 10.0f) {
        hkTransform t;
        t.m_rotation.set(rotation());
        t.m_translation = vector(range);
        t.m_translation(3) = 0.0f;
        return t;
    }
    hkMatrix3 matrix(hkReal range = 10.0f) {
        return hkMatrix3(withZeroW(vector(range)), withZeroW(vector(range)), withZeroW(vector(range)));
    }
    std::mt19937& engine() { return m_engine; }

private:
    static hkVector4 withZeroW(hkVector4 v) {
        v(3) = 0.0f;
        return v;
    }
    std::mt19937 m_engine;
};

// diag(x, y, z): inertia tensors and their inverses in body axes.
inline hkMatrix3 diagonalMatrix3(hkReal x, hkReal y, hkReal z) {
    hkMatrix3 m;
    m.setZero();
    m(0, 0) = x;
    m(1, 1) = y;
    m(2, 2) = z;
    return m;
}

// By default w is not compared; pass 4 lanes to include it.
inline void expectVectorNear(const hkVector4& a, const hkVector4& b, hkReal tolerance, int lanes = 3) {
    for (int i = 0; i < lanes; i++) {
        EXPECT_NEAR(a(i), b(i), tolerance) << "lane " << i;
    }
}

inline void expectSameBits(hkReal a, hkReal b) {
    // Comparing bits tells 0.0 from -0.0, which == treats as equal, and lets a NaN match an
    // identical NaN.
    EXPECT_EQ(std::bit_cast<hkUint32>(a), std::bit_cast<hkUint32>(b)) << a << " vs " << b;
}
