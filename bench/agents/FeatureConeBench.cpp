// One corner's cone judged at the bottom of a funnel of n triangles (a crater or a tyre stack's mesh puts hundreds
// at one vertex), the triangles in the scrambled order a mesh's keys give them, the contact normal leaning out of
// the cone so that every face's winding is read. The fitted complexity shows how a corner's cost grows with its
// faces: a step pays it for every point at such a vertex.
#include "agents/Machine/1n/hkpAgent1nFeatureCone.h"
#include "support/BenchMemory.h"

#include "Common/Base/Memory/Thread/hkThreadMemory.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace {

constexpr int CONE_BENCH_STACK_AREA = 4 << 20;

struct Triangle {
    hkVector4 v[3];
};

hkVector4 point(double x, double y, double z) {
    hkVector4 p;
    p.set(hkReal(x), hkReal(y), hkReal(z), 0.0f);
    return p;
}

// An open funnel (one triangle of the ring left out, so the edge chains run one way round), the point's own
// triangle first, the others scrambled.
std::vector<Triangle> scrambledFunnel(int n) {
    std::vector<Triangle> funnel;
    for (int i = 0; i < n; i++) {
        const double a = 2 * M_PI * i / (n + 1), b = 2 * M_PI * (i + 1) / (n + 1);
        funnel.push_back({{point(0, 0, 0), point(std::cos(b), 0.3, std::sin(b)), point(std::cos(a), 0.3, std::sin(a))}});
    }
    std::mt19937 random(1);
    std::shuffle(funnel.begin() + 1, funnel.end(), random);
    return funnel;
}

void BM_FeatureConeCorner(benchmark::State& state) {
    const auto area = std::make_unique_for_overwrite<hkVector4[]>(CONE_BENCH_STACK_AREA / sizeof(hkVector4));
    hkThreadMemory::getInstance().setStackArea(area.get(), CONE_BENCH_STACK_AREA);
    const std::vector<Triangle> funnel = scrambledFunnel(int(state.range(0)));
    hkVector4 normal = point(0.3, 1, 0);
    normal.normalize3();
    const hkVector4 body = point(0, 1, 0);
    for (auto _ : state) {
        hkpAgent1nFeatureCone cone;
        if (!cone.begin(funnel[0].v, point(0, 0, 0), normal, body, 1e-4f)) {
            state.SkipWithError("the corner is not judged");
            break;
        }
        for (std::size_t t = 1; t < funnel.size(); t++)
            cone.addTriangle(funnel[t].v);
        hkVector4 face;
        benchmark::DoNotOptimize(cone.outside(face));
    }
    hkThreadMemory::getInstance().setStackArea(nullptr, 0);
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_FeatureConeCorner)->Arg(16)->Arg(32)->Arg(64)->Arg(128)->Arg(256)->Arg(512)->Complexity();

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    {
        const BenchMemory memory;
        benchmark::RunSpecifiedBenchmarks();
    }
    benchmark::Shutdown();
    return 0;
}
