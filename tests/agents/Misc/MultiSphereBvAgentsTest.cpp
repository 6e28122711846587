// The multi-sphere agent splits its shape into plain spheres: each point must come from the sphere it names, at that
// sphere's distance. The bounding-volume agent runs its child only while the bounding shape touches the other body.
#include "support/MathTestUtil.h"
#include "support/PrimitiveAgentFixture.h"
#include "support/TestMultiSphereShape.h"

#include "Collide/Query/Collector/PointCollector/hkpClosestCdPointCollector.h"
#include "Collide/Shape/Convex/Box/hkpBoxShape.h"
#include "Collide/Shape/Convex/Sphere/hkpSphereShape.h"
#include "Collide/Shape/Convex/Triangle/hkpTriangleShape.h"
#include "Collide/Shape/Misc/Bv/hkpBvShape.h"
#include "agents/Misc/Bv/hkpBvAgent.h"
#include "agents/Misc/MultiSphere/hkpMultiSphereAgent.h"

#include <map>

namespace {

// Records, per point, the key and radius of the sphere body A that produced it.
class SphereKeyContactMgr : public RecordingContactMgr {
public:
    // The radius is kept next to the key so that a test can tell a right key paired with the wrong
    // sphere.
    struct Point {
        hkpShapeKey key;
        hkReal radius;
        hkReal distance;
    };
    hkContactPointId addContactPoint(const hkpCdBody& bodyA, const hkpCdBody& bodyB,
                                     const hkpProcessCollisionInput& input, hkpProcessCollisionOutput& output,
                                     const hkpGskCache* cache, hkpProcessCdPoint& point) override {
        // The cast holds only while body A is a single sphere, so this manager must be used with
        // the multi-sphere body first in the pair. The point is noted here and then passed on to
        // the base, which keeps the ids and the point count.
        points.push_back(
            {bodyA.shapeKey, static_cast<const hkpSphereShape*>(bodyA.shape)->radius, point.contact.getDistance()});
        return RecordingContactMgr::addContactPoint(bodyA, bodyB, input, output, cache, point);
    }
    std::vector<Point> points;
};

class MultiSphereAgentTest : public PrimitiveAgentFixture {};

// Three spheres against a box and a triangle at random poses: per sphere, a point exactly when its brute-force
// distance is within the tolerance, at that distance, from a body with its key and radius.
TEST_F(MultiSphereAgentTest, EachSphereReportsItsOwnDistanceUnderItsKey) {
    // The fourth component of each vector is that sphere's radius, and a sphere's index in this
    // list is the key its points must carry.
    TestMultiSphereShape shape(
        {hkVector4(-0.8f, 0, 0, 0.3f), hkVector4(0.2f, 0.5f, 0, 0.2f), hkVector4(0.6f, -0.4f, 0.3f, 0.45f)});
    hkpBoxShape box(hkVector4(1.0f, 0.5f, 0.7f), 0.05f);
    hkpTriangleShape triangle(hkVector4(-2, 0, -2), hkVector4(2, 0, -2), hkVector4(0, 0, 2), 0.02f);
    input.tolerance = 0.3f;
    MathRandom random(77);
    int reported = 0;
    // Both entries are cast to the base type because a braced list in a range-for needs one
    // element type.
    for (const hkpShape* other : {static_cast<const hkpShape*>(&box), static_cast<const hkpShape*>(&triangle)}) {
        for (int i = 0; i < 300; i++) {
            MotionBody a(&shape), b(other);
            const hkQuaternion qa = random.rotation(), qb = random.rotation();
            place(a, random.vector(1.6f), &qa);
            // The other body stays at the origin and is only turned, since the relative pose is
            // what decides the distances.
            place(b, hkVector4(0, 0, 0), &qb);
            // The manager is declared before the agent and outlives it, because the agent still
            // hands its points back during cleanup.
            SphereKeyContactMgr mgr;
            hkpCollisionAgent* agent = hkpMultiSphereAgent::createAgent(a.collidable, b.collidable, input, &mgr);
            step(agent, a, b);

            std::map<hkpShapeKey, double> expected;
            for (int s = 0; s < 3; s++) {
                hkVector4 centre;
                centre.setTransformedPos(a.motion.transform, shape.spheres[s]);
                const double rs = shape.spheres[s](3);
                if (other == &box) {
                    // In the box's frame in double; a centre inside the core has no distance to compare with.
                    hkVector4 local;
                    local.setTransformedInversePos(b.motion.transform, centre);
                    const double h[3] = {1.0, 0.5, 0.7};
                    double g2 = 0.0;
                    for (int k = 0; k < 3; k++) {
                        // This is how far the centre lies outside the core along one axis, or 0
                        // within it. A local centre of (1.3, 0.2, 1.1) gives 0.3, 0 and 0.4, so
                        // the distance to the core is 0.5. Less the box radius of 0.05 and a
                        // sphere radius of 0.2, that leaves 0.25, which is within the tolerance of
                        // 0.3.
                        const double g = std::max(std::fabs(double(local(k))) - h[k], 0.0);
                        g2 += g * g;
                    }
                    // The value -1e9 marks a centre inside the core or within 1e-4 of it. The
                    // comparison below skips that sphere.
                    expected[s] = g2 > 1e-8 ? std::sqrt(g2) - box.radius - rs : -1e9;
                } else {
                    PrimitiveCore otherCore;
                    otherCore.radius = triangle.radius;
                    for (int v = 0; v < 3; v++) {
                        hkVector4 w;
                        w.setTransformedPos(b.motion.transform, triangle.vertices[v]);
                        otherCore.points.push_back(ConvexDistanceReference::point(w));
                    }
                    // The sphere is a one-point core with radius rs, and the triangle is a
                    // three-point core with its own radius. Both are in world space, so the
                    // reference needs no transforms.
                    expected[s] = primitiveReferenceDistance(PrimitiveCore::of({centre}, rs), otherCore);
                }
            }
            std::map<hkpShapeKey, SphereKeyContactMgr::Point> got;
            for (const auto& p : mgr.points) {
                // One sphere may give at most one point against a convex body, so a key seen twice
                // is an error. The map would otherwise hide it by overwriting the first entry.
                EXPECT_FALSE(got.count(p.key)) << "two points for sphere " << p.key;
                got[p.key] = p;
            }
            for (const auto& [key, distance] : expected) {
                // The exact comparison works because the marker is assigned and never computed.
                if (distance == -1e9)
                    continue;
                // Distances within 1e-4 of the tolerance are neither near nor far and go
                // unchecked. At a tolerance of 0.3, a distance of 0.29995 may give a point or not.
                const bool near = distance < input.tolerance - 1e-4;
                const bool far = distance > input.tolerance + 1e-4;
                if (near) {
                    ASSERT_TRUE(got.count(key)) << "sphere " << key << " at " << distance << " pose " << i;
                    EXPECT_NEAR(got[key].distance, distance, 1e-5) << "sphere " << key;
                    // The radius is compared exactly: the sphere handed to the manager must hold
                    // the very value stored in the shape.
                    EXPECT_EQ(got[key].radius, shape.spheres[key](3));
                    reported++;
                } else if (far) {
                    EXPECT_FALSE(got.count(key)) << "sphere " << key << " at " << distance;
                }
            }
            agent->cleanup(island);
            // Cleanup has to remove the points that are still held, otherwise their ids would
            // outlive the agent.
            EXPECT_EQ(mgr.numPoints, 0);
        }
    }
    // Without this floor the test could pass with poses that never bring a sphere near the other
    // body.
    EXPECT_GT(reported, 100);
}

TEST_F(MultiSphereAgentTest, ChildAgentsByKeyAndEmptyShapes) {
    hkpBoxShape box(hkVector4(1.0f, 1.0f, 1.0f), 0.0f);
    // The spheres sit in a row along x. The body is lifted to y = 5 above a box whose top is at 1,
    // so the nearest one is 5 - 0.1 - 1 = 3.9 away and neither the step nor the closest-point
    // query may report anything.
    std::vector<hkVector4> nine;
    for (int i = 0; i < 9; i++)
        nine.push_back(hkVector4(hkReal(i), 0, 0, 0.1f));
    struct Case {
        const char* name;
        std::vector<hkVector4> spheres;
        bool inlineStorage;
    };
    // The list straddles the change of storage: three children must fit in the array's inline
    // buffer, and five must not. The empty shape still has to give a working agent with no
    // children.
    const Case cases[] = {
        {"none", {}, true},
        {"three", {nine.begin(), nine.begin() + 3}, true},
        {"five", {nine.begin(), nine.begin() + 5}, false},
        {"nine", nine, false},
    };
    for (const Case& c : cases) {
        TestMultiSphereShape shape(c.spheres);
        MotionBody a(&shape, hkVector4(0, 5, 0)), b(&box);
        hkpCollisionAgent* made = dispatcher->createCollisionAgent(a.collidable, b.collidable, input, &contactMgr);
        // Making the agent through the dispatcher and then casting it also checks that the
        // multi-sphere agent is the one registered for this pair.
        auto* agent = dynamic_cast<hkpMultiSphereAgent*>(made);
        ASSERT_NE(agent, nullptr) << c.name;
        ASSERT_EQ(agent->agents.getSize(), int(c.spheres.size())) << c.name;
        for (int i = 0; i < agent->agents.getSize(); i++) {
            EXPECT_EQ(agent->agents[i].key, hkpShapeKey(i)) << c.name;
        }
        EXPECT_EQ(!agent->agents.ownsStorage(), c.inlineStorage) << c.name;
        if (!c.inlineStorage) {
            // Once the array leaves its inline buffer it must have room for at least 8 records:
            // five children need a capacity of 8 or more, and nine need 9 or more.
            EXPECT_GE(agent->agents.getCapacity(), std::max<int>(8, int(c.spheres.size())));
        }
        EXPECT_TRUE(step(agent, a, b).empty()) << c.name;
        hkpClosestCdPointCollector closest;
        agent->getClosestPoints(a.collidable, b.collidable, input, closest);
        EXPECT_FALSE(closest.hasHit()) << c.name;
        agent->cleanup(island);
    }
}

// A sphere standing in for the bounding shape around a box child.
class TestBvShape : public hkpBvShape {
public:
    // The shape keeps bare pointers and takes no reference, so both shapes must outlive it. The
    // tests declare them before it on the stack, which gives that order.
    TestBvShape(const hkpShape* bounding, const hkpShape* child) : bounding(bounding), child(child) {}
    const hkpShape* getBoundingVolumeShape() const override { return bounding; }
    const hkpShape* getChildShape() const override { return child; }
    void getAabb(const hkTransform& t, hkReal tolerance, hkAabb& out) const override {
        bounding->getAabb(t, tolerance, out);
    }
    // Both ray casts are stubs that report nothing, since the tests here send no rays at this
    // shape.
    hkBool castRay(const hkpShapeRayInput&, hkpRayHit&) const override { return false; }
    void castRayWithCollector(const hkpShapeRayInput&, const hkpCdBody&, hkpRayHitCollector&) const override {}
    const hkpShape* bounding;
    const hkpShape* child;
};

class BvAgentTest : public PrimitiveAgentFixture {};

// A box child inside a bounding sphere of radius 2, a floor box below: the agent's points are exactly the child's
// while the sphere overlaps the floor, none otherwise; its child agent lives for one overlap.
TEST_F(BvAgentTest, TheChildRunsOnlyWhileTheBoundingShapeOverlaps) {
    // The child's corners lie about 1.73 from its centre, so a radius of 2 encloses it completely.
    hkpSphereShape bounding(2.0f);
    hkpBoxShape child(hkVector4(1.0f, 1.0f, 1.0f), 0.0f);
    hkpBoxShape floor(hkVector4(10.0f, 1.0f, 10.0f), 0.0f);
    TestBvShape shape(&bounding, &child);
    MotionBody a(&shape), b(&floor);
    hkpCollisionAgent* made = dispatcher->createCollisionAgent(a.collidable, b.collidable, input, &contactMgr);
    auto* agent = dynamic_cast<hkpBvAgent*>(made);
    ASSERT_NE(agent, nullptr);
    // Creation alone makes no child agent. It must wait for the first step that finds the bounding
    // shape overlapping.
    ASSERT_EQ(agent->childAgent, nullptr);

    struct Case {
        hkReal height; // of A's centre above the floor's centre (m)
        bool overlapping;
    };
    // Sphere bottom at height - 2, floor top at 1: child within the tolerance only at 2.05.
    const Case cases[] = {{4.0f, false}, {2.95f, true}, {2.05f, true}, {1.9f, true}, {3.5f, false}, {2.5f, true}};
    hkpCollisionAgent* lastChild = nullptr;
    for (const Case& c : cases) {
        place(a, hkVector4(0.3f, c.height, -0.2f));
        const std::vector<hkContactPoint> points = step(agent, a, b);
        if (!c.overlapping) {
            EXPECT_TRUE(points.empty()) << c.height;
            EXPECT_EQ(agent->childAgent, nullptr) << c.height;
            EXPECT_EQ(contactMgr.numPoints, 0) << "the child's points go when it does";
            // The pointer is forgotten here because the next overlap makes a new agent, whose
            // address may or may not be the old one.
            lastChild = nullptr;
            continue;
        }
        ASSERT_NE(agent->childAgent, nullptr) << c.height;
        if (lastChild) {
            EXPECT_EQ(agent->childAgent, lastChild) << "made once per overlap";
        }
        lastChild = agent->childAgent;

        // The child box against the floor, run directly.
        MotionBody direct(&child);
        place(direct, hkVector4(0.3f, c.height, -0.2f));
        // The reference run has a manager of its own, so its points do not enter the counts
        // checked on contactMgr.
        RecordingContactMgr directMgr;
        hkpProcessCollisionOutput directOut(&island);
        hkpCollisionAgent* reference =
            dispatcher->createCollisionAgent(direct.collidable, b.collidable, input, &directMgr);
        reference->processCollision(direct.collidable, b.collidable, input, directOut);
        ASSERT_EQ(int(points.size()), directOut.getNumContactPoints()) << c.height;
        for (int i = 0; i < directOut.getNumContactPoints(); i++) {
            const hkContactPoint& p = directOut.contactPoints[i].contact;
            for (int k = 0; k < 4; k++) {
                // Equality is exact: the wrapper must pass the child's results through unchanged,
                // at the same pose.
                EXPECT_EQ(points[i].getPosition()(k), p.getPosition()(k));
                EXPECT_EQ(points[i].separatingNormal(k), p.separatingNormal(k));
            }
        }
        reference->cleanup(island);
    }
    agent->cleanup(island);
    EXPECT_EQ(contactMgr.numPoints, 0);
}

// Within the tolerance of the floor but not overlapping it, the bounding sphere lets no closest point through, from
// the agent or from the static query; overlapping, both give the child's.
TEST_F(BvAgentTest, ClosestPointsNeedTheBoundingShapeToOverlap) {
    // The sphere's gap to the floor is height - 2.2 and the child's is height - 1.8. At 2.25 these
    // are 0.05 and 0.45, both within the tolerance of 0.5, so only the overlap rule can hold the
    // result back. At 2.1 the sphere overlaps by 0.1 and the child's gap is 0.3.
    hkpSphereShape bounding(1.2f);
    hkpBoxShape child(hkVector4(0.8f, 0.8f, 0.8f), 0.0f);
    hkpBoxShape floor(hkVector4(10.0f, 1.0f, 10.0f), 0.0f);
    TestBvShape shape(&bounding, &child);
    MotionBody a(&shape), b(&floor);
    input.tolerance = 0.5f;
    // The function table answers for the pair of shape types without an agent, so the static query
    // is tested apart from any agent's state.
    const hkpCollisionAgentFuncs& funcs = dispatcher->getCollisionAgentFuncs(HK_SHAPE_BV, HK_SHAPE_BOX);
    struct Case {
        hkReal height;
        bool found;
    };
    const Case cases[] = {{2.25f, false}, {2.1f, true}};
    for (const Case& c : cases) {
        place(a, hkVector4(0, c.height, 0));
        hkpCollisionAgent* agent = dispatcher->createCollisionAgent(a.collidable, b.collidable, input, &contactMgr);
        hkpClosestCdPointCollector viaAgent, viaStatic;
        // No step has run on this agent, so the query must find the child's points without relying
        // on a child agent left by processCollision.
        agent->getClosestPoints(a.collidable, b.collidable, input, viaAgent);
        funcs.getClosestPointsFunc(a.collidable, b.collidable, input, viaStatic);
        EXPECT_EQ(viaAgent.hasHit(), c.found) << c.height;
        EXPECT_EQ(viaStatic.hasHit(), c.found) << c.height;
        if (c.found) {
            EXPECT_NEAR(viaAgent.hitPoint.getDistance(), c.height - 1.8f, 1e-5f);
        }
        agent->cleanup(island);
    }
}

} // namespace
