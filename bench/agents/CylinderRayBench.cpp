// The cylinder and the GJK ray cast against Bullet in the same run: 10,000 rays at a cylinder through our shape's
// ray cast and through Bullet's single-object ray test on its cylinder; the conservative-advancement ray cast on
// 20-vertex hulls against Bullet's GJK and sub-simplex convex casts of a point; and, as a plain figure, the cylinder
// stream agent stepping a cylinder that rolls on a box. The run ends with Bullet's time over ours.
#include "support/BenchComparison.h"
#include "support/BenchMemory.h"
#include "support/IslandDouble.h"
#include "support/MotionBody.h"
#include "support/RecordingContactMgr.h"

#include "Collide/Agent/hkpCollisionInput.h"
#include "Collide/Dispatch/hkpCollisionDispatcher.h"
#include "Collide/Dispatch/hkpNullAgent.h"
#include "Collide/Shape/Convex/Box/hkpBoxShape.h"
#include "Collide/Shape/Convex/ConvexVertices/hkpConvexVerticesShape.h"
#include "Collide/Shape/Convex/Cylinder/hkpCylinderShape.h"
#include "Collide/Shape/Query/hkpRayHit.h"
#include "Collide/Shape/Query/hkpShapeRayInput.h"
#include "agents/Agent/hkpProcessCollisionOutput.h"
#include "agents/Convex/Agent3/hkPredGskfAgent3.h"
#include "agents/Convex/Gsk/hkpGskRayCast.h"
#include "agents/Dispatch/hkpRegisterAllCollisionAgents.h"

#include <BulletCollision/NarrowPhaseCollision/btGjkConvexCast.h>
#include <BulletCollision/NarrowPhaseCollision/btSubSimplexConvexCast.h>
#include <BulletCollision/NarrowPhaseCollision/btVoronoiSimplexSolver.h>
#include <benchmark/benchmark.h>
#include <btBulletCollisionCommon.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace {

constexpr int CYLINDER_BENCH_RAYS = 10000;
constexpr int CYLINDER_BENCH_HULLS = 50;
// With 50 hulls this makes 10,000 hull rays, the same number as the rays at the cylinder.
constexpr int CYLINDER_BENCH_HULL_RAYS = 200; // per hull

// Holds the two end points, not a direction, so a hit has to lie between them.
struct CylinderBenchRay {
    hkVector4 from, to;
};

// ours is a plain pointer holding one reference that Scene's destructor gives back. Moving the
// struct as the vector grows therefore does not touch the count.
struct CylinderBenchHull {
    hkpConvexVerticesShape* ours = nullptr;
    std::unique_ptr<btConvexHullShape> bullet;
};

// Shapes and rays shared by all ray benchmarks. bulletObject keeps the address of bulletCylinder,
// a member of the same object, so a Scene must not be copied or moved once built.
struct Scene {
    hkpCylinderShape* cylinder = nullptr;
    // Bullet takes half extents: radius 0.5 across x and z and half height 1 along y. Our cylinder
    // below has the same size, with its axis running from y = -1 to y = 1.
    btCylinderShape bulletCylinder{btVector3(0.5f, 1.0f, 0.5f)};
    btCollisionObject bulletObject;
    std::vector<CylinderBenchRay> rays;
    std::vector<CylinderBenchHull> hulls;
    std::vector<CylinderBenchRay> hullRays;

