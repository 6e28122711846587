// The ray-cast query jobs: how batched jobs are dealt out in pieces and how full buffers keep the nearest hits,
// then shape, world and kd-tree ray commands (single and bundled) run as jobs on one thread and on the master
// with four workers, against the same queries made directly.
#include "support/BaseTestContext.h"
#include "support/QueryJobScene.h"

#include "Collide/Agent/hkpCollisionInput.h"
#include "Collide/Filter/Null/hkpNullCollisionFilter.h"
#include "Collide/Query/Caster/hkpCollidableMediator.h"
#include "Collide/Query/Job/hkpRayCastQueryJobs.h"
#include "Collide/Shape/Compound/Collection/List/hkpListShape.h"
#include "Collide/Shape/Convex/ConvexTranslate/hkpConvexTranslateShape.h"
#include "Collide/Shape/Convex/Sphere/hkpSphereShape.h"
#include "Collide/Shape/Query/hkpRayHit.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

// The split step as the queue runs it: singles and bundles of each piece, in order.
template <class JobT>
std::vector<std::pair<int, int>> rayJobPieces(const JobT& job, int (*countBundles)(const JobT&)) {
    // Hands the job to queryJobPieces with the ray jobs' split function and notes each piece as
    // (singles, bundles). countBundles is a plain function pointer, so one template serves jobs
    // with and without bundles. A lambda cannot deduce JobT through it, which is why the callers
    // name the job type.
    return queryJobPieces(job, hkpRayCastQueryJobSplit, [countBundles](const JobT& piece) {
        return std::pair<int, int>(piece.m_numCommands, countBundles(piece));
    });
}

class RayCastJobMechanicsTest : public BaseTestContext {};

// A piece takes up to perTask singles, and a kd-tree piece also takes up to perTask / 4 bundles.
// The two lists run down side by side and the longer one sets the number of pieces. At 8 per task,
// 1 single and 9 bundles have shares of 8 and 2: the first piece is {1, 2}, then come three of {0,
// 2} and a last {0, 1}.
TEST_F(RayCastJobMechanicsTest, SplitIntoPieces) {
    struct Case {
        const char* name;
        int subType;
        int perTask;
        int singles;
        int bundles;
        // The expected (singles, bundles) of the pieces, in the order the queue would hand them
        // out.
        std::vector<std::pair<int, int>> pieces;
    };
    // A number per task of 0 or less works as 1: two singles at 0 make two pieces of one, and -3
    // with 2 singles and 1 bundle gives {1, 1}, then {1, 0}. A bundle share that would round down
    // to 0 is raised to 1, so 5 bundles at 2 make five pieces.
    const Case cases[] = {
        {"10 world rays at 4", HK_RAYCAST_QUERY_WORLD_RAYCAST, 4, 10, 0, {{4, 0}, {4, 0}, {2, 0}}},
        {"3 shape rays at 4", HK_RAYCAST_QUERY_SHAPE_RAYCAST, 4, 3, 0, {{3, 0}}},
        {"shape rays at 0 per task", HK_RAYCAST_QUERY_SHAPE_RAYCAST, 0, 2, 0, {{1, 0}, {1, 0}}},
        {"6 singles and a bundle at 4", HK_RAYCAST_QUERY_KD_TREE_RAYCAST, 4, 6, 1, {{4, 1}, {2, 0}}},
        // Fewer than 4 per task would give bundles a share of 0 and never take them.
        {"5 bundles at 2", HK_RAYCAST_QUERY_KD_TREE_RAYCAST, 2, 0, 5, {{0, 1}, {0, 1}, {0, 1}, {0, 1}, {0, 1}}},
        {"kd-tree at -3 per task", HK_RAYCAST_QUERY_KD_TREE_RAYCAST, -3, 2, 1, {{1, 1}, {1, 0}}},
        {"9 bundles and 1 single at 8", HK_RAYCAST_QUERY_KD_TREE_RAYCAST, 8, 1, 9,
         {{1, 2}, {0, 2}, {0, 2}, {0, 2}, {0, 1}}},
    };
    // The split only moves the command pointers.
    std::vector<hkpShapeRayCastCommand> shapeCommands(16);
    // Sixteen entries are more than the largest case needs (10 singles or 9 bundles), so the
    // pointers that the split moves forward stay inside the vectors.
    std::vector<hkpWorldRayCastCommand> worldCommands(16);
    std::vector<hkpKdTreeRayCastCommand> kdCommands(16);
    std::vector<hkpKdTreeRayBundleCastCommand> kdBundles(16);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::pair<int, int>> pieces;
        if (c.subType == HK_RAYCAST_QUERY_KD_TREE_RAYCAST) {
            hkpKdTreeRayCastJob job;
            hkpInitKdTreeRayCastJob(job);
            job.m_commands = kdCommands.data();
            job.m_bundleCommands = kdBundles.data();
            job.m_numCommandsPerTask = c.perTask;
            job.m_numCommands = c.singles;
            job.m_numBundleCommands = c.bundles;
            // The kd-tree job is the one of the three with a bundle list; the other two branches
            // report 0 bundles for their pieces.
            pieces = rayJobPieces<hkpKdTreeRayCastJob>(job, [](const hkpKdTreeRayCastJob& j) {
                return j.m_numBundleCommands;
            });
        } else if (c.subType == HK_RAYCAST_QUERY_WORLD_RAYCAST) {
            hkpWorldRayCastJob job;
            hkpInitWorldRayCastJob(job);
            job.m_commands = worldCommands.data();
            job.m_numCommandsPerTask = c.perTask;
            job.m_numCommands = c.singles;
            pieces = rayJobPieces<hkpWorldRayCastJob>(job, [](const hkpWorldRayCastJob&) { return 0; });
        } else {
            hkpShapeRayCastJob job;
            hkpInitShapeRayCastJob(job);
            job.m_commands = shapeCommands.data();
            job.m_numCommandsPerTask = c.perTask;
            job.m_numCommands = c.singles;
            pieces = rayJobPieces<hkpShapeRayCastJob>(job, [](const hkpShapeRayCastJob&) { return 0; });
        }
        // Comparing the whole list checks the number of pieces and their order as well as their
        // sizes, so a lost or doubled command shows up here.
        EXPECT_EQ(pieces, c.pieces);
    }
}

