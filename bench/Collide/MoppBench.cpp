// Queries through a MOPP tree over a 100,000-triangle mesh (a height-field grid of 250 x 200 unit quads), and the
// same queries through Bullet's quantised bounding-volume tree (btBvhTriangleMeshShape) over the same vertex and
// index arrays, in the same run. Two meshes: a flat one (a long stretch of road and verge, bumps below 0.5 m) and
// a wavy one (the same grid over rolling hills some metres high). On each:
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
#include <string>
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

// One mesh, its two trees, and the queries on it; ground gives the height (m) the rays and boxes are placed above.
struct MoppBenchMesh {
    TestMesh grid;
    hkpExtendedMeshShape* mesh = nullptr;
    hkpMoppBvTreeShape* mopp = nullptr;
    std::unique_ptr<btTriangleIndexVertexArray> bulletArrays;
    std::unique_ptr<btBvhTriangleMeshShape> bulletTree;
    std::vector<hkpShapeRayInput> rays;
    std::vector<hkAabb> boxes;
    int agreeingRays = 0;

    template <typename Ground> MoppBenchMesh(TestMesh builtGrid, Ground ground) : grid(std::move(builtGrid)) {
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
            const hkReal g = ground(fx, fz);
            switch (i % 3) {
            case 0: // a wheel ray
                ray.from.set(fx, g + 1.0f, fz);
                ray.to.set(fx, g - 0.5f, fz);
                break;
            case 1: // a few metres at a slant
                ray.from.set(fx, g + 2.0f, fz);
                ray.to.set(fx + 4.0f * unit(random), g - 1.0f, fz + 4.0f * unit(random));
                break;
            default: { // across the mesh, grazing it
                ray.from.set(fx, g + 1.5f, fz);
                const hkReal tx = x(random), tz = z(random);
                ray.to.set(tx, ground(tx, tz), tz);
                break;
            }
            }
            rays.push_back(ray);
            const hkReal bx = x(random), bz = z(random);
            const hkVector4 c(bx, ground(bx, bz) + 0.25f, bz), h(size(random), 0.5f, size(random));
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
    ~MoppBenchMesh() {
        mopp->removeReference();
        mesh->removeReference();
    }
    MoppBenchMesh(const MoppBenchMesh&) = delete;
    MoppBenchMesh& operator=(const MoppBenchMesh&) = delete;

    BulletClosestHit bulletCast(const hkpShapeRayInput& ray) const {
        const btVector3 from(ray.from(0), ray.from(1), ray.from(2)), to(ray.to(0), ray.to(1), ray.to(2));
        BulletClosestHit callback(from, to);
        bulletTree->performRaycast(&callback, from, to);
        return callback;
    }
};

// The benchmarks' argument picks the mesh.
enum MoppBenchMeshKind { FLAT_MESH, WAVY_MESH };

struct Scene {
    std::vector<char> stackArea = std::vector<char>(32 << 20);
    std::unique_ptr<MoppBenchMesh> meshes[2];

