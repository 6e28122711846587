/*
 * Exercises the penetration depth solver on overlapping convex shapes, first on poses whose answer
 * can be worked out by hand and then on a thousand random ones. Each case builds its shapes,
 * places B in A's space with a transform and reads back a normal pointing from B towards A, with a
 * distance that is negative by the depth. The direction-search fallback and the variant that moves
 * A out of two children are called directly, the latter also where it must leave its output alone.
 * The random cases are judged by two slow reference computations in double, which share no code
 * with the solver.
 */
#include "agents/Convex/Penetration/hkpPenetrationDepth.h"

#include "Collide/Agent/hkContactPoint.h"
#include "Collide/Shape/Convex/Box/hkpBoxShape.h"
#include "Collide/Shape/Convex/ConvexVertices/hkpConvexVerticesShape.h"
#include "Collide/Shape/Convex/Sphere/hkpSphereShape.h"
#include "support/BaseTestContext.h"
#include "support/ConvexDistanceReference.h"
#include "support/MathTestUtil.h"

#include <algorithm>
#include <array>

#include <bit>
#include <cmath>
#include <memory>
#include <vector>

namespace {

// The smart pointer gives its reference back through removeReference instead of deleting, so a
// shape that something else still references outlives the pointer.
struct PenetrationShapeRelease {
    void operator()(hkpConvexShape* shape) const { shape->removeReference(); }
};
using PenetrationShapePtr = std::unique_ptr<hkpConvexShape, PenetrationShapeRelease>;

PenetrationShapePtr penetrationHull(const std::vector<hkVector4>& points) {
    // This view only points into the caller's vector, which must stay alive until the shape is
    // constructed. The stride is a whole hkVector4, so reading x, y and z steps over the w lane.
    const hkpConvexVerticesShape::StridedVertices vertices{reinterpret_cast<const hkReal*>(points.data()),
                                                           int(points.size()), int(sizeof(hkVector4))};
    return PenetrationShapePtr(new hkpConvexVerticesShape(vertices, hkArray<hkVector4>(), 0.0f));
}

hkTransform penetrationTranslation(const hkVector4& t) {
    hkTransform transform;
    // The identity has to be set before the translation, because setting it afterwards would wipe
    // the translation out again.
    transform.setIdentity();
    transform.getTranslation() = t;
    return transform;
}

class PenetrationDepthTest : public BaseTestContext {
protected:
    // Everything one call hands back, kept together so that a test can look at the witness
    // features as well as the final answer.
    struct Run {
        hkpPenetrationStatus status;
        hkpPenetrationResult result;
        hkVector4 a[4], b[4], m[4];
    };
    // aTb is B's pose in A's space, and the normal and pointOnA are read in A's space too: the box
    // test below expects y = -0.5, A's own bottom face.
    static Run run(const hkpConvexShape* a, const hkpConvexShape* b, const hkTransform& aTb) {
        Run r;
        r.status = hkpCalcPenetrationDepth(a, b, aTb, 1e-4f, r.a, r.b, r.m, 0, r.result);
        return r;
    }
};

// Seed 0 leaves only the increment, 12345 / 2^31 = 5.7486e-6. For seed 1 the wrapped sum is
// 3251011238, masking the top bit leaves 1103527590, and the result is about 0.5139. Signed
// arithmetic could overflow here, which is why the expected value is formed from unsigned
// literals.
TEST_F(PenetrationDepthTest, RandomGeneratorInUnsignedArithmetic) {
    EXPECT_EQ(hkpPenetrationRandom(0), 5.7485886e-06f);
    EXPECT_EQ(hkpPenetrationRandom(0), hkReal(12345) / 2147483648.0f);
    // 12345 - 1043968403 wraps around 2^32; the top bit is then masked off.
    EXPECT_EQ(hkpPenetrationRandom(1), hkReal((12345u - 1043968403u) & 0x7FFFFFFFu) / 2147483648.0f);
    // Masking the top bit keeps the numerator from going negative, whatever the multiplication
    // wrapped to, so the results belong in the half-open range from 0 to 1.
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
    // The boxes overlap by 0.9 along x and 0.95 along z, so y with 0.1 is the shortest way out.
    // The normal is the direction in which A has to move, and the point lies on A's bottom face.
    EXPECT_EQ(r.status, PENETRATION_OK);
    expectVectorNear(r.result.normal, hkVector4(0, 1, 0), 1e-4f);
    EXPECT_NEAR(r.result.distance, -0.1f, 1e-4f);
    EXPECT_NEAR(r.result.pointOnA(1), -0.5f, 1e-4f);
}

TEST_F(PenetrationDepthTest, CoincidentSphereCoresTouch) {
    PenetrationShapePtr a(new hkpSphereShape(0.5f)), b(new hkpSphereShape(0.3f));
    // The solver sees only the cores, here two points at the same place, so the radii 0.5 and 0.3
    // do not enter the distance. With no direction to prefer, the answer has to be exactly +y and
    // exactly 0, hence the zero tolerance.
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
        // y runs from 0.995 down to -0.995 in steps of 0.01, so the root's argument stays positive
        // and no point falls on a pole.
        const hkReal r = std::sqrt(1.0f - y * y);
        const hkReal phi = 2.39996323f * hkReal(i);
        points.push_back(hkVector4(r * std::cos(phi), y, r * std::sin(phi)));
    }
    PenetrationShapePtr ball = penetrationHull(points);
    // With a single point as B, the Minkowski difference is the ball itself shifted by -offset,
    // which keeps the expected depth easy to bound.
    PenetrationShapePtr point(new hkpSphereShape(0.0f));
    MathRandom random(55);
    // Counts the runs that stopped at the capacity limit. Without the check at the end, the
    // witness test could pass without having run once.
    int limits = 0;
    for (int trial = 0; trial < 50; trial++) {
        hkVector4 offset = random.unitVector();
        // At most 0.3 off centre, so the depth allowed by the unit sphere is at least 0.7. The
        // floor of 0.5 below leaves room for the flat facets and for a polytope that was stopped
        // early.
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
            // B is one point at offset, so a[i] - offset is a vertex of the difference. The normal
            // points inwards on that face, which makes the dot product equal to the negative
            // distance rather than to the depth.
            m.setSub4(r.a[i], offset);
            EXPECT_NEAR(r.result.normal.dot3(m), r.result.distance, 1e-4f) << trial << " witness " << i;
        }
    }
    EXPECT_GT(limits, 0);
}

