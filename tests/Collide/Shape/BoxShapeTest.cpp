/*
 * Checks the box shape's answers: its stored extents, vertex ids, collision spheres, ray casts and
 * bounds. Small boxes with hand-worked results come first. A larger run then compares castRay with
 * slabCast, an independent slab test in double precision, over random boxes and rays. That run
 * calls slabCast on the exact box and on slightly grown and shrunk ones, and uses the last two to
 * leave out rays whose answer hangs on rounding.
 */
#include "support/CollideTestUtil.h"

#include "Collide/Shape/Convex/Box/hkpBoxShape.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <utility>

namespace {

TEST(BoxShapeTest, StoresTheSmallestHalfExtentInW) {
    EXPECT_EQ(hkpBoxShape(hkVector4(1, 2, 3), 0).halfExtents(3), 1.0f);
    EXPECT_EQ(hkpBoxShape(hkVector4(3, 2, 0.5f), 0).halfExtents(3), 0.5f);
    hkpBoxShape box(hkVector4(3, 2, 1), 0);
    // The w passed in, 100, must not survive: it is recomputed as the smallest of x, y and z, here
    // 0.25.
    box.setHalfExtents(hkVector4(4, 0.25f, 9, 100));
    expectVectorNear(box.halfExtents, hkVector4(4, 0.25f, 9, 0.25f), 0.0f, 4);
}

TEST(BoxShapeTest, SupportVertexCarriesTheCornerIdAndConvertsBack) {
    const hkpBoxShape box(hkVector4(1, 2, 3), 0.1f);
    struct Case {
        hkVector4 direction;
        hkVector4 corner;
        int id;
    };
    // An id adds 8 for a negative x, 4 for a negative y and 2 for a negative z, so corner (-1, 2,
    // -3) is 8 + 2 = 10. The last direction shows that the sign bit decides and not a comparison
    // with zero: -0.0 picks the negative x corner, while plain zeros pick the positive ones.
    const Case cases[] = {
        {hkVector4(1, 1, 1), hkVector4(1, 2, 3), 0},        {hkVector4(1, 1, -1), hkVector4(1, 2, -3), 2},
        {hkVector4(1, -1, 1), hkVector4(1, -2, 3), 4},      {hkVector4(-1, 2, -3), hkVector4(-1, 2, -3), 10},
        {hkVector4(-1, -1, -1), hkVector4(-1, -2, -3), 14}, {hkVector4(-0.0f, 0, 0), hkVector4(-1, 2, 3), 8},
    };
    for (const Case& c : cases) {
        hkVector4 v;
        box.getSupportingVertex(c.direction, v);
        expectVectorNear(v, c.corner, 0.0f);
        // The id travels in the low bits of w, below the fixed pattern 0x3F000000; id 10 gives
        // 0x3F00000A.
        EXPECT_EQ(std::bit_cast<hkUint32>(v(3)), 0x3F000000u | hkUint32(c.id)) << c.id;
        EXPECT_EQ(hkpGetVertexId(v), c.id);
        const hkpVertexId id = hkpVertexId(c.id);
        hkVector4 converted;
        box.convertVertexIdsToVertices(&id, 1, &converted);
        expectVectorNear(converted, v, 0.0f, 4);
    }
}

TEST(BoxShapeTest, CollisionSpheresAreTheCornersInIdOrder) {
    const hkpBoxShape box(hkVector4(1, 2, 3), 0.25f);
    hkVector4 spheres[8];
    ASSERT_EQ(box.getNumCollisionSpheres(), 8);
    box.getCollisionSpheres(spheres);
    for (int k = 0; k < 8; k++) {
        // Corner ids are even, so sphere k belongs to id 2k: sphere 5 is id 10, the corner (-1, 2,
        // -3).
        const hkpVertexId id = hkpVertexId(2 * k);
        hkVector4 corner;
        box.convertVertexIdsToVertices(&id, 1, &corner);
        // The converted vertex has its id in w, where a collision sphere has its radius.
        corner(3) = 0.25f;
        expectVectorNear(spheres[k], corner, 0.0f, 4);
    }
}

struct RayCase {
    const char* name;
    hkReal radius;
    hkVector4 from;
    hkVector4 to;
    // The hitFraction held before the cast. Only a nearer hit may replace it, so the last case,
    // with its face at 0.4 and 0.3 held, must miss and leave 0.3 in place.
    hkReal boundOnEntry;
    bool hits;
    hkReal fraction;
    hkVector4 normal;
};

TEST(BoxShapeTest, RayCasts) {
    // A radius moves the faces outward: with 0.5 the +x face lies at 1.5 and the fraction is (5 -
    // 1.5) / 10 = 0.35 instead of 0.4. A start on a face counts as a hit at 0 when the ray goes
    // inward and as a miss when it leaves.
    const RayCase cases[] = {
        {"from +x", 0.0f, hkVector4(5, 0, 0), hkVector4(-5, 0, 0), 1.0f, true, 0.4f, hkVector4(1, 0, 0)},
        {"from +x, rounded", 0.5f, hkVector4(5, 0, 0), hkVector4(-5, 0, 0), 1.0f, true, 0.35f, hkVector4(1, 0, 0)},
        {"from -y", 0.0f, hkVector4(0.5f, -3, 0), hkVector4(0.5f, 1, 0), 1.0f, true, 0.5f, hkVector4(0, -1, 0)},
        {"from -z, slanted", 0.0f, hkVector4(0, 0, -2), hkVector4(1.5f, 0, 0), 1.0f, true, 0.5f, hkVector4(0, 0, -1)},
        // Entering two faces at once: the faces are tried z, y, x, and the last one tried wins.
        {"onto an edge", 0.0f, hkVector4(3, 3, 0), hkVector4(-1, -1, 0), 1.0f, true, 0.5f, hkVector4(1, 0, 0)},
        {"from inside", 0.0f, hkVector4(0, 0, 0), hkVector4(5, 0, 0), 1.0f, false, 0, {}},
        {"from the face, inward", 0.0f, hkVector4(1, 0, 0), hkVector4(-5, 0, 0), 1.0f, true, 0.0f, hkVector4(1, 0, 0)},
        {"from the face, outward", 0.0f, hkVector4(1, 0, 0), hkVector4(5, 0, 0), 1.0f, false, 0, {}},
        {"parallel outside", 0.0f, hkVector4(5, 2, 0), hkVector4(-5, 2, 0), 1.0f, false, 0, {}},
        {"passing beside", 0.0f, hkVector4(5, 0, 0), hkVector4(0, 5, 0), 1.0f, false, 0, {}},
        {"stopping short", 0.0f, hkVector4(5, 0, 0), hkVector4(2, 0, 0), 1.0f, false, 0, {}},
        {"nearer hit held", 0.0f, hkVector4(5, 0, 0), hkVector4(-5, 0, 0), 0.3f, false, 0, {}},
    };
    for (const RayCase& c : cases) {
        const hkpBoxShape box(hkVector4(1, 1, 1), c.radius);
        hkpRayHit hit = hitUpTo(c.boundOnEntry);
        ASSERT_EQ(box.castRay(makeRay(c.from, c.to), hit), c.hits) << c.name;
        if (c.hits) {
            EXPECT_NEAR(hit.hitFraction, c.fraction, 1e-6f) << c.name;
            expectVectorNear(hit.normal, c.normal, 0.0f, 4);
        } else {
            EXPECT_EQ(hit.hitFraction, c.boundOnEntry) << c.name;
        }
    }
}

// Slab test in double precision: the entering fraction and face, or -1 for a miss (start inside included).
struct SlabResult {
    double fraction;
    int axis;
    int sign;
};
SlabResult slabCast(const double e[3], const double from[3], const double to[3]) {
    // Only a t0 strictly above 0 sets the axis, so a start exactly on a face reads as a miss here,
    // unlike in castRay. For an inward ray the caller drops that case, because the grown box
    // contains the start and the shrunk one does not.
    double tEnter = 0, tExit = 1;
    int axis = -1, sign = 0;
    bool inside = true;
    for (int k = 0; k < 3; k++) {
        inside = inside && std::fabs(from[k]) < e[k];
        const double d = to[k] - from[k];
        // A ray parallel to this slab never crosses its faces: it misses if it runs outside, and
        // otherwise the slab sets no limit. Leaving here also avoids a division by zero.
        if (d == 0) {
            if (std::fabs(from[k]) > e[k])
                return {-1, -1, 0};
            continue;
        }
        // With e = 1 and a ray from 5 to -5, d is -10, t0 = 0.6 and t1 = 0.4. The swap makes 0.4
        // the entry and sets the sign to 1, the +x face.
        double t0 = (-e[k] - from[k]) / d, t1 = (e[k] - from[k]) / d;
        int s = -1;
        if (t0 > t1) {
            std::swap(t0, t1);
            s = 1;
        }
        if (t0 > tEnter) {
            tEnter = t0;
            axis = k;
            sign = s;
        }
        tExit = std::min(tExit, t1);
    }
    // tExit starts at 1, so the last test also rejects a ray that ends before it reaches the box.
    if (inside || axis < 0 || tEnter > tExit)
        return {-1, -1, 0};
    return {tEnter, axis, sign};
}

TEST(BoxShapeTest, RayCastsAgreeWithASlabTestOverRandomBoxesAndRays) {
    MathRandom random(11);
    int hits = 0, compared = 0;
    for (int n = 0; n < 2000; n++) {
        const hkVector4 h(random.real(0.1f, 3), random.real(0.1f, 3), random.real(0.1f, 3));
        const hkReal radius = random.real(0, 0.3f);
        const hkpBoxShape box(h, radius);
        const hkpShapeRayInput ray = makeRay(random.vector(6), random.vector(6));
        // The radius simply extends each half extent; edges and corners stay sharp for ray casts.
        const double e[3] = {double(h(0)) + radius, double(h(1)) + radius, double(h(2)) + radius};
        const double from[3] = {ray.from(0), ray.from(1), ray.from(2)};
        const double to[3] = {ray.to(0), ray.to(1), ray.to(2)};
        const SlabResult expected = slabCast(e, from, to);
        hkpRayHit hit;
        const bool hit0 = box.castRay(ray, hit);
        // Rays that graze an edge or a corner may go either way in single precision.
        const SlabResult grownBox = slabCast(std::array{e[0] + 1e-4, e[1] + 1e-4, e[2] + 1e-4}.data(), from, to);
        const SlabResult shrunkBox = slabCast(std::array{e[0] - 1e-4, e[1] - 1e-4, e[2] - 1e-4}.data(), from, to);
        if ((grownBox.fraction < 0) != (shrunkBox.fraction < 0))
            continue;
        compared++;
        ASSERT_EQ(hit0, expected.fraction >= 0) << "case " << n;
        if (!hit0)
            continue;
        hits++;
        EXPECT_NEAR(hit.hitFraction, expected.fraction, 1e-5) << "case " << n;
        hkVector4 normal = hkVector4::getZero();
        normal(expected.axis) = hkReal(expected.sign);
        // Near an edge two faces are entered at almost the same fraction and rounding may choose
        // either, so the normal is compared only when all three boxes agree on the axis.
        if (grownBox.axis == expected.axis && shrunkBox.axis == expected.axis)
            expectVectorNear(hit.normal, normal, 0.0f);
    }
    // These floors keep the test from passing with nearly all rays skipped or missing.
    EXPECT_GT(compared, 1900);
    EXPECT_GT(hits, 300);
}

TEST(BoxShapeTest, BoxIsGrownByRadiusAndTolerance) {
    const hkpBoxShape box(hkVector4(1, 2, 3), 0.5f);
    hkTransform t = hkTransform::getIdentity();
    t.m_translation = hkVector4(10, 20, 30);
    hkAabb aabb;
    box.getAabb(t, 0.25f, aabb);
    // Each side moves out by radius plus tolerance, 0.5 + 0.25, so the x half extent of 1 becomes
    // 1.75.
    expectVectorNear(aabb.min, hkVector4(10 - 1.75f, 20 - 2.75f, 30 - 3.75f), 0.0f);
    expectVectorNear(aabb.max, hkVector4(10 + 1.75f, 20 + 2.75f, 30 + 3.75f), 0.0f);
}

} // namespace
