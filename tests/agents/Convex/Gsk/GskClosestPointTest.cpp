#include "agents/Convex/Gsk/hkpGskClosestPoint.h"
#include "agents/Convex/Gsk/hkpGskSimplex.h"

#include "Collide/Shape/Convex/Box/hkpBoxShape.h"
#include "Collide/Shape/Convex/ConvexTranslate/hkpConvexTranslateShape.h"
#include "Collide/Shape/Convex/ConvexVertices/hkpConvexVerticesShape.h"
#include "Collide/Shape/Convex/Sphere/hkpSphereShape.h"
#include "Collide/Shape/Convex/Triangle/hkpTriangleShape.h"
#include "support/BaseTestContext.h"
#include "support/BoxPairReference.h"
#include "support/ConvexDistanceReference.h"
#include "support/MathTestUtil.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace {

struct GskShapeRelease {
    void operator()(hkpConvexShape* shape) const { shape->removeReference(); }
};
using GskShapePtr = std::unique_ptr<hkpConvexShape, GskShapeRelease>;

hkTransform gskTranslation(const hkVector4& t) {
    hkTransform transform;
    transform.setIdentity();
    transform.getTranslation() = t;
    return transform;
}

GskShapePtr gskVertices(const std::vector<hkVector4>& points, hkReal radius = 0.0f) {
    const hkpConvexVerticesShape::StridedVertices vertices{reinterpret_cast<const hkReal*>(points.data()),
                                                           int(points.size()), int(sizeof(hkVector4))};
    return GskShapePtr(new hkpConvexVerticesShape(vertices, hkArray<hkVector4>(), radius));
}

class GskClosestPointTest : public BaseTestContext {
public:
    struct Query {
        int result;
        hkVector4 normal; // world, distance in w
        hkVector4 position;
    };

    // One query with a fresh cache (or the given one), A at transformA, B at transformB.
    static Query query(const hkpConvexShape* a, const hkpConvexShape* b, const hkTransform& transformA,
                       const hkTransform& transformB, hkReal tolerance = 100.0f, hkpGskCache* cache = nullptr) {
        hkTransform aTb;
        aTb.setMulInverseMul(transformA, transformB);
        hkpGskCache fresh;
        if (!cache) {
            if (b->getType() == HK_SHAPE_TRIANGLE)
                fresh.initForTriangle(a, b, aTb);
            else
                fresh.init(a, b, aTb);
            cache = &fresh;
        }
        const hkpGskClosestPointsInput input{&aTb, &transformA, a, b, tolerance};
        Query q;
        q.position.set(7, 7, 7, 7);
        q.result = hkpGskGetClosestPoint(input, *cache, q.normal, q.position);
        return q;
    }
};

TEST_F(GskClosestPointTest, SpheresSubtractBothRadii) {
    GskShapePtr a(new hkpSphereShape(0.5f)), b(new hkpSphereShape(0.5f));
    const hkTransform ta = gskTranslation(hkVector4(1, 3, 0)), tb = gskTranslation(hkVector4(1, 0, 0));
    Query q = query(a.get(), b.get(), ta, tb);
    EXPECT_EQ(q.result, 0);
    expectVectorNear(q.normal, hkVector4(0, 1, 0, 2.0f), 1e-6f, 4);
    // On B's surface, w 0.
    expectVectorNear(q.position, hkVector4(1, 0.5f, 0, 0), 1e-6f, 4);

    // A distance exactly at the tolerance is not a contact; the normal is written, the position is not.
    q = query(a.get(), b.get(), ta, tb, 2.0f);
    EXPECT_EQ(q.result, 1);
    EXPECT_FLOAT_EQ(q.normal(3), 2.0f);
    EXPECT_EQ(q.position(0), 7.0f);
    EXPECT_EQ(query(a.get(), b.get(), ta, tb, 2.0001f).result, 0);
}

TEST_F(GskClosestPointTest, BoxesAlongY) {
    GskShapePtr a(new hkpBoxShape(hkVector4(0.5f, 0.5f, 0.5f), 0.0f));
    GskShapePtr b(new hkpBoxShape(hkVector4(0.5f, 0.5f, 0.5f), 0.0f));
    // A above B with a gap of 0.25, slightly shifted sideways.
    const Query q = query(a.get(), b.get(), gskTranslation(hkVector4(0.2f, 1.25f, -0.1f)), gskTranslation(hkVector4()));
    EXPECT_EQ(q.result, 0);
    expectVectorNear(q.normal, hkVector4(0, 1, 0, 0.25f), 1e-6f, 4);
    EXPECT_NEAR(q.position(1), 0.5f, 1e-6f);
    // Overlapping by 0.1: the penetration depth takes over and gives the least penetration.
    const Query overlap =
        query(a.get(), b.get(), gskTranslation(hkVector4(0.2f, 0.9f, -0.1f)), gskTranslation(hkVector4()));
    EXPECT_EQ(overlap.result, 0);
    expectVectorNear(overlap.normal, hkVector4(0, 1, 0, -0.1f), 1e-4f, 4);
}

