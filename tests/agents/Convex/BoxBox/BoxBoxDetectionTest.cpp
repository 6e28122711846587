// The separating-axis test and the single contact of a box pair against the same axes computed in double.
#include "support/BoxPairReference.h"

#include "agents/Convex/BoxBox/hkpBoxBoxCollisionDetection.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

struct BoxBoxDetectionPair {
    BoxBoxDetectionPair(const hkVector4& halfA, hkReal radiusA, const hkTransform& ta, const hkVector4& halfB,
                        hkReal radiusB, const hkTransform& tb)
        : boxA(halfA, radiusA), boxB(halfB, radiusB), transformA(ta), transformB(tb), bodyA(&boxA, &transformA),
          bodyB(&boxB, &transformB) {}
    hkpBoxBoxCollisionDetection detection(hkReal tolerance) const {
        return hkpBoxBoxCollisionDetection(bodyA, bodyB, nullptr, nullptr, nullptr, tolerance);
    }
    hkpBoxShape boxA, boxB;
    hkTransform transformA, transformB;
    hkpCdBody bodyA, bodyB;
};

hkTransform boxBoxDetectionPlace(const hkVector4& axis, hkReal angle, const hkVector4& position) {
    hkTransform t;
    if (angle == 0.0f) {
        t.setIdentity();
    } else {
        hkVector4 a = axis;
        a.normalize3();
        t.getRotation().setAxisAngle(a, angle);
    }
    t.getTranslation() = position;
    return t;
}

TEST(BoxBoxDetectionTest, PosesGiveTheFeatureAndDistanceOfTheLeastPenetratingAxis) {
    const hkVector4 up(0.0f, 1.0f, 0.0f);
    const float quarter = 0.78539816f;
    struct Case {
        const char* name;
        hkVector4 halfB;
        hkReal radius;
        hkTransform placeB;
        bool found;
        int featureA; // -1: any edge pair
        hkReal distance;
    };
    // A is the unit cube (half extents 0.5) at the origin; the tolerance is 0.1.
    const Case cases[] = {
        // Face on face: ties between A's and B's face axes go to A; B's vertex at the gap less both radii.
        {"resting", {0.5f, 0.5f, 0.5f}, 0.0f, boxBoxDetectionPlace(up, 0.0f, {0.0f, 1.02f, 0.0f}), true, 1, 0.02f},
        {"rounded", {0.5f, 0.5f, 0.5f}, 0.05f, boxBoxDetectionPlace(up, 0.0f, {0.0f, 1.15f, 0.0f}), true, 1, 0.05f},
        {"below", {0.5f, 0.5f, 0.5f}, 0.0f, boxBoxDetectionPlace(up, 0.0f, {0.0f, -0.97f, 0.0f}), true, 1, -0.03f},
        {"beyond tolerance",
         {0.5f, 0.5f, 0.5f},
         0.0f,
         boxBoxDetectionPlace(up, 0.0f, {0.0f, 1.11f, 0.0f}),
         false,
         0,
         0.0f},
        // A smaller box above: B's vertex lies inside A's face.
        {"small on large",
         {0.2f, 0.2f, 0.2f},
         0.0f,
         boxBoxDetectionPlace(up, 0.0f, {0.1f, 0.69f, 0.0f}),
         true,
         1,
         -0.01f},
        // A larger box under A's bottom: the vertices of B miss A, so A's vertex goes onto B's face.
        {"large under small",
         {2.0f, 0.5f, 2.0f},
         0.0f,
         boxBoxDetectionPlace(up, 0.0f, {0.0f, -0.98f, 0.0f}),
         true,
         5,
         -0.02f},
        // Rotated 45 degrees about the normal: the corners of either box stick out of the other's face, so both
        // face axes fail and the crossing edges give the contact.
        {"rotated on face",
         {0.5f, 0.5f, 0.5f},
         0.0f,
         boxBoxDetectionPlace(up, quarter, {0.0f, 1.01f, 0.0f}),
         true,
         -1,
         0.01f},
        // Edge across edge: B turned about A's x axis by 45 degrees and about y by 45 degrees, above A's top edge.
        {"edge on face",
         {0.5f, 0.5f, 0.5f},
         0.0f,
         boxBoxDetectionPlace({1.0f, 0.0f, 0.0f}, quarter, {0.0f, 0.5f + 0.70710678f - 0.02f, 0.0f}),
         true,
         1,
         -0.02f},
    };
    for (const Case& c : cases) {
        BoxBoxDetectionPair pair({0.5f, 0.5f, 0.5f}, c.radius, hkTransform::getIdentity(), c.halfB, c.radius, c.placeB);
        hkpBoxBoxCollisionDetection d = pair.detection(0.1f);
        hkContactPoint point;
        const bool found = d.calcClosestPoint(point);
        ASSERT_EQ(found, c.found) << c.name;
        if (!found)
            continue;
        hkpBoxBoxManifold empty;
        empty.clear();
        hkpBoxBoxManifoldPoint feature;
        hkpFeatureContactPoint contact;
        d.initRelativeTranslations();
        ASSERT_EQ(d.separatingAxisTest(d.tolerance4), 0) << c.name;
        ASSERT_EQ(d.findFeaturePair(empty, feature, contact), hkpBoxBoxCollisionDetection::FEATURE_NEW) << c.name;
        if (c.featureA >= 0)
            EXPECT_EQ(feature.featureA, c.featureA) << c.name;
        else
            EXPECT_GE(feature.featureA, 16) << c.name;
        EXPECT_NEAR(point.getDistance(), c.distance, 1e-5f) << c.name;
        // The normal points from B towards A.
        hkVector4 towardsA;
        towardsA.setSub4(pair.transformA.getTranslation(), pair.transformB.getTranslation());
        EXPECT_GT(point.getNormal().dot3(towardsA), 0.0f) << c.name;
        EXPECT_NEAR(point.getNormal().length3(), 1.0f, 1e-5f) << c.name;
    }
}