TEST_F(RayCastJobMechanicsTest, HeadersAndRecordSizes) {
    hkpKdTreeRayCastJob job;
    hkpInitKdTreeRayCastJob(job);
    // The type and subtype are written as numbers, not enumerators, so that reordering the enums
    // fails this test.
    EXPECT_EQ(job.m_jobType, 3);
    EXPECT_EQ(job.m_jobSubType, 2);
    EXPECT_EQ(job.m_marker, 1);
    EXPECT_EQ(job.m_userField, 0xffff);
    // m_size has to be the size of the full derived job, not of a base header, for the job to be
    // copied whole by its recorded size.
    EXPECT_EQ(job.m_size, sizeof(hkpKdTreeRayCastJob));
    // A queue entry has a fixed size, so a field added to the job must not make it outgrow the
    // entry.
    EXPECT_LE(sizeof(hkpKdTreeRayCastJob), sizeof(hkJobQueue::JobQueueEntry));
}

// A fixed buffer keeps the nearest hits: a later hit replaces the farthest record when nearer; a buffer of
// capacity 0 takes nothing.
TEST_F(RayCastJobMechanicsTest, FixedBufferKeepsTheNearest) {
    // The collidable refers to the sphere and the transform by address, so both are declared
    // before it and outlive it.
    hkpSphereShape sphere(1.0f);
    hkTransform identity = hkTransform::getIdentity();
    hkpCollidable body(&sphere, &identity);
    struct Case {
        int capacity;
        std::vector<hkReal> fractions;
        std::vector<hkReal> kept;
    };
    // With capacity 3, the fractions 0.9, 0.2, 0.5 fill slots 0 to 2; 0.7 then replaces the 0.9 in
    // slot 0, and 0.1 replaces that 0.7, leaving 0.1, 0.2, 0.5. With capacity 1, 0.6 is turned
    // away and 0.4 replaces 0.5; the second 0.4 changes nothing that can be seen.
    const Case cases[] = {
        {3, {0.9f, 0.2f, 0.5f, 0.7f, 0.1f}, {0.1f, 0.2f, 0.5f}},
        {1, {0.5f, 0.6f, 0.4f, 0.4f}, {0.4f}},
        {0, {0.3f, 0.1f}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.capacity);
        // One record more than the collector is told about: its fraction of 42 stands guard behind
        // the buffer and is checked at the end, so a write past the capacity is noticed.
        std::vector<hkpWorldRayHit> buffer(size_t(c.capacity) + 1);
        buffer.back().hitFraction = 42.0f;
        // At capacity 0 the collector gets a null buffer, so adding a hit must not touch a record
        // at all.
        hkpFixedBufferRayHitCollector collector(c.capacity ? buffer.data() : nullptr, c.capacity);
        for (hkReal f : c.fractions) {
            hkpRayHit hit;
            hit.hitFraction = f;
            collector.addRayHit(body, hit);
        }
        // This has to stop the test on a mismatch, because the count is used as an index into the
        // buffer below.
        ASSERT_EQ(collector.count, int(c.kept.size()));
        std::vector<hkReal> kept;
        for (int i = 0; i < collector.count; ++i) {
            kept.push_back(buffer[i].hitFraction);
            EXPECT_EQ(buffer[i].rootCollidable, &body);
            // The hits were built without a shape key, so the stored key path must begin with the
            // end marker.
            EXPECT_EQ(buffer[i].shapeKeys[0], HK_INVALID_SHAPE_KEY);
        }
        // Records are overwritten in place: the order is that of the slots.
        std::vector<hkReal> expectedOrder = c.kept;
        if (c.capacity == 3)
            expectedOrder = {0.1f, 0.2f, 0.5f};
        EXPECT_EQ(kept, expectedOrder);
        EXPECT_EQ(buffer[size_t(c.capacity)].hitFraction, 42.0f);
        // Even a full buffer leaves the early-out fraction at 1: the collector does not shorten
        // the cast, it sorts out the farther hits itself as they are added.
        EXPECT_EQ(collector.earlyOutHitFraction, 1.0f);
    }
}