TEST_F(PenetrationDepthTest, FallbackSearchesDirections) {
    PenetrationShapePtr a(new hkpBoxShape(hkVector4(0.5f, 0.5f, 0.5f), 0.0f));
    PenetrationShapePtr b(new hkpBoxShape(hkVector4(0.5f, 0.5f, 0.5f), 0.0f));
    hkVector4 pointsA[4], pointsB[4];
    hkpPenetrationResult result;
    // Overlapping by 0.1 along y and 0.3 along x: the axis search finds +y at once.
    hkpPenetrationDepthFallback(a.get(), b.get(), penetrationTranslation(hkVector4(0.7f, -0.9f, 0)), pointsA, pointsB,
                                result);
    expectVectorNear(result.normal, hkVector4(0, 1, 0), 1e-6f);
    EXPECT_NEAR(result.distance, -0.1f, 1e-6f);
    // Each witness is in its own shape's space: A's bottom face is at -0.5, and B's top face at
    // +0.5, which is -0.4 in A's space. The gap between -0.5 and -0.4 is the overlap of 0.1.
    EXPECT_NEAR(pointsA[0](1), -0.5f, 1e-6f);
    EXPECT_NEAR(pointsB[0](1), 0.5f, 1e-6f);

    // A rotated B: the refinement passes approach the least penetration from the axes.
    hkTransform aTb = penetrationTranslation(hkVector4(0, -1.2f, 0));
    hkQuaternion q;
    q.setAxisAngle(hkVector4(0, 0, 1), 0.3f);
    aTb.getRotation().set(q);
    hkpPenetrationDepthFallback(a.get(), b.get(), aTb, pointsA, pointsB, result);
    const Run exact = run(a.get(), b.get(), aTb);
    EXPECT_EQ(exact.status, PENETRATION_OK);
    EXPECT_NEAR(result.distance, exact.result.distance, 2e-3f);
    // No direction overlaps less than the least penetration.
    EXPECT_LE(result.distance, exact.result.distance + 1e-4f);
    EXPECT_TRUE(result.normal.isNormalized3(1e-4f));
}