TEST(BoxBoxDetectionTest, EdgesCrossingGiveAnEdgePairAtTheirDistance) {
    // The same crossing at several sizes: a box pair scaled as a whole keeps its closest features, and its distance
    // scales with it.
    for (const hkReal size : {1.0f, 0.1f, 0.01f}) {
        // A's top front edge (along x at y = z = half) and B's bottom edge along z, lifted by the gap.
        const hkReal half = 0.5f * size;
        const hkReal gap = 0.03f * size;
        hkTransform placeB;
        hkRotation r;
        r.setAxisAngle(hkVector4(0.0f, 0.0f, 1.0f), 0.78539816f);
        hkRotation s;
        s.setAxisAngle(hkVector4(1.0f, 0.0f, 0.0f), 0.78539816f);
        placeB.getRotation().setMul(s, r);
        // Over the edge line of A where y and z are both at half: move B out along (0, 1, 1).
        hkReal reach = 0.0f;
        for (int j = 0; j < 3; j++)
            reach += half * std::fabs((placeB.getRotation()(1, j) + placeB.getRotation()(2, j)) * 0.70710678f);
        const hkReal along = 1.41421356f * half + reach + gap;
        placeB.getTranslation().set(0.1f * size, along * 0.70710678f, along * 0.70710678f);
        BoxBoxDetectionPair pair({half, half, half}, 0.0f, hkTransform::getIdentity(), {half, half, half}, 0.0f,
                                 placeB);
        hkpBoxBoxCollisionDetection d = pair.detection(0.1f * size);
        const BoxPairReference ref(pair.boxA, pair.transformA, pair.boxB, pair.transformB);
        hkContactPoint point;
        ASSERT_TRUE(d.calcClosestPoint(point)) << "size " << size;
        hkpBoxBoxManifold empty;
        empty.clear();
        hkpBoxBoxManifoldPoint feature;
        hkpFeatureContactPoint contact;
        d.initRelativeTranslations();
        ASSERT_EQ(d.separatingAxisTest(d.tolerance4), 0) << "size " << size;
        ASSERT_EQ(d.findFeaturePair(empty, feature, contact), hkpBoxBoxCollisionDetection::FEATURE_NEW)
            << "size " << size;
        EXPECT_GE(feature.featureA, 16) << "size " << size;
        EXPECT_NEAR(point.getDistance(), ref.bestSeparation(), 1e-5 * size) << "size " << size;
        EXPECT_NEAR(point.getDistance(), gap, 1e-5f * size) << "size " << size;
    }
}

