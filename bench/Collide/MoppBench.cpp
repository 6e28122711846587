// Queries through a MOPP tree over a 100,000-triangle mesh (a height-field grid of 250 x 200 unit quads, as a long
// stretch of road and verge), and the same queries through Bullet's quantised bounding-volume tree
// (btBvhTriangleMeshShape) over the same vertex and index arrays, in the same run:
// - 1,000 nearest-hit rays of mixed lengths (wheel rays of 1.5 m, rays of a few metres at a slant and rays across
//   the mesh), through hkpMoppBvTreeShape::castRay and through performRaycast with a closest-hit callback;
// - 1,000 box queries of car size (1 to 4 m), through collectKeysInAabb and through processAllTriangles with a
//   counting callback.
// Both sides are checked to find the same nearest hits before the run; the box queries report the average number
// of triangles each side hands back (both are conservative). The run ends with Bullet's time over ours.
#include "scenes/ExtendedMeshTestUtil.h"
#include "support/BenchComparison.h"
#include "support/BenchMemory.h"

#include "Collide/Mopp/Builder/hkpBuildMoppCode.h"
#include "Collide/Shape/Compound/Tree/hkpMoppBvTreeShape.h"
#include "Collide/Shape/Query/hkpRayHit.h"
#include "Collide/Shape/Query/hkpShapeRayInput.h"

#include <BulletCollision/CollisionShapes/btBvhTriangleMeshShape.h>
#include <BulletCollision/CollisionShapes/btTriangleIndexVertexArray.h>
#include <BulletCollision/NarrowPhaseCollision/btRaycastCallback.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <vector>

namespace {

constexpr int NUM_QUERIES = 1000;
constexpr int GRID_COLUMNS = 250;
constexpr int GRID_ROWS = 200;
// Nearest hits the two sides may place apart (float rounding of different formulas) and still agree.
constexpr float FRACTION_TOLERANCE = 1e-4f;

// Keeps the nearest hit: the fraction returned bounds the triangles tested after it.
class BulletClosestHit : public btTriangleRaycastCallback {
public:
    BulletClosestHit(const btVector3& from, const btVector3& to) : btTriangleRaycastCallback(from, to) {}
    btScalar reportHit(const btVector3&, btScalar hitFraction, int, int triangleIndex) override {
        fraction = hitFraction;
        triangle = triangleIndex;
        return hitFraction;
    }
    btScalar fraction = 1.0f;
    int triangle = -1;
};

class BulletTriangleCount : public btTriangleCallback {
public:
    void processTriangle(btVector3*, int, int) override { count++; }
    int count = 0;
};

struct Scene {
    TestMesh grid = TestMesh::grid(GRID_COLUMNS, GRID_ROWS, 0.0f, 7);
    std::vector<char> stackArea = std::vector<char>(32 << 20);
    hkpExtendedMeshShape* mesh = nullptr;
    hkpMoppBvTreeShape* mopp = nullptr;
    std::unique_ptr<btTriangleIndexVertexArray> bulletArrays;
    std::unique_ptr<btBvhTriangleMeshShape> bulletTree;
    std::vector<hkpShapeRayInput> rays;
    std::vector<hkAabb> boxes;
    int agreeingRays = 0;

    Scene() {
        // The build takes its work buffer from the thread's stack area.
        hkThreadMemory::getInstance().setStackArea(stackArea.data(), int(stackArea.size()));
        mesh = new hkpExtendedMeshShape(0.0f, 12);
        mesh->addTrianglesSubpart(grid.subpart());
        hkpMoppBuildSettings settings;
        hkpInitMoppBuildSettings(settings);
        hkpMoppCode* code = hkpBuildMoppCode(mesh, settings);
        mopp = new hkpMoppBvTreeShape(mesh, code);
        code->removeReference();

        const int numTriangles = int(grid.indices32.size() / 3);
        bulletArrays = std::make_unique<btTriangleIndexVertexArray>(
            numTriangles, reinterpret_cast<int*>(grid.indices32.data()), int(3 * sizeof(hkUint32)),
            int(grid.vertices.size() / 3), grid.vertices.data(), int(3 * sizeof(hkReal)));
        bulletTree = std::make_unique<btBvhTriangleMeshShape>(bulletArrays.get(), true);

        std::mt19937 random(11);
        std::uniform_real_distribution<float> x(1.0f, GRID_COLUMNS - 1.0f), z(1.0f, GRID_ROWS - 1.0f),
            unit(-1.0f, 1.0f), size(0.5f, 2.0f);
        for (int i = 0; i < NUM_QUERIES; i++) {
            hkpShapeRayInput ray;
            const hkReal fx = x(random), fz = z(random);
            switch (i % 3) {
            case 0: // a wheel ray
                ray.from.set(fx, 1.0f, fz);
                ray.to.set(fx, -0.5f, fz);
                break;
            case 1: // a few metres at a slant
                ray.from.set(fx, 2.0f, fz);
                ray.to.set(fx + 4.0f * unit(random), -1.0f, fz + 4.0f * unit(random));
                break;
            default: // across the mesh, grazing it
                ray.from.set(fx, 1.5f, fz);
                ray.to.set(x(random), 0.0f, z(random));
                break;
            }
            rays.push_back(ray);
            const hkVector4 c(x(random), 0.25f, z(random)), h(size(random), 0.5f, size(random));
            hkAabb box;
            box.min.setSub4(c, h);
            box.max.setAdd4(c, h);
            boxes.push_back(box);
        }
        for (const hkpShapeRayInput& ray : rays) {
            hkpRayHit hit;
            const bool ours = mopp->castRay(ray, hit);
            BulletClosestHit theirs = bulletCast(ray);
            agreeingRays += ours == (theirs.triangle >= 0) &&
                            (!ours || std::fabs(hit.hitFraction - theirs.fraction) < FRACTION_TOLERANCE);
        }
    }
    ~Scene() {
        mopp->removeReference();
        mesh->removeReference();
    }

