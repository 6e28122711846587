// The SSE operations must give the same bits as the formulas evaluated in plain float arithmetic.
#include "support/MathTestUtil.h"

#include <array>
#include <cmath>
#include <functional>

namespace {
using Lanes = std::array<hkReal, 4>;

Lanes lanesOf(const hkVector4& v) {
    return {v(0), v(1), v(2), v(3)};
}

// One random set that all rows of the table read. The quaternions are filled from plain random
// vectors and are not of unit length, since equality of bits must hold for arbitrary values and
// not only for valid rotations.
struct Inputs {
    hkVector4 a, b;
    hkReal s;
    hkQuaternion q, r;
    hkMatrix3 m, n;
    hkTransform t, u;
    hkQsTransform qs;
};

// Reference formulas, one float operation at a time.
hkReal ref(const hkMatrix3& m, int row, int column) {
    // Matrices are stored by columns, so the row picks the lane; exchanging the two would test the
    // transpose.
    return m.m_col[column](row);
}
hkReal dot3(const hkVector4& a, const hkVector4& b) {
    // Adds x and y first, then z. Float addition is not associative, so this order is part of what
    // is tested: 1e8 - 1e8 + 1 is 1 from the left, but 0 if the last two are added first. A fused
    // multiply-add would round once instead of twice and could change the bits as well.
    return a(0) * b(0) + a(1) * b(1) + a(2) * b(2);
}
Lanes cross(const hkVector4& a, const hkVector4& b) {
    // The w lane is a product minus itself, which is +0 for finite input whatever the two w values
    // are.
    return {a(1) * b(2) - a(2) * b(1), a(2) * b(0) - a(0) * b(2), a(0) * b(1) - a(1) * b(0), a(3) * b(3) - a(3) * b(3)};
}
Lanes rotated(const hkMatrix3& m, const hkVector4& v) {
    Lanes r{};
    for (int i = 0; i < 3; i++) {
        // Row i of the matrix times v, so w of v has no influence and w of the result keeps its
        // initial 0.
        r[i] = ref(m, i, 0) * v(0) + ref(m, i, 1) * v(1) + ref(m, i, 2) * v(2);
    }
    return r;
}
Lanes rotatedByQuaternion(const hkQuaternion& q, const hkVector4& v, hkReal sign) {
    const Lanes c = cross(q.m_vec, v);
    const hkReal w = q(3);
    const hkReal d = dot3(q.m_vec, v);
    Lanes r{};
    for (int i = 0; i < 3; i++) {
        // Evaluates 2((w² - 1/2) v + (q · v) q + w (q × v)), which rotates v for a unit q; a sign
        // of -1 flips the cross term and so rotates by the inverse. Take a quarter turn about z, q
        // = (0, 0, 0.707, 0.707), and v = (1, 0, 0): the first two terms vanish, q × v is (0,
        // 0.707, 0), and the result is (0, 1, 0), or (0, -1, 0) with sign -1.
        r[i] = 2.0f * ((w * w - 0.5f) * v(i) + d * q(i) + (sign * w) * c[i]);
    }
    return r;
}

// Column `column` of A^T B, or for column 3 A^T (tB - tA), one float operation at a time; w is 0.
Lanes inverseMulColumn(const hkTransform& a, const hkTransform& b, int column) {
    Lanes v{};
    for (int i = 0; i < 3; i++) {
        // For the translation the difference is taken before rotating. Rotating both and
        // subtracting afterwards is equal on paper but not in bits.
        v[i] = column < 3 ? b.m_rotation.m_col[column](i) : b.m_translation(i) - a.m_translation(i);
    }
    Lanes r{};
    for (int i = 0; i < 3; i++) {
        // Rows and columns are exchanged here, which applies the transpose of A. That is the
        // inverse only for an orthonormal rotation, but the two sides are compared for random
        // matrices all the same.
        r[i] = ref(a.m_rotation, 0, i) * v[0] + ref(a.m_rotation, 1, i) * v[1] + ref(a.m_rotation, 2, i) * v[2];
    }
    return r;
}
// setMulInverseMul(t, u) written into a third transform (into 0), over its first operand (1) or its second (2).
Lanes inverseMulResult(const Inputs& in, int into, int column) {
    // Copies, because the operation may overwrite an operand while the input set is shared by the
    // other rows.
    hkTransform a = in.t;
    hkTransform b = in.u;
    hkTransform out;
    // Binding target to a or b makes the output the very object being read, so storing a column
    // before everything that depends on the old one has been read would show as wrong lanes.
    hkTransform& target = into == 1 ? a : (into == 2 ? b : out);
    target.setMulInverseMul(a, b);
    return lanesOf(column < 3 ? target.m_rotation.m_col[column] : target.m_translation);
}

struct Case {
    const char* name;
    int lanes; // lanes compared: w is meaningless for some operations
    std::function<Lanes(const Inputs&)> simd;
    std::function<Lanes(const Inputs&)> reference;
};

// Each row pairs an operation with its formula, both run on the same input. A new row needs a
// reference that adds and multiplies in the same order as the operation, or the last bits will
// differ.
const Case cases[] = {
    {"setAdd4", 4,
     [](const Inputs& in) {
         hkVector4 v;
         v.setAdd4(in.a, in.b);
         return lanesOf(v);
     },
     [](const Inputs& in) {
         return Lanes{in.a(0) + in.b(0), in.a(1) + in.b(1), in.a(2) + in.b(2), in.a(3) + in.b(3)};
     }},
    {"addMul4", 4,
     [](const Inputs& in) {
         hkVector4 v = in.a;
         v.addMul4(in.s, in.b);
         return lanesOf(v);
     },
     [](const Inputs& in) {
         return Lanes{in.a(0) + in.s * in.b(0), in.a(1) + in.s * in.b(1), in.a(2) + in.s * in.b(2),
                      in.a(3) + in.s * in.b(3)};
     }},
    {"setInterpolate4", 4,
     [](const Inputs& in) {
         hkVector4 v;
         v.setInterpolate4(in.a, in.b, in.s);
         return lanesOf(v);
     },
     [](const Inputs& in) {
         Lanes r{};
         for (int i = 0; i < 4; i++) {
             // The form a + s (b - a) would round differently. s is drawn from -2 to 2, so
             // extrapolation is covered too.
             r[i] = (1.0f - in.s) * in.a(i) + in.s * in.b(i);
         }
         return r;
     }},
    {"setCross", 4,
     [](const Inputs& in) {
         hkVector4 v;
         v.setCross(in.a, in.b);
         return lanesOf(v);
     },
     [](const Inputs& in) { return cross(in.a, in.b); }},
    {"dot3 dot4 length3", 3,
     [](const Inputs& in) {
         // Three scalar results packed into one set of lanes; the fourth is filler, hence the lane
         // count of 3.
         return Lanes{in.a.dot3(in.b), in.a.dot4(in.b), in.a.length3(), 0};
     },
     [](const Inputs& in) {
         return Lanes{dot3(in.a, in.b), dot3(in.a, in.b) + in.a(3) * in.b(3), std::sqrt(dot3(in.a, in.a)), 0};
     }},
    {"normalize3", 4,
     [](const Inputs& in) {
         hkVector4 v = in.a;
         v.normalize3();
         return lanesOf(v);
     },
     [](const Inputs& in) {
         // One rounded reciprocal multiplied into all four lanes, so w is scaled as well. An
         // approximate reciprocal square root would not reproduce these bits.
         const hkReal inverse = 1.0f / std::sqrt(dot3(in.a, in.a));
         return Lanes{in.a(0) * inverse, in.a(1) * inverse, in.a(2) * inverse, in.a(3) * inverse};
     }},
    {"setRotatedDir matrix", 4,
     [](const Inputs& in) {
         hkVector4 v;
         v.setRotatedDir(in.m, in.a);
         return lanesOf(v);
     },
     [](const Inputs& in) { return rotated(in.m, in.a); }},
    {"setTransformedPos", 4,
     [](const Inputs& in) {
         hkVector4 v;
         v.setTransformedPos(in.t, in.a);
         return lanesOf(v);
     },
     [](const Inputs& in) {
         Lanes r = rotated(in.t.m_rotation, in.a);
         // Stops at z: w keeps the 0 from rotated, so w of the translation must not show in the
         // result.
         for (int i = 0; i < 3; i++) {
             r[i] = r[i] + in.t.m_translation(i);
         }
         return r;
     }},
    {"setTransformedInversePos", 4,
     [](const Inputs& in) {
         hkVector4 v;
         v.setTransformedInversePos(in.t, in.a);
         return lanesOf(v);
     },
     [](const Inputs& in) {
         Lanes d{};
         for (int i = 0; i < 4; i++) {
             d[i] = in.a(i) - in.t.m_translation(i);
         }
         Lanes r{};
         for (int i = 0; i < 3; i++) {
             r[i] = ref(in.t.m_rotation, 0, i) * d[0] + ref(in.t.m_rotation, 1, i) * d[1] +
                    ref(in.t.m_rotation, 2, i) * d[2];
         }
         return r;
     }},
    {"setRotatedDir quaternion", 4,
     [](const Inputs& in) {
         hkVector4 v;
         v.setRotatedDir(in.q, in.a);
         return lanesOf(v);
     },
     [](const Inputs& in) { return rotatedByQuaternion(in.q, in.a, 1.0f); }},
    {"setTransformedPosQs", 3,
     [](const Inputs& in) {
         hkVector4 v;
         v.setTransformedPosQs(in.qs, in.a);
         return lanesOf(v);
     },
     [](const Inputs& in) {
         hkVector4 scaled;
         for (int i = 0; i < 4; i++) {
             // Scale, then rotate, then translate; the inverse row after this one undoes the three
             // in reverse order.
             scaled(i) = in.qs.m_scale(i) * in.a(i);
         }
         Lanes r = rotatedByQuaternion(in.qs.m_rotation, scaled, 1.0f);
         for (int i = 0; i < 3; i++) {
             r[i] = in.qs.m_translation(i) + r[i];
         }
         return r;
     }},
    {"setTransformedInversePosQs", 4,
     [](const Inputs& in) {
         hkVector4 v;
         v.setTransformedInversePosQs(in.qs, in.a);
         return lanesOf(v);
     },
     [](const Inputs& in) {
         hkVector4 local;
         for (int i = 0; i < 4; i++) {
             local(i) = in.a(i) - in.qs.m_translation(i);
         }
         Lanes r = rotatedByQuaternion(in.qs.m_rotation, local, -1.0f);
         for (int i = 0; i < 3; i++) {
             // A true division by the scale; multiplying by its reciprocal could differ in the
             // last bit.
             r[i] = r[i] / in.qs.m_scale(i);
         }
         return r;
     }},
    {"hkQuaternion::setMul", 4,
     [](const Inputs& in) {
         hkQuaternion p;
         p.setMul(in.q, in.r);
         return lanesOf(p.m_vec);
     },
     [](const Inputs& in) {
         const Lanes c = cross(in.q.m_vec, in.r.m_vec);
         Lanes p{};
         for (int i = 0; i < 3; i++) {
             // The vector part of the product q r is q.w r + r.w q + q × r, added in this order.
             p[i] = in.q(3) * in.r(i) + in.r(3) * in.q(i) + c[i];
         }
         p[3] = in.q(3) * in.r(3) - dot3(in.q.m_vec, in.r.m_vec);
         return p;
     }},
    {"hkQuaternion::setMulInverse", 4,
     [](const Inputs& in) {
         hkQuaternion p;
         p.setMulInverse(in.q, in.r);
         return lanesOf(p.m_vec);
     },
     [](const Inputs& in) {
         // The product of q and the conjugate of r. Swapping the cross operands absorbs the minus
         // sign, as q × (-r) = r × q. For q equal to r and of unit length the result is the
         // identity (0, 0, 0, 1).
         const Lanes c = cross(in.r.m_vec, in.q.m_vec);
         Lanes p{};
         for (int i = 0; i < 3; i++) {
             p[i] = in.r(3) * in.q(i) - in.q(3) * in.r(i) + c[i];
         }
         p[3] = in.q(3) * in.r(3) + dot3(in.q.m_vec, in.r.m_vec);
         return p;
     }},
    {"hkQuaternion::normalize", 4,
     [](const Inputs& in) {
         hkQuaternion p = in.r;
         p.normalize();
         return lanesOf(p.m_vec);
     },
     [](const Inputs& in) {
         const hkReal lengthSquared = dot3(in.r.m_vec, in.r.m_vec) + in.r(3) * in.r(3);
         const hkReal inverse = 1.0f / std::sqrt(lengthSquared);
         return Lanes{in.r(0) * inverse, in.r(1) * inverse, in.r(2) * inverse, in.r(3) * inverse};
     }},
    {"hkMatrix3::setMul column 1", 4,
     [](const Inputs& in) {
         hkMatrix3 p;
         // A column of the product is the first matrix applied to that column of the second, so
         // rotated serves as the reference.
         p.setMul(in.m, in.n);
         return lanesOf(p.m_col[1]);
     },
     [](const Inputs& in) { return rotated(in.m, in.n.m_col[1]); }},
    {"hkTransform::setMul translation", 4,
     [](const Inputs& in) {
         hkTransform p;
         p.setMul(in.t, in.u);
         return lanesOf(p.m_translation);
     },
     [](const Inputs& in) {
         Lanes r = rotated(in.t.m_rotation, in.u.m_translation);
         // Runs over all four lanes, unlike the row for a transformed point: w of the result is w
         // of the first translation, since the rotated part has 0 there.
         for (int i = 0; i < 4; i++) {
             r[i] = r[i] + in.t.m_translation(i);
         }
         return r;
     }},
    {"hkTransform::setMulInverseMul column 0", 4, [](const Inputs& in) { return inverseMulResult(in, 0, 0); },
     [](const Inputs& in) { return inverseMulColumn(in.t, in.u, 0); }},
    {"hkTransform::setMulInverseMul column 1 over its first operand", 4,
     [](const Inputs& in) { return inverseMulResult(in, 1, 1); },
     [](const Inputs& in) { return inverseMulColumn(in.t, in.u, 1); }},
    {"hkTransform::setMulInverseMul column 2 over its second operand", 4,
     [](const Inputs& in) { return inverseMulResult(in, 2, 2); },
     [](const Inputs& in) { return inverseMulColumn(in.t, in.u, 2); }},
    {"hkTransform::setMulInverseMul translation", 4, [](const Inputs& in) { return inverseMulResult(in, 0, 3); },
     [](const Inputs& in) { return inverseMulColumn(in.t, in.u, 3); }},
    {"hkTransform::setMulInverseMul translation over its first operand", 4,
     [](const Inputs& in) { return inverseMulResult(in, 1, 3); },
     [](const Inputs& in) { return inverseMulColumn(in.t, in.u, 3); }},
    {"hkTransform::setMulInverseMul translation over its second operand", 4,
     [](const Inputs& in) { return inverseMulResult(in, 2, 3); },
     [](const Inputs& in) { return inverseMulColumn(in.t, in.u, 3); }},
};

TEST(VectorBitExactTest, OperationsEqualScalarFormulasBitForBit) {
    MathRandom random(7);
    for (int trial = 0; trial < 500; trial++) {
        Inputs in;
        in.a = random.vector(100.0f);
        in.b = random.vector(100.0f);
        in.s = random.real(-2.0f, 2.0f);
        in.q.m_vec = random.vector(1.0f);
        in.r.m_vec = random.vector(1.0f);
        in.m = random.matrix();
        in.n = random.matrix();
        // The cast reaches the matrix base of the rotation, so that a general matrix can be
        // assigned to it.
        static_cast<hkMatrix3&>(in.t.m_rotation) = random.matrix(1.0f);
        in.t.m_translation = random.vector();
        static_cast<hkMatrix3&>(in.u.m_rotation) = random.matrix(1.0f);
        in.u.m_translation = random.vector();
        in.qs = hkQsTransform(random.vector(), random.rotation(), random.vector(3.0f));
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            const Lanes got = c.simd(in);
            const Lanes expected = c.reference(in);
            for (int i = 0; i < c.lanes; i++) {
                expectSameBits(got[i], expected[i]);
            }
        }
        // Stops after the first failing input set. All rows have reported on that set by then, and
        // the log is not filled with up to 500 repeats.
        if (HasFailure()) {
            return;
        }
    }
}

TEST(VectorBitExactTest, PackVectorToBytesEqualsScalarBias) {
    MathRandom random(3);
    for (int trial = 0; trial < 1000; trial++) {
        // The range keeps each lane within a byte: 1.09 gives 126.8 + 128.5 = 255.3, while 1.1
        // would reach 256 and wrap to 0.
        const hkVector4 v = random.vector(1.09f);
        hkUint32 expected = 0;
        for (int i = 0; i < 4; i++) {
            // Between 2^17 and 2^18 floats are 1/64 apart, so after adding the bias the lowest 6
            // bits hold the fraction and the next 8 the integer part modulo 256. For v = 0 the
            // integer part is 196736 = 768 * 256 + 128, so the byte is 128; v = 1 gives 244 and v
            // = -1 gives 12.
            const hkReal biased = v(i) * 116.36363f + 196736.5f;
            // Lane i goes into byte i counted from the lowest, so a zero vector packs to
            // 0x80808080.
            expected |= ((std::bit_cast<hkUint32>(biased) >> 6) & 0xFF) << (8 * i);
        }
        ASSERT_EQ(hkPackVectorToBytes(v), expected);
    }
}
} // namespace