TEST(BoxBoxDetectionTest, NearlyParallelEdgesNeverGiveTheContactAxis) {
    // Boxes side by side along x, B turned by less than 0.001 rad about y: the edge axes a_x x b_x and friends are
    // nearly zero and must not be chosen, though their raw separations could be anything.
    for (hkReal angle : {0.0f, 0.0002f, 0.0009f}) {
        BoxBoxDetectionPair pair({0.5f, 0.5f, 0.5f}, 0.0f, hkTransform::getIdentity(), {0.5f, 0.5f, 0.5f}, 0.0f,
                                 boxBoxDetectionPlace({0.0f, 1.0f, 0.0f}, angle, {1.0f, 0.3f, 0.2f}));
        hkpBoxBoxCollisionDetection d = pair.detection(0.1f);
        d.initRelativeTranslations();
        ASSERT_EQ(d.separatingAxisTest(d.tolerance4), 0) << angle;
        hkpBoxBoxManifold empty;
        empty.clear();
        hkpBoxBoxManifoldPoint feature;
        hkpFeatureContactPoint contact;
        ASSERT_EQ(d.findFeaturePair(empty, feature, contact), hkpBoxBoxCollisionDetection::FEATURE_NEW) << angle;
        EXPECT_LT(feature.featureA, 7) << angle;
        EXPECT_NEAR(contact.distance, 0.0f, 1e-3f) << angle;
    }
}

// A slab lying flat on a wider one, turned about the normal (near the parallel-edge limit too), leaning by up to the
// flat bias, sunk or lifted by a little: while it stays inside the lower slab's side faces, none of the sixteen pairs
// of their flat edges may cross, whatever the rounding, since the search skips those edge axes there. Moved over the
// side faces, the edges do cross, which shows that the poses reach the edge test's acceptance.
TEST(BoxBoxDetectionTest, FlatEdgesOfASlabInsideTheOthersSideFacesNeverCross) {
    std::mt19937 random(31);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    const hkVector4 lowerHalf(2.0f, 0.5f, 1.5f);
    const hkReal turns[] = {0.0f, 0.02f, 0.0205f, 0.3f, 0.785398f, 1.5507963f, 1.5707963f};
    int crossingOverTheSide = 0;
    for (int n = 0; n < 4000; n++) {
        const hkReal scale = n % 3 == 0 ? 0.01f : (n % 3 == 1 ? 1.0f : 100.0f);
        const hkVector4 upperHalf(0.2f + 0.6f * unit(random), 0.05f + 0.2f * unit(random), 0.2f + 0.6f * unit(random));
        const hkReal turn = n % 2 ? turns[(n / 2) % 7] : 6.28f * unit(random);
        const hkReal lean = 1e-5f * (unit(random) - 0.5f);
        const hkReal sink = 0.02f * (unit(random) - 0.5f);
        hkRotation turned, leaning;
        turned.setAxisAngle(hkVector4(0.0f, 1.0f, 0.0f), turn);
        leaning.setAxisAngle(hkVector4(1.0f, 0.0f, 0.0f), lean);
        hkTransform upper;
        upper.getRotation().setMul(turned, leaning);
        // The upper slab's reach along the lower's x and z.
        hkReal reach[3];
        for (int k = 0; k < 3; k++) {
            reach[k] = 0.0f;
            for (int j = 0; j < 3; j++)
                reach[k] += upperHalf(j) * std::fabs(upper.getRotation()(k, j));
        }
        const bool overTheSide = n % 4 == 3;
        // Inside: 5 % of the lower's width to spare at least; over the side: its centre past the lower's x face.
        const hkReal x = overTheSide ? lowerHalf(0) + 0.3f * reach[0] * unit(random)
                                     : (lowerHalf(0) - reach[0] - 0.2f) * (2.0f * unit(random) - 1.0f);
        const hkReal z = (lowerHalf(2) - reach[2] - 0.15f) * (2.0f * unit(random) - 1.0f);
        upper.getTranslation().set(x, lowerHalf(1) + reach[1] - sink, z);
        hkVector4 upperScaled, lowerScaled;
        upperScaled.setMul4(scale, upperHalf);
        lowerScaled.setMul4(scale, lowerHalf);
        upper.getTranslation().mul4(scale);
        BoxBoxDetectionPair pair(upperScaled, 0.0f, upper, lowerScaled, 0.0f, hkTransform::getIdentity());
        const hkpBoxBoxCollisionDetection d = pair.detection(0.1f * scale);
        int crossing = 0;
        for (const int i : {0, 2}) {
            for (const int j : {0, 2}) {
                for (int sidesA = 0; sidesA < 4; sidesA++) {
                    for (int sidesB = 0; sidesB < 4; sidesB++) {
                        // Each edge's two side bits: those of the axes other than its own.
                        int featureA = 0x10 | i, featureB = j | (0x80 >> j);
                        for (int m = 0, bit = 0; m < 3; m++) {
                            if (m == i)
                                continue;
                            featureA |= (sidesA >> bit++ & 1) ? 0x80 >> m : 0;
                        }
                        for (int m = 0, bit = 0; m < 3; m++) {
                            if (m == j)
                                continue;
                            featureB |= (sidesB >> bit++ & 1) ? 0x80 >> m : 0;
                        }
                        hkpFeatureContactPoint contact;
                        contact.feature = {hkUint8(featureA), hkUint8(featureB), 0};
                        crossing += d.calcEdgeEdgeContact(contact) ? 1 : 0;
                    }
                }
            }
        }
        if (overTheSide)
            crossingOverTheSide += crossing > 0;
        else
            EXPECT_EQ(crossing, 0) << "pose " << n << ", turn " << turn << ", scale " << scale;
    }
    EXPECT_GT(crossingOverTheSide, 500);
}