    BulletClosestHit bulletCast(const hkpShapeRayInput& ray) const {
        const btVector3 from(ray.from(0), ray.from(1), ray.from(2)), to(ray.to(0), ray.to(1), ray.to(2));
        BulletClosestHit callback(from, to);
        bulletTree->performRaycast(&callback, from, to);
        return callback;
    }
};

Scene* theScene = nullptr;

void BM_MoppNearestHitRays(benchmark::State& state) {
    int hits = 0;
    for (auto _ : state) {
        hits = 0;
        for (const hkpShapeRayInput& ray : theScene->rays) {
            hkpRayHit hit;
            hits += theScene->mopp->castRay(ray, hit);
            benchmark::DoNotOptimize(hit);
        }
    }
    state.SetItemsProcessed(state.iterations() * NUM_QUERIES);
    state.counters["hit %"] = 100.0 * hits / NUM_QUERIES;
}
BENCHMARK(BM_MoppNearestHitRays);

void BM_BulletNearestHitRays(benchmark::State& state) {
    int hits = 0;
    for (auto _ : state) {
        hits = 0;
        for (const hkpShapeRayInput& ray : theScene->rays) {
            const BulletClosestHit callback = theScene->bulletCast(ray);
            hits += callback.triangle >= 0;
            benchmark::DoNotOptimize(callback.fraction);
        }
    }
    state.SetItemsProcessed(state.iterations() * NUM_QUERIES);
    state.counters["hit %"] = 100.0 * hits / NUM_QUERIES;
}
BENCHMARK(BM_BulletNearestHitRays);

void BM_MoppBoxQueries(benchmark::State& state) {
    hkArray<hkpShapeKey> keys;
    long found = 0;
    for (auto _ : state) {
        found = 0;
        for (const hkAabb& box : theScene->boxes) {
            keys.clear();
            theScene->mopp->collectKeysInAabb(box, keys);
            found += keys.getSize();
        }
    }
    state.SetItemsProcessed(state.iterations() * NUM_QUERIES);
    state.counters["triangles per box"] = double(found) / NUM_QUERIES;
}
BENCHMARK(BM_MoppBoxQueries);

void BM_BulletBoxQueries(benchmark::State& state) {
    long found = 0;
    for (auto _ : state) {
        found = 0;
        for (const hkAabb& box : theScene->boxes) {
            BulletTriangleCount count;
            theScene->bulletTree->processAllTriangles(&count, btVector3(box.min(0), box.min(1), box.min(2)),
                                                      btVector3(box.max(0), box.max(1), box.max(2)));
            found += count.count;
        }
    }
    state.SetItemsProcessed(state.iterations() * NUM_QUERIES);
    state.counters["triangles per box"] = double(found) / NUM_QUERIES;
}
BENCHMARK(BM_BulletBoxQueries);

} // namespace

int main(int argc, char** argv) {
    BenchComparison comparison;
    const int result = runSceneBenchmarks(argc, argv, theScene, &comparison, [](const Scene& scene) {
        std::printf("Rays on which both sides find the same nearest hit: %d of %d\n", scene.agreeingRays, NUM_QUERIES);
        if (scene.agreeingRays < NUM_QUERIES * 99 / 100) {
            std::fprintf(stderr, "The two sides disagree on too many rays to do the same work\n");
            return false;
        }
        return true;
    });
    comparison.printRatio("Bullet over Korvalde, nearest-hit rays through the tree", "BM_MoppNearestHitRays",
                          "BM_BulletNearestHitRays");
    comparison.printRatio("Bullet over Korvalde, box queries", "BM_MoppBoxQueries", "BM_BulletBoxQueries");
    return result;
}