// Refuses rays at one collidable.
class RayJobRefusingFilter : public hkpNullCollisionFilter {
public:
    // Compares addresses, so exactly one collidable is refused. Overriding one overload would hide
    // the others of the same name, hence the using declaration that brings them back.
    hkBool isCollisionEnabled(const hkpWorldRayInput&, const hkpCollidable& c) const override {
        return &c != refused;
    }
    using hkpNullCollisionFilter::isCollisionEnabled;
    // Null refuses nothing, since no collidable has a null address. The fixture points it at a
    // body of the scene.
    const hkpCollidable* refused = nullptr;
};

using RayHitList = std::vector<std::pair<const hkpCollidable*, hkReal>>;

// Runs the same scene and rays with the number of workers given by the test parameter. The
// expected hits come from allHits, cut down by nearest; the job's records go through collected,
// which puts them in the same order, and sameHits compares the two lists.
class RayCastJobSceneTest : public BaseTestContext, public ::testing::WithParamInterface<int> {
public:
    static constexpr int NUM_BODIES = 1000;
    // Public together with NUM_BODIES, because the number of pieces is computed from it outside
    // the class. It is a multiple of 4, so the rays divide into whole bundles.
    static constexpr int NUM_COMMANDS = 2000;

protected:
    static constexpr int STACK_AREA_BYTES = 1 << 20;

