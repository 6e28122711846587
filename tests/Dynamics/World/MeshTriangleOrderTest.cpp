// Bodies resting on a triangle mesh must not depend on the order in which the mesh lists its triangles: the same
// surface listed another way is the same floor, so the contact points each body holds and where it comes to rest
// must be the same. Capsules whose ends lie exactly on the diagonal two triangles share, and spheres on a shared
// diagonal and on a shared corner, are where a tie between the triangles decides which point is kept.
#include "Collide/Agent/hkContactPoint.h"
#include "Dynamics/Entity/hkpRigidBody.h"
#include "constraints/Contact/hkpDynamicsContactMgr.h"
#include "scenes/PhysicsSceneWorld.h"
#include "support/PhysicsTestContext.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

namespace {

constexpr int ORDER_STEPS_PER_SECOND = 240;

// A 10 x 10 strip of unit quads about the origin with spheres and capsules alternating on a 4 x 4 grid 2.5 apart,
// as the round-bodies scene lays them out: every capsule has one end on a quad's diagonal.
PhysicsScene triangleOrderScene(const std::function<void(std::vector<unsigned>&)>& reorder) {
    PhysicsScene scene =
        PhysicsScenes::meshFloorScene("bodies on a reordered strip", PhysicsScenes::stripMesh(10, 10, 1.0f));
    scene.bodies[0].friction = 0.5f;
    reorder(scene.meshes[0].indices);
    for (int i = 0; i < 4; ++i) {
        for (int k = 0; k < 4; ++k) {
            scene.bodies.push_back(
                PhysicsScenes::roundBody((i + k) % 2 == 0, 2.5f * float(i) - 3.75f, 2.5f * float(k) - 3.75f));
        }
    }
    // A sphere over a corner six triangles share.
    PhysicsSceneBody corner;
    corner.shape = PhysicsSceneBody::Shape::Sphere;
    corner.radius = 0.5f;
    corner.restitution = 0.0f;
    corner.position = {1.0f, PhysicsScenes::FLOOR_TOP + 0.7f, 1.0f};
    scene.bodies.push_back(corner);
    return scene;
}

using Triangle = std::array<unsigned, 3>;

std::vector<Triangle> trianglesOf(const std::vector<unsigned>& indices) {
    std::vector<Triangle> triangles;
    for (std::size_t t = 0; t + 2 < indices.size(); t += 3)
        triangles.push_back({indices[t], indices[t + 1], indices[t + 2]});
    return triangles;
}

void setTriangles(std::vector<unsigned>& indices, const std::vector<Triangle>& triangles) {
    indices.clear();
    for (const Triangle& t : triangles)
        indices.insert(indices.end(), t.begin(), t.end());
}

struct TriangleOrder {
    const char* name;
    std::function<void(std::vector<unsigned>&)> reorder;
};

const std::vector<TriangleOrder>& triangleOrders() {
    static const std::vector<TriangleOrder> orders = {
        {"reversed",
         [](std::vector<unsigned>& indices) {
             std::vector<Triangle> t = trianglesOf(indices);
             std::reverse(t.begin(), t.end());
             setTriangles(indices, t);
         }},
        {"each quad's two triangles swapped",
         [](std::vector<unsigned>& indices) {
             std::vector<Triangle> t = trianglesOf(indices);
             for (std::size_t i = 0; i + 1 < t.size(); i += 2)
                 std::swap(t[i], t[i + 1]);
             setTriangles(indices, t);
         }},
        {"shuffled",
         [](std::vector<unsigned>& indices) {
             std::vector<Triangle> t = trianglesOf(indices);
             PhysicsScenes::PhysicsSceneRandom random(77u);
             for (std::size_t i = t.size() - 1; i > 0; --i) {
                 const std::size_t j = std::min(i, std::size_t(random.next(0.0f, float(i + 1))));
                 std::swap(t[i], t[j]);
             }
             setTriangles(indices, t);
         }},
    };
    return orders;
}

struct HeldPoint {
    std::array<float, 3> position;
    float distance;
};

// The points a body holds against the mesh.
std::vector<HeldPoint> heldPoints(const PhysicsSceneWorld& s, std::size_t body) {
    std::vector<HeldPoint> points;
    auto* mgr = static_cast<hkpDynamicsContactMgr*>(s.bodies[body]->findContactMgrTo(s.bodies[0]));
    if (!mgr)
        return points;
    hkArray<hkContactPointId> ids;
    mgr->getAllContactPointIds(ids);
    for (hkContactPointId id : ids) {
        const hkContactPoint* p = mgr->getContactPoint(id);
        if (!p)
            continue;
        points.push_back({{p->getPosition()(0), p->getPosition()(1), p->getPosition()(2)}, p->getDistance()});
    }
    return points;
}

// The solver visits a manifold's points in the order they came, which follows the triangles', so a landing body
// ends a little differently; a point missing or moved shows as much more than this.
constexpr float ORDER_PLACE_TOLERANCE = 0.01f; // (m)

// Whether every point of `a` has one of `b` at its place and depth. Points of two triangles that meet where the
// triangles do are one support, however many of them a manifold holds.
bool eachPointHasAMatch(const std::vector<HeldPoint>& a, const std::vector<HeldPoint>& b) {
    return std::all_of(a.begin(), a.end(), [&](const HeldPoint& p) {
        return std::any_of(b.begin(), b.end(), [&](const HeldPoint& q) {
            bool near = std::fabs(p.distance - q.distance) <= ORDER_PLACE_TOLERANCE;
            for (int k = 0; k < 3; ++k)
                near = near && std::fabs(p.position[k] - q.position[k]) <= ORDER_PLACE_TOLERANCE;
            return near;
        });
    });
}

class MeshTriangleOrderTest : public PhysicsTestContext {};

TEST_F(MeshTriangleOrderTest, ContactsAndRestDoNotDependOnTheOrderOfTheTriangles) {
    auto run = [](const std::function<void(std::vector<unsigned>&)>& reorder,
                  std::vector<std::vector<HeldPoint>>& points, std::vector<std::array<float, 3>>& rest) {
        const PhysicsScene scene = triangleOrderScene(reorder);
        PhysicsSceneWorld s(scene);
        ASSERT_TRUE(s.step(ORDER_STEPS_PER_SECOND));
        for (std::size_t i = 1; i < s.bodies.size(); ++i) {
            points.push_back(heldPoints(s, i));
            if (scene.bodies[i].shape != PhysicsSceneBody::Shape::Capsule)
                continue;
            // A capsule lying on a plane stands on both its ends.
            const float x = s.bodies[i]->getMotion()->getCenterOfMassInWorld()(0);
            for (const float end : {x - scene.bodies[i].halfLength, x + scene.bodies[i].halfLength}) {
                EXPECT_TRUE(std::any_of(
                    points.back().begin(), points.back().end(),
                    [&](const HeldPoint& p) { return std::fabs(p.position[0] - end) <= ORDER_PLACE_TOLERANCE; }))
                    << "body " << i << " holds no point at its end x = " << end;
            }
        }
        ASSERT_TRUE(s.step(ORDER_STEPS_PER_SECOND));
        for (std::size_t i = 1; i < s.bodies.size(); ++i) {
            const hkVector4& c = s.bodies[i]->getMotion()->getCenterOfMassInWorld();
            rest.push_back({c(0), c(1), c(2)});
        }
    };
    std::vector<std::vector<HeldPoint>> listedPoints;
    std::vector<std::array<float, 3>> listedRest;
    run([](std::vector<unsigned>&) {}, listedPoints, listedRest);
    for (std::size_t i = 0; i < listedPoints.size(); ++i)
        EXPECT_FALSE(listedPoints[i].empty()) << "body " << i + 1 << " holds no point as listed";

    for (const TriangleOrder& order : triangleOrders()) {
        SCOPED_TRACE(order.name);
        std::vector<std::vector<HeldPoint>> points;
        std::vector<std::array<float, 3>> rest;
        run(order.reorder, points, rest);
        ASSERT_EQ(points.size(), listedPoints.size());
        for (std::size_t i = 0; i < points.size(); ++i) {
            EXPECT_TRUE(eachPointHasAMatch(points[i], listedPoints[i]))
                << "body " << i + 1 << " holds a point that the listed order does not";
            EXPECT_TRUE(eachPointHasAMatch(listedPoints[i], points[i]))
                << "body " << i + 1 << " lost a point that the listed order holds";
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(rest[i][k], listedRest[i][k], ORDER_PLACE_TOLERANCE) << "body " << i + 1;
        }
    }
}

} // namespace