TEST(BoxBoxDetectionTest, AHeldFeaturePairIsReportedWithoutAContact) {
    BoxBoxDetectionPair pair({0.5f, 0.5f, 0.5f}, 0.0f, hkTransform::getIdentity(), {0.5f, 0.5f, 0.5f}, 0.0f,
                             boxBoxDetectionPlace({0.0f, 1.0f, 0.0f}, 0.0f, {0.0f, 1.0f, 0.0f}));
    hkpBoxBoxCollisionDetection d = pair.detection(0.1f);
    d.initRelativeTranslations();
    ASSERT_EQ(d.separatingAxisTest(d.tolerance4), 0);
    hkpBoxBoxManifold manifold;
    manifold.clear();
    hkpBoxBoxManifoldPoint feature;
    hkpFeatureContactPoint contact;
    ASSERT_EQ(d.findFeaturePair(manifold, feature, contact), hkpBoxBoxCollisionDetection::FEATURE_NEW);
    ASSERT_EQ(manifold.addPoint(feature), 0);
    d.separatingAxisTest(d.tolerance4);
    hkpBoxBoxManifoldPoint again;
    EXPECT_EQ(d.findFeaturePair(manifold, again, contact), hkpBoxBoxCollisionDetection::FEATURE_HELD);
    EXPECT_TRUE(again == feature);
}

// Random pairs against the double reference: the verdict agrees away from the threshold, and for pairs in
// contact the reported contact lies on an axis of the reference at that axis's separation, never above the
// least penetrating one, with the point on B's surface and A's surface at the distance along the normal.
TEST(BoxBoxDetectionTest, RandomPairsAgreeWithTheDoubleReference) {
    std::mt19937 rng(4117);
    std::uniform_real_distribution<float> extent(0.05f, 2.0f);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    const hkReal tolerance = 0.1f;
    int contacts = 0;
    for (int n = 0; n < 20000; n++) {
        const hkReal radius = (n & 1) ? 0.05f : 0.0f;
        const hkVector4 halfA(extent(rng), extent(rng), extent(rng));
        const hkVector4 halfB(extent(rng), extent(rng), extent(rng));
        hkVector4 dir(unit(rng), unit(rng), unit(rng));
        dir.normalize3();
        // Centre distances from deep overlap to just beyond touching along a random direction.
        const hkReal reach = halfA.length3() + halfB.length3();
        dir.mul4(reach * std::uniform_real_distribution<float>(0.05f, 1.0f)(rng));
        BoxBoxDetectionPair pair(halfA, radius, randomBoxPlacement(rng, hkVector4(0.0f, 0.0f, 0.0f)), halfB, radius,
                                 randomBoxPlacement(rng, dir));
        const BoxPairReference ref(pair.boxA, pair.transformA, pair.boxB, pair.transformB);
        hkpBoxBoxCollisionDetection d = pair.detection(tolerance);
        d.initRelativeTranslations();
        const int separated = d.separatingAxisTest(d.tolerance4);
        const double maxSep = ref.maxSeparation();
        if (std::fabs(maxSep - tolerance) > 1e-4) {
            ASSERT_EQ(separated, maxSep > tolerance ? 1 : 0) << n;
        }
        hkContactPoint point;
        if (!d.calcClosestPoint(point))
            continue;
        contacts++;
        const double distance = point.getDistance();
        ASSERT_LE(distance, ref.bestSeparation() + 1e-4) << n;
        bool onAxis = false;
        for (int k = 0; k < 15; k++)
            onAxis |= !ref.parallel[k] && std::fabs(ref.separation[k] - distance) < 1e-4;
        ASSERT_TRUE(onAxis) << n << " " << distance;
        ASSERT_NEAR(point.getNormal().length3(), 1.0f, 1e-5f) << n;
        // Both surface points lie on a face plane of their box, and within the tolerance of its face (a vertex is
        // taken against a face while it projects within the tolerance of it).
        hkVector4 onA = point.getPosition();
        onA.addMul4(point.getDistance(), point.getNormal());
        const hkVector4 positions[2] = {point.getPosition(), onA};
        const hkTransform* places[2] = {&pair.transformB, &pair.transformA};
        const double* extents[2] = {ref.eB, ref.eA};
        for (int b = 0; b < 2; b++) {
            hkVector4 local;
            local.setTransformedInversePos(*places[b], positions[b]);
            double outside = -1e30, plane = 1e30;
            for (int m = 0; m < 3; m++) {
                const double out = std::fabs(double(local(m))) - extents[b][m];
                outside = std::max(outside, out);
                plane = std::min(plane, std::fabs(out));
            }
            ASSERT_LT(outside, tolerance + 1e-4) << n << " body " << b;
            ASSERT_LT(plane, 1e-4) << n << " body " << b;
        }
    }
    EXPECT_GT(contacts, 1000);
}

