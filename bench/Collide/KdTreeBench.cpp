// The kd-tree against Bullet's btDbvt on the same boxes in one run: (a) building over 10,000 and 100,000 boxes
// (ours single-threaded and four-way; Bullet's leaf insertion plus optimizeTopDown), (b) 10,000 rays of mixed
// lengths into 100,000 boxes, nearest hit and all hits, (c) coherent bundles of four rays against four single
// casts, (d) 10,000 box queries against collideTV. Both sides test the rays against the same float boxes; the run
// ends with Bullet's time over ours.
#include "support/BenchComparison.h"
#include "support/BenchMemory.h"

#include "Collide/KdTree/Build/hkKdTreeBuilder.h"
#include "Collide/KdTree/hkKdTreeCast.h"

#include <BulletCollision/BroadphaseCollision/btDbvt.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace {

// Builds one random scene of boxes, puts it into both trees and runs the same rays and box queries
// through each. The kd-tree sees the boxes through a mediator that quantises them, while Bullet
// gets the float boxes; both store the box index, which leads the ray callbacks back to the same
// float box for the exact test. The scene is shared through one global pointer that must be set
// before a benchmark body runs. Each benchmark publishes its hit count beside its time, and main
// prints the time ratios once all have run.
constexpr int NUM_RAYS = 10000;
constexpr int NUM_QUERIES = 10000;
constexpr hkReal KD_BENCH_HALF_WORLD = 500.0f;

// Float boxes quantised outwards into the tree's 16-bit space.
class KdBenchMediator : public hkKdTreeBuildInput::Mediator {
public:
    // Keeps a pointer to the vector, not a copy, so the boxes may be filled in later but must be
    // there, at least n of them, before a build reads them.
    KdBenchMediator(const std::vector<hkAabb>* b, int n) : boxes(b), count(n) {}
    int getNumPrimitives() const override { return count; }
    // The id is the plain index into the box vector; the collectors rely on this when they look a
    // box up by id.
    hkUint32 getPrimitiveId(int index) const override { return hkUint32(index); }
    void getPrimitiveBox(hkUint32 id, hkKdTreePrimitive& out) const override {
        const hkAabb& b = (*boxes)[id];
        // Writing through an index relies on the three minimums lying side by side in axis order
        // from minX, and the three maximums from maxX.
        hkUint16* lo = &out.minX;
        hkUint16* hi = &out.maxX;
        const hkReal scale = 65535.0f / (2.0f * KD_BENCH_HALF_WORLD);
        for (int a = 0; a < 3; ++a) {
            // Minimums round down and maximums round up, so the quantised box never gets smaller
            // than the float one. One unit is 65.535 steps: a face at 0 lands on 32767.5 and
            // becomes 32767 as a minimum but 32768 as a maximum. The clamp keeps a box that pokes
            // out of the world within 16 bits.
            lo[a] = hkUint16(std::clamp(std::floor((b.min(a) + KD_BENCH_HALF_WORLD) * scale), 0.0f, 65535.0f));
            hi[a] = hkUint16(std::clamp(std::ceil((b.max(a) + KD_BENCH_HALF_WORLD) * scale), 0.0f, 65535.0f));
        }
    }
    const std::vector<hkAabb>* boxes;
    int count;
};

// Must span the same range as the quantisation in the mediator, or the tree's space and the
// primitives' coordinates would no longer match.
hkAabb kdBenchWorld() {
    return hkAabb(hkVector4(-KD_BENCH_HALF_WORLD, -KD_BENCH_HALF_WORLD, -KD_BENCH_HALF_WORLD, 0.0f),
                  hkVector4(KD_BENCH_HALF_WORLD, KD_BENCH_HALF_WORLD, KD_BENCH_HALF_WORLD, 0.0f));
}

// Fills the tree by one of two routes. The four-way build takes the mediator directly; the
// single-threaded one gathers the primitives into temporary arrays, builds from them and frees
// them. The tree's own arrays stay with the caller, who must give them back with
// hkKdTreeReleaseArrays.
void kdBenchBuild(hkKdTree& tree, const KdBenchMediator& mediator, bool fourWay) {
    hkKdTreeBuildParams params;
    hkKdTreeInitBuildParams(params);
    params.numPrimitives = mediator.getNumPrimitives();
    params.distributed = fourWay ? 1 : 0;
    params.aabb = kdBenchWorld();
    hkKdTreeConstruct(tree, params);
    if (fourWay) {
        hkKdTreeBuildFourWay(mediator, tree);
        return;
    }
    const int n = params.numPrimitives;
    hkKdTreeBuildArrays arrays;
    hkKdTreeAllocBuildArrays(arrays, n);
    hkKdTreeGatherPrimitives(mediator, 0, n, arrays.source);
    hkKdTreeBuildFromArrays(arrays, tree);
    hkKdTreeFreeBuildArrays(arrays, n);
}