    Scene() {
        std::mt19937 random(23);
        std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
        // Along y, as Bullet's cylinder is; no rounding on either side.
        cylinder = new hkpCylinderShape(hkVector4(0, -1, 0), hkVector4(0, 1, 0), 0.5f, 0.0f);
        bulletCylinder.setMargin(0.0f);
        bulletObject.setCollisionShape(&bulletCylinder);
        for (int i = 0; i < CYLINDER_BENCH_RAYS; i++) {
            const hkVector4 from(3 * unit(random), 3 * unit(random), 3 * unit(random));
            // Aims through the middle with some spread: the midpoint of a ray lies within 0.5 of
            // the origin on each axis. From (2, 1, -1) with draws 0.4, -0.2, 0.6 the end is (-1.6,
            // -1.2, 1.6) and the midpoint (0.2, -0.1, 0.3). So many rays hit, while others pass
            // the rounded side.
            const hkVector4 to(-from(0) + unit(random), -from(1) + unit(random), -from(2) + unit(random));
            rays.push_back({from, to});
        }
        std::normal_distribution<float> gauss;
        // Rays are appended hull by hull, so those of hull h begin at h *
        // CYLINDER_BENCH_HULL_RAYS. The cast benchmarks rely on this order to pair a ray with its
        // hull.
        for (int h = 0; h < CYLINDER_BENCH_HULLS; h++) {
            std::vector<hkVector4> points;
            CylinderBenchHull hull;
            hull.bullet = std::make_unique<btConvexHullShape>();
            for (int i = 0; i < 20; i++) {
                hkVector4 p(gauss(random), gauss(random), gauss(random));
                // Puts the points on the unit sphere, which makes them all corners of the hull.
                p.normalize3();
                points.push_back(p);
                hull.bullet->addPoint(btVector3(p(0), p(1), p(2)));
            }
            // Bullet's margin would grow the hull outwards, while ours is built with a radius of
            // 0.
            hull.bullet->setMargin(0.0f);
            const hkpConvexVerticesShape::StridedVertices strided{reinterpret_cast<const hkReal*>(points.data()), 20,
                                                                  int(sizeof(hkVector4))};
            hull.ours = new hkpConvexVerticesShape(strided, hkArray<hkVector4>(), 0.0f);
            hulls.push_back(std::move(hull));
            for (int i = 0; i < CYLINDER_BENCH_HULL_RAYS; i++) {
                const hkVector4 from(3 * unit(random), 3 * unit(random), 3 * unit(random));
                // Half the spread used for the cylinder, so the midpoints stay within 0.25 of the
                // hull's centre on each axis.
                const hkVector4 to(-from(0) + 0.5f * unit(random), -from(1) + 0.5f * unit(random),
                                   -from(2) + 0.5f * unit(random));
                hullRays.push_back({from, to});
            }
        }
    }
    // Gives back the references taken by new. The Bullet shapes are freed by their own members.
    ~Scene() {
        cylinder->removeReference();
        for (CylinderBenchHull& hull : hulls)
            hull.ours->removeReference();
    }
};
// Read by the ray benchmarks without a check, so the scene has to exist before they start.
Scene* theScene = nullptr;

btVector3 cylinderBenchBullet(const hkVector4& v) {
    return btVector3(v(0), v(1), v(2));
}

// The rays go to the shape directly, in its own space. A new input and hit for each ray keep one
// result from affecting the next.
void BM_KorvaldeCylinderRays(benchmark::State& state) {
    int hits = 0;
    for (auto _ : state) {
        for (const CylinderBenchRay& ray : theScene->rays) {
            hkpShapeRayInput input;
            input.from = ray.from;
            input.to = ray.to;
            hkpRayHit hit;
            hits += theScene->cylinder->castRay(input, hit);
        }
    }
    // The sum depends on the casts' results, so consuming it once after the loop is enough to keep
    // them from being optimised away.
    benchmark::DoNotOptimize(hits);
    state.SetItemsProcessed(state.iterations() * CYLINDER_BENCH_RAYS);
}
BENCHMARK(BM_KorvaldeCylinderRays);

void BM_BulletCylinderRays(benchmark::State& state) {
    const btTransform identity = btTransform::getIdentity();
    int hits = 0;
    for (auto _ : state) {
        for (const CylinderBenchRay& ray : theScene->rays) {
            const btVector3 from = cylinderBenchBullet(ray.from), to = cylinderBenchBullet(ray.to);
            // A new callback for each ray, because it remembers the closest hit so far and would
            // cut the next ray short.
            btCollisionWorld::ClosestRayResultCallback callback(from, to);
            // Tests this one object without a broad phase, which matches our direct call to the
            // shape. The ray's ends are passed as transforms that carry just a position, and the
            // cylinder sits at the identity.
            btCollisionWorld::rayTestSingle(btTransform(btMatrix3x3::getIdentity(), from),
                                            btTransform(btMatrix3x3::getIdentity(), to), &theScene->bulletObject,
                                            &theScene->bulletCylinder, identity, callback);
            hits += callback.hasHit();
        }
    }
    benchmark::DoNotOptimize(hits);
    state.SetItemsProcessed(state.iterations() * CYLINDER_BENCH_RAYS);
}
BENCHMARK(BM_BulletCylinderRays);

