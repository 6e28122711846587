// Sphere pairs: one point per pair in closed form, checked against answers worked out by hand, against the
// distance of the cores in double for random poses, and for the id bookkeeping a contact manager relies on.
#include "support/MathTestUtil.h"
#include "support/PrimitiveAgentFixture.h"

#include "Collide/Dispatch/hkpAgent3Bridge.h"
#include "Collide/Query/Collector/BodyPairCollector/hkpFlagCdBodyPairCollector.h"
#include "Collide/Shape/Convex/Box/hkpBoxShape.h"
#include "Collide/Shape/Convex/Capsule/hkpCapsuleShape.h"
#include "Collide/Shape/Convex/Sphere/hkpSphereShape.h"
#include "Collide/Shape/Convex/Triangle/hkpTriangleShape.h"
#include "agents/Convex/Agent3/hkPredGskfAgent3.h"
#include "agents/Convex/Geometry/hkCapsuleContactPoints.h"
#include "agents/Primitive/hkpSphereAgents.h"

#include <limits>

namespace {

class SphereAgentsTest : public PrimitiveAgentFixture {
protected:
    // Runs one step of the registered agent for (A's shape, B's shape) at the given centres.
    std::vector<hkContactPoint> once(const hkpShape* shapeA, const hkVector4& posA, const hkpShape* shapeB,
                                     const hkVector4& posB, const hkQuaternion* rotB = nullptr) {
        MotionBody a(shapeA), b(shapeB);
        place(a, posA);
        place(b, posB, rotB);
        hkpCollisionAgent* agent = dispatcher->createCollisionAgent(a.collidable, b.collidable, input, &contactMgr);
        std::vector<hkContactPoint> points = step(agent, a, b);
        agent->cleanup(island);
        return points;
    }
};

struct SpherePoseCase {
    const char* name;
    int pair; // 0 sphere, 1 capsule, 2 triangle, 3 box, 4 zero-area triangle
    hkVector4 centre;
    hkReal tolerance;
    int count;
    hkReal distance;
    hkVector4 normal;
    hkVector4 position;
};

// Sphere A of radius 0.5. B: a sphere of radius 0.25 at the origin; a capsule (0,0,0)-(2,0,0) of radius 0.25; the
// triangle (0,0,0) (4,0,0) (0,4,0) of radius 0.05; a box of half extents (1, 1, 2) and radius 0.05; the zero-area
// triangle (0,0,0) (4,0,0) (2,0,0) of radius 0.05, which is its longest edge.
const SpherePoseCase spherePoseCases[] = {
    {"SphereSeparated", 0, hkVector4(0, 1, 0), 0.1f, 0, 0, {}, {}},
    // |d| = r + tol exactly is not a contact; slightly closer is.
    {"SphereAtTolerance", 0, hkVector4(0, 0.875f, 0), 0.125f, 0, 0, {}, {}},
    {"SphereInsideTolerance", 0, hkVector4(0, 0.87f, 0), 0.125f, 1, 0.12f, hkVector4(0, 1, 0), hkVector4(0, 0.25f, 0)},
    {"SphereTouching", 0, hkVector4(0.75f, 0, 0), 0.1f, 1, 0, hkVector4(1, 0, 0), hkVector4(0.25f, 0, 0)},
    {"SphereDeep", 0, hkVector4(0, 0, -0.25f), 0.1f, 1, -0.5f, hkVector4(0, 0, -1), hkVector4(0, 0, -0.25f)},
    {"SphereCoincident", 0, hkVector4(0, 0, 0), 0.1f, 1, -0.75f, hkVector4(1, 0, 0), hkVector4(0.25f, 0, 0)},
    {"CapsuleSeparated", 1, hkVector4(1, 0.9f, 0), 0.1f, 0, 0, {}, {}},
    {"CapsuleSide", 1, hkVector4(1, 0.8f, 0), 0.1f, 1, 0.05f, hkVector4(0, 1, 0), hkVector4(1, 0.25f, 0)},
    {"CapsuleBeyondEnd", 1, hkVector4(2.6f, 0, 0), 0.1f, 1, -0.15f, hkVector4(1, 0, 0), hkVector4(2.25f, 0, 0)},
    // On the axis: a perpendicular with the smallest component zeroed, at depth rA + rB.
    {"CapsuleCentreOnAxis", 1, hkVector4(1, 0, 0), 0.1f, 1, -0.75f, hkVector4(0, 0, -1), hkVector4(1, 0, -0.25f)},
    {"TriangleAboveFace", 2, hkVector4(1, 1, 0.6f), 0.1f, 1, 0.05f, hkVector4(0, 0, 1), hkVector4(1, 1, 0.05f)},
    {"TriangleBelowFace", 2, hkVector4(1, 1, -0.3f), 0.1f, 1, -0.25f, hkVector4(0, 0, -1), hkVector4(1, 1, -0.05f)},
    {"TriangleBeyondEdge", 2, hkVector4(1, -0.6f, 0), 0.1f, 1, 0.05f, hkVector4(0, -1, 0), hkVector4(1, -0.05f, 0)},
    {"TriangleOutOfReach", 2, hkVector4(1, 1, 0.66f), 0.1f, 0, 0, {}, {}},
    {"BoxOverFace", 3, hkVector4(0, 1.6f, 0), 0.1f, 1, 0.05f, hkVector4(0, 1, 0), hkVector4(0, 1.05f, 0)},
    // A distance exactly at the tolerance is still a contact outside the core.
    {"BoxAtTolerance", 3, hkVector4(1.625f, 0, 0), 0.075f, 1, 0.075f, hkVector4(1, 0, 0), hkVector4(1.05f, 0, 0)},
    {"BoxOverCorner", 3, hkVector4(1.3f, 1.4f, 0), 0.1f, 1, -0.05f, hkVector4(0.6f, 0.8f, 0),
     hkVector4(1.03f, 1.04f, 0)},
    // Inside the core, equally deep below the x and y faces: the y face wins; a contact even with tolerance 0.
    {"BoxCoreTie", 3, hkVector4(0.5f, 0.5f, 0), 0.0f, 1, -1.05f, hkVector4(0, 1, 0), hkVector4(0.5f, 1.05f, 0)},
    {"BoxCoreNearZ", 3, hkVector4(0, 0, -1.8f), 0.0f, 1, -0.75f, hkVector4(0, 0, -1), hkVector4(0, 0, -2.05f)},
    {"ZeroAreaTriangleBeside", 4, hkVector4(1, 0.6f, 0), 0.1f, 1, 0.05f, hkVector4(0, 1, 0), hkVector4(1, 0.05f, 0)},
    {"ZeroAreaTriangleBeyondEnd", 4, hkVector4(4.6f, 0, 0), 0.1f, 1, 0.05f, hkVector4(1, 0, 0), hkVector4(4.05f, 0, 0)},
};

class SpherePoseTest : public SphereAgentsTest, public ::testing::WithParamInterface<SpherePoseCase> {};

TEST_P(SpherePoseTest, CountDistanceNormalPosition) {
    const SpherePoseCase& c = GetParam();
    hkpSphereShape sphere(0.5f);
    hkpSphereShape other(0.25f);
    hkpCapsuleShape capsule(hkVector4(0, 0, 0), hkVector4(2, 0, 0), 0.25f);
    hkpTriangleShape triangle(hkVector4(0, 0, 0), hkVector4(4, 0, 0), hkVector4(0, 4, 0), 0.05f);
    hkpBoxShape box(hkVector4(1, 1, 2), 0.05f);
    hkpTriangleShape flat(hkVector4(0, 0, 0), hkVector4(4, 0, 0), hkVector4(2, 0, 0), 0.05f);
    const hkpShape* shapes[] = {&other, &capsule, &triangle, &box, &flat};
    input.tolerance = c.tolerance;
    const std::vector<hkContactPoint> points = once(&sphere, c.centre, shapes[c.pair], hkVector4(0, 0, 0));
    ASSERT_EQ(int(points.size()), c.count);
    if (c.count == 0)
        return;
    EXPECT_NEAR(points[0].getDistance(), c.distance, 1e-5f);
    expectVectorNear(points[0].getNormal(), hkVector4(c.normal(0), c.normal(1), c.normal(2), c.distance), 1e-5f);
    for (int i = 0; i < 3; i++)
        EXPECT_NEAR(points[0].getPosition()(i), c.position(i), 1e-5f) << i;
}

INSTANTIATE_TEST_SUITE_P(Cases, SpherePoseTest, ::testing::ValuesIn(spherePoseCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A capsule without length: a centre on it has no axis perpendicular to use, yet the normal is a unit vector.
TEST_F(SphereAgentsTest, ZeroLengthCapsuleGivesAUnitNormal) {
    hkpSphereShape sphere(0.5f);
    hkpCapsuleShape dot(hkVector4(1, 1, 1), hkVector4(1, 1, 1), 0.25f);
    const std::vector<hkContactPoint> points = once(&sphere, hkVector4(1, 1, 1), &dot, hkVector4(0, 0, 0));
    ASSERT_EQ(points.size(), 1u);
    expectVectorNear(points[0].getNormal(), hkVector4(1, 0, 0, -0.75f), 1e-6f);
    expectVectorNear(points[0].getPosition(), hkVector4(1.25f, 1, 1), 1e-6f);
}

// A centre that is not a number is out of reach of every shape: no point, neither processed nor queried. The box
// pair once took it for a centre inside the core and reported a point made of NaN.
TEST_F(SphereAgentsTest, NonFiniteCentreGivesNoPoint) {
    hkpSphereShape sphere(0.5f);
    hkpSphereShape other(0.25f);
    hkpCapsuleShape capsule(hkVector4(0, 0, 0), hkVector4(2, 0, 0), 0.25f);
    hkpTriangleShape triangle(hkVector4(0, 0, 0), hkVector4(4, 0, 0), hkVector4(0, 4, 0), 0.05f);
    hkpBoxShape box(hkVector4(1, 1, 2), 0.05f);
    const hkReal nan = std::numeric_limits<hkReal>::quiet_NaN();
    for (const hkpShape* shapeB : {static_cast<const hkpShape*>(&other), static_cast<const hkpShape*>(&capsule),
                                   static_cast<const hkpShape*>(&triangle), static_cast<const hkpShape*>(&box)}) {
        for (const hkVector4& centre : {hkVector4(nan, 0, 0), hkVector4(0, nan, 0), hkVector4(nan, nan, nan)}) {
            EXPECT_TRUE(once(&sphere, centre, shapeB, hkVector4(0, 0, 0)).empty()) << shapeB->getType();
            MotionBody a(&sphere), b(shapeB);
            place(a, centre);
            place(b, hkVector4(0, 0, 0));
            hkpCollisionAgent* agent = dispatcher->createCollisionAgent(a.collidable, b.collidable, input, &contactMgr);
            PrimitiveAllPointsCollector query;
            agent->getClosestPoints(a.collidable, b.collidable, input, query);
            EXPECT_TRUE(query.points.empty()) << shapeB->getType();
            agent->cleanup(island);
        }
    }
    EXPECT_EQ(contactMgr.count(RecordingContactMgr::ADD_POINT), 0);
}

// Random poses of every pair against the distance of the cores in double, through the registered static queries.
TEST_F(SphereAgentsTest, RandomPosesAgreeWithTheCoreDistance) {
    MathRandom random(2024);
    for (int pair = 0; pair < 4; pair++) {
        for (int i = 0; i < 10000; i++) {
            const hkReal rA = random.real(0.01f, 0.5f);
            const hkReal rB = random.real(0.0f, 0.3f);
            hkpSphereShape sphere(rA);
            hkpSphereShape other(rB);
            hkpCapsuleShape capsule(random.vector(1.0f), random.vector(1.0f), rB);
            hkpTriangleShape triangle(random.vector(1.0f), random.vector(1.0f), random.vector(1.0f));
            triangle.radius = rB;
            hkpBoxShape box(hkVector4(random.real(0.05f, 1), random.real(0.05f, 1), random.real(0.05f, 1)), rB);
            const hkpShape* shapes[] = {&other, &capsule, &triangle, &box};
            MotionBody a(&sphere), b(shapes[pair]);
            const hkQuaternion rotation = random.rotation();
            place(a, random.vector(1.5f));
            place(b, random.vector(0.5f), &rotation);

            PrimitiveCore coreA = PrimitiveCore::of({a.motion.transform.getTranslation()}, rA);
            PrimitiveCore coreB;
            coreB.radius = rB;
            const hkTransform& t = b.motion.transform;
            auto addCorner = [&](const hkVector4& v) {
                coreB.points.push_back(ConvexDistanceReference::transformed(t, v));
            };
            if (pair == 0) {
                addCorner(hkVector4(0, 0, 0));
            } else if (pair == 1) {
                addCorner(capsule.getVertexA());
                addCorner(capsule.getVertexB());
            } else if (pair == 2) {
                for (const hkVector4& v : triangle.vertices)
                    addCorner(v);
            } else {
                for (int k = 0; k < 8; k++)
                    addCorner(hkVector4((k & 1 ? 1 : -1) * box.halfExtents(0), (k & 2 ? 1 : -1) * box.halfExtents(1),
                                        (k & 4 ? 1 : -1) * box.halfExtents(2)));
            }
            const double reference = primitiveReferenceDistance(coreA, coreB);
            // Inside a box's core the face depth is the answer, not the hull distance; near its faces either holds.
            bool insideBoxCore = false;
            if (pair == 3) {
                hkVector4 local;
                local.setTransformedInversePos(t, a.motion.transform.getTranslation());
                hkReal margin = HK_CAPSULE_NO_DISTANCE;
                for (int k = 0; k < 3; k++)
                    margin = std::min(margin, box.halfExtents(k) - std::fabs(local(k)));
                if (std::fabs(margin) < 1e-5f)
                    continue;
                insideBoxCore = margin > 0.0f;
            }

            PrimitiveAllPointsCollector collector;
            dispatcher->getCollisionAgentFuncs(HK_SHAPE_SPHERE, shapes[pair]->getType())
                .getClosestPointsFunc(a.collidable, b.collidable, input, collector);
            ASSERT_LE(collector.points.size(), 1u);
            if (insideBoxCore) {
                ASSERT_EQ(collector.points.size(), 1u) << "pair " << pair << " pose " << i;
                ASSERT_EQ(primitiveContactFault(collector.points[0], coreA, coreB), "") << "pose " << i;
                ASSERT_LT(collector.points[0].getDistance(), -rB - rA) << "pose " << i;
                continue;
            }
            if (reference < input.tolerance - 1e-4) {
                ASSERT_EQ(collector.points.size(), 1u) << "pair " << pair << " pose " << i;
            } else if (reference > input.tolerance + 1e-4) {
                ASSERT_EQ(collector.points.size(), 0u) << "pair " << pair << " pose " << i;
            }
            if (collector.points.empty())
                continue;
            const hkContactPoint& p = collector.points[0];
            ASSERT_EQ(primitiveContactFault(p, coreA, coreB), "") << "pair " << pair << " pose " << i;
            ASSERT_NEAR(p.getDistance(), reference, 1e-4) << "pair " << pair << " pose " << i;
        }
    }
}

TEST_F(SphereAgentsTest, OneAddWhileInContactOneRemoveWhenItLeavesRefusedOfferedAgain) {
    hkpSphereShape sphere(0.5f);
    hkpBoxShape box(hkVector4(1, 1, 1), 0.0f);
    MotionBody a(&sphere), b(&box);
    place(b, hkVector4(0, 0, 0));
    hkpCollisionAgent* agent = dispatcher->createCollisionAgent(a.collidable, b.collidable, input, &contactMgr);
    contactMgr.capacity = 0;
    const hkReal heights[] = {1.55f, 1.5f, 1.45f, 1.4f, 2.0f, 2.1f, 1.5f};
    std::vector<int> counts;
    for (int k = 0; k < 7; k++) {
        if (k == 2)
            contactMgr.capacity = -1;
        place(a, hkVector4(0, heights[k], 0));
        counts.push_back(int(step(agent, a, b).size()));
    }
    // Refused twice, then kept through two steps, dropped once, and offered anew.
    EXPECT_EQ(counts, (std::vector<int>{0, 0, 1, 1, 0, 0, 1}));
    EXPECT_EQ(contactMgr.count(RecordingContactMgr::ADD_POINT), 4);
    EXPECT_EQ(contactMgr.count(RecordingContactMgr::REMOVE_POINT), 1);
    agent->cleanup(island);
    EXPECT_EQ(contactMgr.count(RecordingContactMgr::REMOVE_POINT), 2);
    EXPECT_EQ(contactMgr.numPoints, 0);
}

// With the sphere as body B the pair goes through the symmetric wrapper: the same contact seen from the other side.
TEST_F(SphereAgentsTest, SymmetricVariantsFlipThePoint) {
    hkpSphereShape sphere(0.5f);
    hkpCapsuleShape capsule(hkVector4(0, 0, 0), hkVector4(2, 0, 0), 0.25f);
    hkpTriangleShape triangle(hkVector4(0, 0, 0), hkVector4(4, 0, 0), hkVector4(0, 4, 0), 0.05f);
    hkpBoxShape box(hkVector4(1, 1, 2), 0.05f);
    const hkVector4 centre(1, 0.5f, 0.5f);
    for (const hkpShape* other : {static_cast<const hkpShape*>(&capsule), static_cast<const hkpShape*>(&triangle),
                                  static_cast<const hkpShape*>(&box)}) {
        const std::vector<hkContactPoint> plain = once(&sphere, centre, other, hkVector4(0, 0, 0));
        const std::vector<hkContactPoint> flipped = once(other, hkVector4(0, 0, 0), &sphere, centre);
        ASSERT_EQ(plain.size(), 1u);
        ASSERT_EQ(flipped.size(), 1u);
        hkContactPoint expected;
        expected.setFlipped(plain[0]);
        expectVectorNear(flipped[0].getPosition(), expected.getPosition(), 1e-6f);
        expectVectorNear(flipped[0].getNormal(), expected.getNormal(), 1e-6f);
    }
}

TEST_F(SphereAgentsTest, PenetrationQueriesReportOverlapOnly) {
    hkpSphereShape sphere(0.5f);
    hkpSphereShape other(0.25f);
    hkpCapsuleShape capsule(hkVector4(0, 0, 0), hkVector4(2, 0, 0), 0.25f);
    hkpTriangleShape triangle(hkVector4(0, 0, 0), hkVector4(4, 0, 0), hkVector4(0, 4, 0), 0.05f);
    hkpBoxShape box(hkVector4(1, 1, 2), 0.05f);
    struct Case {
        const hkpShape* shape;
        hkReal gap; // centre height above the surface of B along +y (m)
        hkVector4 base;
    };
    // Just over, and just inside, rA from B's surface along y.
    const Case cases[] = {{&other, 0.25f, hkVector4(0, 0, 0)},
                          {&capsule, 0.25f, hkVector4(1, 0, 0)},
                          {&triangle, 0.05f, hkVector4(1, 0, 0)},
                          {&box, 1.05f, hkVector4(0, 0, 0)}};
    for (const Case& c : cases) {
        for (hkReal extra : {0.01f, -0.01f}) {
            MotionBody a(&sphere), b(c.shape);
            hkVector4 centre = c.base;
            centre(c.shape == &triangle ? 2 : 1) += c.gap + 0.5f + extra;
            place(a, centre);
            place(b, hkVector4(0, 0, 0));
            hkpFlagCdBodyPairCollector collector;
            dispatcher->getCollisionAgentFuncs(HK_SHAPE_SPHERE, c.shape->getType())
                .getPenetrationsFunc(a.collidable, b.collidable, input, collector);
            EXPECT_EQ(bool(collector.earlyOut), extra < 0.0f) << int(c.shape->getType()) << " " << extra;
        }
    }
}

// Inside tracks a sphere keeps meeting triangles through the predictive stream agent; the other pairs go through
// the bridge to their object agents.
TEST_F(SphereAgentsTest, RegistrationTables) {
    EXPECT_EQ(dispatcher->getCollisionAgentFuncs(HK_SHAPE_SPHERE, HK_SHAPE_TRIANGLE).createFunc,
              hkpSphereTriangleAgent::createAgent);
    EXPECT_EQ(dispatcher->getCollisionAgentFuncs(HK_SHAPE_TRIANGLE, HK_SHAPE_SPHERE).createFunc,
              hkpSphereTriangleAgent::createSymmetricAgent);
    EXPECT_EQ(dispatcher->getCollisionAgentFuncs(HK_SHAPE_SPHERE, HK_SHAPE_SPHERE).createFunc,
              hkpSphereSphereAgent::createAgent);
    EXPECT_EQ(dispatcher->getCollisionAgentFuncs(HK_SHAPE_BOX, HK_SHAPE_SPHERE).createFunc,
              hkpSphereBoxAgent::createSymmetricAgent);
    EXPECT_EQ(dispatcher->getCollisionAgentFuncs(HK_SHAPE_CAPSULE, HK_SHAPE_SPHERE).createFunc,
              hkpSphereCapsuleAgent::createSymmetricAgent);
    const auto agent3 = [&](hkpShapeType a, hkpShapeType b, bool predictive) {
        const int index = predictive ? dispatcher->agent3TypesPredictive[a][b] : dispatcher->agent3Types[a][b];
        return dispatcher->agent3Funcs[index].createFunc;
    };
    for (bool predictive : {false, true}) {
        EXPECT_EQ(agent3(HK_SHAPE_SPHERE, HK_SHAPE_TRIANGLE, predictive), hkPredGskfAgent3::create);
        EXPECT_EQ(agent3(HK_SHAPE_TRIANGLE, HK_SHAPE_SPHERE, predictive), hkPredGskfAgent3::create);
    }
    EXPECT_EQ(agent3(HK_SHAPE_SPHERE, HK_SHAPE_BOX, false), hkpAgent3Bridge::getFuncs().createFunc);
    EXPECT_EQ(agent3(HK_SHAPE_SPHERE, HK_SHAPE_BOX, true), hkPredGskfAgent3::create);
    EXPECT_EQ(agent3(HK_SHAPE_SPHERE, HK_SHAPE_SPHERE, true), hkPredGskfAgent3::create);
}

} // namespace
