// The capsule's ray cast against hand-worked cases and an exact double-precision reference (a finite cylinder and
// two spheres), and its vertex interface.
#include "support/CollideTestUtil.h"

#include "Collide/Shape/Convex/Capsule/hkpCapsuleShape.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <optional>

namespace {

struct CapsuleRayCase {
    const char* name;
    hkVector4 from;
    hkVector4 to;
    hkReal boundOnEntry;
    bool hits;
    hkReal fraction;
    // 0 for a hit on the cap at A, 1 for the cap at B and 2 for the side. The -1 in the missing
    // cases is never compared.
    int extraInfo;
    hkVector4 normal;
};

TEST(CapsuleShapeTest, RayCasts) {
    // The core runs from z = -1 to z = 1, so with the radius the tips lie at z = -1.5 and z = 1.5.
    const hkpCapsuleShape capsule(hkVector4(0, 0, -1), hkVector4(0, 0, 1), 0.5f);
    // The cap onto B is met at y = 0.3, where the sphere is sqrt(0.25 - 0.09) = 0.4 above its
    // centre: z = 1.4, fraction (4 - 1.4) / 4 = 0.65, normal (0, 0.3, 0.4) / 0.5. Across the
    // middle the side is met at x = 0.5, giving 4.5 / 10 = 0.45.
    const CapsuleRayCase cases[] = {
        {"along the axis from beyond B", hkVector4(0, 0, 5), hkVector4(0, 0, -5), 1.0f, true, 0.35f, 1,
         hkVector4(0, 0, 1)},
        {"along the axis from beyond A", hkVector4(0, 0, -5), hkVector4(0, 0, 5), 1.0f, true, 0.35f, 0,
         hkVector4(0, 0, -1)},
        {"across the middle", hkVector4(5, 0, 0.3f), hkVector4(-5, 0, 0.3f), 1.0f, true, 0.45f, 2, hkVector4(1, 0, 0)},
        {"slanting onto cap B", hkVector4(0, 0.3f, 4), hkVector4(0, 0.3f, 0), 1.0f, true, 0.65f, 1,
         hkVector4(0, 0.6f, 0.8f)},
        {"starting on the side surface", hkVector4(0.5f, 0, 0), hkVector4(-0.5f, 0, 0), 1.0f, true, 0.0f, 2,
         hkVector4(1, 0, 0)},
        {"starting on the tip of B", hkVector4(0, 0, 1.5f), hkVector4(0, 0, -1.5f), 1.0f, true, 0.0f, 1,
         hkVector4(0, 0, 1)},
        {"starting inside the body", hkVector4(0, 0, 0.2f), hkVector4(5, 0, 0.2f), 1.0f, false, 0, -1, {}},
        {"starting inside a cap, leaving", hkVector4(0, 0, 1.2f), hkVector4(0, 0, 5), 1.0f, false, 0, -1, {}},
        {"passing beside", hkVector4(5, 0.6f, 0), hkVector4(-5, 0.6f, 0), 1.0f, false, 0, -1, {}},
        {"parallel beside the axis", hkVector4(0.6f, 0, 5), hkVector4(0.6f, 0, -5), 1.0f, false, 0, -1, {}},
        {"stopping short", hkVector4(5, 0, 0), hkVector4(1, 0, 0), 1.0f, false, 0, -1, {}},
        {"farther than the hit held", hkVector4(5, 0, 0.3f), hkVector4(-5, 0, 0.3f), 0.3f, false, 0, -1, {}},
        {"farther than a cap hit held", hkVector4(0, 0, 5), hkVector4(0, 0, -5), 0.3f, false, 0, -1, {}},
    };
    for (const CapsuleRayCase& c : cases) {
        hkpRayHit hit = hitUpTo(c.boundOnEntry);
        // Recognisable values: a hit has to replace the key and the normal, and a miss has to
        // leave both as they are.
        hit.shapeKeys[0] = 77;
        hit.normal.set(9, 9, 9, 9);
        const hkpRayHit before = hit;
        ASSERT_EQ(capsule.castRay(makeRay(c.from, c.to), hit), c.hits) << c.name;
        if (c.hits) {
            EXPECT_NEAR(hit.hitFraction, c.fraction, 1e-6f) << c.name;
            EXPECT_EQ(hit.extraInfo, c.extraInfo) << c.name;
            expectVectorNear(hit.normal, c.normal, 1e-5f);
            EXPECT_EQ(hit.shapeKeys[0], HK_INVALID_SHAPE_KEY) << c.name;
        } else {
            // The whole struct is compared, so a cast that writes a candidate hit and then rejects
            // it fails here.
            EXPECT_EQ(std::memcmp(&hit, &before, sizeof hit), 0) << c.name;
        }
    }
}

TEST(CapsuleShapeTest, CoincidentVerticesCastAsTheSphereAroundA) {
    // With both ends at one point the core has no direction, and normalising it would divide zero
    // by zero.
    const hkpCapsuleShape capsule(hkVector4(1, 2, 3), hkVector4(1, 2, 3), 0.5f);
    hkpRayHit hit;
    ASSERT_TRUE(capsule.castRay(makeRay(hkVector4(1, 2, 10), hkVector4(1, 2, -10)), hit));
    // The sphere's top is at z = 3.5, so the fraction is (10 - 3.5) / 20 = 0.325.
    EXPECT_NEAR(hit.hitFraction, 0.325f, 1e-6f);
    EXPECT_EQ(hit.extraInfo, 0);
    expectVectorNear(hit.normal, hkVector4(0, 0, 1), 1e-6f);
    EXPECT_FALSE(std::isnan(hit.normal(0)));
    hkpRayHit inside;
    // The start is 0.2 from the centre, inside the radius of 0.5, so there is no hit although the
    // ray leaves through the surface.
    EXPECT_FALSE(capsule.castRay(makeRay(hkVector4(1, 2, 3.2f), hkVector4(1, 2, -10)), inside));
}

// Exact first entry of a ray into a capsule, in double precision.
struct CapsuleReference {
    using V = std::array<double, 3>;
    static V sub(V a, V b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
    static double dot(V a, V b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
    static V at(V p, V d, double t) { return {p[0] + t * d[0], p[1] + t * d[1], p[2] + t * d[2]}; }
    static V of(const hkVector4& v) { return {v(0), v(1), v(2)}; }

    V a, b;
    double r;

    // Projects p on the core, clamps to its ends and measures from there. The division needs a and
    // b to differ.
    double distanceToCore(V p) const {
        const V axis = sub(b, a);
        const double s = std::clamp(dot(sub(p, a), axis) / dot(axis, axis), 0.0, 1.0);
        const V d = sub(p, at(a, axis, s));
        return std::sqrt(dot(d, d));
    }
    // The smaller root of |w + t d|^2 = c, when real and not negative.
    static std::optional<double> entry(V w, V d, double c) {
        // qb is half the usual linear coefficient, so the factors 4 and 2 drop out of the root
        // formula. For w = 5, d = -10, c = 0.25: qa = 100, qb = -50, qc = 24.75, disc = 25 and t =
        // (50 - 5) / 100 = 0.45.
        const double qa = dot(d, d), qb = dot(w, d), qc = dot(w, w) - c;
        const double disc = qb * qb - qa * qc;
        // qa is zero when the ray has no movement in the space tested, as for a cylinder whose
        // axis the ray runs along; then only the caps can be entered.
        if (qa == 0.0 || disc < 0.0)
            return std::nullopt;
        const double t = (-qb - std::sqrt(disc)) / qa;
        return t >= 0.0 ? std::optional<double>(t) : std::nullopt;
    }
    // Fraction of the first surface point along from + t (to - from), t in [0, 1]; none when it starts inside.
    std::optional<double> firstHit(V from, V to) const {
        if (distanceToCore(from) < r)
            return std::nullopt;
        const V d = sub(to, from);
        std::optional<double> best;
        auto keep = [&](std::optional<double> t) {
            if (t && *t <= 1.0 && (!best || *t < *best))
                best = t;
        };
        // The start is outside the capsule, so the first entry into the union of the parts is the
        // smallest of their entries, and the spheres can be tested whole.
        keep(entry(sub(from, a), d, r * r));
        keep(entry(sub(from, b), d, r * r));
        const V axis = sub(b, a);
        const double length = std::sqrt(dot(axis, axis));
        const V u = {axis[0] / length, axis[1] / length, axis[2] / length};
        const V w = sub(from, a);
        // Taking away the parts along the axis turns the cylinder into a circle of radius r around
        // the origin, which entry can solve.
        const V wPerp = at(w, u, -dot(w, u));
        const V dPerp = at(d, u, -dot(d, u));
        if (const auto t = entry(wPerp, dPerp, r * r)) {
            // That circle stands for an endless cylinder. Its entry counts only between the two
            // ends; a ray that comes in past an end meets a sphere first.
            const double h = dot(sub(at(from, d, *t), a), u);
            if (h > 0.0 && h < length)
                keep(t);
        }
        return best;
    }
};

TEST(CapsuleShapeTest, RandomRaysAgreeWithTheExactIntersection) {
    MathRandom random(20);
    int compared = 0, hitsCompared = 0;
    for (int n = 0; n < 10000; n++) {
        const hkVector4 a = random.vector(2.0f), b = random.vector(2.0f);
        const hkReal radius = random.real(0.2f, 1.5f);
        const hkpCapsuleShape capsule(a, b, radius);
        hkVector4 from = random.vector(6.0f);
        // Half the rays aim at a point near the core, so that most of them hit.
        hkVector4 target;
        // The factor from -0.2 to 1.2 lets the target slide a little past either end, so the caps
        // are aimed at as well as the side.
        target.setInterpolate4(a, b, random.real(-0.2f, 1.2f));
        target.add4(random.vector(radius));
        hkVector4 to;
        if (n % 2 == 0) {
            // Below 1 the ray stops before the target, above 1 it runs on through it.
            to.setInterpolate4(from, target, random.real(0.5f, 3.0f));
        } else {
            to = random.vector(6.0f);
        }
        from(3) = to(3) = 0.0f;

        const CapsuleReference reference{CapsuleReference::of(a), CapsuleReference::of(b), radius};
        const auto from3 = CapsuleReference::of(from), to3 = CapsuleReference::of(to);
        // Rays that graze the surface, start on it or end on it can fall either way in single precision.
        const double startGap = reference.distanceToCore(from3) - radius;
        // The smallest distance from the ray to the surface, found by sampling 2001 points. It
        // becomes negative when the ray dips into the capsule.
        double closestGap = 1e9;
        for (int k = 0; k <= 2000; k++)
            closestGap = std::min(closestGap, reference.distanceToCore(CapsuleReference::at(
                                                  from3, CapsuleReference::sub(to3, from3), k / 2000.0)));
        closestGap -= radius;
        const std::optional<double> expected = reference.firstHit(from3, to3);
        // The last condition drops hits so close to the ray's end that rounding could push them
        // past it.
        if (std::fabs(startGap) < 1e-3 || std::fabs(closestGap) < 1e-3 || (expected && *expected > 1.0 - 1e-4))
            continue;

        hkpRayHit hit;
        const bool hits = capsule.castRay(makeRay(from, to), hit);
        ASSERT_EQ(hits, expected.has_value()) << "ray " << n;
        compared++;
        if (!hits)
            continue;
        hitsCompared++;
        // A ray that dips less than a centimetre into the surface meets it at a glancing angle, where single
        // precision moves the entry point along the ray by more.
        EXPECT_NEAR(hit.hitFraction, *expected, closestGap < -1e-2 ? 1e-5 : 1e-4) << "ray " << n;
        // The normal leaves the core at the hit point.
        const auto point = CapsuleReference::at(from3, CapsuleReference::sub(to3, from3), *expected);
        const auto axis = CapsuleReference::sub(CapsuleReference::of(b), CapsuleReference::of(a));
        // The nearest core point to the hit lies one radius below the surface, so the difference
        // divided by the radius is the unit normal expected from the cast.
        const double s = std::clamp(CapsuleReference::dot(CapsuleReference::sub(point, CapsuleReference::of(a)), axis) /
                                        CapsuleReference::dot(axis, axis),
                                    0.0, 1.0);
        const auto core = CapsuleReference::at(CapsuleReference::of(a), axis, s);
        for (int i = 0; i < 3; i++)
            EXPECT_NEAR(hit.normal(i), (point[i] - core[i]) / radius, 1e-3) << "ray " << n << " lane " << i;
    }
    // At most a tenth of the 10000 rays may be lost to the filters above, or the comparison would
    // say too little.
    EXPECT_GT(compared, 9000);
    EXPECT_GT(hitsCompared, 3000);
}

TEST(CapsuleShapeTest, VertexInterface) {
    const hkpCapsuleShape capsule(hkVector4(1, 0, 0), hkVector4(1, 0, 2), 0.25f);
    hkVector4 support;
    // Both ends have the same dot product with this direction, and the tie goes to B. The slight
    // -z in the next query is enough to choose A.
    capsule.getSupportingVertex(hkVector4(0, 1, 0), support);
    expectVectorNear(support, hkVector4(1, 0, 2), 0.0f);
    EXPECT_EQ(hkpGetVertexId(support), hkpCapsuleShape::VERTEX_ID_B);
    capsule.getSupportingVertex(hkVector4(0, 1, -0.1f), support);
    expectVectorNear(support, hkVector4(1, 0, 0), 0.0f);
    // A's id is 0, so w holds the bare pattern with no id bits set.
    EXPECT_EQ(std::bit_cast<hkUint32>(support(3)), 0x3F000000u);

    const hkpVertexId ids[3] = {16, 0, 16};
    hkVector4 vertices[3];
    capsule.convertVertexIdsToVertices(ids, 3, vertices);
    for (int i = 0; i < 3; i++) {
        expectVectorNear(vertices[i], ids[i] == 16 ? capsule.getVertexB() : capsule.getVertexA(), 0.0f);
        EXPECT_EQ(hkpGetVertexId(vertices[i]), ids[i]);
    }
    // An id that names no vertex reads A, never memory beyond the two vertices.
    const hkpVertexId unknown = 5;
    capsule.convertVertexIdsToVertices(&unknown, 1, vertices);
    expectVectorNear(vertices[0], capsule.getVertexA(), 0.0f);
    hkVector4 spheres[2];
    capsule.getCollisionSpheres(spheres);
    expectVectorNear(spheres[1], hkVector4(1, 0, 2, 0.25f), 0.0f, 4);

    hkTransform transform;
    transform.setIdentity();
    transform.getTranslation() = hkVector4(0, 10, 0);
    hkAabb box;
    capsule.getAabb(transform, 0.5f, box);
    // Radius plus tolerance is 0.25 + 0.5 = 0.75, taken off the moved core's lowest corner (1, 10,
    // 0) and added to its highest, (1, 10, 2).
    expectVectorNear(box.min, hkVector4(0.25f, 9.25f, -0.75f), 1e-6f);
    expectVectorNear(box.max, hkVector4(1.75f, 10.75f, 2.75f), 1e-6f);
    hkVector4 centre;
    capsule.getCentre(centre);
    // The midpoint of the core, with the radius in w.
    expectVectorNear(centre, hkVector4(1, 0, 1, 0.25f), 0.0f, 4);
}

} // namespace
