// Ray casts against the containers: a list of six placed boxes, as a car's chassis pieces, and an extended mesh
// of 10,000 triangles in one subpart, as a track segment. Without a bounding-volume tree around it the mesh tries
// every triangle, so its figure is the cost a tree has to save. Each batch is 1024 rays; the share of hits is
// reported.
#include "scenes/ExtendedMeshTestUtil.h"
#include "support/BenchMemory.h"

#include "Collide/Shape/Compound/Collection/ExtendedMeshShape/hkpExtendedMeshShape.h"
#include "Collide/Shape/Compound/Collection/List/hkpListShape.h"
#include "Collide/Shape/Convex/Box/hkpBoxShape.h"
#include "Collide/Shape/Convex/ConvexTranslate/hkpConvexTranslateShape.h"
#include "Collide/Shape/Query/hkpRayHit.h"
#include "Collide/Shape/Query/hkpShapeRayInput.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace {

constexpr int NUM_RAYS = 1024;
// A grid of 50 x 100 unit quads in x and z with random heights below 0.5.
constexpr int GRID_COLUMNS = 50;
constexpr int GRID_ROWS = 100;

struct Scene {
    hkpBoxShape piece{hkVector4(0.4f, 0.3f, 0.5f), 0.05f};
    hkpListShape* chassis = nullptr;
    TestMesh grid = TestMesh::grid(GRID_COLUMNS, GRID_ROWS, 0.0f, 42);
    hkpExtendedMeshShape* track = nullptr;
    std::vector<hkpShapeRayInput> chassisRays;
    std::vector<hkpShapeRayInput> trackRays;

    Scene() {
        std::mt19937 random(42);
        std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
        std::vector<const hkpShape*> pieces;
        for (int i = 0; i < 6; i++)
            pieces.push_back(new hkpConvexTranslateShape(&piece, hkVector4(0.9f * hkReal(i % 2), 0, hkReal(i / 2))));
        chassis = new hkpListShape(pieces.data(), int(pieces.size()), hkpShapeContainer::REFERENCE_POLICY_IGNORE);

        track = new hkpExtendedMeshShape(0.05f, 12);
        track->addTrianglesSubpart(grid.subpart());

        for (int i = 0; i < NUM_RAYS; i++) {
            hkpShapeRayInput ray;
            ray.from.set(3.0f * unit(random), 3.0f * unit(random), 1.0f + 3.0f * unit(random));
            ray.to.set(-ray.from(0) + unit(random), -ray.from(1) + unit(random), 2.0f - ray.from(2) + unit(random));
            chassisRays.push_back(ray);
            // A wheel ray: straight down from just above the surface.
            const hkReal x = 25.0f + 24.0f * unit(random), z = 50.0f + 49.0f * unit(random);
            ray.from.set(x, 1.0f, z);
            ray.to.set(x, -0.5f, z);
            trackRays.push_back(ray);
        }
    }
    ~Scene() {
        chassis->removeReference();
        track->removeReference();
    }
};

Scene* theScene = nullptr;

void castAll(benchmark::State& state, const hkpShape& shape, const std::vector<hkpShapeRayInput>& rays) {
    int hits = 0;
    for (auto _ : state) {
        hits = 0;
        for (const hkpShapeRayInput& ray : rays) {
            hkpRayHit hit;
            hits += shape.castRay(ray, hit);
            benchmark::DoNotOptimize(hit);
        }
    }
    state.SetItemsProcessed(state.iterations() * NUM_RAYS);
    state.counters["hit %"] = 100.0 * hits / NUM_RAYS;
}

void BM_ListOfSixBoxes(benchmark::State& state) {
    castAll(state, *theScene->chassis, theScene->chassisRays);
}
BENCHMARK(BM_ListOfSixBoxes);

void BM_ExtendedMesh10000Triangles(benchmark::State& state) {
    castAll(state, *theScene->track, theScene->trackRays);
}
BENCHMARK(BM_ExtendedMesh10000Triangles)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    return runSceneBenchmarks(argc, argv, theScene);
}