TEST_F(GskClosestPointTest, BoxOverTriangleStartsFromThePointTriangleCase) {
    GskShapePtr box(new hkpBoxShape(hkVector4(0.5f, 0.5f, 0.5f), 0.0f));
    GskShapePtr triangle(new hkpTriangleShape(hkVector4(-2, 0, -2), hkVector4(2, 0, -2), hkVector4(0, 0, 3), 0.0f));
    const hkTransform ta = gskTranslation(hkVector4(0.1f, 1.0f, 0.2f));
    const hkTransform tb = gskTranslation(hkVector4());
    hkTransform aTb;
    aTb.setMulInverseMul(ta, tb);
    hkpGskCache cache;
    cache.initForTriangle(box.get(), triangle.get(), aTb);
    EXPECT_EQ(cache.dimA, 1);
    EXPECT_EQ(cache.dimB, 3);
    EXPECT_EQ(cache.maxDims, 0x3F);
    EXPECT_EQ(cache.flags, 0);
    const Query q = query(box.get(), triangle.get(), ta, tb, 100.0f, &cache);
    expectVectorNear(q.normal, hkVector4(0, 1, 0, 0.5f), 1e-6f, 4);
    // Resting flat: a face of the box against the triangle, stored as (1,3), (2,2) or (2,1).
    EXPECT_LE(cache.dimA + cache.dimB, 4);
}

TEST_F(GskClosestPointTest, CacheIdsInCanonicalOrder) {
    hkpGskSimplex simplex{};
    const int ids[3] = {5, 9, 2};
    for (int i = 0; i < 3; i++) {
        hkpSetVertexId(simplex.verticesA[i], ids[i]);
        hkpSetVertexId(simplex.verticesB[i], ids[i]);
    }
    simplex.dimA = 2;
    simplex.dimB = 2;
    hkpGskCache cache{};
    simplex.storeInCache(cache);
    EXPECT_EQ(cache.vertexIds[0], 9);
    EXPECT_EQ(cache.vertexIds[1], 5);
    simplex.dimA = 1;
    simplex.dimB = 3;
    simplex.storeInCache(cache);
    EXPECT_EQ(cache.dimA, 1);
    EXPECT_EQ(cache.dimB, 3);
    EXPECT_EQ(cache.vertexIds[0], 5);
    EXPECT_EQ(cache.vertexIds[1], 9);
    EXPECT_EQ(cache.vertexIds[2], 2);
    EXPECT_EQ(cache.vertexIds[3], 5);
}

TEST_F(GskClosestPointTest, OverlapWithStopOnPenetrationLeavesTheOutputAlone) {
    // A two-vertex core piercing a triangle: the edge-triangle case reports the overlap with five vertices held.
    GskShapePtr edge = gskVertices({hkVector4(0.2f, 0.2f, 1), hkVector4(0.2f, 0.2f, -1)});
    GskShapePtr triangle(new hkpTriangleShape(hkVector4(0, 0, 0), hkVector4(1, 0, 0), hkVector4(0, 1, 0), 0.0f));
    hkTransform identity;
    identity.setIdentity();
    hkpGskSimplex simplex{};
    simplex.dimA = 2;
    simplex.dimB = 3;
    simplex.maxDimA = 2;
    simplex.maxDimB = 3;
    simplex.previousDimB = 2;
    simplex.stopOnPenetration = 1;
    const hkpVertexId idsA[2] = {0, 1}, idsB[3] = {0, 1, 2};
    edge->convertVertexIdsToVertices(idsA, 2, simplex.verticesA);
    triangle->convertVertexIdsToVertices(idsB, 3, simplex.verticesB);
    hkVector4 out(7, 7, 7, 7);
    EXPECT_EQ(simplex.findClosestFeatures(edge.get(), triangle.get(), identity, out), GSK_OVERLAP);
    expectVectorNear(out, hkVector4(7, 7, 7, 7), 0.0f, 4);
    EXPECT_EQ(simplex.dimA, 1);
    EXPECT_EQ(simplex.dimB, 3);
}

// ---- against brute force ----

struct GskRandomShape {
    GskShapePtr shape;
    std::vector<hkVector4> points; // the core's vertices in the shape's space
    hkReal size;                   // radius of a sphere about the origin holding them
};

