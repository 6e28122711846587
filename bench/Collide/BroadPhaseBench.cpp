// The 3-axis sweep broad phase against Bullet's btAxisSweep3 and btDbvtBroadphase on the same boxes in one run:
// (a) a step in which 10 % of the boxes move, (b) inserting 8,000 boxes at once, (c) short rays through 200 boxes,
// single and as 16 rays from one start, (d) 1-unit rays through empty space, 10-unit rays and box queries among
// 200, 2,000 and 10,000 boxes. Both sides get the same boxes, the same moves in the same order and the
// same rays. The run ends with Bullet's time over ours.
//
// What each side does per moving step: ours converts the moved boxes to the world's 32-bit coordinates, updates them
// with updateAabbsQuantized and cancels the pairs reported both new and removed (hkpBroadPhaseRemoveDuplicatePairs);
// btAxisSweep3 takes each moved box with setAabb (its own quantisation and sort, adding and removing pairs in its
// hashed pair cache as it goes) and then calculateOverlappingPairs; btDbvtBroadphase takes each box with setAabb
// (tree update and pair search for the moved leaf) and then calculateOverlappingPairs (tree optimisation and its
// incremental clean-up of pairs that stopped overlapping, which it spreads over several steps).
#include "support/BenchComparison.h"
#include "support/BenchMemory.h"
#include "support/BroadPhaseSweep.h"

#include "Collide/BroadPhase/3AxisSweep/hkp3AxisSweep.h"
#include "Collide/BroadPhase/hkpBroadPhaseRemoveDuplicatePairs.h"
#include "Common/Base/Memory/Thread/hkThreadMemory.h"

#include <BulletCollision/BroadphaseCollision/btAxisSweep3.h>
#include <BulletCollision/BroadphaseCollision/btDbvtBroadphase.h>
#include <benchmark/benchmark.h>
#include <btBulletCollisionCommon.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

// The move benchmarks wrap around with step++ % NUM_STEPS, so iteration 64 replays step 0. That
// works because a step stores absolute boxes rather than offsets.
constexpr int NUM_STEPS = 64;
constexpr int NUM_RAY_BOXES = 200;
// Must stay a multiple of RAYS_PER_START: the fan benchmark hands castRay 16 consecutive ends from
// each start, and 1024 / 16 gives 64 full fans. DenseScene also makes one box query per ray, so
// the query benchmarks use this count for their items too.
constexpr int NUM_RAYS = 1024;
constexpr int RAYS_PER_START = 16;

btVector3 toBullet(const hkVector4& v) {
    return btVector3(v(0), v(1), v(2));
}

using SweepPtr = std::unique_ptr<hkp3AxisSweep, void (*)(hkp3AxisSweep*)>;

// The world is a cube centred on the origin, so one half width describes it. The returned pointer
// carries its own deleter function, which is why the scenes start their SweepPtr as {nullptr,
// nullptr} and why assigning to it later also replaces the deleter.
SweepPtr makeBroadPhaseBenchSweep(hkReal halfWorld) {
    return makeWorldSweep(hkVector4(-halfWorld, -halfWorld, -halfWorld, 0.0f),
                          hkVector4(halfWorld, halfWorld, halfWorld, 0.0f), 0);
}

// One moving step: which boxes move and where they go (each box stays within a quarter unit of its start, so the
// steps can repeat in any number).
struct BroadPhaseBenchStep {
    // Parallel to boxes: entry k says that box moved[k] goes to boxes[k]. An index occurs at most
    // once in a step.
    std::vector<int> moved;
    std::vector<hkAabb> boxes;
};

// The boxes of one scene in the three broad phases, and the steps they all take.
struct BoxScene {
    // Declared before bulletSweep because members are initialised in declaration order and
    // bulletSweep's bounds are computed from it.
    hkReal halfWorld;
    // The starting boxes. The steps are offsets from these and nothing writes the moved positions
    // back, so the batch insertion benchmarks also see the starting layout.
    std::vector<hkAabb> boxes;
    std::vector<BroadPhaseBenchStep> steps;

    // A deque, since emplace_back leaves the addresses of earlier elements valid. handlePointers
    // and the Bullet proxies hold these addresses while the container still grows; a vector would
    // move the handles.
    std::deque<hkpTypedBroadPhaseHandle> handles;
    std::vector<hkpBroadPhaseHandle*> handlePointers;
    SweepPtr sweep{nullptr, nullptr};
    int ourInitialPairs = 0;

    btAxisSweep3 bulletSweep;
    btDbvtBroadphase bulletDbvt;
    // Both are indexed like boxes, so the index in a step's moved list finds the handle and both
    // proxies of the same box.
    std::vector<btBroadphaseProxy*> sweepProxies, dbvtProxies;