std::vector<hkVector4> penetrationBoxCorners(const hkVector4& centre, hkReal half) {
    std::vector<hkVector4> corners;
    // The three low bits of c pick the sign along x, y and z, so c = 5 gives (+, -, +). The centre
    // is baked into the vertices, which lets two children at different places share one transform.
    for (int c = 0; c < 8; c++)
        corners.push_back(hkVector4(centre(0) + ((c & 1) ? half : -half), centre(1) + ((c & 2) ? half : -half),
                                    centre(2) + ((c & 4) ? half : -half)));
    return corners;
}

TEST_F(PenetrationDepthTest, PairMovesAOutOfBothChildren) {
    // A slab lying 0.1 deep across two blocks side by side.
    PenetrationShapePtr slab(new hkpBoxShape(hkVector4(2, 0.5f, 1), 0.05f));
    PenetrationShapePtr left = penetrationHull(penetrationBoxCorners(hkVector4(-1, 0, 0), 0.5f));
    PenetrationShapePtr right = penetrationHull(penetrationBoxCorners(hkVector4(1, 0, 0), 0.5f));
    const hkpConvexShape* children[2] = {left.get(), right.get()};
    // A stands at y = 5 so that world space and A's space cannot be confused: the expected height
    // is 4.5 in the world, where A's own space would give -0.5.
    const hkTransform transformA = penetrationTranslation(hkVector4(0, 5, 0));
    hkContactPoint points[2];
    // The return value is 0 when both contact points were written and 1 when nothing was. The
    // blocks' tops lie at -0.4 in A's space and the slab's core ends at -0.5, hence the overlap of
    // 0.1.
    ASSERT_EQ(hkpCalcPenetrationDepthPair(transformA, slab.get(), children, 2,
                                          penetrationTranslation(hkVector4(0, -0.9f, 0)), points),
              0);
    for (const hkContactPoint& p : points) {
        // The distance in w takes in the slab's radius: -0.1 between the cores less 0.05 gives
        // -0.15. The position below stays on the core's face at 5 - 0.5 = 4.5.
        expectVectorNear(p.separatingNormal, hkVector4(0, 1, 0, -0.15f), 1e-4f, 4);
        EXPECT_NEAR(p.position(1), 4.5f, 1e-4f);
        EXPECT_EQ(p.position(3), 0.0f);
    }
    // The points come in the order of the children, the left block's first.
    EXPECT_LT(points[0].position(0), 0.0f);
    EXPECT_GT(points[1].position(0), 0.0f);
}

TEST_F(PenetrationDepthTest, PairWithOneChildInPlayWritesNothing) {
    // Child 0's core coincides with A's point core: it only touches and leaves the play.
    PenetrationShapePtr a(new hkpSphereShape(0.5f)), touching(new hkpSphereShape(0.2f));
    PenetrationShapePtr box(new hkpBoxShape(hkVector4(1, 1, 1), 0.0f));
    const hkpConvexShape* children[2] = {touching.get(), box.get()};
    hkContactPoint points[2];
    // A marker value that no result here would produce, so that any write to the points shows up
    // in the checks below.
    points[0].position.set(7, 7, 7, 7);
    points[1] = points[0];
    EXPECT_EQ(hkpCalcPenetrationDepthPair(penetrationTranslation(hkVector4()), a.get(), children, 2,
                                          penetrationTranslation(hkVector4()), points),
              1);
    EXPECT_EQ(points[0].position(0), 7.0f);
    EXPECT_EQ(points[1].position(0), 7.0f);
}

