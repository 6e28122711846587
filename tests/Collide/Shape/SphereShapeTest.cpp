/*
 * Exercises a sphere shape centred on its local origin: single and four-ray casts, support vertex,
 * collision sphere and bounding box. A cast takes the fraction in the hit record as the limit to
 * beat and writes fraction, normal and key end mark when it finds something nearer; on a miss the
 * fraction and key must stay as they were. The single cast is checked against hand-computed
 * values, then serves as the reference for the bundle cast.
 */
#include "support/CollideTestUtil.h"

#include "Collide/Shape/Convex/Sphere/hkpSphereShape.h"
#include "Collide/Shape/Query/hkpRayBundleInput.h"

#include <bit>

namespace {

struct SphereRayCase {
    const char* name;
    hkVector4 from;
    hkVector4 to;
    hkReal boundOnEntry;
    bool hits;
    hkReal fraction;
    hkVector4 normal;
};

TEST(SphereShapeTest, RayCasts) {
    const hkpSphereShape sphere(1.0f);
    // Fractions follow from the geometry of the unit sphere. From z = 5 to -5 the surface is met
    // at z = 1, so 4 / 10 = 0.4; at x = 0.6 it lies at z = sqrt(1 - 0.36) = 0.8, giving 4.2 / 10 =
    // 0.42. Rays that start inside, touch tangentially or have no length are misses.
    const SphereRayCase cases[] = {
        {"through the centre", hkVector4(0, 0, 5), hkVector4(0, 0, -5), 1.0f, true, 0.4f, hkVector4(0, 0, 1)},
        {"from far away", hkVector4(0, 0, 1000), hkVector4(0, 0, -1000), 1.0f, true, 0.4995f, hkVector4(0, 0, 1)},
        {"from far below", hkVector4(0, -1000, 0), hkVector4(0, 1000, 0), 1.0f, true, 0.4995f, hkVector4(0, -1, 0)},
        {"off centre", hkVector4(0.6f, 0, 5), hkVector4(0.6f, 0, -5), 1.0f, true, 0.42f, hkVector4(0.6f, 0, 0.8f)},
        {"starting inside", hkVector4(0, 0, 0.5f), hkVector4(0, 0, -5), 1.0f, false, 0, {}},
        {"starting inside, leaving", hkVector4(0, 0, 0.5f), hkVector4(0, 0, 5), 1.0f, false, 0, {}},
        {"tangent", hkVector4(1, 0, 5), hkVector4(1, 0, -5), 1.0f, false, 0, {}},
        {"short and far", hkVector4(0, 0, 100), hkVector4(0, 0, 99.5f), 1.0f, false, 0, {}},
        {"stopping short", hkVector4(0, 0, 5), hkVector4(0, 0, 2), 1.0f, false, 0, {}},
        {"moving away", hkVector4(0, 0, 5), hkVector4(0, 0, 10), 1.0f, false, 0, {}},
        {"of length zero", hkVector4(0, 0, 5), hkVector4(0, 0, 5), 1.0f, false, 0, {}},
        {"nearer hit held", hkVector4(0, 0, 5), hkVector4(0, 0, -5), 0.3f, false, 0, {}},
        {"farther hit held", hkVector4(0, 0, 5), hkVector4(0, 0, -5), 0.5f, true, 0.4f, hkVector4(0, 0, 1)},
    };
    for (const SphereRayCase& c : cases) {
        hkpRayHit hit = hitUpTo(c.boundOnEntry);
        hit.shapeKeys[0] = 77;
        const hkpRayHit before = hit;
        ASSERT_EQ(sphere.castRay(makeRay(c.from, c.to), hit), c.hits) << c.name;
        if (c.hits) {
            EXPECT_NEAR(hit.hitFraction, c.fraction, 1e-6f) << c.name;
            // From far away the hit point loses a few bits to cancellation.
            expectVectorNear(hit.normal, c.normal, 1e-4f);
            EXPECT_EQ(hit.shapeKeys[0], HK_INVALID_SHAPE_KEY) << c.name;
        } else {
            EXPECT_EQ(hit.hitFraction, before.hitFraction) << c.name;
            EXPECT_EQ(hit.shapeKeys[0], 77u) << c.name;
        }
    }
}

TEST(SphereShapeTest, KeyEndMarkGoesToTheCurrentDepth) {
    const hkpSphereShape sphere(1.0f);
    hkpRayHit hit;
    hit.shapeKeys[0] = 4;
    // With the index at 1, slot 0 belongs to an outer level: its key 4 must survive and the end
    // mark goes to slot 1.
    hit.shapeKeyIndex = 1;
    ASSERT_TRUE(sphere.castRay(makeRay(hkVector4(0, 0, 5), hkVector4(0, 0, -5)), hit));
    EXPECT_EQ(hit.shapeKeys[0], 4u);
    EXPECT_EQ(hit.shapeKeys[1], HK_INVALID_SHAPE_KEY);
}

TEST(SphereShapeTest, BundleCastGivesExactlyTheSingleCastResults) {
    MathRandom random(3);
    const hkpSphereShape sphere(1.5f);
    int hitsSeen = 0;
    for (int n = 0; n < 500; n++) {
        hkpRayBundleInput bundle;
        hkpShapeRayInput rays[4];
        hkReal bounds[4];
        for (int i = 0; i < 4; i++) {
            // Mostly near rays, some from far enough to take the far-start path.
            const hkReal range = (n + i) % 5 == 0 ? 200.0f : 4.0f;
            rays[i] = makeRay(random.vector(range), random.vector(2.0f));
            // The bundle receives x, y and z alone, so w is cleared to give both casts the same
            // input, as the results are compared bit for bit.
            rays[i].from(3) = rays[i].to(3) = 0.0f;
            bounds[i] = random.real(0.2f, 1.0f);
            for (int k = 0; k < 3; k++) {
                // The bundle is stored by axis: from[k] holds coordinate k of the four rays, with
                // ray i in lane i.
                bundle.from[k](i) = rays[i].from(k);
                bundle.to[k](i) = rays[i].to(k);
            }
        }
        const int activeMask = n % 16;
        hkpRayHit bundleHits[4];
        for (int i = 0; i < 4; i++)
            bundleHits[i].hitFraction = bounds[i];
        const int result = sphere.castRayBundle(bundle, bundleHits, activeMask);
        for (int i = 0; i < 4; i++) {
            const int bit = hkpRayBundleInput::rayBit(i);
            hkpRayHit single = hitUpTo(bounds[i]);
            // The && skips the single cast for an inactive ray, so single keeps its starting
            // values and the bundle must leave that ray's record unchanged too.
            const bool singleHit = (activeMask & bit) && sphere.castRay(rays[i], single);
            ASSERT_EQ(bool(result & bit), singleHit) << "bundle " << n << " ray " << i;
            expectSameBits(bundleHits[i].hitFraction, single.hitFraction);
            for (int k = 0; k < 3; k++)
                expectSameBits(bundleHits[i].normal(k), single.normal(k));
            hitsSeen += singleHit;
        }
    }
    // Of 2000 rays more than 200 must hit, or the agreement would rest on too few real
    // intersections.
    EXPECT_GT(hitsSeen, 200);
}

TEST(SphereShapeTest, CoreIsTheOriginWithVertexIdZero) {
    const hkpSphereShape sphere(0.75f);
    hkVector4 v(9, 9, 9, 9);
    sphere.getSupportingVertex(hkVector4(1, 2, 3), v);
    expectVectorNear(v, hkVector4(0, 0, 0, 0), 0.0f, 4);
    // Compared as bits because -0.0f equals 0.0f as a float but has a different bit pattern.
    EXPECT_EQ(std::bit_cast<hkUint32>(v(3)), 0u);
    const hkpVertexId ids[2] = {0, 5};
    hkVector4 converted[2];
    sphere.convertVertexIdsToVertices(ids, 2, converted);
    expectVectorNear(converted[1], hkVector4(0, 0, 0, 0), 0.0f, 4);
    hkVector4 spheres[1];
    ASSERT_EQ(sphere.getNumCollisionSpheres(), 1);
    expectVectorNear(sphere.getCollisionSpheres(spheres)[0], hkVector4(0, 0, 0, 0.75f), 0.0f, 4);
    EXPECT_FLOAT_EQ(sphere.getMaximumProjection(hkVector4(0, 1, 0)), 0.75f);
}

TEST(SphereShapeTest, BoxIsTheTranslationGrownByRadiusAndTolerance) {
    const hkpSphereShape sphere(0.5f);
    hkTransform t;
    t.m_rotation.setAxisAngle(hkVector4(1, 0, 0), 0.7f);
    t.m_translation = hkVector4(1, 2, 3);
    hkAabb box;
    sphere.getAabb(t, 0.25f, box);
    // The half extent is 0.5 + 0.25 = 0.75 on each axis, so x runs from 1 - 0.75 to 1 + 0.75. The
    // rotation must have no effect, and the numbers are exact in binary, hence the zero tolerance.
    expectVectorNear(box.min, hkVector4(0.25f, 1.25f, 2.25f), 0.0f);
    expectVectorNear(box.max, hkVector4(1.75f, 2.75f, 3.75f), 0.0f);
}

} // namespace