// Exact ray-box entry fraction in [0, 1], or -1 for a miss.
float kdBenchRayBox(const hkAabb& b, const hkVector4& from, const hkVector4& to) {
    // The interval starts as the whole segment and each axis narrows it. With x inside the box for
    // 0.2 to 0.4 and y for 0.5 to 0.8, t0 ends at 0.5 above t1 at 0.4, a miss. A start inside the
    // box gives 0, and just touching counts as a hit.
    float t0 = 0.0f, t1 = 1.0f;
    for (int a = 0; a < 3; ++a) {
        const float d = to(a) - from(a);
        // No movement along this axis, so dividing would fail: the ray either lies between the two
        // faces all the way or misses. A ray of zero length thus becomes a point-in-box test.
        if (d == 0.0f) {
            if (from(a) < b.min(a) || from(a) > b.max(a))
                return -1.0f;
            continue;
        }
        float ta = (b.min(a) - from(a)) / d, tb = (b.max(a) - from(a)) / d;
        // A ray running towards smaller coordinates meets the maximum face first, so entry and
        // exit trade places.
        if (ta > tb)
            std::swap(ta, tb);
        t0 = std::max(t0, ta);
        t1 = std::min(t1, tb);
        if (t0 > t1)
            return -1.0f;
    }
    return t0;
}

struct KdBenchRay {
    hkVector4 from, to;
};

// The constructor does all random generation and both tree builds, so the ray and query benchmarks
// time nothing but the walks. The fixed seed gives the same scene on every run.
struct KdBenchScene {
    std::vector<hkAabb> boxes;
    std::vector<KdBenchRay> rays;
    std::vector<KdBenchRay> bundleRays; // groups of four close, parallel rays
    std::vector<hkAabb> queries;
    // Takes the address of the still empty vector; the constructor fills it with exactly this many
    // boxes before the build reads them.
    KdBenchMediator mediator100k{&boxes, 100000};
    hkKdTree tree;
    btDbvt dbvt;

    KdBenchScene() {
        std::mt19937 random(17);
        // Centres reach at most 495 and half sizes 3, so boxes stay within 498 and inside the
        // world of 500. Rays of up to 800 may leave it, and so may the queries, which reach 504.
        std::uniform_real_distribution<float> centre(-KD_BENCH_HALF_WORLD + 5.0f, KD_BENCH_HALF_WORLD - 5.0f),
            size(0.5f, 3.0f), unit(-1.0f, 1.0f), length(5.0f, 800.0f);
        for (int i = 0; i < 100000; ++i) {
            const hkVector4 c(centre(random), centre(random), centre(random));
            const hkVector4 h(size(random), size(random), size(random));
            hkAabb b;
            b.min.setSub4(c, h);
            b.max.setAdd4(c, h);
            boxes.push_back(b);
        }
        auto direction = [&] {
            hkVector4 d(unit(random), unit(random), unit(random), 0.0f);
            d.normalize3();
            return d;
        };
        for (int i = 0; i < NUM_RAYS; ++i) {
            const hkVector4 from(centre(random), centre(random), centre(random));
            hkVector4 to = from;
            to.addMul4(length(random), direction());
            rays.push_back({from, to});
        }
        // 2,500 groups of four make the same number of rays as the single-ray set, so NUM_RAYS is
        // right for the item counts of both.
        for (int i = 0; i < NUM_RAYS / 4; ++i) {
            const hkVector4 from(centre(random), centre(random), centre(random));
            hkVector4 d = direction();
            const float l = length(random);
            for (int r = 0; r < 4; ++r) {
                hkVector4 start = from;
                // Each ray of a group is shifted along another axis: ray 0 not at all, ray 1 by
                // 0.5 in y, ray 2 by 1.0 in z and ray 3 by 1.5 in x. Direction and length are
                // shared.
                start(r % 3) += 0.5f * float(r);
                hkVector4 end = start;
                end.addMul4(l, d);
                bundleRays.push_back({start, end});
            }
        }
        for (int i = 0; i < NUM_QUERIES; ++i) {
            const hkVector4 c(centre(random), centre(random), centre(random));
            const hkVector4 h(size(random) * 3.0f, size(random) * 3.0f, size(random) * 3.0f);
            hkAabb q;
            q.min.setSub4(c, h);
            q.max.setAdd4(c, h);
            queries.push_back(q);
        }
        kdBenchBuild(tree, mediator100k, false);
        // The leaf's user pointer carries the box index as a number and is never followed as an
        // address.
        for (int i = 0; i < 100000; ++i)
            dbvt.insert(btDbvtVolume::FromMM(
                            btVector3(boxes[size_t(i)].min(0), boxes[size_t(i)].min(1), boxes[size_t(i)].min(2)),
                            btVector3(boxes[size_t(i)].max(0), boxes[size_t(i)].max(1), boxes[size_t(i)].max(2))),
                        reinterpret_cast<void*>(hkUlong(i)));
        dbvt.optimizeTopDown();
    }
    // Bullet's tree frees its nodes itself, but the kd-tree's arrays have to be released by hand.
    ~KdBenchScene() { hkKdTreeReleaseArrays(tree); }
};