void BM_KorvaldeGjkRayCast(benchmark::State& state) {
    int hits = 0;
    for (auto _ : state) {
        for (int h = 0; h < CYLINDER_BENCH_HULLS; h++) {
            for (int i = 0; i < CYLINDER_BENCH_HULL_RAYS; i++) {
                // Ray 5 of hull 3 is entry 3 * 200 + 5 = 605.
                const CylinderBenchRay& ray = theScene->hullRays[h * CYLINDER_BENCH_HULL_RAYS + i];
                hkpRayHit hit;
                // Cleared for each ray, so a hit from the previous one cannot be counted again.
                hkBool got = false;
                hkpConvexShapeRayCast(got, theScene->hulls[h].ours, ray.from, ray.to, hit);
                hits += got;
            }
        }
    }
    benchmark::DoNotOptimize(hits);
    state.SetItemsProcessed(state.iterations() * CYLINDER_BENCH_HULLS * CYLINDER_BENCH_HULL_RAYS);
}
BENCHMARK(BM_KorvaldeGjkRayCast);

// Bullet's convex casts sweep a point (a sphere of no radius) from the ray's start to its end.
template <class Cast> void bulletHullCast(benchmark::State& state) {
    btSphereShape point(0.0f);
    // Shared by all the casts of a run; the cast objects hold a pointer to it, so it has to
    // outlive them.
    btVoronoiSimplexSolver simplexSolver;
    const btTransform identity = btTransform::getIdentity();
    int hits = 0;
    for (auto _ : state) {
        for (int h = 0; h < CYLINDER_BENCH_HULLS; h++) {
            for (int i = 0; i < CYLINDER_BENCH_HULL_RAYS; i++) {
                const CylinderBenchRay& ray = theScene->hullRays[h * CYLINDER_BENCH_HULL_RAYS + i];
                Cast cast(&point, theScene->hulls[h].bullet.get(), &simplexSolver);
                btConvexCast::CastResult result;
                // The first two transforms move the point, the last two move the hull. With the
                // identity for both of the latter the hull stands still, so the sweep is the same
                // as the ray. The returned bool adds 0 or 1 to the count.
                hits += cast.calcTimeOfImpact(btTransform(btMatrix3x3::getIdentity(), cylinderBenchBullet(ray.from)),
                                              btTransform(btMatrix3x3::getIdentity(), cylinderBenchBullet(ray.to)),
                                              identity, identity, result);
            }
        }
    }
    benchmark::DoNotOptimize(hits);
    state.SetItemsProcessed(state.iterations() * CYLINDER_BENCH_HULLS * CYLINDER_BENCH_HULL_RAYS);
}
// The two plain functions around the template give the runs the names that main looks up for its
// ratios.
void BM_BulletGjkConvexCast(benchmark::State& state) {
    bulletHullCast<btGjkConvexCast>(state);
}
BENCHMARK(BM_BulletGjkConvexCast);
void BM_BulletSubsimplexConvexCast(benchmark::State& state) {
    bulletHullCast<btSubsimplexConvexCast>(state);
}
BENCHMARK(BM_BulletSubsimplexConvexCast);