    // Densities stay the same: the world grows with the cube root of the count.
    BoxScene(int count, btDispatcher* dispatcher, unsigned seed)
        : halfWorld(25.0f * std::cbrt(count / 1000.0f)),
          bulletSweep(btVector3(-halfWorld, -halfWorld, -halfWorld), btVector3(halfWorld, halfWorld, halfWorld)) {
        // With the cube root, 1000 boxes get a half width of 25 and 8000 get 50: eight times the
        // boxes in eight times the volume. The fixed seed repeats the same scene on each run of a
        // build.
        std::mt19937 random(seed);
        // Centres stay 2 units inside the world. A half extent of up to 1.5 plus a jitter of up to
        // 0.25 reaches at most 1.75 from the centre, so no box leaves the world, even after a
        // move. Raising either range means raising the 2 as well.
        std::uniform_real_distribution<float> centre(-halfWorld + 2.0f, halfWorld - 2.0f), size(0.5f, 1.5f),
            jitter(-0.25f, 0.25f);
        for (int i = 0; i < count; i++) {
            const hkVector4 c(centre(random), centre(random), centre(random));
            // Half extents, so a box measures between 1 and 3 units along each axis.
            const hkVector4 h(size(random), size(random), size(random));
            hkAabb box;
            box.min.setSub4(c, h);
            box.max.setAdd4(c, h);
            boxes.push_back(box);
        }
        std::uniform_int_distribution<int> pick(0, count - 1);
        for (int s = 0; s < NUM_STEPS; s++) {
            BroadPhaseBenchStep step;
            // Marks the boxes already picked for this step. A repeated pick is drawn again, so a
            // step holds exactly count / 10 different boxes (100 of 1000, 800 of 8000) and a batch
            // update never contains the same handle twice.
            std::vector<bool> taken(count);
            while (int(step.moved.size()) < count / 10) {
                const int i = pick(random);
                if (taken[i])
                    continue;
                taken[i] = true;
                const hkVector4 d(jitter(random), jitter(random), jitter(random));
                // Starts from the original box, not from where the previous step left it, so the
                // jitter doesn't add up over the steps. A box that isn't picked keeps the position
                // of the last step that moved it.
                hkAabb box = boxes[i];
                box.min.add4(d);
                box.max.add4(d);
                step.moved.push_back(i);
                step.boxes.push_back(box);
            }
            steps.push_back(std::move(step));
        }

        sweep = makeBroadPhaseBenchSweep(halfWorld);
        // Shared by all the insertions below and not cleared in between, so its final size is the
        // number of pairs reported while the scene was built.
        hkArray<hkpBroadPhasePair> pairs;
        for (int i = 0; i < count; i++) {
            handles.emplace_back(hkpTypedBroadPhaseHandle::BROAD_PHASE_ENTITY);
            handlePointers.push_back(&handles.back());
            sweep->addObject(&handles.back(), boxes[i], pairs);
            // Filter group 1 with mask -1 (all bits set) lets every two proxies pass Bullet's
            // group and mask test, so only the boxes decide whether they pair.
            sweepProxies.push_back(bulletSweep.createProxy(toBullet(boxes[i].min), toBullet(boxes[i].max),
                                                           BOX_SHAPE_PROXYTYPE, &handles.back(), 1, -1, dispatcher));
            dbvtProxies.push_back(bulletDbvt.createProxy(toBullet(boxes[i].min), toBullet(boxes[i].max),
                                                         BOX_SHAPE_PROXYTYPE, &handles.back(), 1, -1, dispatcher));
        }
        ourInitialPairs = pairs.getSize();
        // Gives the tree one round of its upkeep before any step is timed.
        bulletDbvt.calculateOverlappingPairs(dispatcher);
    }
    // The proxies are released here because the body of a destructor runs before the members are
    // destroyed, while both Bullet broad phases still exist. The dispatcher may be null: no narrow
    // phase runs in this program, so no pair owns a collision algorithm that a dispatcher would
    // have to free.
    ~BoxScene() {
        sweep.reset();
        for (btBroadphaseProxy* p : sweepProxies)
            bulletSweep.destroyProxy(p, nullptr);
        for (btBroadphaseProxy* p : dbvtProxies)
            bulletDbvt.destroyProxy(p, nullptr);
    }
};

