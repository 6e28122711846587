// A wheel's ray against the convex shapes under it: one point per ray that hits, its distance measured from the
// ray's given end, kept with one id while the ray keeps hitting.
#include "support/BaseTestContext.h"
#include "support/IslandDouble.h"
#include "support/MotionBody.h"
#include "support/RayTriangleReference.h"
#include "support/RecordingContactMgr.h"

#include "Collide/Agent/hkpCollisionAgent.h"
#include "Collide/Agent/hkpCollisionInput.h"
#include "Collide/Dispatch/hkpCollisionDispatcher.h"
#include "Collide/Dispatch/hkpNullAgent.h"
#include "Collide/Query/Collector/PointCollector/hkpCdPointCollector.h"
#include "Collide/Shape/Convex/Triangle/hkpTriangleShape.h"
#include "Collide/Shape/Misc/MultiRay/hkpMultiRayShape.h"
#include "agents/Dispatch/hkpRegisterAllCollisionAgents.h"

#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace {

// Each test builds its agents through this dispatcher and steps them by hand, so no world or broad
// phase takes part. The fixture owns the wheel body and its one-ray shape, while ground shapes and
// bodies belong to the test that makes them.
class MultiRayConvexAgentTest : public BaseTestContext {
protected:
    void SetUp() override {
        BaseTestContext::SetUp();
        dispatcher = new hkpCollisionDispatcher(hkpNullAgent::createNullAgent, nullptr);
        hkpRegisterAllCollisionAgents(dispatcher);
        input.dispatcher = dispatcher;
        input.tolerance = 0.1f;
        // One downward ray of given length 1.0, reaching 0.5 beyond its given end.
        hkpMultiRayShape::Ray ray;
        ray.start.set(0.0f, 0.0f, 0.0f, 0.0f);
        ray.end.set(0.0f, -1.0f, 0.0f, 0.0f);
        // The ray runs straight down the wheel's local y axis. With the reach of 0.5 added to its
        // given length of 1.0, it spans y = 0 down to y = -1.5 while the wheel sits at the origin
        // without rotation.
        wheelShape = new hkpMultiRayShape(&ray, 1, 0.5f);
        wheel = std::make_unique<MotionBody>(wheelShape);
        output = std::make_unique<hkpProcessCollisionOutput>(&island);
    }
    void TearDown() override {
        // The body goes before the shape it was built on, and the dispatcher is released after
        // both. The base context comes down last because the fixture was set up on top of it.
        wheel.reset();
        wheelShape->removeReference();
        dispatcher->removeReference();
        BaseTestContext::TearDown();
    }

    // A large flat triangle at height y under the wheel.
    static hkpTriangleShape* groundTriangle(hkReal y) {
        // The triangle covers the origin and reaches x = -2.5 to 2.5 at z = 0, so a wheel at the
        // origin is well away from its edges. The caller owns the reference it gets back and must
        // release it.
        return new hkpTriangleShape(hkVector4(-5.0f, y, -5.0f), hkVector4(5.0f, y, -5.0f), hkVector4(0.0f, y, 5.0f));
    }

    hkpCollisionDispatcher* dispatcher = nullptr;
    hkpProcessCollisionInput input;
    hkpMultiRayShape* wheelShape = nullptr;
    std::unique_ptr<MotionBody> wheel;
    IslandDouble island;
    RecordingContactMgr contactMgr;
    std::unique_ptr<hkpProcessCollisionOutput> output;
};

TEST_F(MultiRayConvexAgentTest, TheDistanceCountsFromTheGivenEndPlusThePenetrationReach) {
    struct Case {
        hkReal fraction; // where the extended ray (length 1.5) meets the ground
        hkReal distance;
    };
    // The expected distance is (fraction - 1) * 1.0 + 0.5: the fraction counts along the extended
    // ray, but it is scaled by the given length. A fraction of 0.25 gives -0.75 + 0.5 = -0.25, and
    // 0.9 gives -0.1 + 0.5 = 0.4. That last case lies beyond the input tolerance of 0.1 and must
    // still give a point, because the ray's hit decides and not the tolerance.
    const Case cases[] = {{0.5f, 0.0f}, {0.25f, -0.25f}, {0.9f, 0.4f}};
    for (const Case& c : cases) {
        // With the wheel at the origin, a fraction of 0.25 puts the ground at y = -0.375, which is
        // also the height expected of the contact position.
        hkpTriangleShape* triangle = groundTriangle(-1.5f * c.fraction);
        MotionBody ground(triangle);
        hkpCollisionAgent* agent =
            dispatcher->createCollisionAgent(wheel->collidable, ground.collidable, input, &contactMgr);
        // The output is emptied before a step, so the count that follows is of this step's points
        // alone.
        output->reset();
        agent->processCollision(wheel->collidable, ground.collidable, input, *output);
        ASSERT_EQ(output->getNumContactPoints(), 1) << c.fraction;
        const hkContactPoint& p = output->contactPoints[0].contact;
        EXPECT_NEAR(p.getDistance(), c.distance, 1e-6f) << c.fraction;
        EXPECT_NEAR(p.getPosition()(1), -1.5f * c.fraction, 1e-6f);
        // The triangle's winding gives a normal that points down, yet the contact normal must
        // point up. The agent therefore has to turn it against the ray and not take it from the
        // order of the vertices.
        EXPECT_NEAR(p.getNormal()(1), 1.0f, 1e-6f);
        // No delete follows: cleanup is the last call made on an agent, and its pointer must not
        // be used afterwards.
        agent->cleanup(island);
        triangle->removeReference();
    }
}