KdBenchScene* theKdScene = nullptr;

void BM_KorvaldeKdBuild(benchmark::State& state) {
    // The first argument takes that many boxes from the front of the scene's vector; the second
    // picks the four-way build when it is not zero.
    const KdBenchMediator mediator(&theKdScene->boxes, int(state.range(0)));
    for (auto _ : state) {
        hkKdTree tree;
        kdBenchBuild(tree, mediator, state.range(1) != 0);
        benchmark::DoNotOptimize(tree.depth);
        // Each iteration builds a new tree, so its arrays must go before the next one; the release
        // is part of the measured time.
        hkKdTreeReleaseArrays(tree);
    }
}
BENCHMARK(BM_KorvaldeKdBuild)
    ->Args({10000, 0})
    ->Args({100000, 0})
    ->Args({10000, 1})
    ->Args({100000, 1})
    ->Unit(benchmark::kMillisecond);

void BM_BulletDbvtBuild(benchmark::State& state) {
    const int n = int(state.range(0));
    const std::vector<hkAabb>& boxes = theKdScene->boxes;
    for (auto _ : state) {
        // Made inside the loop so that every iteration starts empty; its clean-up is timed as
        // well, as on the kd-tree side.
        btDbvt dbvt;
        for (int i = 0; i < n; ++i) {
            const hkAabb& b = boxes[size_t(i)];
            dbvt.insert(
                btDbvtVolume::FromMM(btVector3(b.min(0), b.min(1), b.min(2)), btVector3(b.max(0), b.max(1), b.max(2))),
                reinterpret_cast<void*>(hkUlong(i)));
        }
        dbvt.optimizeTopDown();
        benchmark::DoNotOptimize(dbvt.m_root);
    }
}
BENCHMARK(BM_BulletDbvtBuild)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// The exact box test behind each reported primitive; `nearest` lowers the early-out to the best entry.
class KdBenchCollector : public hkKdTreeCastCollector {
public:
    KdBenchCollector(const std::vector<hkAabb>& b, const KdBenchRay& r, bool n) : boxes(b), ray(r), nearest(n) {}
    // Only a box that passes the exact test counts. In nearest mode, entries at 0.6, 0.3 and 0.5
    // would leave a fraction of 0.3; otherwise it stays at 1 and cuts nothing off. The hit count
    // in nearest mode covers just the boxes still reported, so it is not comparable with the count
    // of all hits.
    void addPrimitive(hkBool& hit, hkUint32 id) override {
        const float t = kdBenchRayBox(boxes[id], ray.from, ray.to);
        hit = t >= 0.0f;
        if (hit) {
            ++hits;
            if (nearest && t < fraction)
                fraction = t;
        }
    }
    void hasHit(hkBool& hit) const override { hit = hits > 0; }
    hkReal getEarlyOutHitFraction() const override { return fraction; }
    const std::vector<hkAabb>& boxes;
    const KdBenchRay& ray;
    bool nearest;
    int hits = 0;
    float fraction = 1.0f;
};

