// GSK distances between a cylinder and boxes, spheres and hulls against the exact distance to the hull of the
// cylinder's virtual rim vertices, separated and touching; overlapping pairs give finite depths.
#include "agents/Convex/Gsk/hkpGskClosestPoint.h"

#include "Collide/Shape/Convex/Box/hkpBoxShape.h"
#include "Collide/Shape/Convex/ConvexVertices/hkpConvexVerticesShape.h"
#include "Collide/Shape/Convex/Cylinder/hkpCylinderShape.h"
#include "Collide/Shape/Convex/Sphere/hkpSphereShape.h"
#include "support/BaseTestContext.h"
#include "support/ConvexDistanceReference.h"
#include "support/MathTestUtil.h"

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

namespace {

struct CylinderGskRelease {
    void operator()(hkpConvexShape* shape) const { shape->removeReference(); }
};
using CylinderGskShapePtr = std::unique_ptr<hkpConvexShape, CylinderGskRelease>;

// The other shape of a pair and its core points (box corners, hull points, a sphere's centre).
struct CylinderGskOther {
    CylinderGskShapePtr shape;
    std::vector<hkVector4> core;
};

std::vector<hkVector4> cylinderVirtualVertices(const hkpCylinderShape& cylinder) {
    std::vector<hkVector4> out;
    for (int high = 0; high < 16; high++) {
        for (int k = 0; k < 2; k++) { // the initial sixteen segments: two per octant
            const hkpVertexId id = hkpVertexId((high << 4) | k);
            hkVector4 v;
            cylinder.convertVertexIdsToVertices(&id, 1, &v);
            out.push_back(v);
        }
    }
    return out;
}

class CylinderGskDistanceTest : public BaseTestContext {};

TEST_F(CylinderGskDistanceTest, DistancesMatchTheHullOfTheVirtualVertices) {
    MathRandom random(5);
    const std::function<CylinderGskOther()> makers[] = {
        [&] {
            const hkVector4 h(random.real(0.2f, 1.0f), random.real(0.2f, 1.0f), random.real(0.2f, 1.0f));
            CylinderGskOther o{CylinderGskShapePtr(new hkpBoxShape(h, 0.05f)), {}};
            for (int i = 0; i < 8; i++)
                o.core.push_back(hkVector4(i & 1 ? h(0) : -h(0), i & 2 ? h(1) : -h(1), i & 4 ? h(2) : -h(2)));
            return o;
        },
        [&] {
            return CylinderGskOther{CylinderGskShapePtr(new hkpSphereShape(random.real(0.1f, 1.0f))),
                                    {hkVector4(0, 0, 0)}};
        },
        [&] {
            CylinderGskOther o;
            for (int i = 0; i < 12; i++) {
                hkVector4 p = random.unitVector();
                p.mul4(random.real(0.5f, 1.0f));
                o.core.push_back(p);
            }
            const hkpConvexVerticesShape::StridedVertices strided{reinterpret_cast<const hkReal*>(o.core.data()),
                                                                  int(o.core.size()), int(sizeof(hkVector4))};
            o.shape.reset(new hkpConvexVerticesShape(strided, hkArray<hkVector4>(), 0.02f));
            return o;
        },
    };
    const char* const names[] = {"box", "sphere", "hull"};
    for (int kind = 0; kind < 3; kind++) {
        SCOPED_TRACE(names[kind]);
        for (int i = 0; i < 12; i++) {
            const hkReal r = random.real(0.2f, 1.0f);
            hkpCylinderShape cylinder(random.vector(0.8f), random.vector(0.8f), r, 0.03f);
            CylinderGskOther other = makers[kind]();
            const hkTransform ta = random.transform(0.5f);
            // B starts well clear of A, so the reference's closest points are those of separated hulls.
            hkTransform tb = random.transform(0.5f);
            tb.getTranslation().addMul4(6.0f, random.unitVector());
            std::vector<ConvexDistanceReference::Point> a, b;
            for (const hkVector4& v : cylinderVirtualVertices(cylinder))
                a.push_back(ConvexDistanceReference::transformed(ta, v));
            for (const hkVector4& v : other.core)
                b.push_back(ConvexDistanceReference::transformed(tb, v));
            // Move B along the line between the reference's closest points until the surfaces are `gap` apart.
            ConvexDistanceReference ref = ConvexDistanceReference::compute(a, b);
            const int phase = i % 3; // 0 separated, 1 touching, 2 overlapping
            const double radii = double(cylinder.radius) + other.shape->radius;
            const double gap = phase == 0 ? 0.3 : (phase == 1 ? 0.0 : -0.2);
            ConvexDistanceReference::Point dir = ConvexDistanceReference::sub(ref.pointB, ref.pointA);
            const double length = std::sqrt(ConvexDistanceReference::dot(dir, dir));
            const double shift = (gap + radii) - length;
            for (int k = 0; k < 3; k++)
                tb.getTranslation()(k) += hkReal(dir[k] / length * shift);
            b.clear();
            for (const hkVector4& v : other.core)
                b.push_back(ConvexDistanceReference::transformed(tb, v));
            ref = ConvexDistanceReference::compute(a, b);

            hkTransform aTb;
            aTb.setMulInverseMul(ta, tb);
            hkpGskCache cache;
            cache.init(&cylinder, other.shape.get(), aTb);
            const hkpGskClosestPointsInput input{&aTb, &ta, &cylinder, other.shape.get(), 100.0f};
            hkVector4 normal, position;
            hkpGskGetClosestPoint(input, cache, normal, position);
            ASSERT_TRUE(normal.isOk4()) << i;
            if (phase == 2)
                continue; // only finite: the depth is the penetration routine's
            EXPECT_NEAR(normal(3), ref.distance - radii, 1e-4 + 0.02 * r) << "pair " << i;
        }
    }
}

} // namespace
