// Ray casts against one shape of each kind that rays can hit (sphere, box, plane, convex vertices), and the same
// rays through Bullet's single-object ray test against its matching shape, in the same run. Each batch is 1024
// rays in the shape's space from around the shape through its middle region; the share of hits is reported, and
// both sides hit exactly the same rays (checked before the run). The run ends with Bullet's time over ours for each
// kind.
//
// The ratios compare methods, not engines at their best: our sphere, box, plane and convex-vertices casts are
// closed-form (a quadratic, slabs, one crossing, clipping against the face planes), while Bullet casts a point
// against its sphere, box and hull with its general convex cast (an iterative GJK-based cast that serves any
// convex shape) and against its plane by ray-testing two triangles made around the ray.
#include "support/BenchComparison.h"
#include "support/BenchMemory.h"

#include "Collide/Shape/Convex/Box/hkpBoxShape.h"
#include "Collide/Shape/Convex/ConvexVertices/hkpConvexVerticesShape.h"
#include "Collide/Shape/Convex/Sphere/hkpSphereShape.h"
#include "Collide/Shape/HeightField/Plane/hkpPlaneShape.h"
#include "Collide/Shape/Query/hkpRayBundleInput.h"
#include "Collide/Shape/Query/hkpRayHit.h"
#include "Collide/Shape/Query/hkpShapeRayInput.h"

#include <BulletCollision/NarrowPhaseCollision/btRaycastCallback.h>
#include <benchmark/benchmark.h>
#include <btBulletCollisionCommon.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int NUM_RAYS = 1024;
// Rays on which the two sides disagree are drawn again, at most this many: a few graze a surface within Bullet's
// cast tolerance (Bullet hits where the exact answer is a miss), while sides that answer different questions (a
// plane seen from opposite sides) disagree on hundreds.
constexpr int MAX_REDRAWN_RAYS = NUM_RAYS / 100;
enum Kind { SPHERE, BOX, PLANE, CONVEX_VERTICES, NUM_KINDS };
const char* const kindNames[NUM_KINDS] = {"sphere", "box", "plane", "convex_vertices"};
const char* const korvaldeMethod = "closed-form cast";
const char* const bulletMethods[NUM_KINDS] = {"general convex cast", "general convex cast", "ray test of two triangles",
                                              "general convex cast"};

// A hexagonal prism: radius 1 around y, height 2; six side planes and two caps.
struct Prism {
    std::vector<hkVector4> vertices;
    hkArray<hkVector4> planes;
    Prism() {
        const float step = std::numbers::pi_v<float> / 3.0f; // 60 degrees
        for (int k = 0; k < 6; k++) {
            vertices.push_back(hkVector4(std::cos(k * step), 1.0f, std::sin(k * step)));
            vertices.push_back(hkVector4(std::cos(k * step), -1.0f, std::sin(k * step)));
            const float a = (k + 0.5f) * step;
            planes.pushBack(hkVector4(std::cos(a), 0.0f, std::sin(a), -std::cos(0.5f * step)));
        }
        planes.pushBack(hkVector4(0, 1, 0, -1));
        planes.pushBack(hkVector4(0, -1, 0, -1));
    }
};

// One ray against one of our shapes, as the benchmark casts it.
bool korvaldeHits(const hkpShape& shape, const hkpShapeRayInput& ray) {
    hkpRayHit hit;
    const bool hits = shape.castRay(ray, hit);
    benchmark::DoNotOptimize(hit);
    return hits;
}

// The same ray through Bullet's single-object ray test.
bool bulletHits(btCollisionObject& object, const hkpShapeRayInput& ray) {
    const btVector3 from(ray.from(0), ray.from(1), ray.from(2)), to(ray.to(0), ray.to(1), ray.to(2));
    btCollisionWorld::ClosestRayResultCallback result(from, to);
    // The plane's triangles count only from their front, as our plane counts rays only from above.
    result.m_flags = btTriangleRaycastCallback::kF_FilterBackfaces;
    const btTransform fromTransform(btQuaternion::getIdentity(), from), toTransform(btQuaternion::getIdentity(), to);
    btCollisionWorld::rayTestSingle(fromTransform, toTransform, &object, object.getCollisionShape(),
                                    btTransform::getIdentity(), result);
    benchmark::DoNotOptimize(result.m_closestHitFraction);
    return result.hasHit();
}

struct Scene {
    Prism prism;
    std::unique_ptr<hkpShape, void (*)(hkpShape*)> shapes[NUM_KINDS] = {
        {nullptr, nullptr}, {nullptr, nullptr}, {nullptr, nullptr}, {nullptr, nullptr}};
    std::vector<hkpShapeRayInput> rays;
    int redrawnRays = 0;

    btSphereShape bulletSphere{1.0f};
    btBoxShape bulletBox{btVector3(1.0f, 2.0f, 3.0f)};
    // The plane y = 0. Bullet winds the triangles of its plane so that their fronts face away from its normal:
    // the plane whose fronts face up, as our plane's solid side lies below, is the one with the downward normal.
    btStaticPlaneShape bulletPlane{btVector3(0, -1, 0), 0.0f};
    btConvexHullShape bulletHull;
    btCollisionObject bulletObjects[NUM_KINDS];