    void SetUp() override {
        BaseTestContext::SetUp();
        // Held as hkVector4 elements so that the area has the alignment of that type.
        stackArea.resize(STACK_AREA_BYTES / sizeof(hkVector4));
        // The thread memory keeps a pointer into the vector, so the vector must not be resized
        // until TearDown has taken the pointer back.
        m_threadMemory->setStackArea(stackArea.data(), STACK_AREA_BYTES);
        filter = new RayJobRefusingFilter;
        collisionInput.filter = filter;
        scene = std::make_unique<QueryJobScene>();
        // One generator with a fixed seed makes the bodies first and the rays after them, so
        // changing the number of bodies also changes the rays.
        MathRandom random(7);
        scene->addMixedBodies(random, NUM_BODIES, 70.0f);
        // This can be set only once the bodies exist. Body 5 is dropped by the jobs that are given
        // the filter; the shape-ray test, which sets none, still expects hits on it.
        filter->refused = scene->collidables[5];
        // Body 8 is marked to be left out by kd-tree jobs, while shape and world jobs still report
        // it. That is why the tests skip different bodies.
        scene->collidables[8]->forceCollideOntoPpu = 1;
        scene->finish(m_pool, GetParam());

        for (int i = 0; i < NUM_COMMANDS; ++i) {
            hkpWorldRayInput ray;
            ray.from = random.vector(90.0f);
            // About half of the rays are short, 20 units, and the rest 180, which is long enough
            // to cross much of the scene and overfill small buffers.
            const hkReal length = random.real(0.0f, 1.0f) < 0.5f ? 20.0f : 180.0f;
            hkVector4 dir = random.vector(1.0f);
            dir(3) = 0.0f;
            // The small addend keeps a zero direction from dividing by zero. It shortens the ray a
            // little: a direction of length 1 and a length of 20 give about 19.98. The expected
            // hits use the same end points, so this does not matter to the comparison.
            const hkReal n = std::sqrt(dir(0) * dir(0) + dir(1) * dir(1) + dir(2) * dir(2)) + 1e-3f;
            for (int a = 0; a < 3; ++a)
                ray.to(a) = ray.from(a) + dir(a) / n * length;
            ray.from(3) = ray.to(3) = 0.0f;
            rays.push_back(ray);
            // Capacities run 1, 2, 3, 4 and start over, so four result slots per command are
            // enough for all of them.
            capacities.push_back(1 + i % 4);
        }
    }
    void TearDown() override {
        // The scene goes first, while the filter and the pool it was built with are still there.
        // The thread memory gives up its pointer to stackArea before the base context is torn
        // down.
        scene.reset();
        filter->removeReference();
        m_threadMemory->setStackArea(nullptr, 0);
        BaseTestContext::TearDown();
    }

    // Every collidable the ray hits (the nearest hit of its convex shape), skipping what `skip` names.
    template <class Skip>
    RayHitList allHits(const hkpWorldRayInput& ray, Skip skip) const {
        // The reference result: no broad phase, tree or filter, just a cast at every collidable
        // that is not skipped. The list is in scene order and is not limited to a capacity.
        RayHitList hits;
        for (const hkpCollidable* c : scene->collidables) {
            if (skip(c))
                continue;
            hkpShapeRayInput input;
            // The ray is moved into the shape's own space. A rigid transform keeps the proportions
            // along the ray, so the fraction found there equals the one in world space and can be
            // compared directly.
            input.from.setTransformedInversePos(c->getTransform(), ray.from);
            input.to.setTransformedInversePos(c->getTransform(), ray.to);
            input.from(3) = input.to(3) = 0.0f;
            // A new record for each collidable keeps one body's hit from influencing the next
            // cast.
            hkpRayHit hit;
            if (c->shape->castRay(input, hit))
                hits.push_back({c, hit.hitFraction});
        }
        return hits;
    }

    static RayHitList nearest(RayHitList hits, int capacity) {
        // Sorted twice: by fraction to choose which hits stay, then by collidable so that the list
        // can be compared. Fractions 0.6, 0.2, 0.4 at capacity 2 leave 0.2 and 0.4, whose final
        // order depends on their bodies alone.
        std::sort(hits.begin(), hits.end(),
                  [](const auto& a, const auto& b) { return a.second < b.second; });
        if (int(hits.size()) > capacity)
            hits.resize(size_t(capacity));
        std::sort(hits.begin(), hits.end());
        return hits;
    }

    static RayHitList collected(const hkpWorldRayHit* results, int count) {
        RayHitList hits;
        for (int i = 0; i < count; ++i)
            hits.push_back({results[i].rootCollidable, results[i].hitFraction});
        // The job leaves its records in slot order, not by distance, so they are put in the order
        // that nearest returns.
        std::sort(hits.begin(), hits.end());
        return hits;
    }

    static bool sameHits(const RayHitList& a, const RayHitList& b) {
        // The sizes must agree before the loop may index both lists. Bodies have to match exactly,
        // while fractions may differ by 1e-6, since the jobs and the direct casts need not round
        // alike.
        if (a.size() != b.size())
            return false;
        for (size_t i = 0; i < a.size(); ++i)
            if (a[i].first != b[i].first || std::fabs(a[i].second - b[i].second) > 1e-6f)
                return false;
        return true;
    }

    // Runs the job with pendingJobs set to its number of pieces: one signal, the count back at 0.
    template <class JobT>
    void run(JobT& job, int pieces) {
        // Starting from -1 makes the later check for 0 prove that the counter was really set and
        // counted down. The pieces argument must be the true number of pieces, or the count would
        // not end at 0.
        int pending = -1;
        EXPECT_EQ(scene->run(job, pieces, HK_JOB_TYPE_RAYCAST_QUERY, &pending), 1);
        EXPECT_EQ(pending, 0);
    }