// Bullet's ray callback counting every proxy the ray reaches, set up as its collision world sets it up.
struct BroadPhaseBenchRayCallback : btBroadphaseRayCallback {
    // The two ends must differ, since the direction is normalised. For a ray from (0, 0, 0) to
    // (10, 0, 0) the direction is (1, 0, 0), the inverse is 1 on x and the large constant on y and
    // z, all signs are 0 and m_lambda_max is 10.
    BroadPhaseBenchRayCallback(const btVector3& from, const btVector3& to) {
        const btVector3 direction = (to - from).normalized();
        for (int k = 0; k < 3; k++) {
            // An axis the ray doesn't move along gets a large finite number instead of 1 / 0. An
            // infinity multiplied by a zero distance in the slab test would give NaN.
            m_rayDirectionInverse[k] = direction[k] == btScalar(0) ? btScalar(BT_LARGE_FLOAT) : 1 / direction[k];
            // The sign tells Bullet's slab test which of a box's two planes on this axis the ray
            // reaches first.
            m_signs[k] = m_rayDirectionInverse[k] < 0;
        }
        // The direction has unit length, so this dot product is the length of the ray, the
        // furthest distance at which a box still counts.
        m_lambda_max = direction.dot(to - from);
    }
    bool process(const btBroadphaseProxy*) override {
        hits++;
        return true;
    }
    int hits = 0;
};

// Our collector counting every object the ray reaches, never cutting the ray short.
struct BroadPhaseBenchCastCollector : hkpBroadPhaseCastCollector {
    hkReal addBroadPhaseHandle(const hkpBroadPhaseHandle*, int) override {
        hits++;
        return 1.0f;
    }
    int hits = 0;
};

// 200 boxes in a flat slab of the world and short rays (length 10 in a world 200 wide) through it.
struct RayScene {
    std::deque<hkpTypedBroadPhaseHandle> handles;
    SweepPtr sweep = makeBroadPhaseBenchSweep(100.0f);
    btDbvtBroadphase bulletDbvt;
    std::vector<btBroadphaseProxy*> proxies;
    // Parallel arrays: ray i runs from from[i] to to[i]. The ends of one fan lie next to each
    // other, as the fan benchmark passes them by a pointer to the first.
    std::vector<hkVector4> from, to;

    RayScene(btDispatcher* dispatcher) {
        std::mt19937 random(7);
        std::uniform_real_distribution<float> centre(-95.0f, 95.0f), size(0.5f, 8.0f), unit(-1.0f, 1.0f);
        hkArray<hkpBroadPhasePair> pairs;
        for (int i = 0; i < NUM_RAY_BOXES; i++) {
            // This is the box's lower corner, not its centre as in the other scenes, and size is
            // the full side. Scaling y and z by 0.2 keeps those corners within 19 units of the
            // middle, which makes the slab.
            const float x = centre(random), y = centre(random) * 0.2f, z = centre(random) * 0.2f;
            const hkAabb box(hkVector4(x, y, z), hkVector4(x + size(random), y + size(random), z + size(random)));
            handles.emplace_back(hkpTypedBroadPhaseHandle::BROAD_PHASE_ENTITY);
            sweep->addObject(&handles.back(), box, pairs);
            proxies.push_back(bulletDbvt.createProxy(toBullet(box.min), toBullet(box.max), BOX_SHAPE_PROXYTYPE,
                                                     &handles.back(), 1, -1, dispatcher));
        }
        bulletDbvt.calculateOverlappingPairs(dispatcher);
        // Every 16 rays share a start.
        hkVector4 start(0, 0, 0);
        for (int i = 0; i < NUM_RAYS; i++) {
            if (i % RAYS_PER_START == 0)
                start.set(centre(random), centre(random) * 0.2f, centre(random) * 0.2f);
            // With y and z scaled by 0.3 before normalising, most rays run largely along x, the
            // long direction of the slab.
            hkVector4 d(unit(random), unit(random) * 0.3f, unit(random) * 0.3f);
            d.normalize3();
            hkVector4 end = start;
            // d has unit length here, so the ray is 10 units long.
            end.addMul4(10.0f, d);
            from.push_back(start);
            to.push_back(end);
        }
    }
    ~RayScene() {
        sweep.reset();
        for (btBroadphaseProxy* p : proxies)
            bulletDbvt.destroyProxy(p, nullptr);
    }
};

// Boxes at the density of BoxScene, in our sweep and in Bullet's dbvt, with rays of one unit that meet no box (their
// cost is the walk's set-up), rays of ten units that may, and box queries of two units on a side.
struct DenseScene {
    std::deque<hkpTypedBroadPhaseHandle> handles;
    SweepPtr sweep{nullptr, nullptr};
    btDbvtBroadphase bulletDbvt;
    std::vector<btBroadphaseProxy*> proxies;
    // emptyFrom pairs with emptyTo and from pairs with to, index by index, each with NUM_RAYS
    // entries.
    std::vector<hkVector4> emptyFrom, emptyTo, from, to;
    std::vector<hkAabb> queries;

