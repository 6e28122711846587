// Build time of a MOPP code beside Bullet's quantised bounding-volume tree, over the same terrain-like meshes of
// 20,000 and 100,000 triangles: our side compiles the code with the default settings (what a level load does per
// track segment), Bullet's builds a btBvhTriangleMeshShape with quantised boxes. The code's size is reported.
#include "scenes/ExtendedMeshTestUtil.h"
#include "support/BenchComparison.h"
#include "support/BenchMemory.h"

#include "Collide/Mopp/Builder/hkpBuildMoppCode.h"

#include <benchmark/benchmark.h>
#include <btBulletCollisionCommon.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Grids of unit quads, two triangles each.
struct MoppBuildMesh {
    int triangles;
    TestMesh grid;
    hkpExtendedMeshShape* shape;
    std::vector<int> bulletIndices;
};

struct Scene {
    std::vector<char> stackArea = std::vector<char>(16 << 20);
    std::vector<MoppBuildMesh> meshes;

    Scene() {
        // Builds take their work buffer from the stack area, as at a level load.
        hkThreadMemory::getInstance().setStackArea(stackArea.data(), int(stackArea.size()));
        const int sizes[][2] = {{100, 100}, {250, 200}};
        for (const auto& size : sizes) {
            MoppBuildMesh mesh{2 * size[0] * size[1], TestMesh::grid(size[0], size[1], 0.0f, 42), nullptr, {}};
            mesh.shape = new hkpExtendedMeshShape(0.05f, 12);
            mesh.shape->addTrianglesSubpart(mesh.grid.subpart());
            mesh.bulletIndices.assign(mesh.grid.indices32.begin(), mesh.grid.indices32.end());
            meshes.push_back(std::move(mesh));
        }
    }
    ~Scene() {
        for (MoppBuildMesh& mesh : meshes)
            mesh.shape->removeReference();
    }

    const MoppBuildMesh& mesh(int triangles) const {
        for (const MoppBuildMesh& m : meshes) {
            if (m.triangles == triangles)
                return m;
        }
        return meshes.front();
    }
};

Scene* theScene = nullptr;

void BM_KorvaldeMoppBuild(benchmark::State& state) {
    const MoppBuildMesh& mesh = theScene->mesh(int(state.range(0)));
    hkpMoppBuildSettings settings;
    hkpInitMoppBuildSettings(settings);
    int bytes = 0;
    for (auto _ : state) {
        hkpMoppCode* code = hkpBuildMoppCode(mesh.shape->getContainer(), settings);
        bytes = code->getCodeSize();
        code->removeReference();
    }
    state.counters["code bytes"] = bytes;
    state.counters["bytes per triangle"] = double(bytes) / mesh.triangles;
}
BENCHMARK(BM_KorvaldeMoppBuild)->Arg(20000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_BulletQuantizedBvhBuild(benchmark::State& state) {
    const MoppBuildMesh& mesh = theScene->mesh(int(state.range(0)));
    auto* vertices = const_cast<btScalar*>(mesh.grid.vertices.data());
    auto* indices = const_cast<int*>(mesh.bulletIndices.data());
    btTriangleIndexVertexArray array(mesh.triangles, indices, 3 * int(sizeof(int)), int(mesh.grid.vertices.size() / 3),
                                     vertices, 3 * int(sizeof(btScalar)));
    for (auto _ : state) {
        auto shape = std::make_unique<btBvhTriangleMeshShape>(&array, true, true);
        benchmark::DoNotOptimize(shape.get());
    }
}
BENCHMARK(BM_BulletQuantizedBvhBuild)->Arg(20000)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    BenchComparison comparison;
    const int result = runSceneBenchmarks(argc, argv, theScene, &comparison);
    for (const char* size : {"20000", "100000"}) {
        comparison.printRatio(std::string("Bullet over Korvalde, build of ") + size + " triangles",
                              std::string("BM_KorvaldeMoppBuild/") + size,
                              std::string("BM_BulletQuantizedBvhBuild/") + size);
    }
    return result;
}
