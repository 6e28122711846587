// Closest points and penetration depth of convex pairs, ours and Bullet's, on the same 1,000 pairs of each kind
// (box-box, 20-vertex hull-hull, hull-triangle) in the same run. Closest points of separated pairs go through the
// GSK query with a warm cache (each side keeps its own per-pair state while B moves by 1 mm per call) and with a
// cold one (fresh state each call), against Bullet's GJK pair detector with a Voronoi simplex solver; overlapping
// pairs go through our penetration depth against Bullet's GJK-EPA solver. The run ends with Bullet's time over ours.
#include "support/BenchComparison.h"
#include "support/BenchMemory.h"

#include "Collide/Shape/Convex/Box/hkpBoxShape.h"
#include "Collide/Shape/Convex/ConvexVertices/hkpConvexVerticesShape.h"
#include "Collide/Shape/Convex/Triangle/hkpTriangleShape.h"
#include "Common/Base/Math/hkMath.h"
#include "agents/Convex/Gsk/hkpGskClosestPoint.h"
#include "agents/Convex/Penetration/hkpPenetrationDepth.h"

#include <BulletCollision/CollisionShapes/btTriangleShape.h>
#include <BulletCollision/NarrowPhaseCollision/btGjkEpaPenetrationDepthSolver.h>
#include <BulletCollision/NarrowPhaseCollision/btGjkPairDetector.h>
#include <BulletCollision/NarrowPhaseCollision/btPointCollector.h>
#include <BulletCollision/NarrowPhaseCollision/btVoronoiSimplexSolver.h>
#include <benchmark/benchmark.h>
#include <btBulletCollisionCommon.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

// One pass of a benchmark loop covers a whole vector of this many pairs. Scene fills the vectors
// and SetItemsProcessed scales the item count with the same constant, so the time per pair stays
// right if it changes.
constexpr int NUM_PAIRS = 1000;
// The values serve as benchmark arguments and as indices into kindNames and Scene::pairs. The
// penetration benchmarks and the printed comparison follow NUM_KINDS, but the two ArgsProduct
// lists spell out 0, 1, 2, so a new kind has to be added there by hand.
enum Kind { BOX_BOX, HULL_HULL, HULL_TRIANGLE, NUM_KINDS };
const char* const kindNames[NUM_KINDS] = {"box-box", "hull-hull", "hull-triangle"};

// The same geometry built once for each library. Both members own their shape, which makes the
// struct movable but not copyable. The null deleter is harmless while ours is empty, because
// unique_ptr does not call its deleter on a null pointer.
struct ConvexPairShape {
    std::unique_ptr<hkpConvexShape, void (*)(hkpConvexShape*)> ours{nullptr, nullptr};
    std::unique_ptr<btConvexShape> bullet;
    // Scene adds the sizes of A and B to decide how far apart to put them. The default of 1 suits
    // the hulls, whose points lie on the unit sphere.
    hkReal size = 1.0f;
};

// Besides the shapes and the fixed pose, a pair carries state that the warm benchmarks write back.
// That state lives in the scene, so it outlasts a single benchmark run.
struct ConvexPair {
    ConvexPairShape a, b;
    hkTransform transformA, transformB;
    // Warm state of each side.
    hkpGskCache cache;
    // Starts as a non-zero direction, then holds the axis that Bullet's detector ended with on the
    // last warm call.
    btVector3 cachedAxis{0, 1, 0};
};

// Our shapes are reference counted, so the unique_ptr gives back its reference through this
// function; a plain delete would go past the count.
void convexPairRelease(hkpConvexShape* s) {
    s->removeReference();
}

ConvexPairShape convexPairBox(std::mt19937& random) {
    std::uniform_real_distribution<float> extent(0.2f, 1.0f);
    const hkVector4 h(extent(random), extent(random), extent(random));
    ConvexPairShape s;
    s.ours = {new hkpBoxShape(h, 0.0f), convexPairRelease};
    // Both constructors take half extents, so h goes in unchanged on the two sides.
    auto* box = new btBoxShape(btVector3(h(0), h(1), h(2)));
    // Bullet gives convex shapes a collision margin by default. Zero matches the 0.0f radius of
    // our box.
    box->setMargin(0.0f);
    s.bullet.reset(box);
    // The distance from the centre to a corner: half extents of 0.2, 0.4 and 0.4 give a size of
    // 0.6.
    s.size = h.length3();
    return s;
}