    DenseScene(int count, btDispatcher* dispatcher, unsigned seed) {
        // The same rule as in BoxScene: about 14.6 for 200 boxes, 31.5 for 2000 and 53.9 for
        // 10000. Only the number of boxes changes between the scenes, not how crowded they are.
        const hkReal halfWorld = 25.0f * std::cbrt(count / 1000.0f);
        sweep = makeBroadPhaseBenchSweep(halfWorld);
        std::mt19937 random(seed);
        std::uniform_real_distribution<float> centre(-halfWorld + 2.0f, halfWorld - 2.0f), size(0.5f, 1.5f),
            unit(-1.0f, 1.0f);
        std::vector<hkAabb> boxes;
        hkArray<hkpBroadPhasePair> pairs;
        for (int i = 0; i < count; i++) {
            const hkVector4 c(centre(random), centre(random), centre(random));
            const hkVector4 h(size(random), size(random), size(random));
            hkAabb box;
            box.min.setSub4(c, h);
            box.max.setAdd4(c, h);
            boxes.push_back(box);
            handles.emplace_back(hkpTypedBroadPhaseHandle::BROAD_PHASE_ENTITY);
            sweep->addObject(&handles.back(), box, pairs);
            proxies.push_back(bulletDbvt.createProxy(toBullet(box.min), toBullet(box.max), BOX_SHAPE_PROXYTYPE,
                                                     &handles.back(), 1, -1, dispatcher));
        }
        bulletDbvt.calculateOverlappingPairs(dispatcher);
        // Returns a unit vector, so adding it once gives the 1-unit rays and adding it ten times
        // over gives the long ones.
        auto randomDirection = [&] {
            hkVector4 d(unit(random), unit(random), unit(random));
            d.normalize3();
            return d;
        };
        // Compares the ray's bounding box with each box grown by half a unit, and one separating
        // axis is enough. For a box spanning 4 to 6 on x, a ray spanning 2 to 3.4 is apart, as 3.4
        // < 3.5. The test is stricter than needed: it also turns down a slanted ray that passes a
        // box while their bounds overlap.
        auto missesEveryBox = [&](const hkVector4& a, const hkVector4& b) {
            for (const hkAabb& box : boxes) {
                bool apart = false;
                for (int k = 0; k < 3; k++)
                    apart =
                        apart || std::max(a(k), b(k)) < box.min(k) - 0.5f || std::min(a(k), b(k)) > box.max(k) + 0.5f;
                if (!apart)
                    return false;
            }
            return true;
        };
        // Draws rays until enough have passed, so the loop needs a scene with free space between
        // its boxes. Each try checks all boxes, which costs only set-up time.
        while (int(emptyFrom.size()) < NUM_RAYS) {
            const hkVector4 start(centre(random), centre(random), centre(random));
            hkVector4 end = start;
            end.add4(randomDirection());
            if (!missesEveryBox(start, end))
                continue;
            emptyFrom.push_back(start);
            emptyTo.push_back(end);
        }
        // These rays aren't filtered: a start may lie inside a box and an end may lie outside the
        // world. The query box is centred on the same start and reaches 1 unit each way.
        for (int i = 0; i < NUM_RAYS; i++) {
            const hkVector4 start(centre(random), centre(random), centre(random));
            hkVector4 end = start;
            end.addMul4(10.0f, randomDirection());
            from.push_back(start);
            to.push_back(end);
            hkAabb query;
            query.min.setSub4(start, hkVector4(1.0f, 1.0f, 1.0f));
            query.max.setAdd4(start, hkVector4(1.0f, 1.0f, 1.0f));
            queries.push_back(query);
        }
    }
    ~DenseScene() {
        sweep.reset();
        for (btBroadphaseProxy* p : proxies)
            bulletDbvt.destroyProxy(p, nullptr);
    }
};

// The order of the members matters: the scenes are given the address of dispatcher, which in turn
// needs configuration, so both come first and are destroyed last.
struct Scene {
    // The game's 2 MiB stack area, which the casts and queries take their scratch from.
    std::vector<char> stackArea = std::vector<char>(0x200000);
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher{&configuration};
    BoxScene small{1000, &dispatcher, 11};
    BoxScene large{8000, &dispatcher, 12};
    RayScene rays{&dispatcher};
    DenseScene dense200{200, &dispatcher, 21};
    DenseScene dense2000{2000, &dispatcher, 22};
    DenseScene dense10000{10000, &dispatcher, 23};

    // Runs after all the scenes are built, so the sweeps are filled before the stack area is set;
    // it is in place for the benchmarks.
    Scene() { hkThreadMemory::getInstance().setStackArea(stackArea.data(), int(stackArea.size())); }
    // Takes the area back before the vector that owns the memory is destroyed. The scenes are torn
    // down after this, without it.
    ~Scene() { hkThreadMemory::getInstance().setStackArea(nullptr, 0); }