    std::vector<hkVector4> stackArea;
    RayJobRefusingFilter* filter = nullptr;
    hkpCollisionInput collisionInput;
    std::unique_ptr<QueryJobScene> scene;
    std::vector<hkpWorldRayInput> rays;
    // Runs parallel to rays: entry i is the number of records that command i may store.
    std::vector<int> capacities;
};

constexpr int RAY_JOB_PER_TASK = 16;
// Division rounded up: (2000 + 15) / 16 = 125 pieces. The kd-tree test needs the same number for
// its bundles, as 500 bundles at 16 / 4 = 4 per piece also make 125.
constexpr int RAY_JOB_PIECES = (RayCastJobSceneTest::NUM_COMMANDS + RAY_JOB_PER_TASK - 1) / RAY_JOB_PER_TASK;

TEST_P(RayCastJobSceneTest, ShapeRaysLikeDirectCasts) {
    // Each command casts at a window of 200 collidables; half of them through the collector.
    std::vector<hkpShapeRayCastCommand> commands(NUM_COMMANDS);
    // Command i owns the four records from 4 * i on, so commands running on different threads
    // write to separate parts.
    std::vector<hkpWorldRayHit> results(size_t(NUM_COMMANDS) * 4);
    for (int i = 0; i < NUM_COMMANDS; ++i) {
        hkpShapeRayCastCommand& cmd = commands[size_t(i)];
        cmd = {};
        cmd.m_rayInput.from = rays[size_t(i)].from;
        cmd.m_rayInput.to = rays[size_t(i)].to;
        // The window starts at (i * 7) % 800, so it ends within the 1000 bodies: command 200
        // starts at 1400 % 800 = 600 and covers bodies 600 to 799. The windows overlap, and many
        // commands read the same collidables at once.
        cmd.m_collidables = scene->collidables.begin() + (i * 7) % (NUM_BODIES - 200);
        cmd.m_numCollidables = 200;
        cmd.m_results = &results[size_t(i) * 4];
        cmd.m_resultsCapacity = capacities[size_t(i)];
        // Even commands write their records without the collector and odd ones through it; both
        // ways must give the same hits.
        cmd.m_useCollector = i % 2 == 1;
    }
    hkpShapeRayCastJob job;
    hkpInitShapeRayCastJob(job);
    job.m_numCommandsPerTask = RAY_JOB_PER_TASK;
    job.m_commands = commands.data();
    job.m_numCommands = NUM_COMMANDS;
    run(job, RAY_JOB_PIECES);
    int wrong = 0, hitCommands = 0;
    for (int i = 0; i < NUM_COMMANDS; ++i) {
        const hkpShapeRayCastCommand& cmd = commands[size_t(i)];
        const hkpCollidable* const* first = cmd.m_collidables;
        // Everything outside the command's window is skipped and nothing else, since a shape job
        // is given no filter here: bodies 5 and 8 count when they lie in the window.
        const RayHitList expected = nearest(allHits(rays[size_t(i)], [&](const hkpCollidable* c) {
            return std::find(first, first + 200, c) == first + 200;
        }), cmd.m_resultsCapacity);
        hitCommands += !expected.empty();
        wrong += !sameHits(collected(cmd.m_results, cmd.m_numResults), expected);
    }
    EXPECT_EQ(wrong, 0);
    // Guards against an empty success: two empty lists also compare equal, so some commands must
    // be known to hit.
    EXPECT_GT(hitCommands, 20);
    EXPECT_TRUE(reports().empty());
}