GskRandomShape gskRandomShape(MathRandom& random, int kind) {
    GskRandomShape s;
    const hkVector4 centre = random.vector(0.5f);
    switch (kind) {
    case 0: { // box, sometimes of zero size
        const bool empty = random.real(0, 1) < 0.05f;
        const hkVector4 h =
            empty ? hkVector4(0, 0, 0) : hkVector4(random.real(0.05f, 2), random.real(0.05f, 2), random.real(0.05f, 2));
        s.shape = GskShapePtr(new hkpBoxShape(h, 0.0f));
        for (int c = 0; c < 8; c++)
            s.points.push_back(hkVector4((c & 1) ? h(0) : -h(0), (c & 2) ? h(1) : -h(1), (c & 4) ? h(2) : -h(2)));
        break;
    }
    case 1: { // triangle, sometimes without area
        hkVector4 v[3] = {random.vector(2), random.vector(2), random.vector(2)};
        for (auto& p : v)
            p(3) = 0.0f;
        if (random.real(0, 1) < 0.1f)
            v[2].setInterpolate4(v[0], v[1], random.real(-0.5f, 1.5f));
        s.shape = GskShapePtr(new hkpTriangleShape(v[0], v[1], v[2], 0.0f));
        s.points.assign(v, v + 3);
        break;
    }
    default: { // hull points, sometimes flat or with repeated points
        const int n = 4 + int(random.engine()() % 17);
        const bool flat = random.real(0, 1) < 0.1f;
        const hkReal sx = random.real(0.2f, 2), sy = random.real(0.2f, 2), sz = flat ? 0.0f : random.real(0.2f, 2);
        for (int i = 0; i < n; i++) {
            const hkVector4 u = random.unitVector();
            s.points.push_back(hkVector4(centre(0) + sx * u(0), centre(1) + sy * u(1), centre(2) + sz * u(2)));
        }
        if (random.real(0, 1) < 0.1f)
            s.points[1] = s.points[0];
        s.shape = gskVertices(s.points);
        break;
    }
    }
    s.size = 0.0f;
    for (const auto& p : s.points)
        s.size = std::max(s.size, p.length3());
    return s;
}

TEST_F(GskClosestPointTest, MatchesBruteForceOnRandomPairs) {
    MathRandom random(1905);
    int touching = 0;
    for (int pair = 0; pair < 2000; pair++) {
        const GskRandomShape a = gskRandomShape(random, int(random.engine()() % 3));
        const GskRandomShape b = gskRandomShape(random, int(random.engine()() % 3));
        const hkReal size = a.size + b.size + 0.1f;

        hkTransform ta = random.transform(5.0f), tb = random.transform(5.0f);
        tb.getTranslation() = ta.getTranslation();
        tb.getTranslation().addMul4(a.size + b.size + random.real(0.0f, 2.0f), random.unitVector());
        hkTransform aTb;
        aTb.setMulInverseMul(ta, tb);

        std::vector<ConvexDistanceReference::Point> pa, pb;
        for (const auto& p : a.points)
            pa.push_back(ConvexDistanceReference::point(p));
        for (const auto& p : b.points)
            pb.push_back(ConvexDistanceReference::transformed(aTb, p));
        ConvexDistanceReference reference = ConvexDistanceReference::compute(pa, pb);

        if (pair % 4 == 3) {
            // Move B onto A along the closest points' line, so that the hulls just touch.
            hkVector4 shift(hkReal(reference.pointA[0] - reference.pointB[0]),
                            hkReal(reference.pointA[1] - reference.pointB[1]),
                            hkReal(reference.pointA[2] - reference.pointB[2]));
            hkVector4 shiftWorld;
            shiftWorld.setRotatedDir(ta.getRotation(), shift);
            tb.getTranslation().add4(shiftWorld);
            aTb.setMulInverseMul(ta, tb);
            pb.clear();
            for (const auto& p : b.points)
                pb.push_back(ConvexDistanceReference::transformed(aTb, p));
            reference = ConvexDistanceReference::compute(pa, pb);
            touching++;
        }

        const Query fresh = query(a.shape.get(), b.shape.get(), ta, tb);
        ASSERT_TRUE(fresh.normal.isOk4()) << "pair " << pair;
        ASSERT_TRUE(fresh.position.isOk3()) << "pair " << pair;
        ASSERT_NEAR(fresh.normal(3), reference.distance, 1e-4f * size) << "pair " << pair;

        // A cache from a nearby earlier pose reaches the same answer.
        hkpGskCache cache;
        if (b.shape->getType() == HK_SHAPE_TRIANGLE)
            cache.initForTriangle(a.shape.get(), b.shape.get(), aTb);
        else
            cache.init(a.shape.get(), b.shape.get(), aTb);
        hkTransform earlier = tb;
        earlier.getTranslation().addMul4(0.3f, random.unitVector());
        query(a.shape.get(), b.shape.get(), ta, earlier, 100.0f, &cache);
        const Query warm = query(a.shape.get(), b.shape.get(), ta, tb, 100.0f, &cache);
        ASSERT_NEAR(warm.normal(3), fresh.normal(3), 1e-4f * size) << "pair " << pair;
    }
    EXPECT_EQ(touching, 500);
}

// ---- a sphere against a triangle, against double precision ----

// The closest point of triangle abc to p in double: the face's projection when it falls inside, else the nearest
// point of the three edges; returns how many triangle corners span the feature (3 face, 2 edge, 1 vertex).
int gskTriangleClosestInDouble(const ConvexDistanceReference::Point& p, const ConvexDistanceReference::Point* t,
                               ConvexDistanceReference::Point& closest) {
    using R = ConvexDistanceReference;
    if (R::closestOnTriangle(p, t[0], t[1], t[2], closest))
        return 3;
    double best = HUGE_VAL;
    int feature = 2;
    for (int i = 0; i < 3; i++) {
        R::Point onEdge, unused;
        const R::Point& s = t[i];
        const R::Point& e = t[(i + 1) % 3];
        const double d = R::closestSegments(s, e, p, p, onEdge, unused);
        if (d < best) {
            best = d;
            closest = onEdge;
            const R::Point toStart = R::sub(onEdge, s), toEnd = R::sub(onEdge, e);
            feature = R::dot(toStart, toStart) == 0.0 || R::dot(toEnd, toEnd) == 0.0 ? 1 : 2;
        }
    }
    return feature;
}

