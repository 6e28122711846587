// The cylinder's virtual tessellation (ids that decode to the vertex chosen, support close to the best rim vertex),
// its side-segment setting, its spheres and box, and its ray cast against a double-precision flat-capped cylinder.
#include "support/CollideTestUtil.h"

#include "Collide/Shape/Convex/Cylinder/hkpCylinderShape.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <optional>

namespace {

using CylinderPoint = std::array<double, 3>;

// Drops w, which on a support vertex carries packed id bits, and widens x, y and z to double
// exactly, so later arithmetic adds no float rounding.
CylinderPoint cylinderPoint(const hkVector4& v) {
    return {double(v(0)), double(v(1)), double(v(2))};
}
double cylinderDot(const CylinderPoint& a, const CylinderPoint& b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// Every virtual rim vertex of the current tessellation, by id.
std::vector<hkVector4> allCylinderRimVertices(const hkpCylinderShape& cylinder) {
    // The same scale that the cylinder uses gives the segments per octant. With the initial scale,
    // 2.6874115 * 0.707 + 0.1 is about 2.0, so k runs over 0 and 1.
    const int perOctant = int(std::lround(hkpCylinderShape::getSideSegmentScale() * 0.707f + 0.1f));
    std::vector<hkVector4> out;
    // An id has four flag bits above a four-bit segment index. Sixteen flag patterns times two
    // segments give 32 vertices at the initial setting, 16 on either rim.
    for (int high = 0; high < 16; high++) {
        for (int k = 0; k < perOctant; k++) {
            const hkpVertexId id = hkpVertexId((high << 4) | k);
            hkVector4 v;
            cylinder.convertVertexIdsToVertices(&id, 1, &v);
            out.push_back(v);
        }
    }
    return out;
}

// Restores the class-wide tessellation whatever a test did to it.
class CylinderShapeTest : public BaseTestContext {
protected:
    void TearDown() override {
        // The segment count is static, so a value left behind would change the vertices of
        // cylinders in later tests.
        hkpCylinderShape::setSideSegmentCount(16);
        BaseTestContext::TearDown();
    }
    // Counts the refusal warnings held since the reports were last cleared; reports of another
    // kind or id are left out.
    int warnings() const {
        return int(std::count_if(reports().begin(), reports().end(), [](const RecordingError::Report& r) {
            return r.kind == hkError::MESSAGE_WARNING && r.id == hkUint32(HK_CYLINDER_SEGMENT_COUNT_REFUSED_ID);
        }));
    }

    // Checks that ids decode to the vertex chosen and that the choice is within the tessellation's tolerance of the
    // best rim vertex, for random directions; returns the largest segment index seen.
    int checkSupportAgainstRim(const hkpCylinderShape& cylinder, int count) {
        // The rim is read from the tessellation in force now, so a caller must set the segment
        // count before this call, not during it.
        const std::vector<hkVector4> rim = allCylinderRimVertices(cylinder);
        MathRandom random(7);
        int largestSegment = -1;
        for (int i = 0; i < count; i++) {
            const hkVector4 direction = random.unitVector();
            hkVector4 support;
            cylinder.getSupportingVertex(direction, support);
            const hkpVertexId id = hkpGetVertexId(support);
            // The bits 0x3F000000 are the float 0.5. The mask leaves out the low byte, which has
            // room for the eight-bit id, so w stays between 0.5 and about 0.500015 whatever the
            // id.
            EXPECT_EQ(std::bit_cast<hkUint32>(support(3)) & 0xFFFFFF00u, 0x3F000000u);
            hkVector4 decoded;
            cylinder.convertVertexIdsToVertices(&id, 1, &decoded);
            // Compared as bits because neighbouring ids change w by just 2^-24, about 6e-8, which
            // a float tolerance such as 1e-6 would let through.
            EXPECT_EQ(std::bit_cast<hkUint32>(decoded(3)), std::bit_cast<hkUint32>(support(3)));
            expectVectorNear(decoded, support, 1e-6f);
            double best = -1e30;
            for (const hkVector4& v : rim)
                best = std::max(best, cylinderDot(cylinderPoint(v), cylinderPoint(direction)));
            // A lower bound is enough, since the support was just shown to be a decodable rim
            // vertex. For a radius of 0.8 the choice may fall short of the best by 0.016, plus
            // 1e-5 for float rounding.
            EXPECT_GE(cylinderDot(cylinderPoint(support), cylinderPoint(direction)),
                      best - 0.02 * cylinder.getCylinderRadius() - 1e-5)
                << "direction " << i;
            // The low four bits are the segment index within an octant; the flags above them are
            // masked off.
            largestSegment = std::max(largestSegment, int(id & 15));
        }
        return largestSegment;
    }
};

// The values are static, so this test passes in any order only because the fixture's TearDown puts
// sixteen segments back after each test.
TEST_F(CylinderShapeTest, InitialClassValuesAreThoseOfSixteenSegments) {
    // The convex radius is left to its default here, which is why hkpDefaultConvexRadius appears
    // in the expected w values below.
    const hkpCylinderShape cylinder(hkVector4(0, 0, 0), hkVector4(0, 0, 1), 0.5f);
    EXPECT_FLOAT_EQ(hkpCylinderShape::getSideSegmentScale(), 2.6874115f);
    EXPECT_FLOAT_EQ(hkpCylinderShape::getSideSegmentScaleInverse(), 0.37210527f);
    EXPECT_FLOAT_EQ(hkpCylinderShape::getRoundingThreshold(), 0.49000019f);
    EXPECT_EQ(cylinder.getType(), HK_SHAPE_CYLINDER);
    // Eight spheres around either end plus two on the axis.
    EXPECT_EQ(cylinder.getNumCollisionSpheres(), 18);
    EXPECT_EQ(cylinder.calcSizeOnSpu({}, 1000), 96);
    // Scales the ring of spheres when the cylinder is long enough: 0.8 * 0.5 gives the ring radius
    // 0.4 expected in the sphere test.
    EXPECT_FLOAT_EQ(cylinder.ringRadiusFactor, 0.8f);
    EXPECT_FLOAT_EQ(cylinder.getVertex(0)(3), 0.5f + hkpDefaultConvexRadius);
    hkVector4 centre;
    cylinder.getCentre(centre);
    // The last argument extends the comparison to w, where the centre carries the cylinder radius
    // plus the convex radius.
    expectVectorNear(centre, hkVector4(0, 0, 0.5f, 0.5f + hkpDefaultConvexRadius), 1e-6f, 4);
    // The segment count set back to its initial value gives the initial values again.
    ASSERT_TRUE(hkpCylinderShape::setSideSegmentCount(16));
    EXPECT_FLOAT_EQ(hkpCylinderShape::getSideSegmentScale(), 2.6874115f);
    EXPECT_FLOAT_EQ(hkpCylinderShape::getSideSegmentScaleInverse(), 0.37210527f);
}

TEST_F(CylinderShapeTest, SupportEdgeCases) {
    const hkpCylinderShape cylinder(hkVector4(1, 2, 3), hkVector4(1, 2, 6), 0.5f, 0.1f);
    // The expected ids and positions are built from the shape's own perpendicular axes, so the
    // test does not depend on how the constructor picks them.
    const hkVector4 p1 = cylinder.perpendicular1;
    hkVector4 minusP1;
    minusP1.setNeg4(p1);
    struct Case {
        const char* name;
        hkVector4 direction;
        int id;
    };
    // Bit 128 marks rim A, 32 is dropped when the direction turns against perpendicular1, and 16
    // says that the perpendicular1 component is the larger. The low four bits are zero, the first
    // segment. A zero axial component falls to rim A, so the last two cases both expect 240.
    const Case cases[] = {
        // Along perpendicular1: that component is the larger one and the segment is the first.
        {"along perpendicular1, tilted to B", hkVector4(p1(0), p1(1), p1(2) + 0.1f), 64 | 32 | 16},
        {"against perpendicular1, tilted to A", hkVector4(minusP1(0), minusP1(1), minusP1(2) - 0.1f), 128 | 64 | 16},
        // Parallel to the axis: the rim point near perpendicular1 of the end pointed at.
        {"up the axis", hkVector4(0, 0, 1), 64 | 32 | 16},
        {"down the axis", hkVector4(0, 0, -1), 128 | 64 | 32 | 16},
        {"across the axis (rim A)", hkVector4(p1(0), p1(1), 0), 128 | 64 | 32 | 16},
    };
    for (const Case& c : cases) {
        hkVector4 v;
        cylinder.getSupportingVertex(c.direction, v);
        EXPECT_EQ(hkpGetVertexId(v), c.id) << c.name;
    }
    hkVector4 v;
    cylinder.getSupportingVertex(hkVector4(0, 0, -1), v);
    // Vertex 240 worked out by hand. It sits half a segment step from perpendicular1: the sine is
    // 0.5 * 0.37210527 = 0.186 and the cosine 0.9825, so with radius 0.5 it lies 0.4913 along
    // perpendicular1 and 0.0930 along perpendicular2 from the centre of end A. The convex radius
    // takes no part.
    hkVector4 expected = cylinder.getVertex(0);
    expected.addMul4(0.5f * std::sqrt(1.0f - 0.5f * 0.37210527f * 0.5f * 0.37210527f), p1);
    expected.addMul4(0.5f * 0.5f * 0.37210527f, cylinder.perpendicular2);
    expectVectorNear(v, expected, 1e-6f);
}

TEST_F(CylinderShapeTest, SupportIdsDecodeAndStayNearTheBestRimVertex) {
    // A slanted axis makes the flags and segments depend on the perpendicular axes instead of on
    // plain x, y and z.
    const hkpCylinderShape cylinder(hkVector4(0.3f, -1, 2), hkVector4(-0.7f, 1.5f, 1), 0.8f, 0.05f);
    // With the initial sixteen segments only the first two segment indices occur.
    EXPECT_EQ(checkSupportAgainstRim(cylinder, 10000), 1);
}

struct SegmentCountCase {
    int n;
    // The expected return value; a refused count must also raise one warning and leave the scale
    // as it was.
    bool taken;
    int largestSegment; // with the count set (or kept)
};

TEST_F(CylinderShapeTest, SideSegmentCountKeepsIdsDecodable) {
    // Built once, before the count changes: support and decoding read the static scale at call
    // time, so an existing shape follows a new setting.
    const hkpCylinderShape cylinder(hkVector4(0, 0, -1), hkVector4(0, 0, 1), 1.0f, 0.0f);
    // The largest index follows from whole segments per octant: 24 / 8 = 3 gives index 2, and 135
    // / 8 rounds down to 16, giving index 15, the last that four bits hold. 136 would need index
    // 16, and 7 leaves no segment at all, so both are refused.
    const SegmentCountCase cases[] = {
        {24, true, 2}, {8, true, 0}, {135, true, 15}, {200, false, 1}, {136, false, 1}, {7, false, 1}, {-16, false, 1},
    };
    for (const SegmentCountCase& c : cases) {
        SCOPED_TRACE(c.n);
        m_error.reports.clear();
        // Starting again from sixteen makes a refusal visible: the old scale and the largest index
        // 1 must survive it. The reports are cleared first, so a warning from this call would be
        // counted too.
        ASSERT_TRUE(hkpCylinderShape::setSideSegmentCount(16));
        EXPECT_EQ(hkpCylinderShape::setSideSegmentCount(c.n), c.taken);
        EXPECT_EQ(warnings(), c.taken ? 0 : 1);
        if (!c.taken) {
            EXPECT_FLOAT_EQ(hkpCylinderShape::getSideSegmentScale(), 2.6874115f);
            EXPECT_FLOAT_EQ(hkpCylinderShape::getSideSegmentScaleInverse(), 0.37210527f);
        }
        EXPECT_EQ(checkSupportAgainstRim(cylinder, 4000), c.largestSegment);
    }
}

TEST_F(CylinderShapeTest, SpheresOfLongAndShortCylinders) {
    struct Case {
        const char* name;
        hkReal length;
        // Distance of the ring spheres' centres from the axis.
        hkReal ring;
        // How far an axis sphere is moved inward from its end, and also how much its radius grows.
        // At 0.5 its radius is 0.6, so it still reaches 0.1 past the end, the convex radius.
        hkReal offset;
    };
    // The switch lies at twice the radius and includes it: at length 1.0 both axis spheres are
    // inset by 0.5 and share the centre z = 0.5.
    const Case cases[] = {
        {"long: ring shrunk, axis spheres inset", 3.0f, 0.4f, 0.5f},
        {"exactly twice the radius", 1.0f, 0.4f, 0.5f},
        {"short: full ring, axis spheres on the ends", 0.9f, 0.5f, 0.0f},
        {"zero length", 0.0f, 0.5f, 0.0f},
    };
    for (const Case& c : cases) {
        const hkpCylinderShape cylinder(hkVector4(1, 0, 0), hkVector4(1, 0, c.length), 0.5f, 0.1f);
        hkVector4 spheres[18];
        // The returned pointer must be the caller's own buffer, which the checks below read.
        ASSERT_EQ(cylinder.getCollisionSpheres(spheres), spheres);
        for (int end = 0; end < 2; end++) {
            for (int i = 0; i < 8; i++) {
                const hkVector4& s = spheres[end * 8 + i];
                // Spheres go round in steps of 45 degrees from perpendicular1 towards
                // perpendicular2, so i = 2 lies on perpendicular2. Indices 0 to 7 belong to end A
                // and 8 to 15 to end B.
                const double angle = i * 3.14159265358979 / 4;
                hkVector4 expected = cylinder.getVertex(end);
                expected.addMul4(c.ring * hkReal(std::cos(angle)), cylinder.perpendicular1);
                expected.addMul4(c.ring * hkReal(std::sin(angle)), cylinder.perpendicular2);
                expectVectorNear(s, expected, 1e-6f);
                EXPECT_FLOAT_EQ(s(3), 0.1f) << c.name;
            }
        }
        expectVectorNear(spheres[16], hkVector4(1, 0, c.length > 0 ? c.offset : 0), 1e-6f);
        expectVectorNear(spheres[17], hkVector4(1, 0, c.length - (c.length > 0 ? c.offset : 0)), 1e-6f);
        EXPECT_FLOAT_EQ(spheres[16](3), 0.1f + c.offset) << c.name;
        EXPECT_FLOAT_EQ(spheres[17](3), 0.1f + c.offset) << c.name;
        // Matters most for zero length, where normalising the axis could otherwise spread NaN into
        // the spheres.
        for (const hkVector4& s : spheres)
            EXPECT_TRUE(s.isOk4()) << c.name;
    }
}

TEST_F(CylinderShapeTest, BoxesKeepThicknessAndStayFinite) {
    hkTransform moved;
    moved.setIdentity();
    moved.m_translation.set(10, 0, 0);
    struct Case {
        const char* name;
        hkVector4 a, b;
        hkVector4 min, max;
    };
    // The rim's reach has 0.01 added under the root, so it comes to 0.5025 instead of 0.5 across
    // the axis, and to 0.05 instead of 0 along it.
    const hkReal across = 0.5f * std::sqrt(1.01f); // a perpendicular axis's growth by the rim
    const hkReal along = 0.5f * std::sqrt(0.01f);  // the axis's own direction keeps a little
    // The 0.3 is the convex radius 0.1 plus the tolerance 0.2 passed to getAabb. Along z the upper
    // corner is therefore x = 10.8025 and z = 1.35. With zero length there is no axis direction to
    // subtract, so all three axes get the full reach.
    const Case cases[] = {
        {"along z", hkVector4(0, 0, -1), hkVector4(0, 0, 1),
         hkVector4(10 - across - 0.3f, -across - 0.3f, -1 - along - 0.3f),
         hkVector4(10 + across + 0.3f, across + 0.3f, 1 + along + 0.3f)},
        {"zero length", hkVector4(0, 1, 0), hkVector4(0, 1, 0),
         hkVector4(10 - across - 0.3f, 1 - across - 0.3f, -across - 0.3f),
         hkVector4(10 + across + 0.3f, 1 + across + 0.3f, across + 0.3f)},
    };
    for (const Case& c : cases) {
        const hkpCylinderShape cylinder(c.a, c.b, 0.5f, 0.1f);
        hkAabb box;
        cylinder.getAabb(moved, 0.2f, box);
        expectVectorNear(box.min, c.min, 1e-5f);
        expectVectorNear(box.max, c.max, 1e-5f);
        EXPECT_TRUE(box.min.isOk4() && box.max.isOk4()) << c.name;
    }
    // A zero-length cylinder answers every query with finite values.
    const hkpCylinderShape flat(hkVector4(0, 0, 0), hkVector4(0, 0, 0), 0.5f, 0.1f);
    hkVector4 v;
    flat.getSupportingVertex(hkVector4(1, 2, 3), v);
    EXPECT_TRUE(v.isOk3());
    hkpRayHit hit;
    // The ray passes straight through the disc's centre, yet a cylinder without length is expected
    // to report no hit.
    EXPECT_FALSE(flat.castRay(makeRay(hkVector4(5, 0, 0), hkVector4(-5, 0, 0)), hit));
}

struct CylinderRayCase {
    const char* name;
    hkVector4 from;
    hkVector4 to;
    bool hits;
    hkReal fraction;
    hkVector4 normal;
};

TEST_F(CylinderShapeTest, RayCasts) {
    // Cast radius 0.5 + 0.1; the cast axis runs from z = -1.1 to 1.1.
    const hkpCylinderShape cylinder(hkVector4(0, 0, -1), hkVector4(0, 0, 1), 0.5f, 0.1f);
    // Fractions follow from the grown surface: the side is met at (5 - 0.6) / 10 = 0.44, cap B at
    // (5 - 1.1) / 10 = 0.39. The slanting ray reaches z = 1.1 after 1.0 of its 2.0 drop, at x =
    // 0.25, well within the radius.
    const CylinderRayCase cases[] = {
        {"across the side", hkVector4(5, 0, 0.3f), hkVector4(-5, 0, 0.3f), true, 0.44f, hkVector4(1, 0, 0)},
        {"from inside the slab, outside the radius", hkVector4(0, 2.6f, 0.5f), hkVector4(0, -2.6f, 0.5f), true,
         2.0f / 5.2f, hkVector4(0, 1, 0)},
        {"along the axis onto cap B", hkVector4(0.2f, 0, 5), hkVector4(0.2f, 0, -5), true, 0.39f, hkVector4(0, 0, 1)},
        {"along the axis onto cap A", hkVector4(0, 0, -3.1f), hkVector4(0, 0, 0), true, 2.0f / 3.1f,
         hkVector4(0, 0, -1)},
        {"slanting onto cap B", hkVector4(0, 0, 2.1f), hkVector4(0.5f, 0, 0.1f), true, 0.5f, hkVector4(0, 0, 1)},
        {"starting inside", hkVector4(0.1f, 0, 0.2f), hkVector4(5, 0, 0.2f), false, 0, {}},
        {"starting inside the rounding of a cap", hkVector4(0, 0, 1.05f), hkVector4(0, 0, -5), false, 0, {}},
        {"beside the cap edge", hkVector4(0.65f, 0, 5), hkVector4(0.65f, 0, -5), false, 0, {}},
        {"over the cap", hkVector4(5, 0, 1.2f), hkVector4(-5, 0, 1.2f), false, 0, {}},
        {"stopping short", hkVector4(5, 0, 0), hkVector4(1, 0, 0), false, 0, {}},
        {"away from cap B", hkVector4(0, 0, 2), hkVector4(0, 0, 5), false, 0, {}},
    };
    for (const CylinderRayCase& c : cases) {
        hkpRayHit hit;
        // A marker value: the cast must leave this field alone on a hit as well as on a miss.
        hit.extraInfo = 5;
        ASSERT_EQ(cylinder.castRay(makeRay(c.from, c.to), hit), c.hits) << c.name;
        EXPECT_EQ(hit.extraInfo, 5) << c.name;
        if (c.hits) {
            EXPECT_NEAR(hit.hitFraction, c.fraction, 1e-5f) << c.name;
            expectVectorNear(hit.normal, c.normal, 1e-5f);
            EXPECT_EQ(hit.shapeKeys[0], HK_INVALID_SHAPE_KEY) << c.name;
        } else {
            // Compared exactly, because a miss must leave the initial fraction untouched.
            EXPECT_EQ(hit.hitFraction, 1.0f) << c.name;
        }
    }
    // A hit farther than the one held is not taken.
    hkpRayHit held = hitUpTo(0.3f);
    // The side would be hit at 0.44 and the cap at 0.39, both beyond the 0.3 already held, so both
    // kinds of surface are checked.
    EXPECT_FALSE(cylinder.castRay(makeRay(hkVector4(5, 0, 0.3f), hkVector4(-5, 0, 0.3f)), held));
    EXPECT_FALSE(cylinder.castRay(makeRay(hkVector4(0, 0, 5), hkVector4(0, 0, -5)), held));
}

// Entry fraction of a ray into a flat-capped cylinder (radius r between a and b), with a margin telling how far the
// answer is from flipping; nullopt when the ray misses. Starts inside count as misses.
struct CylinderReferenceHit {
    std::optional<double> fraction;
    std::array<double, 3> normal{};
    double margin; // distance (m) of the ray from a tangent or rim configuration
};

CylinderReferenceHit cylinderReferenceRay(const CylinderPoint& a, const CylinderPoint& b, double r,
                                          const CylinderPoint& from, const CylinderPoint& to) {
    // The ends must differ, since the axis is divided by its length.
    CylinderPoint axis{b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    const double length = std::sqrt(cylinderDot(axis, axis));
    const CylinderPoint u{axis[0] / length, axis[1] / length, axis[2] / length};
    const CylinderPoint dir{to[0] - from[0], to[1] - from[1], to[2] - from[2]};
    const CylinderPoint rel{from[0] - a[0], from[1] - a[1], from[2] - a[2]};
    // Height of the start above a along the axis, and below it the change in height over the whole
    // ray; the height at fraction t is h + t * dh.
    const double h = cylinderDot(rel, u);
    const double dh = cylinderDot(dir, u);
    CylinderPoint relPerp, dirPerp;
    // Removing the axial part leaves a flat problem: a moving point against a circle of radius r.
    for (int i = 0; i < 3; i++) {
        relPerp[i] = rel[i] - h * u[i];
        dirPerp[i] = dir[i] - dh * u[i];
    }
    const double dirLength = std::sqrt(cylinderDot(dir, dir));
    // Slab interval.
    double t0 = -1e300, t1 = 1e300;
    // Fractions at which the ray crosses the two cap planes, sorted so that the direction of
    // travel does not matter. For z from 5 to -5 and caps at -1.1 and 1.1, h is 6.1 and dh is -10,
    // giving 0.39 and 0.61.
    if (std::fabs(dh) > 0) {
        double ta = -h / dh, tb = (length - h) / dh;
        t0 = std::min(ta, tb);
        t1 = std::max(ta, tb);
    } else if (h < 0 || h > length) {
        return {std::nullopt, {}, std::min(std::fabs(h), std::fabs(h - length))};
    }
    // Infinite-cylinder interval.
    const double qa = cylinderDot(dirPerp, dirPerp);
    const double qb = 2 * cylinderDot(relPerp, dirPerp);
    const double qc = cylinderDot(relPerp, relPerp) - r * r;
    double c0 = -1e300, c1 = 1e300;
    double tangentMargin = 1e300;
    if (qa > 0) {
        const double disc = qb * qb - 4 * qa * qc;
        // The quadratic's minimum gives the nearest approach to the axis. The clamp keeps rounding
        // from putting a tiny negative number under the root.
        const double closest = std::sqrt(std::max(0.0, qc + r * r - qb * qb / (4 * qa)));
        tangentMargin = std::fabs(closest - r);
        if (disc < 0)
            return {std::nullopt, {}, tangentMargin};
        c0 = (-qb - std::sqrt(disc)) / (2 * qa);
        c1 = (-qb + std::sqrt(disc)) / (2 * qa);
    } else if (qc > 0) {
        return {std::nullopt, {}, std::sqrt(qc + r * r) - r};
    } else {
        // A ray parallel to the axis and within the radius never crosses the side, so c0 and c1
        // stay unbounded and the caps decide.
        tangentMargin = r - std::sqrt(qc + r * r);
    }
    // The ray is inside the solid where both intervals overlap: from the later entry to the
    // earlier exit.
    const double enter = std::max(t0, c0);
    const double leave = std::min(t1, c1);
    // How far the entry is from switching between cap and side, or from leaving before entering, in metres.
    const double margin = std::min({tangentMargin, std::fabs(t0 - c0) * dirLength, (leave - enter) * dirLength,
                                    std::fabs(enter) * dirLength, std::fabs(1 - enter) * dirLength});
    // A start inside gives a negative entry and so counts as a miss, which matches castRay; an
    // entry above 1 lies beyond the ray's end.
    if (!(enter < leave) || enter < 0 || enter > 1)
        return {std::nullopt, {}, margin};
    CylinderReferenceHit out{enter, {}, margin};
    // If the slab was entered last, the ray came in through a cap. Travelling against the axis it
    // meets cap b, whose normal is +u; otherwise it meets cap a, with -u.
    if (t0 > c0) {
        const double sign = dh < 0 ? 1 : -1;
        out.normal = {sign * u[0], sign * u[1], sign * u[2]};
    } else {
        CylinderPoint n;
        for (int i = 0; i < 3; i++)
            n[i] = relPerp[i] + enter * dirPerp[i];
        const double nl = std::sqrt(cylinderDot(n, n));
        out.normal = {n[0] / nl, n[1] / nl, n[2] / nl};
    }
    return out;
}

TEST_F(CylinderShapeTest, RaysAgreeWithADoubleFlatCappedCylinder) {
    MathRandom random(99);
    const hkpCylinderShape cylinder(hkVector4(0.5f, -1, 0.2f), hkVector4(-0.5f, 1.2f, 0.9f), 0.7f, 0.05f);
    hkVector4 d;
    d.setSub4(cylinder.getVertex(1), cylinder.getVertex(0));
    d.normalize3();
    hkVector4 a = cylinder.getVertex(0);
    // castRay works on the cylinder grown by the convex radius, so the reference gets ends moved
    // out by 0.05 and a radius of 0.75.
    a.addMul4(-0.05f, d);
    hkVector4 b = cylinder.getVertex(1);
    b.addMul4(0.05f, d);
    const double r = double(0.7f + 0.05f);
    int hits = 0, misses = 0;
    for (int i = 0; i < 10000; i++) {
        const hkVector4 from = random.vector(4.0f);
        hkVector4 to = random.vector(1.5f);
        // Adding a multiple of the vector to itself scales it by 1.5 to 3.5 without turning it.
        to.addMul4(random.real(0.5f, 2.5f), to);
        const CylinderReferenceHit ref =
            cylinderReferenceRay(cylinderPoint(a), cylinderPoint(b), r, cylinderPoint(from), cylinderPoint(to));
        hkpRayHit hit;
        const bool got = cylinder.castRay(makeRay(from, to), hit);
        // Within a millimetre of a tangent, an edge or a ray end, float and double may rightly
        // disagree, so such rays are not compared.
        if (ref.margin < 1e-3)
            continue;
        ASSERT_EQ(got, ref.fraction.has_value()) << "ray " << i;
        if (!got) {
            ++misses;
            continue;
        }
        ++hits;
        EXPECT_NEAR(hit.hitFraction, *ref.fraction, 1e-5) << "ray " << i;
        for (int k = 0; k < 3; k++)
            EXPECT_NEAR(hit.normal(k), ref.normal[k], 1e-4) << "ray " << i;
    }
    // Rays from inside count among the misses; both outcomes must have been exercised.
    EXPECT_GT(hits, 1000);
    // Rays skipped for a small margin are in neither count, so this also guards against the filter
    // discarding nearly everything.
    EXPECT_GT(misses, 1000);
}

} // namespace