TEST_P(RayCastJobSceneTest, WorldRaysLikeDirectCasts) {
    std::vector<hkpWorldRayCastCommand> commands(NUM_COMMANDS);
    std::vector<hkpWorldRayHit> results(size_t(NUM_COMMANDS) * 4);
    for (int i = 0; i < NUM_COMMANDS; ++i) {
        hkpWorldRayCastCommand& cmd = commands[size_t(i)];
        cmd = {};
        cmd.m_rayInput = rays[size_t(i)];
        cmd.m_results = &results[size_t(i) * 4];
        cmd.m_resultsCapacity = capacities[size_t(i)];
        cmd.m_useCollector = i % 2 == 1;
    }
    hkpWorldRayCastJob job;
    hkpInitWorldRayCastJob(job);
    job.m_numCommandsPerTask = RAY_JOB_PER_TASK;
    job.m_commands = commands.data();
    job.m_numCommands = NUM_COMMANDS;
    // The world job finds its filter through the collision input, whereas the kd-tree job has a
    // filter field of its own.
    job.m_collisionInput = &collisionInput;
    job.m_broadPhase = scene->sweep.get();
    run(job, RAY_JOB_PIECES);
    int wrong = 0;
    for (int i = 0; i < NUM_COMMANDS; ++i) {
        const hkpWorldRayCastCommand& cmd = commands[size_t(i)];
        // Only the body refused by the filter is left out. Body 8, which the kd-tree jobs pass
        // over, is expected here.
        const RayHitList expected = nearest(
            allHits(rays[size_t(i)], [&](const hkpCollidable* c) { return c == filter->refused; }),
            cmd.m_resultsCapacity);
        wrong += !sameHits(collected(cmd.m_results, cmd.m_numResults), expected);
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_TRUE(reports().empty());
}

TEST_P(RayCastJobSceneTest, KdTreeRaysAndBundlesLikeDirectCasts) {
    std::vector<hkpKdTreeRayCastCommand> commands(NUM_COMMANDS);
    std::vector<hkpWorldRayHit> results(size_t(NUM_COMMANDS) * 4);
    for (int i = 0; i < NUM_COMMANDS; ++i) {
        hkpKdTreeRayCastCommand& cmd = commands[size_t(i)];
        cmd = {};
        cmd.m_rayInput = rays[size_t(i)];
        cmd.m_results = &results[size_t(i) * 4];
        cmd.m_resultsCapacity = capacities[size_t(i)];
    }
    // Bundles of four rays from one point, so the bundle walk sees coherent rays.
    const int numBundles = NUM_COMMANDS / 4;
    std::vector<hkpKdTreeRayBundleCastCommand> bundles{size_t(numBundles)};
    // A bundle stores one record per ray, so four per bundle come to the same number as the rays.
    std::vector<hkpWorldRayHit> bundleResults{size_t(NUM_COMMANDS)};
    for (int b = 0; b < numBundles; ++b) {
        hkpKdTreeRayBundleCastCommand& cmd = bundles[size_t(b)];
        cmd = {};
        for (int r = 0; r < 4; ++r) {
            // Bundle b takes rays 4b to 4b + 3 and then moves their starts to that of the first:
            // bundle 2 uses rays 8 to 11, all starting where ray 8 does. The end points stay
            // apart.
            cmd.m_rayInput[r] = rays[size_t(4 * b + r)];
            cmd.m_rayInput[r].from = rays[size_t(4 * b)].from;
            // A value that the job would not write, so a flag left untouched for a ray that misses
            // is counted as wrong below.
            cmd.m_rayHit[r] = 7;
        }
        cmd.m_results = &bundleResults[size_t(4 * b)];
    }
    hkpKdTreeRayCastJob job;
    hkpInitKdTreeRayCastJob(job);
    job.m_numCommandsPerTask = RAY_JOB_PER_TASK;
    job.m_commands = commands.data();
    job.m_numCommands = NUM_COMMANDS;
    job.m_bundleCommands = bundles.data();
    job.m_numBundleCommands = numBundles;
    job.m_numTrees = 2;
    job.m_trees[0] = nullptr; // an absent tree is passed over
    job.m_trees[1] = &scene->tree->tree;
    job.m_filter = filter;
    // The tree yields primitive ids; this table turns them back into collidables, so it must come
    // from the mediator the tree was built with.
    job.m_primitiveLookup = &scene->mediator->getPrimitiveLookup();
    run(job, RAY_JOB_PIECES);

    // The kd-tree job drops two bodies: the one refused by the filter and the one flagged
    // forceCollideOntoPpu.
    auto skip = [&](const hkpCollidable* c) { return c == filter->refused || c->forceCollideOntoPpu; };
    int wrong = 0, wrongBundles = 0, bundleHits = 0;
    for (int i = 0; i < NUM_COMMANDS; ++i) {
        const hkpKdTreeRayCastCommand& cmd = commands[size_t(i)];
        const RayHitList expected = nearest(allHits(rays[size_t(i)], skip), cmd.m_resultsCapacity);
        wrong += !sameHits(collected(cmd.m_results, cmd.m_numResults), expected);
    }
    for (int b = 0; b < numBundles; ++b) {
        const hkpKdTreeRayBundleCastCommand& cmd = bundles[size_t(b)];
        for (int r = 0; r < 4; ++r) {
            // The expected ray is read from the command, not from rays, because the bundle's start
            // point was changed. Capacity 1 stands for the single record that a bundle ray keeps.
            const RayHitList expected = nearest(allHits(cmd.m_rayInput[r], skip), 1);
            const RayHitList got =
                cmd.m_rayHit[r] ? collected(cmd.m_results + r, 1) : RayHitList{};
            // A ray is right when its hit matches, its flag agrees with whether a hit is expected,
            // and, on a miss, its record still has the fraction 1.
            wrongBundles += !sameHits(got, expected) || (cmd.m_rayHit[r] != 0) != !expected.empty() ||
                            (expected.empty() && cmd.m_results[r].hitFraction != 1.0f);
            bundleHits += cmd.m_rayHit[r];
        }
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(wrongBundles, 0);
    EXPECT_GT(bundleHits, 0);
    EXPECT_TRUE(reports().empty());
}

// With stopAtFirstHit a hit is stored at fraction 0 and a one-record command takes the first hit the walk finds.
TEST_P(RayCastJobSceneTest, StopAtFirstHitStoresZero) {
    std::vector<hkpKdTreeRayCastCommand> commands(200);
    std::vector<hkpWorldRayHit> results(200);
    for (int i = 0; i < 200; ++i) {
        commands[size_t(i)] = {};
        commands[size_t(i)].m_rayInput = rays[size_t(i)];
        commands[size_t(i)].m_stopAtFirstHit = true;
        commands[size_t(i)].m_results = &results[size_t(i)];
        commands[size_t(i)].m_resultsCapacity = 1;
    }
    hkpKdTreeRayCastJob job;
    hkpInitKdTreeRayCastJob(job);
    // As many per task as there are commands, so the whole job is one piece, which is the number
    // passed to run.
    job.m_numCommandsPerTask = 200;
    job.m_commands = commands.data();
    job.m_numCommands = 200;
    job.m_numTrees = 1;
    job.m_trees[0] = &scene->tree->tree;
    // No filter is set in this job, so body 5 can be hit and the expectation below skips the
    // flagged body alone.
    job.m_primitiveLookup = &scene->mediator->getPrimitiveLookup();
    run(job, 1);
    int wrong = 0;
    for (int i = 0; i < 200; ++i) {
        // Which body is met first depends on the order of the walk, so the test asks just whether
        // the ray hits any body.
        const bool expectHit = !allHits(rays[size_t(i)], [](const hkpCollidable* c) {
                                    return c->forceCollideOntoPpu != 0;
                                }).empty();
        wrong += commands[size_t(i)].m_numResults != (expectHit ? 1 : 0) ||
                 (expectHit && results[size_t(i)].hitFraction != 0.0f);
    }
    EXPECT_EQ(wrong, 0);
}

// Refuses rays at child 0 of every shape collection.
class RayJobChildRefusingFilter : public hkpNullCollisionFilter {
public:
    // The key alone decides, whatever the container or shape. The ray reaches this overload only
    // when it asks for the shape-collection filter.
    hkBool isCollisionEnabled(const hkpShapeRayInput&, const hkpShape&, const hkpShapeContainer&,
                              hkpShapeKey key) const override {
        return key != 0;
    }
    using hkpNullCollisionFilter::isCollisionEnabled;
};

// One list body whose near child (key 0) the filter refuses: a ray that asks for the shape-collection filter meets
// the far child, any other ray the near one, by the world job's road and the kd-tree job's alike.
class RayCastJobCollectionFilterTest : public BaseTestContext {};

TEST_F(RayCastJobCollectionFilterTest, KdTreeJobsHonourTheShapeCollectionFilterAsTheWorldJobDoes) {
    // The test holds the reference made by new and gives it back at the very end, after the inner
    // block has destroyed the scene and the jobs that use the filter.
    RayJobChildRefusingFilter* filter = new RayJobChildRefusingFilter;
    hkpCollisionInput collisionInput;
    collisionInput.filter = filter;
    {
        // The children outlive the scene, which releases the list.
        hkpSphereShape sphere(1.0f);
        // Both children share one sphere of radius 1: the near one spans y = -1 to 1 and the far
        // one y = -5 to -3. They lie on one vertical line, so a single ray can meet either.
        hkpConvexTranslateShape nearChild(&sphere, hkVector4(0, 0, 0));
        hkpConvexTranslateShape farChild(&sphere, hkVector4(0, -4, 0));
        const hkpShape* children[] = {&nearChild, &farChild};
        QueryJobScene scene;
        scene.add(new hkpListShape(children, 2), hkTransform::getIdentity());
        scene.finish(m_pool, 0);

        for (const bool useFilter : {false, true}) {
            SCOPED_TRACE(useFilter ? "with the collection filter" : "without the collection filter");
            hkpWorldRayInput ray;
            ray.from = hkVector4(0, 10, 0);
            ray.to = hkVector4(0, -10, 0);
            ray.useShapeCollectionFilter = useFilter;
            // From y = 10 down: the near sphere's top at y = 1, the far one's at y = -3.
            const hkReal expected = useFilter ? 13.0f / 20.0f : 9.0f / 20.0f;

            hkpWorldRayHit worldHit;
            hkpWorldRayCastCommand worldCommand = {};
            worldCommand.m_rayInput = ray;
            worldCommand.m_results = &worldHit;
            worldCommand.m_resultsCapacity = 1;
            hkpWorldRayCastJob worldJob;
            hkpInitWorldRayCastJob(worldJob);
            worldJob.m_numCommandsPerTask = 1;
            worldJob.m_commands = &worldCommand;
            worldJob.m_numCommands = 1;
            worldJob.m_collisionInput = &collisionInput;
            worldJob.m_broadPhase = scene.sweep.get();
            EXPECT_EQ(scene.run(worldJob, 1, HK_JOB_TYPE_RAYCAST_QUERY), 1);
            // The record is worth reading only if a hit was stored, so a miss ends the test here.
            ASSERT_EQ(worldCommand.m_numResults, 1);
            EXPECT_NEAR(worldHit.hitFraction, expected, 1e-6f);

            hkpWorldRayHit kdHit;
            hkpKdTreeRayCastCommand kdCommand = {};
            kdCommand.m_rayInput = ray;
            kdCommand.m_results = &kdHit;
            kdCommand.m_resultsCapacity = 1;
            hkpWorldRayHit bundleHits[4];
            hkpKdTreeRayBundleCastCommand bundle = {};
            // The same ray four times: all four places in the bundle must apply the filter in the
            // same way.
            for (hkpWorldRayInput& r : bundle.m_rayInput)
                r = ray;
            bundle.m_results = bundleHits;
            hkpKdTreeRayCastJob kdJob;
            hkpInitKdTreeRayCastJob(kdJob);
            // Four per task gives a bundle share of 4 / 4 = 1, so the single command and the
            // bundle travel in one piece and one run covers both.
            kdJob.m_numCommandsPerTask = 4;
            kdJob.m_commands = &kdCommand;
            kdJob.m_numCommands = 1;
            kdJob.m_bundleCommands = &bundle;
            kdJob.m_numBundleCommands = 1;
            kdJob.m_numTrees = 1;
            kdJob.m_trees[0] = &scene.tree->tree;
            kdJob.m_filter = filter;
            kdJob.m_primitiveLookup = &scene.mediator->getPrimitiveLookup();
            EXPECT_EQ(scene.run(kdJob, 1, HK_JOB_TYPE_RAYCAST_QUERY), 1);
            ASSERT_EQ(kdCommand.m_numResults, 1);
            EXPECT_NEAR(kdHit.hitFraction, expected, 1e-6f);
            for (int r = 0; r < 4; ++r) {
                ASSERT_EQ(bundle.m_rayHit[r], 1) << r;
                EXPECT_NEAR(bundleHits[r].hitFraction, expected, 1e-6f) << r;
            }
        }
    }
    filter->removeReference();
}

// 0 runs the jobs on the calling thread and 4 adds four workers. The names become Workers0 and
// Workers4, so a failure tells which of them broke.
INSTANTIATE_TEST_SUITE_P(Threads, RayCastJobSceneTest, ::testing::Values(0, 4),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return "Workers" + std::to_string(info.param);
                         });

} // namespace