    // Any count other than 200 and 2000 gets the scene of 10000, so a benchmark with a new Arg
    // needs a scene and a case here, or it would measure the wrong one.
    DenseScene& dense(int count) { return count == 200 ? dense200 : (count == 2000 ? dense2000 : dense10000); }

    // Likewise, any count other than 1000 gets the 8000 boxes.
    BoxScene& boxes(int count) { return count == 1000 ? small : large; }
};

// The benchmarks use this without a null check, so it has to be set before the first of them runs.
Scene* theScene = nullptr;

// The scene outlives the call. When the library calls this again with another iteration count, the
// boxes start where the previous call left them, within a quarter unit of their original places.
void BM_KorvaldeMove(benchmark::State& state) {
    BoxScene& s = theScene->boxes(int(state.range(0)));
    // Sized for all the boxes although a step fills only a tenth, so nothing is allocated inside
    // the timed loop for these two.
    std::vector<hkAabbUint32> quantized(s.boxes.size());
    std::vector<hkpBroadPhaseHandle*> moved(s.boxes.size());
    hkArray<hkpBroadPhasePair> added, removed;
    int step = 0, pairs = 0;
    for (auto _ : state) {
        const BroadPhaseBenchStep& st = s.steps[step++ % NUM_STEPS];
        const int n = int(st.moved.size());
        // The conversion is timed on purpose of comparison: Bullet's sweep quantises inside
        // setAabb, which is timed as well.
        for (int i = 0; i < n; i++) {
            s.sweep->quantize32(st.boxes[i], quantized[i]);
            moved[i] = s.handlePointers[st.moved[i]];
        }
        added.clear();
        removed.clear();
        s.sweep->updateAabbsQuantized(moved.data(), quantized.data(), n, added, removed);
        // Must come before the count below, or a pair reported as both added and removed in one
        // step would count as two changes.
        hkpBroadPhaseRemoveDuplicatePairs(added, removed);
        pairs += added.getSize() + removed.getSize();
    }
    state.counters["pair changes/step"] = double(pairs) / double(state.iterations());
    state.counters["pairs at start"] = s.ourInitialPairs;
}
BENCHMARK(BM_KorvaldeMove)->Arg(1000)->Arg(8000);

// Pointers to members let one loop drive both Bullet broad phases. The two arguments must belong
// together, since a proxy is only valid in the broad phase that created it.
template <class BulletBroadPhase>
void moveInBullet(benchmark::State& state, BulletBroadPhase BoxScene::*broadPhase,
                  std::vector<btBroadphaseProxy*> BoxScene::*proxies) {
    BoxScene& s = theScene->boxes(int(state.range(0)));
    BulletBroadPhase& bp = s.*broadPhase;
    int step = 0;
    for (auto _ : state) {
        const BroadPhaseBenchStep& st = s.steps[step++ % NUM_STEPS];
        for (size_t i = 0; i < st.moved.size(); i++)
            bp.setAabb((s.*proxies)[st.moved[i]], toBullet(st.boxes[i].min), toBullet(st.boxes[i].max),
                       &theScene->dispatcher);
        bp.calculateOverlappingPairs(&theScene->dispatcher);
    }
    // The number of pairs held after the last step, not an average. For the tree it can include
    // pairs that no longer overlap and await its gradual clean-up.
    state.counters["pairs"] = bp.getOverlappingPairCache()->getNumOverlappingPairs();
}

void BM_BulletAxisSweepMove(benchmark::State& state) {
    moveInBullet(state, &BoxScene::bulletSweep, &BoxScene::sweepProxies);
}
BENCHMARK(BM_BulletAxisSweepMove)->Arg(1000)->Arg(8000);

void BM_BulletDbvtMove(benchmark::State& state) {
    moveInBullet(state, &BoxScene::bulletDbvt, &BoxScene::dbvtProxies);
}
BENCHMARK(BM_BulletDbvtMove)->Arg(1000)->Arg(8000);

// (b) The 8,000 boxes into an empty broad phase: ours in one batch, Bullet one proxy after another (it has no batch
// insertion). Making and freeing the broad phase is not timed.
void BM_KorvaldeBatchInsert(benchmark::State& state) {
    BoxScene& s = theScene->large;
    // Separate handles, because those of the scene are already in use by its own sweep. objects
    // and aabbs are parallel: handle i gets box i.
    std::deque<hkpTypedBroadPhaseHandle> handles;
    hkArray<hkpBroadPhaseHandle*> objects;
    hkArray<hkAabb> aabbs;
    for (const hkAabb& box : s.boxes) {
        handles.emplace_back(hkpTypedBroadPhaseHandle::BROAD_PHASE_ENTITY);
        objects.pushBack(&handles.back());
        aabbs.pushBack(box);
    }
    int pairs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        SweepPtr sweep = makeBroadPhaseBenchSweep(s.halfWorld);
        hkArray<hkpBroadPhasePair> newPairs;
        state.ResumeTiming();
        sweep->addObjectBatch(objects, aabbs, newPairs);
        state.PauseTiming();
        pairs = newPairs.getSize();
        sweep.reset();
        // The next iteration puts the same handles into a new sweep, so the ids left over from the
        // destroyed one are cleared first.
        for (auto& h : handles)
            h.id = 0;
        // The timer has to be running again when the loop comes round, as the next pass begins by
        // pausing it.
        state.ResumeTiming();
    }
    state.counters["pairs"] = pairs;
}
BENCHMARK(BM_KorvaldeBatchInsert)->Unit(benchmark::kMillisecond);

