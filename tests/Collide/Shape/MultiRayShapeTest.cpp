/*
 * Checks hkpMultiRayShape, a shape made of line segments that are lengthened by an extra distance
 * when the shape is built. The tests read the stored rays back, confirm that ray casts pass
 * through the shape without a hit, and compare its box with one computed from the stored rays. No
 * state is shared between tests, and the shapes are locals that borrow nothing from the heap.
 */
#include "support/CollideTestUtil.h"

#include "Collide/Shape/Misc/MultiRay/hkpMultiRayShape.h"
#include "Collide/Shape/Query/hkpRayBundleInput.h"

namespace {

class MultiRayShapeTest : public BaseTestContext {};

TEST_F(MultiRayShapeTest, RaysKeepTheirLengthAndReachBeyondTheirEnd) {
    struct Case {
        const char* name;
        hkpMultiRayShape::Ray given;
        hkVector4 start;
        hkVector4 end;
    };
    // The start's w is replaced by the original length, while the end's w is kept. The wheel ray
    // has length 0.5 and its end moves 0.01 further, to -0.51. The slanted ray runs along (3, 4,
    // 0) with length 5, so 0.01 adds 0.006 on x and 0.008 on y. A ray of length zero has no
    // direction, so its end must stay put instead of turning into NaN.
    const Case cases[] = {
        {"a wheel ray",
         {hkVector4(0, 0, 0, 1), hkVector4(0, -0.5f, 0, 1)},
         hkVector4(0, 0, 0, 0.5f),
         hkVector4(0, -0.51f, 0, 1)},
        {"a slanted ray",
         {hkVector4(1, 1, 1, 0), hkVector4(4, 5, 1, 0)},
         hkVector4(1, 1, 1, 5),
         hkVector4(4.006f, 5.008f, 1, 0)},
        {"a ray of length zero",
         {hkVector4(2, 3, 4, 0), hkVector4(2, 3, 4, 7)},
         hkVector4(2, 3, 4, 0),
         hkVector4(2, 3, 4, 7)},
    };
    for (const Case& c : cases) {
        const hkpMultiRayShape shape(&c.given, 1, 0.01f);
        ASSERT_EQ(shape.getRays().getSize(), 1) << c.name;
        expectVectorNear(shape.getRays()[0].start, c.start, 1e-6f, 4);
        expectVectorNear(shape.getRays()[0].end, c.end, 1e-6f, 4);
        EXPECT_EQ(shape.getType(), HK_SHAPE_MULTI_RAY);
        EXPECT_FALSE(shape.isConvex());
    }
}

TEST_F(MultiRayShapeTest, CannotBeHitByRays) {
    const hkpMultiRayShape::Ray ray{hkVector4(0, 1, 0), hkVector4(0, -1, 0)};
    const hkpMultiRayShape shape(&ray, 1, 0.0f);
    // Rays along and across the shape's own segment.
    const hkpShapeRayInput casts[] = {makeRay(hkVector4(0, 2, 0), hkVector4(0, -2, 0)),
                                      makeRay(hkVector4(-1, 0, 0), hkVector4(1, 0, 0))};
    for (const hkpShapeRayInput& cast : casts) {
        // The hit starts with a bound of 0.9 rather than the default, so a cast that reset the
        // fraction would also be noticed.
        hkpRayHit hit = hitUpTo(0.9f);
        EXPECT_FALSE(shape.castRay(cast, hit));
        EXPECT_EQ(hit.hitFraction, 0.9f);
        RecordingRayHitCollector collector;
        shape.castRayWithCollector(cast, hkpCollidable(&shape, &hkTransform::getIdentity()), collector);
        EXPECT_TRUE(collector.entries.empty());
    }
    hkpRayBundleInput bundle;
    for (int k = 0; k < 3; k++) {
        // All four rays run from (2, 2, 2) to (-2, -2, -2) through the origin, which lies on the
        // shape's segment. Mask 15 makes all of them active, and the result 0 means that none hit.
        bundle.from[k] = hkVector4(2, 2, 2, 2);
        bundle.to[k] = hkVector4(-2, -2, -2, -2);
    }
    hkpRayHit hits[4];
    EXPECT_EQ(shape.castRayBundle(bundle, hits, 15), 0);
}

TEST_F(MultiRayShapeTest, BoxHoldsEveryExtendedRayAndIgnoresTheTolerance) {
    // More rays than a small fixed buffer would take.
    MathRandom random(9);
    std::vector<hkpMultiRayShape::Ray> rays(40);
    for (auto& ray : rays)
        ray = {random.vector(3.0f), random.vector(3.0f)};
    const hkpMultiRayShape shape(rays.data(), int(rays.size()), 0.05f);
    ASSERT_EQ(shape.getRays().getSize(), 40);
    const hkTransform t = random.transform();
    hkAabb box, withTolerance;
    shape.getAabb(t, 0.0f, box);
    // A tolerance of 1 m must give the very same box as no tolerance.
    shape.getAabb(t, 1.0f, withTolerance);
    hkAabb expected;
    expected.setEmpty();
    // The stored rays already include the 0.05 extension, so their transformed ends give the
    // expected box directly. Both sides use the same transform, which allows a comparison with no
    // margin.
    for (const hkpMultiRayShape::Ray& ray : shape.getRays()) {
        for (const hkVector4& p : {ray.start, ray.end}) {
            hkVector4 world;
            world.setTransformedPos(t, p);
            expected.includePoint(world);
        }
    }
    expectVectorNear(box.min, expected.min, 0.0f, 4);
    expectVectorNear(box.max, expected.max, 0.0f, 4);
    expectVectorNear(withTolerance.min, box.min, 0.0f, 4);
    expectVectorNear(withTolerance.max, box.max, 0.0f, 4);
}

TEST_F(MultiRayShapeTest, NoRaysGiveTheEmptyBox) {
    const hkpMultiRayShape shape(nullptr, 0, 0.01f);
    hkAabb box;
    shape.getAabb(hkTransform::getIdentity(), 0.0f, box);
    // An empty box has its min at the positive bound and its max at the negative one, so the first
    // point included in it sets both.
    EXPECT_EQ(box.min(0), HK_AABB_EMPTY_BOUND);
    EXPECT_EQ(box.max(2), -HK_AABB_EMPTY_BOUND);
}

} // namespace
