#include "agents/Convex/Penetration/hkpPenetrationDepth.h"

#include "Collide/Shape/Convex/Box/hkpBoxShape.h"
#include "Collide/Shape/Convex/ConvexVertices/hkpConvexVerticesShape.h"
#include "Collide/Shape/Convex/Sphere/hkpSphereShape.h"
#include "support/BaseTestContext.h"
#include "support/MathTestUtil.h"

#include <bit>
#include <cmath>
#include <memory>
#include <vector>

namespace {

struct PenetrationShapeRelease {
    void operator()(hkpConvexShape* shape) const { shape->removeReference(); }
};
using PenetrationShapePtr = std::unique_ptr<hkpConvexShape, PenetrationShapeRelease>;

PenetrationShapePtr penetrationHull(const std::vector<hkVector4>& points) {
    const hkpConvexVerticesShape::StridedVertices vertices{reinterpret_cast<const hkReal*>(points.data()),
                                                           int(points.size()), int(sizeof(hkVector4))};
    return PenetrationShapePtr(new hkpConvexVerticesShape(vertices, hkArray<hkVector4>(), 0.0f));
}

hkTransform penetrationTranslation(const hkVector4& t) {
    hkTransform transform;
    transform.setIdentity();
    transform.getTranslation() = t;
    return transform;
}

class PenetrationDepthTest : public BaseTestContext {
protected:
    struct Run {
        hkpPenetrationStatus status;
        hkpPenetrationResult result;
        hkVector4 a[4], b[4], m[4];
    };
    static Run run(const hkpConvexShape* a, const hkpConvexShape* b, const hkTransform& aTb) {
        Run r;
        r.status = hkpCalcPenetrationDepth(a, b, aTb, 1e-4f, r.a, r.b, r.m, 0, r.result);
        return r;
    }
};

TEST_F(PenetrationDepthTest, RandomGeneratorInUnsignedArithmetic) {
    EXPECT_EQ(hkpPenetrationRandom(0), 5.7485886e-06f);
    EXPECT_EQ(hkpPenetrationRandom(0), hkReal(12345) / 2147483648.0f);
    // 12345 - 1043968403 wraps around 2^32; the top bit is then masked off.
    EXPECT_EQ(hkpPenetrationRandom(1), hkReal((12345u - 1043968403u) & 0x7FFFFFFFu) / 2147483648.0f);
    for (int seed = 2; seed < 20; seed++) {
        const hkReal r = hkpPenetrationRandom(seed);
        EXPECT_GE(r, 0.0f);
        EXPECT_LT(r, 1.0f);
    }
}

TEST_F(PenetrationDepthTest, BoxesOverlappingAlongY) {
    PenetrationShapePtr a(new hkpBoxShape(hkVector4(0.5f, 0.5f, 0.5f), 0.0f));
    PenetrationShapePtr b(new hkpBoxShape(hkVector4(0.5f, 0.5f, 0.5f), 0.0f));
    // B in A's space, 0.9 below: A is above and they overlap by 0.1.
    const Run r = run(a.get(), b.get(), penetrationTranslation(hkVector4(0.1f, -0.9f, 0.05f)));
    EXPECT_EQ(r.status, PENETRATION_OK);
    expectVectorNear(r.result.normal, hkVector4(0, 1, 0), 1e-4f);
    EXPECT_NEAR(r.result.distance, -0.1f, 1e-4f);
    EXPECT_NEAR(r.result.pointOnA(1), -0.5f, 1e-4f);
}

TEST_F(PenetrationDepthTest, CoincidentSphereCoresTouch) {
    PenetrationShapePtr a(new hkpSphereShape(0.5f)), b(new hkpSphereShape(0.3f));
    const Run r = run(a.get(), b.get(), penetrationTranslation(hkVector4()));
    EXPECT_EQ(r.status, PENETRATION_OK);
    expectVectorNear(r.result.normal, hkVector4(0, 1, 0), 0.0f);
    EXPECT_EQ(r.result.distance, 0.0f);
}

// A point deep inside a finely tessellated ball needs more than 55 polytope vertices. The answer must come from the
// face that was expanded last: its plane holds the witness features, lies no farther from the origin than the
// true depth (the polytope lies inside the Minkowski difference), and is never the deletion marker.
TEST_F(PenetrationDepthTest, CapacityStopAnswersFromTheLastExpandedFace) {
    std::vector<hkVector4> points;
    const int n = 200;
    for (int i = 0; i < n; i++) {
        // Evenly spread over the unit sphere (golden-angle spiral).
        const hkReal y = 1.0f - 2.0f * (hkReal(i) + 0.5f) / hkReal(n);
        const hkReal r = std::sqrt(1.0f - y * y);
        const hkReal phi = 2.39996323f * hkReal(i);
        points.push_back(hkVector4(r * std::cos(phi), y, r * std::sin(phi)));
    }
    PenetrationShapePtr ball = penetrationHull(points);
    PenetrationShapePtr point(new hkpSphereShape(0.0f));
    MathRandom random(55);
    int limits = 0;
    for (int trial = 0; trial < 50; trial++) {
        hkVector4 offset = random.unitVector();
        offset.mul4(random.real(0.0f, 0.3f));
        const Run r = run(ball.get(), point.get(), penetrationTranslation(offset));
        ASSERT_TRUE(r.result.normal.isOk3());
        ASSERT_TRUE(std::isfinite(r.result.distance));
        EXPECT_NEAR(r.result.normal.length3(), 1.0f, 1e-4f);
        // No deeper than the sphere the ball is inscribed in allows.
        EXPECT_LE(-r.result.distance, 1.0f - offset.length3() + 1e-4f) << trial;
        EXPECT_GT(-r.result.distance, 0.5f) << trial;
        if (r.status != PENETRATION_LIMIT)
            continue;
        limits++;
        // The witness features lie on the reported plane.
        for (int i = 0; i < 3; i++) {
            hkVector4 m;
            m.setSub4(r.a[i], offset);
            EXPECT_NEAR(r.result.normal.dot3(m), r.result.distance, 1e-4f) << trial << " witness " << i;
        }
    }
    EXPECT_GT(limits, 0);
}

} // namespace