// make returns a new broad phase that this function then owns. Callers name the template argument
// because it can't be deduced from a lambda.
template <class BulletBroadPhase> void insertIntoBullet(benchmark::State& state, BulletBroadPhase* (*make)(hkReal)) {
    BoxScene& s = theScene->large;
    int pairs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<BulletBroadPhase> broadPhase(make(s.halfWorld));
        std::vector<btBroadphaseProxy*> proxies;
        // Keeps the growth of this vector out of the timed insertions.
        proxies.reserve(s.boxes.size());
        state.ResumeTiming();
        for (size_t i = 0; i < s.boxes.size(); i++)
            proxies.push_back(broadPhase->createProxy(toBullet(s.boxes[i].min), toBullet(s.boxes[i].max),
                                                      BOX_SHAPE_PROXYTYPE, &s.handles[i], 1, -1,
                                                      &theScene->dispatcher));
        broadPhase->calculateOverlappingPairs(&theScene->dispatcher);
        state.PauseTiming();
        // Read before the proxies go, since destroying a proxy also removes its pairs.
        pairs = broadPhase->getOverlappingPairCache()->getNumOverlappingPairs();
        for (btBroadphaseProxy* p : proxies)
            broadPhase->destroyProxy(p, &theScene->dispatcher);
        broadPhase.reset();
        state.ResumeTiming();
    }
    state.counters["pairs"] = pairs;
}

void BM_BulletAxisSweepInsert(benchmark::State& state) {
    insertIntoBullet<btAxisSweep3>(
        state, [](hkReal h) { return new btAxisSweep3(btVector3(-h, -h, -h), btVector3(h, h, h)); });
}
BENCHMARK(BM_BulletAxisSweepInsert)->Unit(benchmark::kMillisecond);

void BM_BulletDbvtInsert(benchmark::State& state) {
    // The tree has no fixed bounds, so the half width is ignored.
    insertIntoBullet<btDbvtBroadphase>(state, [](hkReal) { return new btDbvtBroadphase; });
}
BENCHMARK(BM_BulletDbvtInsert)->Unit(benchmark::kMillisecond);

// (c) Each ray on its own: our castRay with one ray, Bullet's rayTest.
void BM_KorvaldeSingleRays(benchmark::State& state) {
    const RayScene& s = theScene->rays;
    int hits = 0;
    for (auto _ : state) {
        // Reset on each pass, so the counter shows the hits of one pass over the 1024 rays. It
        // doesn't depend on the iteration count and can be compared with the other ray benchmarks.
        hits = 0;
        for (int i = 0; i < NUM_RAYS; i++) {
            hkpBroadPhase::hkpCastRayInput input;
            input.from = s.from[i];
            input.to = &s.to[i];
            BroadPhaseBenchCastCollector collector;
            // There is a single collector, so the stride between collectors is 0.
            s.sweep->castRay(input, &collector, 0);
            hits += collector.hits;
        }
    }
    state.SetItemsProcessed(state.iterations() * NUM_RAYS);
    state.counters["hits"] = hits;
}
BENCHMARK(BM_KorvaldeSingleRays);

// The same rays, 16 from each start in one castRay call.
void BM_KorvaldeRayFans(benchmark::State& state) {
    const RayScene& s = theScene->rays;
    int hits = 0;
    for (auto _ : state) {
        hits = 0;
        for (int i = 0; i < NUM_RAYS; i += RAYS_PER_START) {
            hkpBroadPhase::hkpCastRayInput input;
            input.from = s.from[i];
            input.numCasts = RAYS_PER_START;
            input.to = &s.to[i];
            BroadPhaseBenchCastCollector collectors[RAYS_PER_START];
            // The stride is the size of the derived collector. castRay sees only a base class
            // pointer and needs it to step from one ray's collector to the next.
            s.sweep->castRay(input, collectors, int(sizeof(BroadPhaseBenchCastCollector)));
            for (const auto& c : collectors)
                hits += c.hits;
        }
    }
    state.SetItemsProcessed(state.iterations() * NUM_RAYS);
    state.counters["hits"] = hits;
}
BENCHMARK(BM_KorvaldeRayFans);

