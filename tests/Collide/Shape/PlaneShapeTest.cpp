/*
 * Tests hkpPlaneShape, a plane limited by a box, with rays, single spheres at rest and moving
 * spheres. Most tests use the ground plane y = 0, where distances can be read straight from y. Ray
 * and sphere casts are driven by tables whose entries sit on the borders between hit and miss,
 * including the fraction a caller or collector already holds. The last test turns the body over to
 * show in which space the normal is reported.
 */
#include "support/CollideTestUtil.h"

#include "Collide/Shape/HeightField/Plane/hkpPlaneShape.h"

#include <numbers>

namespace {

// The plane y = 0 over the box |x|, |z| <= 10, |y| <= 1.
hkpPlaneShape groundPlane() {
    return hkpPlaneShape(hkVector4(0, 1, 0), hkVector4(0, 0, 0), hkVector4(10, 1, 10));
}

// boundOnEntry is the fraction the hit record already holds before the cast. fraction is read only
// when hits is true.
struct PlaneRayCase {
    const char* name;
    hkVector4 from;
    hkVector4 to;
    hkReal boundOnEntry;
    bool hits;
    hkReal fraction;
};

TEST(PlaneShapeTest, RayCasts) {
    const hkpPlaneShape plane = groundPlane();
    // The slanted ray falls from y = 3 to -1 and crosses 0 after 3 of 4 metres, at x = 3. The
    // limits differ: a start on the plane counts as a hit at 0, an end on the plane does not, and
    // a crossing exactly on the box edge does. A hit at 0.5 is taken over a bound of 0.6 but not
    // over 0.3.
    const PlaneRayCase cases[] = {
        {"downward", hkVector4(0, 1, 0), hkVector4(0, -1, 0), 1.0f, true, 0.5f},
        {"slanted", hkVector4(0, 3, 0), hkVector4(4, -1, 0), 1.0f, true, 0.75f},
        {"upward", hkVector4(0, -1, 0), hkVector4(0, 1, 0), 1.0f, false, 0},
        {"from the plane, downward", hkVector4(2, 0, 2), hkVector4(2, -1, 2), 1.0f, true, 0.0f},
        {"ending on the plane", hkVector4(0, 1, 0), hkVector4(0, 0, 0), 1.0f, false, 0},
        {"crossing outside the box", hkVector4(11, 1, 0), hkVector4(11, -1, 0), 1.0f, false, 0},
        {"crossing on the box edge", hkVector4(10, 1, 0), hkVector4(10, -1, 0), 1.0f, true, 0.5f},
        // Hit fractions only decrease: a nearer hit already held is kept.
        {"nearer hit held", hkVector4(0, 1, 0), hkVector4(0, -1, 0), 0.3f, false, 0},
        {"farther hit held", hkVector4(0, 1, 0), hkVector4(0, -1, 0), 0.6f, true, 0.5f},
    };
    for (const PlaneRayCase& c : cases) {
        hkpRayHit hit = hitUpTo(c.boundOnEntry);
        // A normal of sevens marks the record, so a miss that writes to it is noticed.
        hit.normal = hkVector4(7, 7, 7, 7);
        ASSERT_EQ(plane.castRay(makeRay(c.from, c.to), hit), c.hits) << c.name;
        if (c.hits) {
            EXPECT_FLOAT_EQ(hit.hitFraction, c.fraction) << c.name;
            expectVectorNear(hit.normal, hkVector4(0, 1, 0, 0), 0.0f, 4);
            // The plane has no children, so it adds no key to the path.
            EXPECT_EQ(hit.shapeKeys[0], HK_INVALID_SHAPE_KEY);
        } else {
            EXPECT_EQ(hit.hitFraction, c.boundOnEntry) << c.name;
            expectVectorNear(hit.normal, hkVector4(7, 7, 7, 7), 0.0f, 4);
        }
    }
}

TEST(PlaneShapeTest, NormalCarriesTheOffset) {
    // The plane y = 2 through the centre (0, 2, 0): offset -2.
    const hkpPlaneShape plane(hkVector4(0, 1, 0), hkVector4(0, 2, 0), hkVector4(5, 5, 5));
    expectVectorNear(plane.plane, hkVector4(0, 1, 0, -2), 0.0f, 4);
    hkpRayHit hit;
    // The ray falls from y = 4 to 0 and meets y = 2 halfway. The normal in the hit is the whole
    // plane vector, including its offset of -2 in w.
    ASSERT_TRUE(plane.castRay(makeRay(hkVector4(0, 4, 0), hkVector4(0, 0, 0)), hit));
    EXPECT_FLOAT_EQ(hit.hitFraction, 0.5f);
    expectVectorNear(hit.normal, hkVector4(0, 1, 0, -2), 0.0f, 4);
}

TEST(PlaneShapeTest, BuiltFromAPlaneAndABox) {
    // The box gives centre (1, 1, -3) and half extents (3, 1, 1). The plane (0, 0, 1, 3) is z = -3
    // and so runs through that centre.
    const hkpPlaneShape plane(hkVector4(0, 0, 1, 3), hkAabb(hkVector4(-2, 0, -4), hkVector4(4, 2, -2)));
    expectVectorNear(plane.aabbCentre, hkVector4(1, 1, -3), 0.0f);
    expectVectorNear(plane.aabbHalfExtents, hkVector4(3, 1, 1), 0.0f);
    hkAabb box;
    plane.getAabb(hkTransform::getIdentity(), 0.5f, box);
    expectVectorNear(box.min, hkVector4(-2.5f, -0.5f, -4.5f), 0.0f);
    expectVectorNear(box.max, hkVector4(4.5f, 2.5f, -1.5f), 0.0f);
}

TEST(PlaneShapeTest, SphereDistances) {
    const hkpPlaneShape plane = groundPlane();
    // w is the sphere's radius. The distance is y minus the radius: 3 - 1 = 2, 0.5 - 1 = -0.5 and
    // -2 - 0.5 = -2.5, with negative values meaning that the sphere reaches below the plane.
    const hkVector4 spheres[3] = {hkVector4(0, 3, 0, 1), hkVector4(5, 0.5f, 1, 1), hkVector4(0, -2, 0, 0.5f)};
    hkVector4 out[3];
    const hkpHeightFieldShape::CollideSpheresInput input{spheres, 3};
    // The return value points just past the last result written, one per sphere.
    EXPECT_EQ(plane.collideSpheres(input, out), out + 3);
    const hkReal expected[3] = {2.0f, -0.5f, -2.5f};
    for (int i = 0; i < 3; i++)
        expectVectorNear(out[i], hkVector4(0, 1, 0, expected[i]), 0.0f, 4);
}

TEST(PlaneShapeTest, SphereCasts) {
    const hkpPlaneShape plane = groundPlane();
    const hkpCollidable body(&plane, &hkTransform::getIdentity());
    struct Case {
        const char* name;
        hkReal fromY;
        hkReal toY;
        hkReal maxExtraPenetration;
        hkReal earlyOut;
        bool reported;
        hkReal fraction;
    };
    // The radius is 1, so a sphere going from y = 3 to 0 has its lowest point go from 2 to -1 and
    // touch at 2/3. Ending at 0.5 gives a depth of 0.5, too little when 3 is asked for. A sphere
    // that starts in contact is reported at 0, unless it moves away. A hit must be strictly nearer
    // than the early out, so an equal fraction is dropped, even at 0.
    const Case cases[] = {
        {"down onto the plane", 3, 0, 0, 1, true, 2.0f / 3.0f},
        {"not reaching it", 3, 1.5f, 0, 1, false, 0},
        {"not deep enough", 3, 0.5f, 3, 1, false, 0},
        {"already touching", 0.5f, -1, 0, 1, true, 0},
        {"moving up", 0, 3, 0, 1, false, 0},
        {"nearer than the collector's early out", 3, 0, 0, 0.7f, true, 2.0f / 3.0f},
        {"beyond the collector's early out", 3, 0, 0, 0.6f, false, 0},
        {"at the collector's early out", 3, 0, 0, 2.0f / 3.0f, false, 0},
        {"touching when the collector holds a hit at 0", 0.5f, -1, 0, 0, false, 0},
    };
    for (const Case& c : cases) {
        hkpSphereCastInput input;
        input.from = hkVector4(1, c.fromY, 1);
        input.to = hkVector4(1, c.toY, 1);
        input.radius = 1.0f;
        input.maxExtraPenetration = c.maxExtraPenetration;
        RecordingRayHitCollector collector;
        // Set before the cast, as if the collector already held a hit at this fraction.
        collector.earlyOutHitFraction = c.earlyOut;
        plane.castSphere(input, body, collector);
        ASSERT_EQ(collector.entries.size(), c.reported ? 1u : 0u) << c.name;
        if (c.reported) {
            EXPECT_FLOAT_EQ(collector.entries[0].hit.hitFraction, c.fraction) << c.name;
            expectVectorNear(collector.entries[0].hit.normal, hkVector4(0, 1, 0, 0), 0.0f, 4);
            EXPECT_EQ(collector.entries[0].body, &body);
        }
    }
}

TEST(PlaneShapeTest, CollectorGetsTheWorldNormal) {
    const hkpPlaneShape plane = groundPlane();
    hkTransform t;
    // Half a turn about x maps the plane's normal from +y to -y.
    t.m_rotation.setAxisAngle(hkVector4(1, 0, 0), std::numbers::pi_v<float>);
    t.m_translation = hkVector4(0, 0, 0);
    const hkpCollidable body(&plane, &t);
    RecordingRayHitCollector collector;
    // The ray is given in the shape's own space: it falls onto the upper side there and hits,
    // although the body is upside down. Only the normal is turned into world space for the
    // collector.
    plane.castRayWithCollector(makeRay(hkVector4(0, 1, 0), hkVector4(0, -1, 0)), body, collector);
    ASSERT_EQ(collector.entries.size(), 1u);
    // The margin is needed because pi as a float is not exact, which leaves a tiny z part after
    // the rotation.
    expectVectorNear(collector.entries[0].hit.normal, hkVector4(0, -1, 0, 0), 1e-6f, 4);
}

} // namespace