// Single casts of every ray; the number of hits.
long kdBenchCastSingly(const std::vector<KdBenchRay>& rays, bool nearest) {
    long hits = 0;
    for (const KdBenchRay& r : rays) {
        // A new collector for each ray, since a fraction lowered by the previous ray would cut
        // this one short.
        KdBenchCollector collector(theKdScene->boxes, r, nearest);
        hkBool result;
        hkKdTreeCastRayIterative(result, theKdScene->tree, r.from, r.to, collector);
        hits += collector.hits;
    }
    return hits;
}

void BM_KorvaldeKdRays(benchmark::State& state) {
    long hits = 0;
    // Argument 0 collects all hits and 1 looks for the nearest.
    for (auto _ : state)
        hits = kdBenchCastSingly(theKdScene->rays, state.range(0) != 0);
    state.SetItemsProcessed(state.iterations() * NUM_RAYS);
    state.counters["hits"] = double(hits);
}
BENCHMARK(BM_KorvaldeKdRays)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

struct KdBenchDbvtRayPolicy : btDbvt::ICollide {
    KdBenchDbvtRayPolicy(const std::vector<hkAabb>& b, const KdBenchRay& r) : boxes(b), ray(r) {}
    void Process(const btDbvtNode* leaf) override {
        // Turns the user pointer back into the index stored when the leaf was inserted.
        const float t = kdBenchRayBox(boxes[size_t(hkUlong(leaf->data))], ray.from, ray.to);
        if (t >= 0.0f) {
            ++hits;
            nearest = std::min(nearest, t);
        }
    }
    const std::vector<hkAabb>& boxes;
    const KdBenchRay& ray;
    int hits = 0;
    float nearest = 1.0f;
};

// Bullet's static ray test has no early-out: nearest and all hits walk alike.
void BM_BulletDbvtRays(benchmark::State& state) {
    long hits = 0;
    for (auto _ : state) {
        hits = 0;
        for (const KdBenchRay& r : theKdScene->rays) {
            KdBenchDbvtRayPolicy policy(theKdScene->boxes, r);
            btDbvt::rayTest(theKdScene->dbvt.m_root, btVector3(r.from(0), r.from(1), r.from(2)),
                            btVector3(r.to(0), r.to(1), r.to(2)), policy);
            hits += policy.hits;
        }
    }
    state.SetItemsProcessed(state.iterations() * NUM_RAYS);
    state.counters["hits"] = double(hits);
}
BENCHMARK(BM_BulletDbvtRays)->Unit(benchmark::kMillisecond);

class KdBenchBundleCollector : public hkKdTreeBundleCastCollector {
public:
    explicit KdBenchBundleCollector(const KdBenchRay* r) : rays(r) {}
    void addPrimitive(hkUint32 id, int mask) override {
        // The mask runs from the high bit down: ray 0 is 8 and ray 3 is 1, so a mask of 10 means
        // rays 0 and 2. Only marked rays get the exact test, and one box can add up to four hits.
        for (int r = 0; r < 4; ++r)
            if ((mask & (8 >> r)) && kdBenchRayBox(theKdScene->boxes[id], rays[r].from, rays[r].to) >= 0.0f)
                ++hits;
    }
    // Fractions of 1 for all four rays mean no early-out, so a bundle looks for all hits.
    void getEarlyOutHitFractions(hkVector4& out) const override { out.setAll(1.0f); }
    const KdBenchRay* rays;
    int hits = 0;
};

void BM_KorvaldeKdBundles(benchmark::State& state) {
    long hits = 0;
    for (auto _ : state) {
        hits = 0;
        const std::vector<KdBenchRay>& rays = theKdScene->bundleRays;
        for (size_t i = 0; i + 4 <= rays.size(); i += 4) {
            hkVector4 from[3], to[3];
            for (int r = 0; r < 4; ++r)
                for (int a = 0; a < 3; ++a) {
                    // The bundle cast takes its rays turned round: one vector for each axis with
                    // one ray in each component, so from[0] holds the four x values.
                    from[a](r) = rays[i + size_t(r)].from(a);
                    to[a](r) = rays[i + size_t(r)].to(a);
                }
            KdBenchBundleCollector collector(&rays[i]);
            hkBool result;
            hkKdTreeCastRayBundle(result, theKdScene->tree, from, to, collector);
            hits += collector.hits;
        }
    }
    state.SetItemsProcessed(state.iterations() * NUM_RAYS);
    state.counters["hits"] = double(hits);
}
BENCHMARK(BM_KorvaldeKdBundles)->Unit(benchmark::kMillisecond);