struct GskSphereTriangleCase {
    const char* name;
    hkVector4 corners[3]; // in the triangle's space
    hkVector4 centre;     // the sphere's centre in the triangle's space
    hkReal offset;        // both bodies moved this far along (1, -0.5, 0.25)
    hkReal radius;        // the sphere's; the triangle carries 0.01
    int feature;          // corners spanning the closest feature: 3 face, 2 edge, 1 vertex; 0 a sliver (any)
};

void PrintTo(const GskSphereTriangleCase& c, std::ostream* os) {
    *os << c.name;
}

// Checks one pose against the double-precision answer: distance, normal, position on the triangle's surface, the
// tolerance test and the feature kept in the cache.
void gskExpectSphereTriangle(const GskSphereTriangleCase& c, const hkTransform& rotation, hkReal tolerance) {
    using R = ConvexDistanceReference;
    const hkReal triangleRadius = 0.01f;
    GskShapePtr sphere(new hkpSphereShape(c.radius));
    GskShapePtr triangle(new hkpTriangleShape(c.corners[0], c.corners[1], c.corners[2], triangleRadius));
    hkTransform tb = rotation;
    tb.getTranslation().setMul4(c.offset, hkVector4(1.0f, -0.5f, 0.25f));
    hkTransform ta;
    ta.setIdentity();
    ta.getTranslation().setTransformedPos(tb, c.centre);

    R::Point corners[3];
    for (int i = 0; i < 3; i++)
        corners[i] = R::transformed(tb, c.corners[i]);
    const R::Point centre = R::point(ta.getTranslation());
    R::Point closest;
    const int feature = gskTriangleClosestInDouble(centre, corners, closest);
    const R::Point away = R::sub(centre, closest);
    const double coreDistance = std::sqrt(R::dot(away, away));
    const double distance = coreDistance - c.radius - triangleRadius;

    // The pair is measured in the sphere's space, so the offset's rounding reaches only the world position. A
    // sliver's normal is only as good as float rounding over its height: that error grows with the distance.
    const R::Point e0 = R::sub(corners[1], corners[0]), e1 = R::sub(corners[2], corners[0]);
    const R::Point e2 = R::sub(corners[2], corners[1]);
    const R::Point twiceArea = R::cross(e0, e1);
    const double longest = std::max({R::dot(e0, e0), R::dot(e1, e1), R::dot(e2, e2)});
    const double heightShare = longest > 0.0 ? std::sqrt(R::dot(twiceArea, twiceArea)) / longest : 0.0;
    const double sliverError = heightShare < 1e-2 ? 5e-7 * coreDistance / std::max(heightShare, 1e-4) : 0.0;
    const double slack = 2e-5 + 1e-5 * c.radius + sliverError;
    const double positionSlack = 2 * slack + 3e-7 * std::fabs(c.offset);
    hkTransform aTb;
    aTb.setMulInverseMul(ta, tb);
    hkpGskCache cache;
    cache.initForTriangle(sphere.get(), triangle.get(), aTb);
    GskClosestPointTest::Query q{};
    {
        const hkpGskClosestPointsInput input{&aTb, &ta, sphere.get(), triangle.get(), tolerance};
        q.position.set(7, 7, 7, 7);
        q.result = hkpGskGetClosestPoint(input, cache, q.normal, q.position);
    }
    SCOPED_TRACE(::testing::Message() << c.name << " tolerance " << tolerance << " reference " << distance);
    EXPECT_NEAR(q.normal(3), distance, slack);
    if (distance < tolerance - slack) {
        EXPECT_EQ(q.result, 0);
    } else if (distance > tolerance + slack) {
        EXPECT_EQ(q.result, 1);
    }
    if (coreDistance > 1e3 * slack) {
        for (int i = 0; i < 3; i++)
            EXPECT_NEAR(q.normal(i), away[i] / coreDistance, slack / coreDistance);
        if (q.result == 0) {
            for (int i = 0; i < 3; i++)
                EXPECT_NEAR(q.position(i), closest[i] + away[i] / coreDistance * triangleRadius, positionSlack);
        }
    }
    if (c.feature != 0) {
        EXPECT_EQ(feature, c.feature) << "the table's pose";
        EXPECT_EQ(cache.dimA, 1);
        EXPECT_EQ(cache.dimB, c.feature);
    }
}

class GskSphereTriangleTest : public GskClosestPointTest,
                              public ::testing::WithParamInterface<GskSphereTriangleCase> {};

TEST_P(GskSphereTriangleTest, MatchesDoublePrecision) {
    MathRandom random(77);
    for (int turn = 0; turn < 8; turn++) {
        hkTransform rotation = turn == 0 ? hkTransform::getIdentity() : random.transform(0.0f);
        rotation.getTranslation().setZero4();
        for (hkReal tolerance : {0.0f, 0.05f, 1.0f})
            gskExpectSphereTriangle(GetParam(), rotation, tolerance);
    }
}