// Without a stack area the scratch comes from the heap; when that fails too, nothing may be touched.
TEST_F(PenetrationDepthTest, PairWithoutScratchMemoryWritesNothing) {
    PenetrationShapePtr slab(new hkpBoxShape(hkVector4(2, 0.5f, 1), 0.05f));
    PenetrationShapePtr left = penetrationHull(penetrationBoxCorners(hkVector4(-1, 0, 0), 0.5f));
    PenetrationShapePtr right = penetrationHull(penetrationBoxCorners(hkVector4(1, 0, 0), 0.5f));
    const hkpConvexShape* children[2] = {left.get(), right.get()};
    hkContactPoint points[2];
    points[0].position.set(7, 7, 7, 7);
    points[1] = points[0];
    // The shapes already exist, and the poses are those for which PairMovesAOutOfBothChildren gets
    // 0, so the failing allocations are the one thing that can turn the result into 1.
    RecordingSystemAllocator::failures = 1000;
    const int result = hkpCalcPenetrationDepthPair(penetrationTranslation(hkVector4(0, 5, 0)), slab.get(), children, 2,
                                                   penetrationTranslation(hkVector4(0, -0.9f, 0)), points);
    // The counter is static and outlives the test, so it is cleared right after the call, before a
    // later allocation can fail on it.
    RecordingSystemAllocator::failures = 0;
    EXPECT_EQ(result, 1);
    EXPECT_EQ(points[0].position(0), 7.0f);
    EXPECT_EQ(points[1].position(0), 7.0f);
}

// ---- against brute force ----

using PenetrationPoint = ConvexDistanceReference::Point;

// Depth of two overlapping boxes by the 15-axis separating test, in double: the smallest overlap over the face
// axes of both boxes and the cross products of their edges.
double penetrationBoxDepth(const hkVector4& halfA, const hkVector4& halfB, const hkTransform& aTb) {
    std::vector<PenetrationPoint> axes;
    PenetrationPoint axisA[3], axisB[3];
    for (int k = 0; k < 3; k++) {
        axisA[k] = {k == 0 ? 1.0 : 0.0, k == 1 ? 1.0 : 0.0, k == 2 ? 1.0 : 0.0};
        // The columns of the rotation are B's axes expressed in A's space, where A's own axes are
        // simply the unit vectors.
        axisB[k] = {double(aTb.getRotation()(0, k)), double(aTb.getRotation()(1, k)), double(aTb.getRotation()(2, k))};
        axes.push_back(axisA[k]);
        axes.push_back(axisB[k]);
    }
    for (auto& a : axisA)
        for (auto& b : axisB)
            axes.push_back(ConvexDistanceReference::cross(a, b));
    const PenetrationPoint centre = ConvexDistanceReference::point(aTb.getTranslation());
    double depth = HUGE_VAL;
    for (auto axis : axes) {
        const double length = std::sqrt(ConvexDistanceReference::dot(axis, axis));
        // Parallel edges have no cross product to speak of. Such an axis can be left out, since
        // the face axes already cover that case, and dividing by its length would ruin the result.
        if (length < 1e-6)
            continue;
        axis = ConvexDistanceReference::scale(axis, 1.0 / length);
        double rA = 0.0, rB = 0.0;
        for (int k = 0; k < 3; k++) {
            rA += double(halfA(k)) * std::fabs(ConvexDistanceReference::dot(axisA[k], axis));
            rB += double(halfB(k)) * std::fabs(ConvexDistanceReference::dot(axisB[k], axis));
        }
        // Half the extent of each box along the axis, less the distance between the centres: 0.5 +
        // 0.5 - 0.9 = 0.1 for the boxes in the first test. It goes negative on an axis that
        // separates them, so separated boxes return a negative depth.
        depth = std::min(depth, rA + rB - std::fabs(ConvexDistanceReference::dot(centre, axis)));
    }
    return depth;
}