void BM_KorvaldeKdBundleRaysSingly(benchmark::State& state) {
    long hits = 0;
    for (auto _ : state)
        hits = kdBenchCastSingly(theKdScene->bundleRays, false);
    state.SetItemsProcessed(state.iterations() * NUM_RAYS);
    state.counters["hits"] = double(hits);
}
BENCHMARK(BM_KorvaldeKdBundleRaysSingly)->Unit(benchmark::kMillisecond);

void BM_KorvaldeKdQueries(benchmark::State& state) {
    // Every query overwrites the buffer, as only the returned count is used. The scene has about
    // one box per 10,000 cubic units, and the largest query meets centres within a cube 24 wide,
    // so around 1.4 boxes are expected and 4096 leaves ample room.
    hkUint32 buffer[4096];
    long hits = 0;
    for (auto _ : state) {
        hits = 0;
        for (const hkAabb& q : theKdScene->queries)
            hits += hkKdTreeQueryAabbToBuffer(theKdScene->tree, q, buffer, 4096);
    }
    state.SetItemsProcessed(state.iterations() * NUM_QUERIES);
    state.counters["hits"] = double(hits);
}
BENCHMARK(BM_KorvaldeKdQueries)->Unit(benchmark::kMillisecond);

struct KdBenchCountPolicy : btDbvt::ICollide {
    void Process(const btDbvtNode*) override { ++hits; }
    long hits = 0;
};

void BM_BulletDbvtQueries(benchmark::State& state) {
    long hits = 0;
    for (auto _ : state) {
        // One policy adds up all queries of an iteration; making it inside the loop restarts the
        // count at zero.
        KdBenchCountPolicy policy;
        for (const hkAabb& q : theKdScene->queries)
            theKdScene->dbvt.collideTV(
                theKdScene->dbvt.m_root,
                btDbvtVolume::FromMM(btVector3(q.min(0), q.min(1), q.min(2)), btVector3(q.max(0), q.max(1), q.max(2))),
                policy);
        hits = policy.hits;
    }
    state.SetItemsProcessed(state.iterations() * NUM_QUERIES);
    state.counters["hits"] = double(hits);
}
BENCHMARK(BM_BulletDbvtQueries)->Unit(benchmark::kMillisecond);

// The strings must match the names under which Google Benchmark reports the runs, with the
// arguments joined by slashes, such as BM_KorvaldeKdBuild/10000/0. The second name's time is put
// over the first's, so a ratio above 1 favours the first.
void printKdTreeComparison(const BenchComparison& c) {
    for (const char* n : {"10000", "100000"}) {
        c.printRatio(std::string("btDbvt build over Korvalde single-threaded build, ") + n + " boxes",
                     std::string("BM_KorvaldeKdBuild/") + n + "/0", std::string("BM_BulletDbvtBuild/") + n);
        c.printRatio(std::string("btDbvt build over Korvalde four-way build, ") + n + " boxes",
                     std::string("BM_KorvaldeKdBuild/") + n + "/1", std::string("BM_BulletDbvtBuild/") + n);
    }
    c.printRatio("btDbvt rayTest over Korvalde all-hits rays", "BM_KorvaldeKdRays/0", "BM_BulletDbvtRays");
    // Bullet's one ray benchmark serves both comparisons, as it has no separate nearest-hit mode.
    c.printRatio("btDbvt rayTest over Korvalde nearest-hit rays", "BM_KorvaldeKdRays/1", "BM_BulletDbvtRays");
    c.printRatio("Korvalde four single casts over one bundle", "BM_KorvaldeKdBundles", "BM_KorvaldeKdBundleRaysSingly");
    c.printRatio("btDbvt collideTV over Korvalde box queries", "BM_KorvaldeKdQueries", "BM_BulletDbvtQueries");
}

} // namespace

int main(int argc, char** argv) {
    BenchComparison comparison;
    // The comparison gathers the times during the run, so the ratios can only be printed
    // afterwards.
    const int result = runSceneBenchmarks(argc, argv, theKdScene, &comparison);
    printKdTreeComparison(comparison);
    return result;
}
