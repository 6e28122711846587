// Conservative-advancement ray casts against the shapes' own exact ray casts, on random rays per shape kind, and
// the edge cases of starts inside, rays pointing away and rays stopping short.
#include "agents/Convex/Gsk/hkpGskRayCast.h"

#include "Collide/Shape/Convex/Box/hkpBoxShape.h"
#include "Collide/Shape/Convex/Capsule/hkpCapsuleShape.h"
#include "Collide/Shape/Convex/ConvexVertices/hkpConvexVerticesShape.h"
#include "Collide/Shape/Convex/Cylinder/hkpCylinderShape.h"
#include "Collide/Shape/Convex/Sphere/hkpSphereShape.h"
#include "Collide/Shape/Query/hkpRayHit.h"
#include "Collide/Shape/Query/hkpShapeRayInput.h"
#include "support/BaseTestContext.h"
#include "support/MathTestUtil.h"
#include "support/RandomHull.h"

#include <cmath>
#include <functional>
#include <limits>
#include <memory>

namespace {

struct RayCastShapeRelease {
    void operator()(hkpConvexShape* shape) const { shape->removeReference(); }
};
using RayCastShapePtr = std::unique_ptr<hkpConvexShape, RayCastShapeRelease>;

struct GskRayOutcome {
    bool hit;
    hkpRayHit record;
};

GskRayOutcome gskRayCastOnce(const hkpConvexShape& shape, const hkVector4& from, const hkVector4& to,
                             hkReal bound = 1.0f) {
    GskRayOutcome out{false, {}};
    out.record.hitFraction = bound;
    out.record.extraInfo = 42;
    hkBool hit = true;
    hkpConvexShapeRayCast(hit, &shape, from, to, out.record);
    out.hit = hit;
    return out;
}

class GskRayCastTest : public BaseTestContext {};

TEST_F(GskRayCastTest, EdgeCases) {
    const hkpSphereShape sphere(0.5f);
    const hkpBoxShape box(hkVector4(1, 1, 1), 0.0f);
    struct Case {
        const char* name;
        const hkpConvexShape* shape;
        hkVector4 from, to;
        hkReal bound;
        bool hits;
        hkReal fraction; // where the surface is met; the cast stops within 1 mm before it
        hkVector4 normal;
    };
    const Case cases[] = {
        {"sphere head on", &sphere, hkVector4(0, 0, 5), hkVector4(0, 0, -5), 1.0f, true, 0.45f, hkVector4(0, 0, 1)},
        {"sphere off centre", &sphere, hkVector4(0.3f, 5, 0), hkVector4(0.3f, -5, 0), 1.0f, true, 0.46f,
         hkVector4(0.6f, 0.8f, 0)},
        {"box face", &box, hkVector4(4, 0.2f, 0.3f), hkVector4(-4, 0.2f, 0.3f), 1.0f, true, 0.375f, hkVector4(1, 0, 0)},
        {"start inside the sphere", &sphere, hkVector4(0, 0, 0.2f), hkVector4(0, 0, 5), 1.0f, false, 0, {}},
        {"start inside the box", &box, hkVector4(0.5f, 0, 0), hkVector4(-5, 0, 0), 1.0f, false, 0, {}},
        {"pointing away", &box, hkVector4(3, 0, 0), hkVector4(6, 0, 0), 1.0f, false, 0, {}},
        {"stopping short", &sphere, hkVector4(0, 0, 5), hkVector4(0, 0, 1), 1.0f, false, 0, {}},
        {"passing beside", &sphere, hkVector4(0.6f, 5, 0), hkVector4(0.6f, -5, 0), 1.0f, false, 0, {}},
        {"farther than the hit held", &box, hkVector4(4, 0, 0), hkVector4(-4, 0, 0), 0.3f, false, 0, {}},
    };
    for (const Case& c : cases) {
        const GskRayOutcome got = gskRayCastOnce(*c.shape, c.from, c.to, c.bound);
        ASSERT_EQ(got.hit, c.hits) << c.name;
        EXPECT_EQ(got.record.extraInfo, 42) << c.name;
        if (!c.hits) {
            EXPECT_EQ(got.record.hitFraction, c.bound) << c.name;
            continue;
        }
        hkVector4 dir;
        dir.setSub4(c.to, c.from);
        const hkReal early = (c.fraction - got.record.hitFraction) * dir.length3();
        EXPECT_GE(early, -1e-5f) << c.name;
        EXPECT_LE(early, 0.0011f) << c.name;
        // The normal is the support plane's of the last advance, which trails the surface normal slightly.
        for (int k = 0; k < 3; k++)
            EXPECT_NEAR(got.record.normal(k), c.normal(k), 5e-3f) << c.name;
    }

    // The routine itself reports a start inside at fraction 0; only the wrapper drops it.
    hkpRayHit record;
    hkBool hit = false;
    hkTransform identity;
    identity.setIdentity();
    hkpGskRayCast(hit, &sphere, nullptr, identity, hkVector4(0, 0, 0.2f), hkVector4(0, 0, 5), record);
    EXPECT_TRUE(hit);
    EXPECT_EQ(record.hitFraction, 0.0f);

    // A ray with a non-finite end has no point to advance: no hit, and the record is left as it was (a NaN start
    // used to come back as a hit at fraction 0 with a NaN normal).
    const hkReal nan = std::numeric_limits<hkReal>::quiet_NaN();
    const hkReal inf = std::numeric_limits<hkReal>::infinity();
    const hkVector4 nonFinite[][2] = {
        {hkVector4(nan, 0, 5), hkVector4(0, 0, -5)},
        {hkVector4(inf, 0, 5), hkVector4(0, 0, -5)},
        {hkVector4(0, 0, 5), hkVector4(0, nan, -5)},
        {hkVector4(0, 0, 5), hkVector4(0, 0, -inf)},
    };
    for (const auto& ray : nonFinite) {
        hkpRayHit held;
        held.hitFraction = 0.75f;
        held.normal = hkVector4(0, 1, 0);
        hkBool nonFiniteHit = true;
        hkpGskRayCast(nonFiniteHit, &sphere, nullptr, identity, ray[0], ray[1], held);
        EXPECT_FALSE(nonFiniteHit) << ray[0](0) << " " << ray[1](2);
        EXPECT_EQ(held.hitFraction, 0.75f);
        EXPECT_EQ(held.normal(1), 1.0f);
    }
}

TEST_F(GskRayCastTest, SweptSphereMeetsTheSphereOfBothRadii) {
    const hkpSphereShape a(0.5f);
    const hkpSphereShape b(0.25f);
    hkTransform rotation;
    rotation.setIdentity();
    hkQuaternion q;
    q.setAxisAngle(hkVector4(0, 1, 0), 0.7f);
    rotation.m_rotation.set(q);
    hkpRayHit record;
    hkBool hit = false;
    hkpGskRayCast(hit, &a, &b, rotation, hkVector4(0, 0, 5), hkVector4(0, 0, -5), record);
    ASSERT_TRUE(hit);
    EXPECT_NEAR(record.hitFraction, 0.425f, 0.0011f / 10.0f);
    EXPECT_NEAR(record.normal(2), 1.0f, 1e-4f);
}

// Per shape kind: random rays whose own exact cast and conservative cast must agree away from tangents, and a
// reported point must lie outside within the margin of the surface.
struct RayCastKind {
    const char* name;
    std::function<RayCastShapePtr(MathRandom&)> make;
    // Signed distance (m) of a point from the surface, positive outside.
    std::function<double(const hkpConvexShape&, const hkVector4&)> distance;
};

double rayCastCapsuleDistance(const hkpConvexShape& shape, const hkVector4& p) {
    const auto& capsule = static_cast<const hkpCapsuleShape&>(shape);
    const hkVector4 a = capsule.getVertexA(), b = capsule.getVertexB();
    double ab[3], ap[3], t = 0, len2 = 0;
    for (int i = 0; i < 3; i++) {
        ab[i] = double(b(i)) - a(i);
        ap[i] = double(p(i)) - a(i);
        t += ab[i] * ap[i];
        len2 += ab[i] * ab[i];
    }
    t = len2 > 0 ? std::clamp(t / len2, 0.0, 1.0) : 0.0;
    double d2 = 0;
    for (int i = 0; i < 3; i++)
        d2 += (ap[i] - t * ab[i]) * (ap[i] - t * ab[i]);
    return std::sqrt(d2) - capsule.radius;
}

double rayCastBoxDistance(const hkpConvexShape& shape, const hkVector4& p) {
    const hkVector4 h = static_cast<const hkpBoxShape&>(shape).halfExtents;
    double outside = 0, inside = -1e30;
    for (int i = 0; i < 3; i++) {
        const double q = std::fabs(double(p(i))) - h(i);
        outside += std::max(q, 0.0) * std::max(q, 0.0);
        inside = std::max(inside, q);
    }
    return inside > 0 ? std::sqrt(outside) : inside;
}

TEST_F(GskRayCastTest, AgreesWithTheShapesOwnRayCasts) {
    std::vector<RandomHull> hulls;
    const RayCastKind kinds[] = {
        {"sphere", [](MathRandom& r) { return RayCastShapePtr(new hkpSphereShape(r.real(0.2f, 2.0f))); },
         [](const hkpConvexShape& s, const hkVector4& p) { return double(p.length3()) - s.radius; }},
        {"capsule",
         [](MathRandom& r) {
             return RayCastShapePtr(new hkpCapsuleShape(r.vector(1.5f), r.vector(1.5f), r.real(0.1f, 1.0f)));
         },
         rayCastCapsuleDistance},
        {"box",
         [](MathRandom& r) {
             return RayCastShapePtr(
                 new hkpBoxShape(hkVector4(r.real(0.2f, 2), r.real(0.2f, 2), r.real(0.2f, 2)), 0.0f));
         },
         rayCastBoxDistance},
        {"hull",
         [&hulls](MathRandom& r) {
             hulls.push_back(makeRandomHull(r, 20));
             const RandomHull& hull = hulls.back();
             hkArray<hkVector4> planes;
             const hkpConvexVerticesShape::StridedVertices vertices{reinterpret_cast<const hkReal*>(hull.points.data()),
                                                                    int(hull.points.size()), int(sizeof(hkVector4))};
             return RayCastShapePtr(new hkpConvexVerticesShape(vertices, hull.planesInto(planes), 0.0f));
         },
         [&hulls](const hkpConvexShape&, const hkVector4& p) {
             // Outside a convex polytope the largest plane distance is a lower bound of the distance, which is
             // all the margin check needs; inside it is exact.
             double d = -1e30;
             for (const auto& plane : hulls.back().planes)
                 d = std::max(d, plane[0] * p(0) + plane[1] * p(1) + plane[2] * p(2) + plane[3]);
             return d;
         }},
    };
    for (const RayCastKind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        MathRandom random(31);
        int hits = 0, misses = 0;
        RayCastShapePtr shape;
        for (int i = 0; i < 10000; i++) {
            if (i % 500 == 0)
                shape = kind.make(random);
            const hkVector4 from = random.vector(6.0f);
            hkVector4 to = random.vector(2.0f);
            to(3) = 0.0f;
            hkVector4 center;
            shape->getCentre(center);
            to.add4(center);
            to.addMul4(random.real(0.0f, 1.0f), hkVector4(to(0) - from(0), to(1) - from(1), to(2) - from(2)));
            hkpShapeRayInput input;
            input.from = from;
            input.to = to;
            hkpRayHit own;
            const bool ownHit = shape->castRay(input, own);
            const GskRayOutcome gsk = gskRayCastOnce(*shape, from, to);
            if (gsk.hit) {
                hkVector4 p;
                p.setInterpolate4(from, to, gsk.record.hitFraction);
                const double d = kind.distance(*shape, p);
                EXPECT_GE(d, -1e-4) << "ray " << i;
                if (ownHit) {
                    EXPECT_LE(d, 0.001 + 1e-4) << "ray " << i;
                }
            }
            if (gsk.hit == ownHit) {
                (ownHit ? hits : misses)++;
                continue;
            }
            // Disagreement is allowed only where the ray grazes the shape or starts on it: the distance along the
            // ray (convex, so a ternary search finds its least value) comes within the cast's 1 mm margin.
            auto at = [&](double t) {
                hkVector4 p;
                p.setInterpolate4(from, to, hkReal(t));
                return kind.distance(*shape, p);
            };
            double lo = 0.0, hi = 1.0;
            for (int k = 0; k < 100; k++) {
                const double m1 = lo + (hi - lo) / 3, m2 = hi - (hi - lo) / 3;
                (at(m1) < at(m2) ? hi : lo) = at(m1) < at(m2) ? m2 : m1;
            }
            const bool grazes = std::fabs(at(lo)) <= 1e-3 + 1e-4;
            const bool startsOnSurface = std::fabs(at(0.0)) <= 1e-3 + 1e-4;
            EXPECT_TRUE(grazes || startsOnSurface) << "ray " << i << " own " << ownHit << " least " << at(lo);
        }
        EXPECT_GT(hits, 1000);
        EXPECT_GT(misses, 1000);
    }
}

// A unit ball about the origin whose support answers honestly a given number of times and then turns non-finite, as
// a corrupt vertex would. No exit of the advancement loop fires on a non-finite simplex, so the cast runs into its
// iteration cap with the ray point wherever the honest answers left it.
class GskRayCastSouringBall : public hkpConvexShape {
public:
    explicit GskRayCastSouringBall(int honestAnswers)
        : hkpConvexShape(HK_SHAPE_CONVEX, 0.0f), m_honestAnswers(honestAnswers) {}
    void getAabb(const hkTransform&, hkReal, hkAabb&) const override {}
    hkBool castRay(const hkpShapeRayInput&, hkpRayHit&) const override { return false; }
    int getNumCollisionSpheres() const override { return 0; }
    const hkVector4* getCollisionSpheres(hkVector4* sphereBuffer) const override { return sphereBuffer; }
    void getFirstVertex(hkVector4& vertex) const override { vertex.setZero4(); }
    void getSupportingVertex(const hkVector4& direction, hkVector4& supportingVertex) const override {
        if (m_answers++ < m_honestAnswers) {
            supportingVertex = direction;
            supportingVertex(3) = 0.0f;
            supportingVertex.normalize3();
            return;
        }
        const hkReal nan = std::numeric_limits<hkReal>::quiet_NaN();
        supportingVertex = hkVector4(nan, nan, nan, 0.0f);
    }
    void convertVertexIdsToVertices(const hkpVertexId*, int numIds, hkVector4* vertices) const override {
        for (int i = 0; i < numIds; i++)
            vertices[i].setZero4();
    }
    void getCentre(hkVector4& centre) const override { centre.setZero4(); }

