// Penetration depth and GSK closest points of convex pairs, bit for bit: a table of pair kinds (20-vertex hulls,
// hull against triangle, boxes) in random poses, overlapping for the penetration depth and apart for the closest
// points (a warm cache over a few 1 mm steps). Each kind's statuses, normals, witnesses and distances fold into a
// digest pinned here, so that work on the support mappings' or the solvers' speed cannot move an answer by one bit
// unnoticed. Update a figure only for a deliberate change, with the reason in the commit.
#include "agents/Convex/Gsk/hkpGskCache.h"
#include "agents/Convex/Gsk/hkpGskClosestPoint.h"
#include "agents/Convex/Penetration/hkpPenetrationDepth.h"

#include "Collide/Shape/Convex/Box/hkpBoxShape.h"
#include "Collide/Shape/Convex/ConvexVertices/hkpConvexVerticesShape.h"
#include "Collide/Shape/Convex/Triangle/hkpTriangleShape.h"
#include "support/BaseTestContext.h"
#include "support/MathTestUtil.h"
#include "support/ResultDigest.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace {

struct ConvexPinRelease {
    void operator()(hkpConvexShape* shape) const { shape->removeReference(); }
};
using ConvexPinShape = std::unique_ptr<hkpConvexShape, ConvexPinRelease>;

enum ConvexPinKind { PIN_HULL_HULL, PIN_HULL_TRIANGLE, PIN_BOX_BOX, PIN_KINDS };

// The random draws one statement at a time (a call's arguments are evaluated in an order each compiler chooses), so
// that every build sees the same poses and the one set of figures below holds for all of them.
hkVector4 convexPinVector(MathRandom& random, hkReal range) {
    const hkReal x = random.real(-range, range);
    const hkReal y = random.real(-range, range);
    const hkReal z = random.real(-range, range);
    const hkReal w = random.real(-range, range);
    return hkVector4(x, y, z, w);
}

hkVector4 convexPinUnitVector(MathRandom& random) {
    hkVector4 v;
    do {
        v = convexPinVector(random, 1.0f);
    } while (v.lengthSquared3() < 0.01f);
    v(3) = 0.0f;
    v.normalize3();
    return v;
}

hkQuaternion convexPinRotation(MathRandom& random) {
    const hkVector4 axis = convexPinUnitVector(random);
    const hkReal angle = random.real(-3.1f, 3.1f);
    hkQuaternion q;
    q.setAxisAngle(axis, angle);
    q.normalize();
    return q;
}

ConvexPinShape convexPinHull(MathRandom& random) {
    std::vector<hkVector4> points;
    for (int i = 0; i < 20; i++)
        points.push_back(convexPinUnitVector(random));
    const hkpConvexVerticesShape::StridedVertices vertices{reinterpret_cast<const hkReal*>(points.data()),
                                                           int(points.size()), int(sizeof(hkVector4))};
    return ConvexPinShape(new hkpConvexVerticesShape(vertices, hkArray<hkVector4>(), 0.0f));
}

ConvexPinShape convexPinBox(MathRandom& random) {
    const hkReal x = random.real(0.2f, 1.0f);
    const hkReal y = random.real(0.2f, 1.0f);
    const hkReal z = random.real(0.2f, 1.0f);
    return ConvexPinShape(new hkpBoxShape(hkVector4(x, y, z), 0.0f));
}

ConvexPinShape convexPinTriangle(MathRandom& random) {
    const hkVector4 a = convexPinVector(random, 1.5f), b = convexPinVector(random, 1.5f),
                    c = convexPinVector(random, 1.5f);
    return ConvexPinShape(new hkpTriangleShape(a, b, c, 0.0f));
}

struct ConvexPinPair {
    ConvexPinShape a, b;
    hkTransform aTb;
};

// Centres apart by reach times the given factor along a random direction, both sides turned at random.
ConvexPinPair convexPinPair(ConvexPinKind kind, MathRandom& random, hkReal factor) {
    ConvexPinPair p;
    p.a = kind == PIN_BOX_BOX ? convexPinBox(random) : convexPinHull(random);
    p.b = kind == PIN_BOX_BOX ? convexPinBox(random)
                              : (kind == PIN_HULL_HULL ? convexPinHull(random) : convexPinTriangle(random));
    hkTransform transformA, transformB;
    transformA.setIdentity();
    transformB.setIdentity();
    transformA.getRotation().set(convexPinRotation(random));
    transformB.getRotation().set(convexPinRotation(random));
    hkVector4 direction = convexPinUnitVector(random);
    direction.mul4(factor * 2.0f * random.real(0.5f, 1.0f));
    transformB.getTranslation() = direction;
    p.aTb.setMulInverseMul(transformA, transformB);
    return p;
}

class ConvexPairPinnedResultsTest : public BaseTestContext {};

TEST_F(ConvexPairPinnedResultsTest, PenetrationDepthsAndClosestPointsKeepTheirBits) {
    struct Pin {
        const char* kind;
        std::uint64_t penetration, closest;
    };
    const Pin pins[PIN_KINDS] = {
        {"hull-hull", 0x8eacb4773c62e41full, 0xee8e10b34add4efaull},
        {"hull-triangle", 0xdaf3888a6d57fe25ull, 0x7b1701d29c5bf01cull},
        {"box-box", 0xe71603928f4fe05full, 0xc1bc11849de7eee3ull},
    };
    for (int k = 0; k < PIN_KINDS; k++) {
        const ConvexPinKind kind = ConvexPinKind(k);
        MathRandom random(9300 + k);
        ResultDigest penetration;
        int overlapping = 0;
        for (int n = 0; n < 300; n++) {
            const ConvexPinPair p = convexPinPair(kind, random, 0.3f);
            hkVector4 a[4], b[4], m[4];
            hkpPenetrationResult result;
            const hkpPenetrationStatus status =
                hkpCalcPenetrationDepth(p.a.get(), p.b.get(), p.aTb, 1e-4f, a, b, m, 0, result);
            penetration.integer(status);
            penetration.vector(result.normal);
            penetration.vector(result.pointOnA);
            penetration.real(result.distance);
            overlapping += result.distance < 0.0f;
        }
        ResultDigest closest;
        int near = 0;
        for (int n = 0; n < 300; n++) {
            ConvexPinPair p = convexPinPair(kind, random, 1.3f);
            hkTransform transformA;
            transformA.setIdentity();
            hkpGskCache cache;
            if (kind == PIN_HULL_TRIANGLE)
                cache.initForTriangle(p.a.get(), p.b.get(), p.aTb);
            else
                cache.init(p.a.get(), p.b.get(), p.aTb);
            for (int step = 0; step < 4; step++) {
                p.aTb.getTranslation().add4(hkVector4(0.001f, 0.0f, -0.001f, 0.0f));
                const hkpGskClosestPointsInput input{&p.aTb, &transformA, p.a.get(), p.b.get(), 0.5f};
                hkVector4 normal, position(0, 0, 0, 0);
                const int result = hkpGskGetClosestPoint(input, cache, normal, position);
                closest.integer(result);
                closest.vector(normal);
                closest.vector(position);
                near += result == 0;
            }
        }
        EXPECT_EQ(penetration.value, pins[k].penetration)
            << pins[k].kind << " penetration 0x" << std::hex << penetration.value;
        EXPECT_EQ(closest.value, pins[k].closest) << pins[k].kind << " closest 0x" << std::hex << closest.value;
        // So that a kind which never overlaps or never comes near cannot pass on an empty digest.
        EXPECT_GT(overlapping, 100) << pins[k].kind;
        EXPECT_GT(near, 0) << pins[k].kind;
    }
}

} // namespace