// Corners of a plain triangle, and a long thin one whose height is 1e-4 of its length.
#define GSK_PLAIN hkVector4(0, 0, 0), hkVector4(2, 0, 0), hkVector4(0.5f, 0, 1.5f)
#define GSK_SLIVER hkVector4(0, 0, 0), hkVector4(4, 0, 0), hkVector4(2, 0, 4e-4f)

INSTANTIATE_TEST_SUITE_P(
    Poses, GskSphereTriangleTest,
    ::testing::Values(
        GskSphereTriangleCase{"faceAbove", {GSK_PLAIN}, hkVector4(0.8f, 0.3f, 0.5f), 0, 0.25f, 3},
        GskSphereTriangleCase{"faceBelow", {GSK_PLAIN}, hkVector4(0.8f, -0.7f, 0.5f), 0, 0.25f, 3},
        GskSphereTriangleCase{"faceAt1e4", {GSK_PLAIN}, hkVector4(0.8f, 0.3f, 0.5f), 1e4f, 0.25f, 3},
        GskSphereTriangleCase{"faceTouching", {GSK_PLAIN}, hkVector4(0.8f, 0.26f, 0.5f), 0, 0.25f, 3},
        GskSphereTriangleCase{"faceRadiusZero", {GSK_PLAIN}, hkVector4(0.8f, 0.002f, 0.5f), 0, 0.0f, 3},
        GskSphereTriangleCase{"faceLargeRadius", {GSK_PLAIN}, hkVector4(0.8f, 40.0f, 0.5f), 0, 40.0f, 3},
        GskSphereTriangleCase{"faceDeep", {GSK_PLAIN}, hkVector4(0.8f, 0.01f, 0.5f), 0, 0.25f, 3},
        GskSphereTriangleCase{"edgeBase", {GSK_PLAIN}, hkVector4(1.0f, 0.2f, -0.4f), 0, 0.25f, 2},
        GskSphereTriangleCase{"edgeSlanted", {GSK_PLAIN}, hkVector4(1.6f, -0.1f, 1.2f), 0, 0.1f, 2},
        GskSphereTriangleCase{"edgeInPlane", {GSK_PLAIN}, hkVector4(-0.3f, 0.0f, 0.7f), 0, 0.25f, 2},
        GskSphereTriangleCase{"edgeAt1e4", {GSK_PLAIN}, hkVector4(1.0f, 0.2f, -0.4f), 1e4f, 0.25f, 2},
        GskSphereTriangleCase{"edgeSeparatedNearTolerance", {GSK_PLAIN}, hkVector4(1.0f, 0.3f, -1.0f), 0, 0.0f, 2},
        GskSphereTriangleCase{"vertexOrigin", {GSK_PLAIN}, hkVector4(-0.4f, 0.3f, -0.3f), 0, 0.25f, 1},
        GskSphereTriangleCase{"vertexFar", {GSK_PLAIN}, hkVector4(2.5f, -0.2f, -0.6f), 0, 0.0f, 1},
        GskSphereTriangleCase{"vertexTop", {GSK_PLAIN}, hkVector4(0.5f, 0.1f, 2.2f), 1e4f, 0.25f, 1},
        GskSphereTriangleCase{"vertexLargeRadius", {GSK_PLAIN}, hkVector4(-30.0f, 1.0f, -30.0f), 0, 42.0f, 1},
        GskSphereTriangleCase{"sliverAbove", {GSK_SLIVER}, hkVector4(2.0f, 0.3f, 1e-4f), 0, 0.25f, 0},
        GskSphereTriangleCase{"sliverBeside", {GSK_SLIVER}, hkVector4(1.0f, 0.05f, 0.5f), 0, 0.25f, 0},
        GskSphereTriangleCase{"sliverAt1e4", {GSK_SLIVER}, hkVector4(3.0f, -0.2f, -0.3f), 1e4f, 0.25f, 0},
        GskSphereTriangleCase{"onTheFace", {GSK_PLAIN}, hkVector4(0.8f, 0.0f, 0.5f), 0, 0.25f, 0},
        GskSphereTriangleCase{"onAnEdge", {GSK_PLAIN}, hkVector4(1.0f, 0.0f, 0.0f), 0, 0.25f, 0}),
    [](const auto& info) { return std::string(info.param.name); });

#undef GSK_PLAIN
#undef GSK_SLIVER

