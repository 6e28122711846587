// The time-of-impact check of convex pairs against Bullet's continuous convex collision in the same run: 1,000 fast
// pairs (20-vertex hulls and boxes) each sweeping a body 3 m through a static one while it turns by a radian. The
// run ends with Bullet's time over ours.
#include "support/BenchComparison.h"
#include "support/BenchMemory.h"
#include "support/IslandDouble.h"
#include "support/MotionBody.h"
#include "support/RecordingContactMgr.h"

#include "Collide/Agent/hkpCollisionInput.h"
#include "Collide/Dispatch/hkpCollisionDispatcher.h"
#include "Collide/Shape/Convex/Box/hkpBoxShape.h"
#include "Collide/Shape/Convex/ConvexVertices/hkpConvexVerticesShape.h"
#include "agents/Agent/hkpProcessCollisionOutput.h"
#include "agents/Convex/Agent/hkpGskAgentUtil.h"
#include "agents/Convex/Agent/hkpGskBaseAgent.h"
#include "agents/Convex/Gsk/hkpGskClosestPoint.h"
#include "agents/Convex/Gsk/hkpGskTimeOfImpact.h"

#include <BulletCollision/NarrowPhaseCollision/btContinuousConvexCollision.h>
#include <BulletCollision/NarrowPhaseCollision/btGjkEpaPenetrationDepthSolver.h>
#include <BulletCollision/NarrowPhaseCollision/btVoronoiSimplexSolver.h>
#include <benchmark/benchmark.h>
#include <btBulletCollisionCommon.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

namespace {

constexpr int TOI_BENCH_PAIRS = 1000;
// Shapes are shared among the pairs: even indices become hulls and odd ones boxes, so 20 gives ten
// of each.
constexpr int TOI_BENCH_HULLS = 20;
constexpr hkReal TOI_BENCH_DT = 1.0f / 60.0f;
// Used both as the bodies' allowed penetration depth and as the base of the depths passed to the
// check.
constexpr hkReal TOI_BENCH_P = 0.05f;

// One shape in both engines' forms, built from the same points or extents. The raw pointer holds a
// reference that ~Scene gives back; the Bullet shape is freed with the struct.
struct TimeOfImpactBenchShape {
    hkpConvexShape* ours = nullptr;
    std::unique_ptr<btConvexShape> bullet;
};

// Everything a check needs, prepared once outside the timing. The cache and normal belong to the
// start pose of A. B has a single Bullet transform because it doesn't move.
struct TimeOfImpactBenchPair {
    int shapeA;
    int shapeB;
    std::unique_ptr<MotionBody> a;
    std::unique_ptr<MotionBody> b;
    hkpGskCache cache;
    hkVector4 normal;
    hkVector4 timInfo;
    btTransform fromA, toA, fromB;
};

// Drops the w component, which some of the engine's vectors use for other data, such as the time
// kept in centerOfMass0.
btVector3 toiBenchBullet(const hkVector4& v) {
    return btVector3(v(0), v(1), v(2));
}

// Indexing a btMatrix3x3 gives a row, so element (i, k) goes to row i, column k without a
// transpose.
btTransform toiBenchBullet(const hkTransform& t) {
    btMatrix3x3 basis;
    for (int i = 0; i < 3; i++)
        for (int k = 0; k < 3; k++)
            basis[i][k] = t.getRotation()(i, k);
    return btTransform(basis, toiBenchBullet(t.getTranslation()));
}

// Builds the shapes and the swept pairs that both benchmarks read, so each engine sees the same
// motions. The input points at this object's own quality record, so a Scene must stay at one
// address.
struct Scene {
    std::vector<char> stackArea = std::vector<char>(64 * 1024);
    std::vector<TimeOfImpactBenchShape> shapes;
    std::vector<TimeOfImpactBenchPair> pairs;
    hkpCollisionQualityRecord quality{};
    hkpProcessCollisionInput input;