// Normalising three Gaussian draws spreads the points evenly over the unit sphere. A point on a
// sphere cannot lie inside the hull of the others, so distinct points all end up as hull vertices.
ConvexPairShape convexPairHull(std::mt19937& random) {
    std::normal_distribution<float> gauss;
    std::vector<hkVector4> points;
    auto* hull = new btConvexHullShape;
    for (int i = 0; i < 20; i++) {
        hkVector4 p(gauss(random), gauss(random), gauss(random));
        p.normalize3();
        points.push_back(p);
        hull->addPoint(btVector3(p(0), p(1), p(2)));
    }
    // Bullet adds a hull's margin outside its points, so anything above zero would make this hull
    // larger than ours.
    hull->setMargin(0.0f);
    ConvexPairShape s;
    // Describes the vector as 20 entries spaced sizeof(hkVector4) bytes apart, so the fourth
    // component is stepped over. The count has to match the loop above.
    const hkpConvexVerticesShape::StridedVertices strided{reinterpret_cast<const hkReal*>(points.data()), 20,
                                                          int(sizeof(hkVector4))};
    s.ours = {new hkpConvexVerticesShape(strided, hkArray<hkVector4>(), 0.0f), convexPairRelease};
    s.bullet.reset(hull);
    return s;
}

// Corners fall anywhere in a cube of half side 1.5 around the local origin, so the origin need not
// lie on the triangle.
ConvexPairShape convexPairTriangle(std::mt19937& random) {
    std::uniform_real_distribution<float> unit(-1.5f, 1.5f);
    hkVector4 v[3];
    for (auto& p : v)
        p.set(unit(random), unit(random), unit(random));
    ConvexPairShape s;
    s.ours = {new hkpTriangleShape(v[0], v[1], v[2], 0.0f), convexPairRelease};
    auto* triangle = new btTriangleShape(btVector3(v[0](0), v[0](1), v[0](2)), btVector3(v[1](0), v[1](1), v[1](2)),
                                         btVector3(v[2](0), v[2](1), v[2](2)));
    triangle->setMargin(0.0f);
    s.bullet.reset(triangle);
    s.size = 1.5f;
    return s;
}

// btMatrix3x3 takes its nine values row by row, hence the (row, column) order here; swapping the
// indices would give the inverse rotation. The Bullet benchmarks call this inside their timed
// loops, just as ours compute aTb there.
btTransform convexPairBullet(const hkTransform& t) {
    const hkRotation& r = t.getRotation();
    const btMatrix3x3 basis(r(0, 0), r(0, 1), r(0, 2), r(1, 0), r(1, 1), r(1, 2), r(2, 0), r(2, 1), r(2, 2));
    return btTransform(basis, btVector3(t.getTranslation()(0), t.getTranslation()(1), t.getTranslation()(2)));
}

// The data shared by the four benchmarks. The closest-point ones read the separated pairs and the
// penetration ones the overlapping pairs, so both libraries meet the same shapes in the same
// poses.
struct Scene {
    std::vector<ConvexPair> pairs[NUM_KINDS][2]; // [kind][0: separated, 1: overlapping]

    Scene() {
        // A fixed seed repeats the same scene from run to run of one build. The standard does not
        // fix the output of its distributions, so another standard library may produce other
        // shapes.
        std::mt19937 random(19);
        std::uniform_real_distribution<float> unit(-1.0f, 1.0f), angle(-3.1f, 3.1f);
        for (int kind = 0; kind < NUM_KINDS; kind++) {
            for (int overlapping = 0; overlapping < 2; overlapping++) {
                for (int i = 0; i < NUM_PAIRS; i++) {
                    ConvexPair p;
                    p.a = kind == BOX_BOX ? convexPairBox(random) : convexPairHull(random);
                    p.b = kind == BOX_BOX ? convexPairBox(random)
                                          : (kind == HULL_HULL ? convexPairHull(random) : convexPairTriangle(random));
                    for (hkTransform* t : {&p.transformA, &p.transformB}) {
                        // Adding 2 keeps z between 1 and 3, so the axis cannot come near zero
                        // length before it is normalised.
                        hkVector4 axis(unit(random), unit(random), unit(random) + 2.0f);
                        axis.normalize3();
                        hkQuaternion q;
                        q.setAxisAngle(axis, angle(random));
                        t->getRotation().set(q);
                        // Both origins start at zero and A stays there, so the vector given to B
                        // below is also the offset between the two.
                        t->getTranslation().setZero4();
                    }
                    hkVector4 direction(unit(random), unit(random), unit(random));
                    direction.normalize3();
                    // Separated: centres apart by more than both sizes; overlapping: by a fraction of them.
                    const hkReal reach = p.a.size + p.b.size;
                    // For two hulls reach is 2: a separated pair gets origins 2.5 apart, leaving a
                    // gap of at least 0.5, and an overlapping pair gets 0 to 0.6.
                    direction.mul4(overlapping ? 0.3f * reach * (0.5f + 0.5f * unit(random)) : reach + 0.5f);
                    p.transformB.getTranslation() = direction;
                    hkTransform aTb;
                    // The inverse of A's transform times B's, which expresses B's frame in A's.
                    // The cache is started from this pose, the same one the first warm call uses,
                    // since the step for call 0 is zero.
                    aTb.setMulInverseMul(p.transformA, p.transformB);
                    if (kind == HULL_TRIANGLE)
                        p.cache.initForTriangle(p.a.ours.get(), p.b.ours.get(), aTb);
                    else
                        p.cache.init(p.a.ours.get(), p.b.ours.get(), aTb);
                    // The pair has to be moved because its shapes are held by unique_ptr. The
                    // shapes themselves stay at their addresses.
                    pairs[kind][overlapping].push_back(std::move(p));
                }
            }
        }
    }
};