// Depth of the origin inside the hull of the Minkowski difference, in double: its face planes are the planes
// through three difference points with all others on one side (as the random hulls of the tests find theirs).
double penetrationHullDepth(const std::vector<PenetrationPoint>& a, const std::vector<PenetrationPoint>& b) {
    // All differences of a vertex of A and one of B, at most 6 * 6 = 36 points. Testing 7140
    // triples against 36 points each is affordable, but the cost grows with the fourth power, so
    // the random hulls have to stay small.
    std::vector<PenetrationPoint> m;
    for (const auto& p : a)
        for (const auto& q : b)
            m.push_back(ConvexDistanceReference::sub(p, q));
    double depth = HUGE_VAL;
    const size_t n = m.size();
    for (size_t i = 0; i < n; i++)
        for (size_t j = i + 1; j < n; j++)
            for (size_t k = j + 1; k < n; k++) {
                PenetrationPoint normal = ConvexDistanceReference::cross(ConvexDistanceReference::sub(m[j], m[i]),
                                                                         ConvexDistanceReference::sub(m[k], m[i]));
                const double length = std::sqrt(ConvexDistanceReference::dot(normal, normal));
                // Three points in a line, or two that coincide, span no plane.
                if (length < 1e-9)
                    continue;
                normal = ConvexDistanceReference::scale(normal, 1.0 / length);
                const double offset = ConvexDistanceReference::dot(normal, m[i]);
                // A plane is a face of the hull when no points lie on both sides; the tolerance
                // keeps its own three points out of both counts. With points above, the normal
                // points inwards and the origin's depth is -offset, so an offset of -0.2 counts as
                // 0.2.
                int above = 0, below = 0;
                for (const auto& p : m) {
                    const double s = ConvexDistanceReference::dot(normal, p) - offset;
                    above += s > 1e-9;
                    below += s < -1e-9;
                }
                if (above && below)
                    continue;
                // Distance of the origin inside this face's plane.
                depth = std::min(depth, above ? -offset : offset);
            }
    // Negative when the origin lies outside some face, that is, when the shapes are apart. The
    // caller drops such pairs.
    return depth;
}

TEST_F(PenetrationDepthTest, MatchesBruteForceOnRandomOverlaps) {
    MathRandom random(1906);
    int pairs = 0, attempts = 0;
    while (pairs < 1000) {
        // Rejected poses do not count as pairs, so the cap keeps the loop from running forever if
        // overlaps became rare.
        ASSERT_LT(++attempts, 20000);
        // The kind follows the accepted pairs and not the attempts, so a kind that is often
        // rejected is retried until it overlaps and each one gets a third of the thousand.
        const int kind = pairs % 3; // box pair, tetrahedra, hulls of up to 6 vertices
        hkTransform aTb = random.transform(0.6f);
        double depth;
        PenetrationShapePtr a, b;
        if (kind == 0) {
            const hkVector4 ha(random.real(0.1f, 1), random.real(0.1f, 1), random.real(0.1f, 1));
            const hkVector4 hb(random.real(0.1f, 1), random.real(0.1f, 1), random.real(0.1f, 1));
            depth = penetrationBoxDepth(ha, hb, aTb);
            // Drops separated pairs, whose depth is negative, along with overlaps no larger than
            // the tolerance of the comparison below.
            if (depth < 1e-3)
                continue;
            a.reset(new hkpBoxShape(ha, 0.0f));
            b.reset(new hkpBoxShape(hb, 0.0f));
        } else {
            const int na = kind == 1 ? 4 : 4 + int(random.engine()() % 3);
            const int nb = kind == 1 ? 4 : 4 + int(random.engine()() % 3);
            std::vector<hkVector4> pa, pb;
            std::vector<PenetrationPoint> da, db;
            for (int i = 0; i < na; i++) {
                pa.push_back(hkVector4(random.real(-1, 1), random.real(-1, 1), random.real(-1, 1)));
                da.push_back(ConvexDistanceReference::point(pa.back()));
            }
            for (int i = 0; i < nb; i++) {
                pb.push_back(hkVector4(random.real(-1, 1), random.real(-1, 1), random.real(-1, 1)));
                // The reference gets B's vertices moved into A's space in double, while the solver
                // gets them unmoved together with aTb. Rounding in the solver's own transform
                // therefore counts as part of its error.
                db.push_back(ConvexDistanceReference::transformed(aTb, pb.back()));
            }
            depth = penetrationHullDepth(da, db);
            if (depth < 1e-3)
                continue;
            a = penetrationHull(pa);
            b = penetrationHull(pb);
        }
        pairs++;
        const Run r = run(a.get(), b.get(), aTb);
        ASSERT_TRUE(r.result.normal.isOk3()) << "pair " << pairs;
        ASSERT_TRUE(r.result.pointOnA.isOk3()) << "pair " << pairs;
        // Any status is accepted as long as the depth is right, so a run that ended early is held
        // to the same tolerance. The status is printed only to help explain a failure.
        ASSERT_NEAR(-r.result.distance, depth, 1e-3) << "pair " << pairs << " kind " << kind << " status " << r.status;
    }
}

} // namespace