TEST_F(GskClosestPointTest, SphereAgainstTriangleMatchesDoublePrecisionOnRandomPoses) {
    MathRandom random(4242);
    for (int pose = 0; pose < 4000; pose++) {
        GskSphereTriangleCase c{"random", {}, hkVector4(), 0, 0, 0};
        for (auto& v : c.corners) {
            v = random.vector(2.0f);
            v(3) = 0.0f;
        }
        if (pose % 5 >= 3) { // the third corner on the line of the first two, or a hair off it
            c.corners[2].setInterpolate4(c.corners[0], c.corners[1], random.real(-0.5f, 1.5f));
            if (pose % 5 == 4)
                c.corners[2].addMul4(1e-4f, random.unitVector());
        }
        c.centre = random.vector(3.0f);
        c.offset = pose % 3 == 2 ? 1e4f : 0.0f;
        c.radius = pose % 4 == 0 ? 0.0f : random.real(0.01f, 2.0f);
        SCOPED_TRACE(::testing::Message() << "pose " << pose);
        hkTransform rotation = random.transform(0.0f);
        rotation.getTranslation().setZero4();
        gskExpectSphereTriangle(c, rotation, random.real(0.0f, 0.5f));
        if (HasFailure())
            return;
    }
}

// Small triangles and boxes against bodies of every size, a small share of their size apart, near the origin and
// far from it: no threshold of the search may be sized for metre-sized shapes at the origin. The pair must read as
// apart, with the distance of the double-precision reference and the normal from B towards A.
enum GskTinyShapeB { GSK_TINY_TRIANGLE, GSK_TINY_SLIVER, GSK_TINY_CUBE };

struct GskTinyTriangleCase {
    const char* name;
    int shapeA;           // 0 a sphere, 1 a box, 2 a hull of 12 points, each within sizeA of A's centre
    hkReal edge;          // (m), B's corners lie within this of its centre
    hkReal gap;           // (m), between A's surface and B
    GskTinyShapeB shapeB; // a triangle, a triangle with its third corner on the line of the first two, or a cube
    hkReal sizeA = 0.05f; // (m)
    hkReal origin = 0.0f; // (m), both bodies moved by this along each axis
    hkReal cornersAt = 0.0f; // (m), B's corners this far from B's own origin along each axis: a mesh's triangle, a
                             // translated cube
};

void PrintTo(const GskTinyTriangleCase& c, std::ostream* os) {
    *os << c.name;
}

class GskTinyTriangleTest : public GskClosestPointTest, public ::testing::WithParamInterface<GskTinyTriangleCase> {};