// The benchmarks dereference this without a check, so it must point to a built Scene before they
// run. main hands it to runSceneBenchmarks.
Scene* theScene = nullptr;

// B's offset along x for call n: a zigzag of 1 mm steps.
hkReal convexPairStep(long call) {
    // Call 3 gives 3 mm, call 10 gives 10 mm, call 13 gives 7 mm and call 20 is back at 0.
    // Neighbouring calls differ by 1 mm even where the cycle wraps, so a warm cache meets no jump.
    const long phase = call % 20;
    return 0.001f * hkReal(phase < 10 ? phase : 20 - phase);
}

void BM_KorvaldeClosest(benchmark::State& state) {
    const int kind = int(state.range(0));
    const bool warm = state.range(1) != 0;
    long call = 0;
    for (auto _ : state) {
        const hkReal step = convexPairStep(call++);
        for (ConvexPair& p : theScene->pairs[kind][0]) {
            // Works on a copy, so the offset is taken from the original pose and does not add up
            // over the calls.
            hkTransform transformB = p.transformB;
            transformB.getTranslation()(0) += step;
            hkTransform aTb;
            aTb.setMulInverseMul(p.transformA, transformB);
            hkpGskCache fresh;
            hkpGskCache* cache = &p.cache;
            // The cold case starts a new cache for the current pose inside the timed loop, so its
            // figure includes the cost of init. It leaves p.cache alone.
            if (!warm) {
                if (kind == HULL_TRIANGLE)
                    fresh.initForTriangle(p.a.ours.get(), p.b.ours.get(), aTb);
                else
                    fresh.init(p.a.ours.get(), p.b.ours.get(), aTb);
                cache = &fresh;
            }
            const hkpGskClosestPointsInput input{&aTb, &p.transformA, p.a.ours.get(), p.b.ours.get(), 1e6f};
            hkVector4 normal, position;
            // Consuming the status and the normal keeps the compiler from dropping a query whose
            // result is otherwise unused.
            benchmark::DoNotOptimize(hkpGskGetClosestPoint(input, *cache, normal, position));
            benchmark::DoNotOptimize(normal);
        }
    }
    state.SetItemsProcessed(state.iterations() * NUM_PAIRS);
    state.SetLabel(std::string(kindNames[kind]) + (warm ? " warm" : " cold"));
}
BENCHMARK(BM_KorvaldeClosest)->ArgsProduct({{0, 1, 2}, {1, 0}});

