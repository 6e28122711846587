// The convex hull build on seeded points on a sphere and in a ball, with and without the plane index, next to
// Bullet's hull computer on the same points in the same run. Each case reports its ratio to Bullet and both
// vertex counts, and fails when the two hulls' volumes differ by more than surface area x grid step.
#include "support/BenchMemory.h"
#include "support/HullPointSets.h"

#include "geometry/ConvexHull/hkgpConvexHull.h"

#include <LinearMath/btConvexHullComputer.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <map>
#include <string>
#include <vector>

namespace {

const std::vector<hkVector4>& benchPoints(int set) {
    static std::map<int, std::vector<hkVector4>> cache;
    auto it = cache.find(set);
    if (it == cache.end()) {
        const int n = (set & 1) ? 100000 : 10000;
        it = cache.emplace(set, (set & 2) ? hullBallPoints(7, n) : hullSpherePoints(7, n)).first;
    }
    return it->second;
}

const char* benchSetName(int set) {
    static const char* names[] = {"sphere 10k", "sphere 100k", "ball 10k", "ball 100k"};
    return names[set];
}

struct BulletResult {
    double seconds;
    int vertices;
    double volume;
};

// Bullet's time as the best of a few runs, its vertex count and the volume of its polygon faces.
BulletResult benchBullet(const std::vector<hkVector4>& points) {
    btConvexHullComputer computer;
    double best = 1e30;
    for (int run = 0; run < 3; ++run) {
        const auto start = std::chrono::steady_clock::now();
        computer.compute(reinterpret_cast<const float*>(points.data()), int(sizeof(hkVector4)), int(points.size()),
                         0.0f, 0.0f);
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    double volume = 0.0;
    for (int f = 0; f < computer.faces.size(); ++f) {
        const btConvexHullComputer::Edge* first = &computer.edges[computer.faces[f]];
        const btVector3& a = computer.vertices[first->getSourceVertex()];
        for (const btConvexHullComputer::Edge* e = first->getNextEdgeOfFace();
             e->getTargetVertex() != first->getSourceVertex(); e = e->getNextEdgeOfFace()) {
            const btVector3& b = computer.vertices[e->getSourceVertex()];
            const btVector3& c = computer.vertices[e->getTargetVertex()];
            volume += double(a.dot(b.cross(c))) / 6.0;
        }
    }
    return {best, computer.vertices.size(), volume};
}

void BM_HullBuild(benchmark::State& state) {
    BenchMemory memory;
    const int set = int(state.range(0));
    const bool indices = state.range(1) != 0;
    const std::vector<hkVector4>& points = benchPoints(set);
    hkgpConvexHullBuildConfig config;
    config.buildIndices = indices;
    hkgpConvexHull hull;
    // One build first, so that the thread memory holds its pages: Bullet too is timed warm, as its best run.
    hull.build(points.data(), int(points.size()), config);
    double best = 1e30;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(hull.build(points.data(), int(points.size()), config));
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    const BulletResult bullet = benchBullet(points);
    double volume = 0.0, area = 0.0;
    const hkgpConvexHullImpl& impl = *hull.getImpl();
    for (const auto* t = hull.getFirstTriangle(); t; t = t->next) {
        hkVector4 a = impl.gridPosition(t->vertices[0]), b = impl.gridPosition(t->vertices[1]),
                  c = impl.gridPosition(t->vertices[2]);
        hkVector4 bc, ab, ac, n;
        bc.setCross(b, c);
        volume += double(a.dot3(bc)) / 6.0;
        ab.setSub4(b, a);
        ac.setSub4(c, a);
        n.setCross(ab, ac);
        area += 0.5 * double(n.length3());
    }
    const double tolerance = area * double(impl.gridScale.length3());
    if (std::fabs(volume - bullet.volume) > tolerance)
        state.SkipWithError(
            ("volumes differ: " + std::to_string(volume) + " vs " + std::to_string(bullet.volume)).c_str());
    state.SetLabel(benchSetName(set));
    state.counters["ratio"] = best / bullet.seconds;
    state.counters["vertices"] = hull.getNumVertices();
    state.counters["bullet vertices"] = bullet.vertices;
    state.counters["bullet ms"] = 1e3 * bullet.seconds;
}

BENCHMARK(BM_HullBuild)
    ->ArgsProduct({{0, 1, 2, 3}, {1, 0}})
    ->ArgNames({"set", "indices"})
    ->Unit(benchmark::kMillisecond);

// Inputs on which a search for the first tetrahedron by nested loops takes seconds to days: 10,000 coplanar points
// (with and without the planar fallback) and 100,000 points on a cube's 8 corners. Each should build within 0.5 s,
// also in the sanitizer build.
std::vector<hkVector4> degenerateHullPoints(int kind) {
    std::vector<hkVector4> points;
    if (kind == 2) {
        for (int i = 0; i < 100000; ++i)
            points.emplace_back(hkReal(i & 1), hkReal((i >> 1) & 1), hkReal((i >> 2) & 1), 0.0f);
        return points;
    }
    hkUint32 seed = 12345;
    const auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return hkReal(seed >> 8) / hkReal(1 << 24);
    };
    for (int i = 0; i < 10000; ++i) {
        const hkReal x = next(), y = next();
        points.emplace_back(x, y, 0.0f, 0.0f);
    }
    return points;
}

void BM_HullBuildDegenerate(benchmark::State& state) {
    BenchMemory memory;
    const int kind = int(state.range(0));
    const std::vector<hkVector4> points = degenerateHullPoints(kind);
    hkgpConvexHullBuildConfig config;
    config.allowPlanarFallback = kind == 1;
    hkgpConvexHull hull;
    for (auto _ : state)
        benchmark::DoNotOptimize(hull.build(points.data(), int(points.size()), config));
    static const char* names[] = {"10,000 coplanar", "10,000 coplanar, planar fallback", "100,000 on cube corners"};
    state.SetLabel(names[kind]);
}

BENCHMARK(BM_HullBuildDegenerate)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

} // namespace