    mutable int m_answers = 0;

private:
    int m_honestAnswers;
};

// The ray from (2, 0, 0) to (-2, 2, 0) enters the unit ball at fraction 0.3 (exact: |from + t dir| = 1). One honest
// answer leaves the ray point on the tangent plane x = 1 at fraction 0.25, 0.22 m short of the surface; a cast that
// stops at the cap there has proven nothing and must not report that fraction.
TEST_F(GskRayCastTest, CastThatHitsTheIterationCapReportsNoHit) {
    const double from[3] = {2, 0, 0}, dir[3] = {-4, 2, 0};
    const double a = dir[0] * dir[0] + dir[1] * dir[1];
    const double b = 2 * (from[0] * dir[0] + from[1] * dir[1]);
    const double c = from[0] * from[0] + from[1] * from[1] - 1;
    const double entry = (-b - std::sqrt(b * b - 4 * a * c)) / (2 * a);
    ASSERT_NEAR(entry, 0.3, 1e-12);

    for (int honestAnswers : {0, 1, 2}) {
        SCOPED_TRACE(honestAnswers);
        const GskRayCastSouringBall ball(honestAnswers);
        hkpRayHit record;
        record.hitFraction = 0.9f;
        record.normal = hkVector4(0, 0, 1);
        hkBool hit = true;
        hkTransform identity;
        identity.setIdentity();
        hkpGskRayCast(hit, &ball, nullptr, identity, hkVector4(2, 0, 0), hkVector4(-2, 2, 0), record);
        EXPECT_EQ(ball.m_answers, 100) << "the cast must reach its cap for this test to mean anything";
        EXPECT_FALSE(hit) << "fraction " << record.hitFraction << " against the surface at " << entry;
        EXPECT_EQ(record.hitFraction, 0.9f);
        EXPECT_EQ(record.normal(2), 1.0f);

        const GskRayOutcome wrapped =
            gskRayCastOnce(GskRayCastSouringBall(honestAnswers), hkVector4(2, 0, 0), hkVector4(-2, 2, 0));
        EXPECT_FALSE(wrapped.hit) << "fraction " << wrapped.record.hitFraction;
    }
}

} // namespace