void BM_BulletClosest(benchmark::State& state) {
    const int kind = int(state.range(0));
    const bool warm = state.range(1) != 0;
    // One solver serves all pairs. The detector resets it when a query starts, so the cached axis
    // is what carries over between warm calls.
    btVoronoiSimplexSolver simplexSolver;
    long call = 0;
    for (auto _ : state) {
        const hkReal step = convexPairStep(call++);
        for (ConvexPair& p : theScene->pairs[kind][0]) {
            // The last argument is the penetration solver. Separated pairs have no depth to find,
            // so none is given. In the cold case the new detector begins from its own default
            // axis.
            btGjkPairDetector detector(p.a.bullet.get(), p.b.bullet.get(), &simplexSolver, nullptr);
            if (warm)
                detector.setCachedSeparatingAxis(p.cachedAxis);
            btDiscreteCollisionDetectorInterface::ClosestPointInput input;
            input.m_transformA = convexPairBullet(p.transformA);
            input.m_transformB = convexPairBullet(p.transformB);
            // The same world-space shift along x that our side applies.
            input.m_transformB.getOrigin().setX(input.m_transformB.getOrigin().getX() + step);
            btPointCollector output;
            detector.getClosestPoints(input, output, nullptr);
            if (warm)
                p.cachedAxis = detector.getCachedSeparatingAxis();
            benchmark::DoNotOptimize(output.m_distance);
        }
    }
    state.SetItemsProcessed(state.iterations() * NUM_PAIRS);
    state.SetLabel(std::string(kindNames[kind]) + (warm ? " warm" : " cold"));
}
BENCHMARK(BM_BulletClosest)->ArgsProduct({{0, 1, 2}, {1, 0}});

// The pose is the same in each iteration and nothing is kept between calls, so there is no warm or
// cold variant here.
void BM_KorvaldePenetration(benchmark::State& state) {
    const int kind = int(state.range(0));
    for (auto _ : state) {
        for (ConvexPair& p : theScene->pairs[kind][1]) {
            hkTransform aTb;
            aTb.setMulInverseMul(p.transformA, p.transformB);
            hkVector4 a[4], b[4], m[4];
            hkpPenetrationResult result;
            benchmark::DoNotOptimize(
                hkpCalcPenetrationDepth(p.a.ours.get(), p.b.ours.get(), aTb, 1e-4f, a, b, m, 0, result));
            benchmark::DoNotOptimize(result);
        }
    }
    state.SetItemsProcessed(state.iterations() * NUM_PAIRS);
    state.SetLabel(kindNames[kind]);
}
BENCHMARK(BM_KorvaldePenetration)->DenseRange(0, NUM_KINDS - 1);

void BM_BulletPenetration(benchmark::State& state) {
    const int kind = int(state.range(0));
    btVoronoiSimplexSolver simplexSolver;
    btGjkEpaPenetrationDepthSolver solver;
    for (auto _ : state) {
        for (ConvexPair& p : theScene->pairs[kind][1]) {
            // Reset for each pair, so no result of an earlier pair reaches the next call.
            btVector3 v(0, 1, 0), witnessA, witnessB;
            benchmark::DoNotOptimize(solver.calcPenDepth(simplexSolver, p.a.bullet.get(), p.b.bullet.get(),
                                                         convexPairBullet(p.transformA), convexPairBullet(p.transformB),
                                                         v, witnessA, witnessB, nullptr));
            benchmark::DoNotOptimize(witnessA);
        }
    }
    state.SetItemsProcessed(state.iterations() * NUM_PAIRS);
    state.SetLabel(kindNames[kind]);
}
// DenseRange includes both ends, hence NUM_KINDS - 1.
BENCHMARK(BM_BulletPenetration)->DenseRange(0, NUM_KINDS - 1);

// For each case, how many times longer Bullet takes per pair.
void printConvexPairComparison(const BenchComparison& comparison) {
    for (int k = 0; k < NUM_KINDS; k++) {
        for (const char* mode : {"1", "0"}) {
            // Rebuilds the name that the benchmark library gives a run with two arguments: k = 1
            // with mode "0" yields "BM_BulletClosest/1/0", the cold hull-hull case. Renaming a
            // benchmark or reordering its arguments breaks this lookup.
            const std::string arg = "/" + std::to_string(k) + "/" + mode;
            comparison.printRatio(std::string("Bullet over Korvalde, closest points, ") + kindNames[k] +
                                      (mode[0] == '1' ? " warm" : " cold"),
                                  "BM_KorvaldeClosest" + arg, "BM_BulletClosest" + arg);
        }
    }
    for (int k = 0; k < NUM_KINDS; k++) {
        // The penetration benchmarks take the kind alone, so their names end in a single number.
        const std::string arg = "/" + std::to_string(k);
        comparison.printRatio(std::string("Bullet over Korvalde, penetration, ") + kindNames[k],
                              "BM_KorvaldePenetration" + arg, "BM_BulletPenetration" + arg);
    }
}

} // namespace

int main(int argc, char** argv) {
    BenchComparison comparison;
    const int result = runSceneBenchmarks(argc, argv, theScene, &comparison);
    // Has to follow the run, which is given the comparison object to work with. The run's result
    // is still what main returns.
    printConvexPairComparison(comparison);
    return result;
}