void BM_BulletDbvtRays(benchmark::State& state) {
    // Not const, unlike in our own ray benchmarks, because Bullet's rayTest is not a const method.
    RayScene& s = theScene->rays;
    int hits = 0;
    for (auto _ : state) {
        hits = 0;
        for (int i = 0; i < NUM_RAYS; i++) {
            BroadPhaseBenchRayCallback callback(toBullet(s.from[i]), toBullet(s.to[i]));
            s.bulletDbvt.rayTest(toBullet(s.from[i]), toBullet(s.to[i]), callback);
            hits += callback.hits;
        }
    }
    state.SetItemsProcessed(state.iterations() * NUM_RAYS);
    state.counters["hits"] = hits;
}
BENCHMARK(BM_BulletDbvtRays);

// (d) Rays that meet nothing, rays that may meet boxes and box queries among many boxes.
template <class Rays> void castKorvaldeRays(benchmark::State& state, Rays rays) {
    const DenseScene& s = theScene->dense(int(state.range(0)));
    const std::vector<hkVector4>& from = s.*rays.first;
    const std::vector<hkVector4>& to = s.*rays.second;
    int hits = 0;
    for (auto _ : state) {
        hits = 0;
        for (int i = 0; i < NUM_RAYS; i++) {
            hkpBroadPhase::hkpCastRayInput input;
            input.from = from[i];
            input.to = &to[i];
            BroadPhaseBenchCastCollector collector;
            s.sweep->castRay(input, &collector, 0);
            hits += collector.hits;
        }
    }
    state.SetItemsProcessed(state.iterations() * NUM_RAYS);
    state.counters["hits"] = hits;
}

template <class Rays> void castBulletRays(benchmark::State& state, Rays rays) {
    DenseScene& s = theScene->dense(int(state.range(0)));
    const std::vector<hkVector4>& from = s.*rays.first;
    const std::vector<hkVector4>& to = s.*rays.second;
    int hits = 0;
    for (auto _ : state) {
        hits = 0;
        for (int i = 0; i < NUM_RAYS; i++) {
            BroadPhaseBenchRayCallback callback(toBullet(from[i]), toBullet(to[i]));
            s.bulletDbvt.rayTest(toBullet(from[i]), toBullet(to[i]), callback);
            hits += callback.hits;
        }
    }
    state.SetItemsProcessed(state.iterations() * NUM_RAYS);
    state.counters["hits"] = hits;
}

// Which two vectors of a DenseScene make up a ray set. The scene itself is chosen later, from the
// benchmark's argument.
constexpr std::pair<std::vector<hkVector4> DenseScene::*, std::vector<hkVector4> DenseScene::*> EMPTY_RAYS{
    &DenseScene::emptyFrom, &DenseScene::emptyTo};
constexpr std::pair<std::vector<hkVector4> DenseScene::*, std::vector<hkVector4> DenseScene::*> LONG_RAYS{
    &DenseScene::from, &DenseScene::to};

void BM_KorvaldeEmptyRays(benchmark::State& state) {
    castKorvaldeRays(state, EMPTY_RAYS);
}
BENCHMARK(BM_KorvaldeEmptyRays)->Arg(200)->Arg(2000)->Arg(10000);
void BM_BulletDbvtEmptyRays(benchmark::State& state) {
    castBulletRays(state, EMPTY_RAYS);
}
BENCHMARK(BM_BulletDbvtEmptyRays)->Arg(200)->Arg(2000)->Arg(10000);
void BM_KorvaldeDenseRays(benchmark::State& state) {
    castKorvaldeRays(state, LONG_RAYS);
}
BENCHMARK(BM_KorvaldeDenseRays)->Arg(200)->Arg(2000)->Arg(10000);
void BM_BulletDbvtDenseRays(benchmark::State& state) {
    castBulletRays(state, LONG_RAYS);
}
BENCHMARK(BM_BulletDbvtDenseRays)->Arg(200)->Arg(2000)->Arg(10000);

void BM_KorvaldeBoxQueries(benchmark::State& state) {
    const DenseScene& s = theScene->dense(int(state.range(0)));
    hkArray<hkpBroadPhasePair> found;
    int hits = 0;
    for (auto _ : state) {
        hits = 0;
        for (const hkAabb& query : s.queries) {
            // Without this the results of earlier queries would be counted again.
            found.clear();
            s.sweep->querySingleAabb(query, found);
            hits += found.getSize();
        }
    }
    // The scene makes one query per long ray, so NUM_RAYS is also the number of queries.
    state.SetItemsProcessed(state.iterations() * NUM_RAYS);
    state.counters["hits"] = hits;
}
BENCHMARK(BM_KorvaldeBoxQueries)->Arg(200)->Arg(2000)->Arg(10000);