TEST_P(GskTinyTriangleTest, MatchesDoublePrecision) {
    using R = ConvexDistanceReference;
    const GskTinyTriangleCase& c = GetParam();
    MathRandom random(31337);
    for (int pose = 0; pose < 64; pose++) {
        std::vector<hkVector4> pointsA;
        GskShapePtr a;
        hkReal radiusA = 0.0f;
        const hkReal s = c.sizeA;
        if (c.shapeA == 0) {
            radiusA = s;
            a = GskShapePtr(new hkpSphereShape(radiusA));
            pointsA.push_back(hkVector4(0, 0, 0));
        } else if (c.shapeA == 1) {
            a = GskShapePtr(new hkpBoxShape(hkVector4(s, s, s), 0.0f));
            for (int k = 0; k < 8; k++)
                pointsA.push_back(hkVector4((k & 1) ? s : -s, (k & 2) ? s : -s, (k & 4) ? s : -s));
        } else {
            for (int k = 0; k < 12; k++) {
                hkVector4 u = random.unitVector();
                u.mul4(s);
                u(3) = 0.0f;
                pointsA.push_back(u);
            }
            a = gskVertices(pointsA);
        }
        std::vector<hkVector4> corners;
        GskShapePtr b;
        const hkVector4 cornersAt(c.cornersAt, c.cornersAt, c.cornersAt, 0.0f);
        if (c.shapeB == GSK_TINY_CUBE) {
            const hkReal e = c.edge;
            b = GskShapePtr(new hkpBoxShape(hkVector4(e, e, e), 0.0f));
            for (int k = 0; k < 8; k++) {
                corners.push_back(hkVector4((k & 1) ? e : -e, (k & 2) ? e : -e, (k & 4) ? e : -e));
                corners.back().add4(cornersAt);
            }
            if (c.cornersAt != 0.0f)
                b = GskShapePtr(new hkpConvexTranslateShape(b.get(), cornersAt));
        } else {
            for (int k = 0; k < 3; k++) {
                corners.push_back(random.vector(c.edge));
                corners.back()(3) = 0.0f;
            }
            if (c.shapeB == GSK_TINY_SLIVER)
                corners[2].setInterpolate4(corners[0], corners[1], random.real(-0.5f, 1.5f));
            for (auto& v : corners)
                v.add4(cornersAt);
            b = GskShapePtr(new hkpTriangleShape(corners[0], corners[1], corners[2], 0.0f));
        }

        // B placed beyond A along a random direction, then moved along the closest points' line to the gap; the
        // reference takes the float transforms as they finally are.
        hkTransform ta = hkTransform::getIdentity();
        ta.getTranslation().set(c.origin, c.origin, c.origin, 0.0f);
        hkTransform tb = random.transform(0.0f);
        tb.getTranslation().setMul4(2.0f * (s + c.edge), random.unitVector());
        tb.getTranslation().add4(ta.getTranslation());
        hkVector4 cornersAtInWorld;
        cornersAtInWorld.setRotatedDir(tb.getRotation(), cornersAt);
        tb.getTranslation().sub4(cornersAtInWorld);
        tb.getTranslation()(3) = 0.0f;
        std::vector<R::Point> pa, pb;
        for (const auto& p : pointsA)
            pa.push_back(R::transformed(ta, p));
        auto referenceNow = [&]() {
            pb.clear();
            for (const auto& p : corners)
                pb.push_back(R::transformed(tb, p));
            return R::compute(pa, pb);
        };
        R reference = referenceNow();
        const R::Point line = R::sub(reference.pointB, reference.pointA);
        const double move = (c.gap + radiusA) / reference.distance - 1.0;
        for (int k = 0; k < 3; k++)
            tb.getTranslation()(k) += hkReal(line[k] * move);
        reference = referenceNow();
        const double distance = reference.distance - radiusA;
        const R::Point away = R::sub(reference.pointA, reference.pointB);

        const Query q = query(a.get(), b.get(), ta, tb, 1e30f);
        SCOPED_TRACE(::testing::Message() << "pose " << pose << ", reference distance " << distance);
        // The same share of the pair's size as for the random pairs above, and no floor of its own: a millimetre
        // pair earns no centimetre slack. A reading that flips the side or misses by a fair share of the gap is
        // out, too far as much as too near.
        hkReal sizeA = radiusA, sizeB = 0.0f;
        for (const auto& p : pointsA)
            sizeA = std::max(sizeA, p.length3());
        for (const auto& p : corners) {
            hkVector4 fromCentre;
            fromCentre.setSub4(p, cornersAt);
            sizeB = std::max(sizeB, fromCentre.length3());
        }
        const double slack = 1e-4 * (sizeA + sizeB);
        ASSERT_NEAR(q.normal(3), distance, slack);
        for (int k = 0; k < 3; k++)
            ASSERT_NEAR(q.normal(k), away[k] / reference.distance, 1e-3);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, GskTinyTriangleTest,
    ::testing::Values(GskTinyTriangleCase{"sphere1mmEdge2mmGap", 0, 1e-3f, 2e-3f, GSK_TINY_TRIANGLE},
                      GskTinyTriangleCase{"sphere3mmEdge2mmGap", 0, 3e-3f, 2e-3f, GSK_TINY_TRIANGLE},
                      GskTinyTriangleCase{"sphere10mmEdge1mmGap", 0, 1e-2f, 1e-3f, GSK_TINY_TRIANGLE},
                      GskTinyTriangleCase{"sphere3mmEdgeTenthMmGap", 0, 3e-3f, 1e-4f, GSK_TINY_TRIANGLE},
                      GskTinyTriangleCase{"sphere3mmDegenerate2mmGap", 0, 3e-3f, 2e-3f, GSK_TINY_SLIVER},
                      GskTinyTriangleCase{"box1mmEdge2mmGap", 1, 1e-3f, 2e-3f, GSK_TINY_TRIANGLE},
                      GskTinyTriangleCase{"box10mmEdge1mmGap", 1, 1e-2f, 1e-3f, GSK_TINY_TRIANGLE},
                      GskTinyTriangleCase{"box3mmDegenerate2mmGap", 1, 3e-3f, 2e-3f, GSK_TINY_SLIVER},
                      GskTinyTriangleCase{"hull1mmEdge2mmGap", 2, 1e-3f, 2e-3f, GSK_TINY_TRIANGLE},
                      GskTinyTriangleCase{"hull10mmEdge3mmGap", 2, 1e-2f, 3e-3f, GSK_TINY_TRIANGLE},
                      GskTinyTriangleCase{"hull3mmDegenerate2mmGap", 2, 3e-3f, 2e-3f, GSK_TINY_SLIVER},
                      GskTinyTriangleCase{"sphere1mEdge2mmGap", 0, 1.0f, 2e-3f, GSK_TINY_TRIANGLE},
                      GskTinyTriangleCase{"box1mEdge2mmGap", 1, 1.0f, 2e-3f, GSK_TINY_TRIANGLE},
                      // A point against a small cube: the search closes a tetrahedron around B's corner.
                      GskTinyTriangleCase{"sphereCube1mmHalfMmGap", 0, 1e-3f, 5e-4f, GSK_TINY_CUBE},
                      GskTinyTriangleCase{"hullCube1mmHalfMmGap", 2, 1e-3f, 5e-4f, GSK_TINY_CUBE},
                      // Both shapes a millimetre across.
                      GskTinyTriangleCase{"box1mmTriangle1mmTenthMmGap", 1, 1e-3f, 1e-4f, GSK_TINY_TRIANGLE, 1e-3f},
                      GskTinyTriangleCase{"hull1mmTriangle1mmTenthMmGap", 2, 1e-3f, 1e-4f, GSK_TINY_TRIANGLE, 1e-3f},
                      GskTinyTriangleCase{"sphere1mmCube1mmTenthMmGap", 0, 1e-3f, 1e-4f, GSK_TINY_CUBE, 1e-3f},
                      GskTinyTriangleCase{"box1mmCube1mmTenthMmGap", 1, 1e-3f, 1e-4f, GSK_TINY_CUBE, 1e-3f},
                      // Both shapes a hundred metres across, a few centimetres apart.
                      GskTinyTriangleCase{"box100mTriangle100m5cmGap", 1, 100.0f, 5e-2f, GSK_TINY_TRIANGLE, 100.0f},
                      GskTinyTriangleCase{"hull100mTriangle100m5cmGap", 2, 100.0f, 5e-2f, GSK_TINY_TRIANGLE, 100.0f},
                      GskTinyTriangleCase{"sphere100mCube100m5cmGap", 0, 100.0f, 5e-2f, GSK_TINY_CUBE, 100.0f},
                      GskTinyTriangleCase{"hull100mCube100m5cmGap", 2, 100.0f, 5e-2f, GSK_TINY_CUBE, 100.0f},
                      // Far from the origin, where a float's step is a millimetre: the gap is the rounded one.
                      GskTinyTriangleCase{"hullFarTriangle10mm5mmGap", 2, 1e-2f, 5e-3f, GSK_TINY_TRIANGLE, 0.05f, 1e4f},
                      GskTinyTriangleCase{"boxFarCube10mm5mmGap", 1, 1e-2f, 5e-3f, GSK_TINY_CUBE, 0.05f, 1e4f},
                      GskTinyTriangleCase{"sphereFarCube1m5mmGap", 0, 1.0f, 5e-3f, GSK_TINY_CUBE, 1.0f, 1e4f},
                      // A mesh's small triangle: its corners 20 cm from the mesh's origin, the triangle no larger.
                      GskTinyTriangleCase{"hull1mmMeshTriangle2mmGap", 2, 1e-3f, 2e-3f, GSK_TINY_TRIANGLE, 0.05f, 0.0f,
                                          0.2f},
                      GskTinyTriangleCase{"box1mmMeshTriangle1mmTenthMmGap", 1, 1e-3f, 1e-4f, GSK_TINY_TRIANGLE, 1e-3f,
                                          0.0f, 0.2f},
                      // A small cube moved 20 cm from its own origin, as a translated child.
                      GskTinyTriangleCase{"boxTranslatedCube1mm2mmGap", 1, 1e-3f, 2e-3f, GSK_TINY_CUBE, 0.05f, 0.0f,
                                          0.2f},
                      GskTinyTriangleCase{"hullTranslatedCube1mmHalfMmGap", 2, 1e-3f, 5e-4f, GSK_TINY_CUBE, 0.05f, 0.0f,
                                          0.2f}),
    [](const auto& info) { return std::string(info.param.name); });

// Overlapping boxes of every size, near the origin and far from it: the depth handed back through the penetration
// search must be the least overlap of the fifteen axes in double, to the same share of the boxes' size.
struct GskOverlapSizeCase {
    const char* name;
    hkReal size;   // (m), half extents between half of this and this
    hkReal origin; // (m), both boxes moved by this along each axis
};

void PrintTo(const GskOverlapSizeCase& c, std::ostream* os) {
    *os << c.name;
}

class GskOverlapSizeTest : public GskClosestPointTest, public ::testing::WithParamInterface<GskOverlapSizeCase> {};

TEST_P(GskOverlapSizeTest, DepthMatchesDoublePrecision) {
    const GskOverlapSizeCase& c = GetParam();
    std::mt19937 rng(4711);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    auto extent = [&]() { return c.size * (0.5f + 0.5f * unit(rng)); };
    const hkVector4 origin(c.origin, c.origin, c.origin, 0.0f);
    int pairs = 0;
    for (int attempt = 0; pairs < 64; attempt++) {
        ASSERT_LT(attempt, 10000);
        const hkVector4 halfA(extent(), extent(), extent()), halfB(extent(), extent(), extent());
        hkVector4 offset(unit(rng) - 0.5f, unit(rng) - 0.5f, unit(rng) - 0.5f, 0.0f);
        offset.mul4(4.0f * c.size);
        offset.add4(origin);
        GskShapePtr a(new hkpBoxShape(halfA, 0.0f)), b(new hkpBoxShape(halfB, 0.0f));
        const hkTransform ta = randomBoxPlacement(rng, origin), tb = randomBoxPlacement(rng, offset);
        const BoxPairReference reference(*static_cast<hkpBoxShape*>(a.get()), ta, *static_cast<hkpBoxShape*>(b.get()),
                                         tb);
        const double depth = -reference.bestSeparation();
        // Clearly overlapping, and not so deep that two axes come close to a tie.
        if (depth < 0.05 * c.size || depth > 0.3 * c.size)
            continue;
        pairs++;
        const Query q = query(a.get(), b.get(), ta, tb, 1e30f);
        ASSERT_NEAR(-q.normal(3), depth, 1e-3 * c.size) << "pair " << pairs;
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, GskOverlapSizeTest,
                         ::testing::Values(GskOverlapSizeCase{"millimetre", 1e-3f, 0.0f},
                                           GskOverlapSizeCase{"centimetre", 1e-2f, 0.0f},
                                           GskOverlapSizeCase{"metre", 1.0f, 0.0f},
                                           GskOverlapSizeCase{"hundredMetres", 100.0f, 0.0f},
                                           GskOverlapSizeCase{"decimetreFar", 0.1f, 1e4f}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