    Scene() {
        // The build takes its work buffer from the thread's stack area.
        hkThreadMemory::getInstance().setStackArea(stackArea.data(), int(stackArea.size()));
        meshes[FLAT_MESH] = std::make_unique<MoppBenchMesh>(TestMesh::grid(GRID_COLUMNS, GRID_ROWS, 0.0f, 7),
                                                            [](hkReal, hkReal) { return 0.0f; });
        meshes[WAVY_MESH] =
            std::make_unique<MoppBenchMesh>(TestMesh::wavyGrid(GRID_COLUMNS, GRID_ROWS, 7), TestMesh::wavyHeight);
    }
};

Scene* theScene = nullptr;

void BM_MoppNearestHitRays(benchmark::State& state) {
    const MoppBenchMesh& scene = *theScene->meshes[state.range(0)];
    int hits = 0;
    for (auto _ : state) {
        hits = 0;
        for (const hkpShapeRayInput& ray : scene.rays) {
            hkpRayHit hit;
            hits += scene.mopp->castRay(ray, hit);
            benchmark::DoNotOptimize(hit);
        }
    }
    state.SetItemsProcessed(state.iterations() * NUM_QUERIES);
    state.counters["hit %"] = 100.0 * hits / NUM_QUERIES;
}
BENCHMARK(BM_MoppNearestHitRays)->Arg(FLAT_MESH)->Arg(WAVY_MESH);

void BM_BulletNearestHitRays(benchmark::State& state) {
    const MoppBenchMesh& scene = *theScene->meshes[state.range(0)];
    int hits = 0;
    for (auto _ : state) {
        hits = 0;
        for (const hkpShapeRayInput& ray : scene.rays) {
            const BulletClosestHit callback = scene.bulletCast(ray);
            hits += callback.triangle >= 0;
            benchmark::DoNotOptimize(callback.fraction);
        }
    }
    state.SetItemsProcessed(state.iterations() * NUM_QUERIES);
    state.counters["hit %"] = 100.0 * hits / NUM_QUERIES;
}
BENCHMARK(BM_BulletNearestHitRays)->Arg(FLAT_MESH)->Arg(WAVY_MESH);

void BM_MoppBoxQueries(benchmark::State& state) {
    const MoppBenchMesh& scene = *theScene->meshes[state.range(0)];
    hkArray<hkpShapeKey> keys;
    long found = 0;
    for (auto _ : state) {
        found = 0;
        for (const hkAabb& box : scene.boxes) {
            keys.clear();
            scene.mopp->collectKeysInAabb(box, keys);
            found += keys.getSize();
        }
    }
    state.SetItemsProcessed(state.iterations() * NUM_QUERIES);
    state.counters["triangles per box"] = double(found) / NUM_QUERIES;
}
BENCHMARK(BM_MoppBoxQueries)->Arg(FLAT_MESH)->Arg(WAVY_MESH);

void BM_BulletBoxQueries(benchmark::State& state) {
    const MoppBenchMesh& scene = *theScene->meshes[state.range(0)];
    long found = 0;
    for (auto _ : state) {
        found = 0;
        for (const hkAabb& box : scene.boxes) {
            BulletTriangleCount count;
            scene.bulletTree->processAllTriangles(&count, btVector3(box.min(0), box.min(1), box.min(2)),
                                                  btVector3(box.max(0), box.max(1), box.max(2)));
            found += count.count;
        }
    }
    state.SetItemsProcessed(state.iterations() * NUM_QUERIES);
    state.counters["triangles per box"] = double(found) / NUM_QUERIES;
}
BENCHMARK(BM_BulletBoxQueries)->Arg(FLAT_MESH)->Arg(WAVY_MESH);

} // namespace

int main(int argc, char** argv) {
    BenchComparison comparison;
    const int result = runSceneBenchmarks(argc, argv, theScene, &comparison, [](const Scene& scene) {
        bool agree = true;
        for (const char* name : {"flat", "wavy"}) {
            const MoppBenchMesh& mesh = *scene.meshes[name[0] == 'w' ? WAVY_MESH : FLAT_MESH];
            std::printf("Rays on which both sides find the same nearest hit, %s mesh: %d of %d\n", name,
                        mesh.agreeingRays, NUM_QUERIES);
            agree = agree && mesh.agreeingRays >= NUM_QUERIES * 99 / 100;
        }
        if (!agree)
            std::fprintf(stderr, "The two sides disagree on too many rays to do the same work\n");
        return agree;
    });
    for (const char* mesh : {"0", "1"}) {
        const std::string name = mesh[0] == '0' ? "flat mesh" : "wavy mesh";
        comparison.printRatio("Bullet over Korvalde, nearest-hit rays through the tree, " + name,
                              std::string("BM_MoppNearestHitRays/") + mesh,
                              std::string("BM_BulletNearestHitRays/") + mesh);
        comparison.printRatio("Bullet over Korvalde, box queries, " + name, std::string("BM_MoppBoxQueries/") + mesh,
                              std::string("BM_BulletBoxQueries/") + mesh);
    }
    return result;
}