TEST_F(MultiRayConvexAgentTest, TwoMissesInARowRemoveThePointOnceAndTheSymmetricAgentFlipsIt) {
    hkpTriangleShape* triangle = groundTriangle(-0.75f);
    MotionBody ground(triangle);
    // The same pair is given in both orders. With the ground as body A the normal must be
    // reversed, hence -1 for its y.
    struct Order {
        const hkpCdBody* a;
        const hkpCdBody* b;
        hkReal normalY;
    };
    const Order orders[] = {{&wheel->collidable, &ground.collidable, 1.0f},
                            {&ground.collidable, &wheel->collidable, -1.0f}};
    for (const Order& o : orders) {
        // Both orders share one contact manager, so its record is cleared to let the counts below
        // start from zero.
        contactMgr.calls.clear();
        // The previous order left the wheel at x = 20, so it is brought back over the triangle
        // before the new agent is made.
        wheel->motion.transform.getTranslation().set(0.0f, 0.0f, 0.0f);
        hkpCollisionAgent* agent = dispatcher->createCollisionAgent(*o.a, *o.b, input, &contactMgr);
        for (int s = 0; s < 2; s++) {
            output->reset();
            agent->processCollision(*o.a, *o.b, input, *output);
            ASSERT_EQ(output->getNumContactPoints(), 1);
            EXPECT_NEAR(output->contactPoints[0].contact.getNormal()(1), o.normalY, 1e-6f);
        }
        // Two steps with a hit add a single point: the second step has to keep the id from the
        // first.
        EXPECT_EQ(contactMgr.count(RecordingContactMgr::ADD_POINT), 1);
        // Beyond the triangle's corner: the ray misses.
        wheel->motion.transform.getTranslation().set(20.0f, 0.0f, 0.0f);
        for (int s = 0; s < 2; s++) {
            output->reset();
            agent->processCollision(*o.a, *o.b, input, *output);
            EXPECT_TRUE(output->isEmpty());
        }
        // The first miss removes the point, and the second has none left to remove, so the count
        // stays at 1.
        EXPECT_EQ(contactMgr.count(RecordingContactMgr::REMOVE_POINT), 1);
        agent->cleanup(island);
        // Cleanup after the misses holds no point either, so it must not remove one a second time.
        EXPECT_EQ(contactMgr.count(RecordingContactMgr::REMOVE_POINT), 1);
    }
    triangle->removeReference();
}