    Scene() {
        auto release = [](hkpShape* s) { s->removeReference(); };
        shapes[SPHERE] = {new hkpSphereShape(1.0f), release};
        shapes[BOX] = {new hkpBoxShape(hkVector4(1.0f, 2.0f, 3.0f), 0.0f), release};
        shapes[PLANE] = {new hkpPlaneShape(hkVector4(0, 1, 0), hkVector4(0, 0, 0), hkVector4(100, 10, 100)), release};
        const hkpConvexVerticesShape::StridedVertices strided{reinterpret_cast<const hkReal*>(prism.vertices.data()),
                                                              int(prism.vertices.size()), int(sizeof(hkVector4))};
        shapes[CONVEX_VERTICES] = {new hkpConvexVerticesShape(strided, prism.planes, 0.0f), release};

        bulletBox.setMargin(0.0f);
        for (const hkVector4& v : prism.vertices)
            bulletHull.addPoint(btVector3(v(0), v(1), v(2)));
        bulletHull.setMargin(0.0f);
        btCollisionShape* bulletShapes[NUM_KINDS] = {&bulletSphere, &bulletBox, &bulletPlane, &bulletHull};
        for (int k = 0; k < NUM_KINDS; k++)
            bulletObjects[k].setCollisionShape(bulletShapes[k]);

        std::mt19937 random(42);
        std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
        while (int(rays.size()) < NUM_RAYS && redrawnRays <= MAX_REDRAWN_RAYS) {
            hkpShapeRayInput ray;
            ray.from.set(6.0f * unit(random), 6.0f * unit(random), 6.0f * unit(random));
            ray.to.set(-2.0f * ray.from(0) + 8.0f * unit(random), -2.0f * ray.from(1) + 8.0f * unit(random),
                       -2.0f * ray.from(2) + 8.0f * unit(random));
            if (bothSidesAgree(ray))
                rays.push_back(ray);
            else
                redrawnRays++;
        }
    }

    bool bothSidesAgree(const hkpShapeRayInput& ray) {
        for (int k = 0; k < NUM_KINDS; k++) {
            if (korvaldeHits(*shapes[k], ray) != bulletHits(bulletObjects[k], ray))
                return false;
        }
        return true;
    }

    // Both sides answer every ray alike, so the hit shares of the report are equal too.
    bool sameWork() const { return int(rays.size()) == NUM_RAYS; }
};

// Made by main once thread memory is installed, and gone before it closes.
Scene* theScene = nullptr;
Scene& scene() {
    return *theScene;
}

std::string methodLabel(const char* method, int kind) {
    return std::string(kindNames[kind]) + ", " + method;
}

void BM_Korvalde(benchmark::State& state) {
    Scene& s = scene();
    const int kind = int(state.range(0));
    const hkpShape& shape = *s.shapes[kind];
    int hits = 0;
    for (auto _ : state) {
        hits = 0;
        for (const hkpShapeRayInput& ray : s.rays)
            hits += korvaldeHits(shape, ray);
    }
    state.SetItemsProcessed(state.iterations() * NUM_RAYS);
    state.counters["hit %"] = 100.0 * hits / NUM_RAYS;
    state.SetLabel(methodLabel(korvaldeMethod, kind));
}
BENCHMARK(BM_Korvalde)->DenseRange(0, NUM_KINDS - 1);

void BM_Bullet(benchmark::State& state) {
    Scene& s = scene();
    const int kind = int(state.range(0));
    btCollisionObject& object = s.bulletObjects[kind];
    int hits = 0;
    for (auto _ : state) {
        hits = 0;
        for (const hkpShapeRayInput& ray : s.rays)
            hits += bulletHits(object, ray);
    }
    state.SetItemsProcessed(state.iterations() * NUM_RAYS);
    state.counters["hit %"] = 100.0 * hits / NUM_RAYS;
    state.SetLabel(methodLabel(bulletMethods[kind], kind));
}
BENCHMARK(BM_Bullet)->DenseRange(0, NUM_KINDS - 1);

// The sphere's four-lane bundle cast over the same rays, four at a time.
void BM_KorvaldeSphereBundle(benchmark::State& state) {
    Scene& s = scene();
    const hkpShape& sphere = *s.shapes[SPHERE];
    std::vector<hkpRayBundleInput> bundles(NUM_RAYS / 4);
    for (int i = 0; i < NUM_RAYS; i++) {
        for (int k = 0; k < 3; k++) {
            bundles[i / 4].from[k](i % 4) = s.rays[i].from(k);
            bundles[i / 4].to[k](i % 4) = s.rays[i].to(k);
        }
    }
    for (auto _ : state) {
        for (const hkpRayBundleInput& bundle : bundles) {
            hkpRayHit hits[4];
            benchmark::DoNotOptimize(sphere.castRayBundle(bundle, hits, 15));
            benchmark::DoNotOptimize(hits);
        }
    }
    state.SetItemsProcessed(state.iterations() * NUM_RAYS);
}
BENCHMARK(BM_KorvaldeSphereBundle);

// For each kind, how many times longer Bullet takes per ray.
void printShapeRayComparison(const BenchComparison& comparison) {
    for (int k = 0; k < NUM_KINDS; k++) {
        const std::string arg = "/" + std::to_string(k);
        comparison.printRatio(std::string("Bullet over Korvalde, ") + kindNames[k] + " ray casts (Bullet's " +
                                  bulletMethods[k] + " against our " + korvaldeMethod + ")",
                              "BM_Korvalde" + arg, "BM_Bullet" + arg);
    }
}

} // namespace

int main(int argc, char** argv) {
    BenchComparison comparison;
    const int result = runSceneBenchmarks(argc, argv, theScene, &comparison, [](const Scene& scene) {
        if (!scene.sameWork()) {
            std::fprintf(stderr,
                         "Bullet and Korvalde disagree on more than %d of the rays: they would not do the same work\n",
                         MAX_REDRAWN_RAYS);
            return false;
        }
        std::printf("Rays drawn again because the two sides disagreed on them: %d\n", scene.redrawnRays);
        return true;
    });
    printShapeRayComparison(comparison);
    return result;
}