    Scene() {
        hkThreadMemory::getInstance().setStackArea(stackArea.data(), int(stackArea.size()));
        quality.continuousEnabled = 1;
        // Scales with the step and against the allowed depth: 0.01 * (1/60) / 0.05 is about
        // 0.0033.
        quality.limits[2] = 0.01f * TOI_BENCH_DT / TOI_BENCH_P;
        quality.limits[3] = 1e-6f;
        quality.limits[6] = 0.1f;
        input.tolerance = 0.1f;
        input.stepInfo = {0.0f, TOI_BENCH_DT, TOI_BENCH_DT, 1.0f / TOI_BENCH_DT};
        input.collisionQualityInfo = &quality;

        // The fixed seed repeats the same pairs in every run; an extra draw anywhere shifts all
        // the shapes and pairs after it.
        std::mt19937 random(41);
        std::normal_distribution<float> gauss;
        std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
        // Normalised Gaussian draws spread evenly over the sphere, whereas normalised draws from a
        // cube would crowd towards its corners.
        auto unitVector = [&] {
            hkVector4 v(gauss(random), gauss(random), gauss(random));
            v.normalize3();
            return v;
        };
        for (int h = 0; h < TOI_BENCH_HULLS; h++) {
            TimeOfImpactBenchShape shape;
            if (h % 2 == 0) {
                std::vector<hkVector4> points;
                auto hull = std::make_unique<btConvexHullShape>();
                for (int i = 0; i < 20; i++) {
                    hkVector4 p = unitVector();
                    // The hull's points all lie on a sphere of radius 0.5 m, and both engines get
                    // the same ones.
                    p.setMul4(0.5f, p);
                    points.push_back(p);
                    hull->addPoint(toiBenchBullet(p));
                }
                // Bullet's shapes carry a collision margin by default. Zero matches the zero
                // radius given to our shapes, so both sides sweep the same surfaces.
                hull->setMargin(0.0f);
                // The stride of a whole hkVector4 steps over each point's w.
                const hkpConvexVerticesShape::StridedVertices strided{reinterpret_cast<const hkReal*>(points.data()),
                                                                      20, int(sizeof(hkVector4))};
                shape.ours = new hkpConvexVerticesShape(strided, hkArray<hkVector4>(), 0.0f);
                shape.bullet = std::move(hull);
            } else {
                // Half extents run from 0.2 to 0.5 m.
                const hkVector4 half(0.2f + 0.3f * std::fabs(unit(random)), 0.2f + 0.3f * std::fabs(unit(random)),
                                     0.2f + 0.3f * std::fabs(unit(random)));
                shape.ours = new hkpBoxShape(half, 0.0f);
                auto box = std::make_unique<btBoxShape>(toiBenchBullet(half));
                box->setMargin(0.0f);
                shape.bullet = std::move(box);
            }
            shapes.push_back(std::move(shape));
        }
        for (int i = 0; i < TOI_BENCH_PAIRS; i++) {
            TimeOfImpactBenchPair pair;
            // Both draws may give the same index, and the two bodies then share one shape.
            pair.shapeA = int(random() % TOI_BENCH_HULLS);
            pair.shapeB = int(random() % TOI_BENCH_HULLS);
            pair.a = std::make_unique<MotionBody>(shapes[pair.shapeA].ours, hkVector4(0, 0, 0), 1);
            pair.b = std::make_unique<MotionBody>(shapes[pair.shapeB].ours, hkVector4(0, 0, 0), 2);
            // From 2.5 m out along a random direction to 0.5 m past B's centre, a little aside, turning by 1 rad.
            const hkVector4 dir = unitVector();
            hkVector4 aside = unitVector();
            aside.setMul4(0.3f, aside);
            hkVector4 c0;
            c0.setMul4(2.5f, dir);
            hkVector4 c1;
            c1.setMul4(-0.5f, dir);
            c1.add4(aside);
            hkQuaternion q0;
            q0.setIdentity();
            hkQuaternion turn;
            const hkVector4 axis = unitVector();
            turn.setAxisAngle(axis, 1.0f);
            hkQuaternion q1;
            q1.setMul(turn, q0);
            hkMotionState& ms = pair.a->motion;
            // The body is set up at the end pose first; the lines below then move only the start
            // of the sweep back to c0 and q0.
            ms.init(c1, q1);
            ms.sweptTransform.centerOfMass0 = c0;
            // The w components carry the sweep's timing: the start time in centerOfMass0 and the
            // inverse step, 60, in centerOfMass1.
            ms.sweptTransform.centerOfMass0(3) = 0.0f;
            ms.sweptTransform.centerOfMass1(3) = 1.0f / TOI_BENCH_DT;
            ms.sweptTransform.rotation0 = q0;
            // The turn's axis with its angle in w, which must agree with the 1 rad between q0 and
            // q1.
            ms.deltaAngle = axis;
            ms.deltaAngle(3) = 1.0f;
            // Covers every shape about its centre: the largest box corner is at 0.5 * sqrt(3),
            // about 0.87 m, and the hulls reach 0.5 m.
            ms.objectRadius = 0.9f;
            pair.a->collidable.allowedPenetrationDepth = TOI_BENCH_P;
            pair.b->collidable.allowedPenetrationDepth = TOI_BENCH_P;

            hkTransform a0;
            // At time 0 this yields the start pose, from which the cache, the normal and Bullet's
            // fromA are taken.
            hkSweptTransformCalcTransformAtTimePlusDelta(ms.sweptTransform, 0.0f, 0.0f, a0);
            const hkTransform& b0 = pair.b->motion.transform;
            hkTransform aTb0;
            aTb0.setMulInverseMul(a0, b0);
            hkpGskAgentInitCache(pair.a->collidable, pair.b->collidable, aTb0, pair.cache);
            const hkpGskClosestPointsInput query{&aTb0, &a0, shapes[pair.shapeA].ours, shapes[pair.shapeB].ours, 1e9f};
            hkVector4 position;
            // Fills the pair's cache and separating normal at the start pose; the timed check
            // starts from both.
            hkpGskGetClosestPoint(query, pair.cache, pair.normal, position);
            hkpGskAgentCalcTimInfo(pair.a->collidable, pair.b->collidable, TOI_BENCH_DT, pair.timInfo);
            pair.fromA = toiBenchBullet(a0);
            // The motion's transform is still the end pose given to init.
            pair.toA = toiBenchBullet(ms.transform);
            pair.fromB = toiBenchBullet(b0);
            pairs.push_back(std::move(pair));
        }
    }
    ~Scene() {
        // The bodies were made with these shapes, so they go before the shape references are
        // released.
        pairs.clear();
        for (TimeOfImpactBenchShape& shape : shapes)
            shape.ours->removeReference();
        // Detaches the stack area before the vector that backs it is destroyed.
        hkThreadMemory::getInstance().setStackArea(nullptr, 0);
    }
};
Scene* theScene = nullptr;

// Runs our check on every pair per iteration. The input is rebuilt for each pair inside the timed
// loop, so that setup counts towards our time.
void BM_KorvaldeTimeOfImpact(benchmark::State& state) {
    IslandDouble* island = new IslandDouble;
    RecordingContactMgr contactMgr;
    int impacts = 0;
    {
        // The inner scope ends the output, which was given the island, before the island's
        // reference is dropped.
        hkpProcessCollisionOutput output(island);
        for (auto _ : state) {
            for (const TimeOfImpactBenchPair& pair : theScene->pairs) {
                hkpAgent3ProcessInput in;
                in.bodyA = &pair.a->collidable;
                in.bodyB = &pair.b->collidable;
                in.overrideBodyA = nullptr;
                in.input = &theScene->input;
                in.contactMgr = &contactMgr;
                // Taken from the end poses, unlike the cache and the normal, which come from the
                // start.
                in.aTb.setMulInverseMul(pair.a->motion.transform, pair.b->motion.transform);
                in.predictedDistance = -HK_AABB_EMPTY_BOUND;
                in.timFlags = 0;
                in.timInfo = pair.timInfo;
                // The pair is const and the check takes a cache of its own, so every pass begins
                // from the same start-pose cache.
                hkpGskCache cache = pair.cache;
                // Reset to the bound for each pair; a time below it afterwards counts as an
                // impact, and without the reset an earlier pair's hit would be counted again.
                output.toi.time = HK_AABB_EMPTY_BOUND;
                hkpGskCheckTimeOfImpact(in, TOI_BENCH_P, -0.5f * TOI_BENCH_P, -0.25f * TOI_BENCH_P, cache, pair.normal,
                                        output);
                impacts += output.toi.time < HK_AABB_EMPTY_BOUND;
            }
            // Keeps the recorded calls from piling up over the iterations.
            contactMgr.calls.clear();
        }
    }
    island->removeReference();
    // Should be compared with the same counter on Bullet's side: the time ratio means little if
    // the two find very different numbers of impacts. The max avoids dividing by zero iterations.
    state.counters["impacts per pass"] = double(impacts) / double(std::max<int64_t>(1, state.iterations()));
    state.SetItemsProcessed(state.iterations() * TOI_BENCH_PAIRS);
}
BENCHMARK(BM_KorvaldeTimeOfImpact);

// The same pairs through Bullet, with the two solvers shared by all casts and a cast object made
// per pair within the timing.
void BM_BulletContinuousConvexCollision(benchmark::State& state) {
    btVoronoiSimplexSolver simplexSolver;
    btGjkEpaPenetrationDepthSolver penetrationSolver;
    int impacts = 0;
    for (auto _ : state) {
        for (const TimeOfImpactBenchPair& pair : theScene->pairs) {
            btContinuousConvexCollision cast(theScene->shapes[pair.shapeA].bullet.get(),
                                             theScene->shapes[pair.shapeB].bullet.get(), &simplexSolver,
                                             &penetrationSolver);
            btConvexCast::CastResult result;
            // B's transform is passed as both its start and its end, so it stands still; the
            // returned bool adds one per hit.
            impacts += cast.calcTimeOfImpact(pair.fromA, pair.toA, pair.fromB, pair.fromB, result);
        }
    }
    state.counters["impacts per pass"] = double(impacts) / double(std::max<int64_t>(1, state.iterations()));
    state.SetItemsProcessed(state.iterations() * TOI_BENCH_PAIRS);
}
BENCHMARK(BM_BulletContinuousConvexCollision);

} // namespace

int main(int argc, char** argv) {
    BenchComparison comparison;
    const int result = runSceneBenchmarks(argc, argv, theScene, &comparison);
    // The two names must match the registered benchmark functions. The ratio is only printed and
    // doesn't affect the exit code.
    comparison.printRatio("Bullet over Korvalde, time of impact of fast convex pairs", "BM_KorvaldeTimeOfImpact",
                          "BM_BulletContinuousConvexCollision");
    return result;
}