// Random wheel poses over a bumpy patch of triangles: each triangle's agent gives a point exactly when the
// extended ray crosses the triangle (away from its edges), at the crossing.
TEST_F(MultiRayConvexAgentTest, ContactsMatchABruteForceRayTriangleCrossing) {
    // A fixed seed keeps the poses the same from run to run, so a failing pose number can be
    // reproduced.
    std::mt19937 rng(21);
    std::uniform_real_distribution<float> height(-0.3f, 0.3f);
    constexpr int GRID = 5;
    std::vector<hkVector4> grid;
    for (int z = 0; z <= GRID; z++)
        for (int x = 0; x <= GRID; x++)
            grid.emplace_back(hkReal(x) - 2.5f, height(rng), hkReal(z) - 2.5f);
    std::vector<std::array<hkVector4, 3>> triangles;
    for (int z = 0; z < GRID; z++) {
        for (int x = 0; x < GRID; x++) {
            // A row holds GRID + 1 = 6 vertices. For x = 1 and z = 2, i is 13, and the cell splits
            // into triangles (13, 14, 19) and (14, 20, 19), which share the diagonal from 14 to
            // 19.
            const int i = z * (GRID + 1) + x;
            triangles.push_back({grid[i], grid[i + 1], grid[i + GRID + 1]});
            triangles.push_back({grid[i + 1], grid[i + GRID + 2], grid[i + GRID + 1]});
        }
    }
    std::vector<hkpTriangleShape*> shapes;
    std::vector<std::unique_ptr<MotionBody>> bodies;
    for (const auto& t : triangles) {
        shapes.push_back(new hkpTriangleShape(t[0], t[1], t[2]));
        bodies.push_back(std::make_unique<MotionBody>(shapes.back()));
    }
    // The wheel's origin stays inside the patch, which ends at 2.5, and at or above its highest
    // vertex of 0.3. From 1.6 an upright ray ends near 0.1, so both hits and misses occur.
    std::uniform_real_distribution<float> across(-2.4f, 2.4f), up(0.3f, 1.6f), tilt(-0.4f, 0.4f);
    int hits = 0, misses = 0;
    for (int pose = 0; pose < 500; pose++) {
        // The axis stays close to vertical and the angle is at most 0.4, so the ray leans by no
        // more than about 11 degrees.
        hkVector4 axis(tilt(rng), 1.0f, tilt(rng));
        axis.normalize3();
        hkQuaternion q;
        q.setAxisAngle(axis, tilt(rng));
        hkRotation r;
        r.set(q);
        wheel->motion.transform.getRotation() = r;
        wheel->motion.transform.getTranslation().set(across(rng), up(rng), across(rng));
        // The reference uses the ray as the shape stores it. The distance formula below takes the
        // fraction along the extended ray, so the stored end must already include the reach of
        // 0.5.
        hkVector4 from, to;
        from.setTransformedPos(wheel->motion.transform, wheelShape->getRays()[0].start);
        to.setTransformedPos(wheel->motion.transform, wheelShape->getRays()[0].end);
        for (size_t t = 0; t < triangles.size(); t++) {
            const ReferenceRayHit ref =
                referenceRayTriangle(from, to, triangles[t][0], triangles[t][1], triangles[t][2]);
            const bool clearHit = ref.crosses && ref.edgeMargin > 1e-4;
            // A crossing alone does not mean a hit, since one with a margin below -1e-4 counts as
            // a miss. Only crossings within 1e-4 of an edge are skipped, where rounding could
            // decide either way.
            const bool clearMiss = !ref.crosses || ref.edgeMargin < -1e-4;
            if (!clearHit && !clearMiss)
                continue;
            // A new agent for each pair carries no point over from an earlier pose, so the answer
            // depends on this pose alone.
            hkpCollisionAgent* agent =
                dispatcher->createCollisionAgent(wheel->collidable, bodies[t]->collidable, input, &contactMgr);
            output->reset();
            agent->processCollision(wheel->collidable, bodies[t]->collidable, input, *output);
            if (clearHit) {
                ++hits;
                ASSERT_EQ(output->getNumContactPoints(), 1) << "pose " << pose << " triangle " << t;
                const hkContactPoint& p = output->contactPoints[0].contact;
                EXPECT_NEAR(p.getDistance(), (ref.fraction - 1.0) * 1.0 + 0.5, 1e-4) << pose;
                for (int k = 0; k < 3; k++)
                    EXPECT_NEAR(p.getPosition()(k), from(k) + (to(k) - from(k)) * ref.fraction, 1e-4) << pose;
            } else {
                ++misses;
                EXPECT_TRUE(output->isEmpty()) << "pose " << pose << " triangle " << t;
            }
            agent->cleanup(island);
        }
    }
    // These floors keep the test from passing on poses that hardly ever hit. There are 500 * 50 =
    // 25000 pairs to draw from, less the skipped ones.
    EXPECT_GT(hits, 400);
    EXPECT_GT(misses, 1000);
    bodies.clear();
    for (hkpTriangleShape* s : shapes)
        s->removeReference();
}

} // namespace

namespace {

struct MultiRayCastCollector : hkpCdPointCollector {
    void addCdPoint(const hkpCdPoint& point) override { points.push_back(point); }
    std::vector<hkpCdPoint> points;
};

// The convex body cast up towards the wheel through the symmetric agent: its closest-point queries must reach the
// agent with the wheel as its own body A again, and the hit comes back in the caller's order.
TEST_F(MultiRayConvexAgentTest, TheSymmetricAgentsLinearCastKeepsTheCallersOrder) {
    hkpTriangleShape* triangle = groundTriangle(-1.25f);
    {
        // The inner scope destroys the ground body before the triangle's reference is released.
        MotionBody ground(triangle);
        // Passing the ground first selects the agent registered for that order, which has to swap
        // the bodies for its inner queries and swap them back in the reported hit.
        hkpCollisionAgent* agent =
            dispatcher->createCollisionAgent(ground.collidable, wheel->collidable, input, &contactMgr);
        hkpLinearCastAgentInput cast;
        // The cast has an input of its own, so the dispatcher and tolerance are carried over by
        // hand.
        cast.dispatcher = dispatcher;
        cast.tolerance = input.tolerance;
        cast.path.set(0.0f, 1.0f, 0.0f, 0.0f);
        cast.pathLength = 1.0f;
        MultiRayCastCollector hits;
        agent->linearCast(ground.collidable, wheel->collidable, cast, hits, nullptr);
        ASSERT_EQ(hits.points.size(), 1u);
        EXPECT_EQ(hits.points[0].cdBodyA, &ground.collidable);
        // The distance reaches 0 once the triangle has risen by 0.5.
        EXPECT_NEAR(hits.points[0].contact.getDistance(), 0.5f, 0.02f);
        agent->cleanup(island);
    }
    triangle->removeReference();
}

} // namespace