// Random pairs built at unit size and again scaled as a whole, the tolerance with them: the verdict, the feature pair
// and the distance over the size must not depend on the size, and each size's distance lies on an axis of the double
// reference of its own placement.
TEST(BoxBoxDetectionTest, ScaledPairsKeepTheirContact) {
    struct Outcome {
        bool found = false;
        hkpBoxBoxManifoldPoint feature{};
        double distance = 0.0; // over the size
        bool onReferenceAxis = false;
    };
    // The same draws at every size, so rngs of one seed give the same pair.
    const auto detect = [](std::mt19937& rng, hkReal size) {
        std::uniform_real_distribution<float> extent(0.05f, 2.0f);
        std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
        const hkVector4 halfA(size * extent(rng), size * extent(rng), size * extent(rng));
        const hkVector4 halfB(size * extent(rng), size * extent(rng), size * extent(rng));
        hkVector4 dir(unit(rng), unit(rng), unit(rng));
        dir.normalize3();
        dir.mul4((halfA.length3() + halfB.length3()) * std::uniform_real_distribution<float>(0.05f, 1.0f)(rng));
        BoxBoxDetectionPair pair(halfA, 0.0f, randomBoxPlacement(rng, hkVector4(0.0f, 0.0f, 0.0f)), halfB, 0.0f,
                                 randomBoxPlacement(rng, dir));
        hkpBoxBoxCollisionDetection d = pair.detection(0.1f * size);
        hkpBoxBoxManifold empty;
        empty.clear();
        hkpFeatureContactPoint contact;
        Outcome out;
        d.initRelativeTranslations();
        out.found = d.separatingAxisTest(d.tolerance4) == 0 &&
                    d.findFeaturePair(empty, out.feature, contact) == hkpBoxBoxCollisionDetection::FEATURE_NEW;
        if (out.found) {
            out.distance = contact.distance / size;
            const BoxPairReference ref(pair.boxA, pair.transformA, pair.boxB, pair.transformB);
            for (int k = 0; k < 15; k++)
                out.onReferenceAxis |=
                    !ref.parallel[k] && std::fabs(ref.separation[k] - contact.distance) < 1e-4 * size;
        }
        return out;
    };
    for (const hkReal size : {0.01f, 0.1f, 10.0f, 100.0f}) {
        std::mt19937 rngUnit(977), rngSized(977);
        for (int n = 0; n < 3000; n++) {
            const Outcome unitSize = detect(rngUnit, 1.0f);
            const Outcome sized = detect(rngSized, size);
            ASSERT_EQ(sized.found, unitSize.found) << "size " << size << " pair " << n;
            if (!sized.found)
                continue;
            ASSERT_TRUE(sized.feature == unitSize.feature) << "size " << size << " pair " << n;
            ASSERT_NEAR(sized.distance, unitSize.distance, 1e-4) << "size " << size << " pair " << n;
            ASSERT_TRUE(sized.onReferenceAxis) << "size " << size << " pair " << n;
        }
    }
}

} // namespace