// Bullet's box query callback counting every proxy whose box overlaps.
struct BroadPhaseBenchAabbCallback : btBroadphaseAabbCallback {
    bool process(const btBroadphaseProxy*) override {
        hits++;
        return true;
    }
    int hits = 0;
};

void BM_BulletDbvtBoxQueries(benchmark::State& state) {
    DenseScene& s = theScene->dense(int(state.range(0)));
    int hits = 0;
    for (auto _ : state) {
        hits = 0;
        for (const hkAabb& query : s.queries) {
            BroadPhaseBenchAabbCallback callback;
            s.bulletDbvt.aabbTest(toBullet(query.min), toBullet(query.max), callback);
            hits += callback.hits;
        }
    }
    state.SetItemsProcessed(state.iterations() * NUM_RAYS);
    state.counters["hits"] = hits;
}
BENCHMARK(BM_BulletDbvtBoxQueries)->Arg(200)->Arg(2000)->Arg(10000);

// Each ratio is the second benchmark's time over the first's: with 10 ms for ours and 30 ms for
// Bullet it is 3, and above 1 ours is faster. The names must match the registered ones, including
// the argument, as in BM_KorvaldeMove/1000; a renamed benchmark or a changed Arg has to be changed
// here too.
void printBroadPhaseComparison(const BenchComparison& comparison) {
    for (const char* count : {"1000", "8000"}) {
        const std::string arg = std::string("/") + count;
        comparison.printRatio(std::string("btAxisSweep3 over Korvalde, ") + count + " boxes, 10 % moving",
                              "BM_KorvaldeMove" + arg, "BM_BulletAxisSweepMove" + arg);
        comparison.printRatio(std::string("btDbvtBroadphase over Korvalde, ") + count + " boxes, 10 % moving",
                              "BM_KorvaldeMove" + arg, "BM_BulletDbvtMove" + arg);
    }
    // The insertion benchmarks are registered without an argument, so their names have no suffix.
    comparison.printRatio("btAxisSweep3 proxy creation over Korvalde batch insertion, 8000 boxes",
                          "BM_KorvaldeBatchInsert", "BM_BulletAxisSweepInsert");
    comparison.printRatio("btDbvtBroadphase proxy creation over Korvalde batch insertion, 8000 boxes",
                          "BM_KorvaldeBatchInsert", "BM_BulletDbvtInsert");
    comparison.printRatio("btDbvtBroadphase rayTest over Korvalde single castRay", "BM_KorvaldeSingleRays",
                          "BM_BulletDbvtRays");
    comparison.printRatio("btDbvtBroadphase rayTest over Korvalde 16 rays per castRay", "BM_KorvaldeRayFans",
                          "BM_BulletDbvtRays");
    // Both sides are ours here: the ratio shows what is gained by casting 16 rays from one start
    // together.
    comparison.printRatio("Korvalde single castRay over Korvalde 16 rays per castRay", "BM_KorvaldeRayFans",
                          "BM_KorvaldeSingleRays");
    for (const char* count : {"200", "2000", "10000"})
        comparison.printRatio(std::string("btDbvtBroadphase rayTest over Korvalde castRay, 1-unit rays through empty "
                                          "space among ") +
                                  count + " boxes",
                              std::string("BM_KorvaldeEmptyRays/") + count,
                              std::string("BM_BulletDbvtEmptyRays/") + count);
    // Time among 10000 boxes over time among 200, so a value near 1 means that the cost of a short
    // ray doesn't grow with the number of boxes.
    comparison.printRatio("Korvalde 1-unit empty rays among 10000 boxes over the same among 200 (1: flat cost)",
                          "BM_KorvaldeEmptyRays/200", "BM_KorvaldeEmptyRays/10000");
    for (const char* count : {"200", "2000", "10000"}) {
        comparison.printRatio(
            std::string("btDbvtBroadphase rayTest over Korvalde castRay, 10-unit rays among ") + count + " boxes",
            std::string("BM_KorvaldeDenseRays/") + count, std::string("BM_BulletDbvtDenseRays/") + count);
        comparison.printRatio(std::string("btDbvtBroadphase aabbTest over Korvalde querySingleAabb, 2-unit boxes "
                                          "among ") +
                                  count + " boxes",
                              std::string("BM_KorvaldeBoxQueries/") + count,
                              std::string("BM_BulletDbvtBoxQueries/") + count);
    }
}

} // namespace

int main(int argc, char** argv) {
    BenchComparison comparison;
    const int result = runSceneBenchmarks(argc, argv, theScene, &comparison);
    // Comes after the run, which is given comparison to fill. The ratios are printed whatever the
    // result, and the result is still the exit code.
    printBroadPhaseComparison(comparison);
    return result;
}