// A cylinder on its side rolling across a box floor, one agent step per call.
void BM_KorvaldeProcessCylinder(benchmark::State& state) {
    hkpCollisionDispatcher* dispatcher = new hkpCollisionDispatcher(hkpNullAgent::createNullAgent, nullptr);
    // Has to come before the dispatcher is used through the input, since it is what fills it with
    // agents.
    hkpRegisterAllCollisionAgents(dispatcher);
    hkpCollisionQualityRecord quality{};
    for (hkReal& distance : quality.distances)
        distance = 0.1f;
    hkpProcessCollisionInput input;
    input.dispatcher = dispatcher;
    input.tolerance = 0.1f;
    // The numbers depend on each other: 1.1 - 1.0 = 0.1 and 1 / 0.1 = 10. Change them together.
    input.stepInfo = {1.0f, 1.1f, 0.1f, 10.0f};
    input.collisionQualityInfo = &quality;
    IslandDouble* island = new IslandDouble;
    // Half height 0.5 with its centre at y = -0.5 puts the top of the floor at y = 0.
    hkpBoxShape* floorShape = new hkpBoxShape(hkVector4(50, 0.5f, 50), 0.0f);
    // The axis runs along x, so the cylinder lies on its side. Its centre is held at y = 0.54,
    // between the radius of 0.5 and the 0.55 that radius and rounding add up to.
    hkpCylinderShape* cylinder = new hkpCylinderShape(hkVector4(-0.6f, 0, 0), hkVector4(0.6f, 0, 0), 0.5f, 0.05f);
    {
        // The bodies sit in an inner scope so that they are gone before the shapes they were built
        // on are released below.
        MotionBody floor(floorShape, hkVector4(0, -0.5f, 0), 2);
        MotionBody body(cylinder, hkVector4(0, 0.54f, 0), 1);
        RecordingContactMgr contactMgr;
        // Storage for the agent's state between steps. Create, process and cleanup are all given
        // this same buffer, so it must stay in place for the whole run; the alignment suits
        // 16-byte vector types.
        alignas(16) hkUint8 data[80] = {};
        hkpAgentEntry entry{};
        hkpAgent3ProcessInput agentInput;
        agentInput.bodyA = &body.collidable;
        agentInput.bodyB = &floor.collidable;
        agentInput.overrideBodyA = nullptr;
        agentInput.input = &input;
        agentInput.contactMgr = &contactMgr;
        agentInput.predictedDistance = -HK_AABB_EMPTY_BOUND;
        agentInput.timFlags = 0;
        agentInput.timInfo.setZero4();
        // A is the cylinder and B the floor, so this is the floor's frame seen from the cylinder.
        // It has to be set before the agent is created and again whenever the body moves.
        agentInput.aTb.setMulInverseMul(body.motion.transform, floor.motion.transform);
        auto* agentData = reinterpret_cast<hkpAgentData*>(data);
        // Creation stays outside the timed loop, so the figure covers steps of an existing agent.
        hkPredGskfAgent3::createCylinderAgent(agentInput, &entry, agentData);
        int step = 0;
        for (auto _ : state) {
            // Rolls about its own axis by 0.02 rad a step, moving 1 cm.
            const hkReal angle = 0.02f * hkReal(step % 1000);
            hkQuaternion q;
            q.setAxisAngle(hkVector4(1, 0, 0), angle);
            // With a radius of 0.5, moving by 0.5 * angle is rolling without slipping: 0.02 rad
            // gives 1 cm. The angle restarts after 1000 steps at 19.98 rad, or z = 9.99, well
            // within the floor's 50. Placing the body is part of the timed step.
            body.motion.init(hkVector4(0, 0.54f, 0.5f * angle), q);
            agentInput.aTb.setMulInverseMul(body.motion.transform, floor.motion.transform);
            // Built anew for each step, so contact points from earlier steps do not pile up in it.
            hkpProcessCollisionOutput output(island);
            hkVector4 normal(0, 1, 0, 0);
            benchmark::DoNotOptimize(hkPredGskfAgent3::processCylinder(agentInput, &entry, agentData, &normal, output));
            step++;
        }
        // Needs the entry, the buffer, the contact manager and the island, so it comes before the
        // scope closes and before the island is released.
        hkPredGskfAgent3::cleanup(&entry, agentData, &contactMgr, *island);
    }
    cylinder->removeReference();
    floorShape->removeReference();
    island->removeReference();
    dispatcher->removeReference();
    // One iteration is one agent step, so items per second reads as steps per second.
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_KorvaldeProcessCylinder);

} // namespace

int main(int argc, char** argv) {
    BenchComparison comparison;
    const int result = runSceneBenchmarks(argc, argv, theScene, &comparison);
    // The names must match the registered functions exactly, ours first and Bullet's second. Our
    // GJK ray cast appears twice below, as the base for both of Bullet's casts. The rolling
    // cylinder has no Bullet counterpart here and so gets no ratio.
    comparison.printRatio("Bullet over Korvalde, rays at a cylinder", "BM_KorvaldeCylinderRays",
                          "BM_BulletCylinderRays");
    comparison.printRatio("Bullet over Korvalde, GJK ray cast on hulls (GJK convex cast)", "BM_KorvaldeGjkRayCast",
                          "BM_BulletGjkConvexCast");
    comparison.printRatio("Bullet over Korvalde, GJK ray cast on hulls (sub-simplex convex cast)",
                          "BM_KorvaldeGjkRayCast", "BM_BulletSubsimplexConvexCast");
    return result;
}
