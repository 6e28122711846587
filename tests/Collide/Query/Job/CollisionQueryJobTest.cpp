// The collision query jobs: how batched jobs are dealt out, how the point buffers keep the nearest points and how
// pair commands share one results array; then every job kind on a scene of mixed convex bodies and a long MOPP
// strip, on one thread and on the master with four workers, against the same queries called directly.
#include "support/BaseTestContext.h"
#include "support/JobRingsThatCannotGrow.h"
#include "support/QueryJobScene.h"

#include "Collide/Dispatch/hkpCollisionDispatcher.h"
#include "Collide/Dispatch/hkpNullAgent.h"
#include "Collide/Filter/Null/hkpNullCollisionFilter.h"
#include "Collide/KdTree/hkKdTree.h"
#include "Collide/Mopp/Builder/hkpBuildMoppCode.h"
#include "Collide/Mopp/Machine/hkpMoppObbVirtualMachine.h"
#include "Collide/Query/Caster/hkpWorldRayCaster.h"
#include "Collide/Query/Job/hkpCollisionQueryJobs.h"
#include "Collide/Shape/Compound/Tree/hkpMoppBvTreeShape.h"
#include "agents/Dispatch/hkpRegisterAllCollisionAgents.h"
#include "scenes/MoppTestMeshes.h"

#include <array>
#include <atomic>
#include <barrier>
#include <cstring>
#include <map>
#include <set>
#include <thread>
#include <tuple>

namespace {

// Builds a job of one kind with numCommands empty commands and returns the command count of each
// piece the split function cuts from it. The count per task is set only where the job type has
// such a field, so perTask has no effect on the other types.
template <class JobT>
std::vector<int> collisionJobPieces(void (*init)(JobT&), int perTask, int numCommands) {
    JobT job;
    init(job);
    // The split only moves the command pointer.
    std::vector<std::remove_pointer_t<decltype(job.m_commands)>> commands{size_t(numCommands)};
    // The job borrows this pointer from the local vector. Only the piece sizes leave the function,
    // so nothing keeps the pointer after the vector is gone.
    job.m_commands = commands.data();
    job.m_numCommands = numCommands;
    if constexpr (requires { job.m_numCommandsPerTask; })
        job.m_numCommandsPerTask = perTask;
    return queryJobPieces(job, hkpCollisionQueryJobSplit, [](const JobT& piece) { return piece.m_numCommands; });
}

// Small spheres in layers of 10 × 10 and one sphere round them all: a closest-points query of the big one finds
// one pair for each small sphere.
hkpCollidable& addSpheresInsideABigOne(QueryJobScene& scene, int numSmall) {
    // Centres are 1 apart and radii are 0.3, so small spheres never touch each other. Sphere 347
    // goes to x = 7 - 4.5 = 2.5, y = 4 - 4.5 = -0.5 and z = 3 - 3 = 0. With 600 spheres the
    // farthest centre is about 7 from the origin, well within the big radius of 20.
    for (int i = 0; i < numSmall; ++i) {
        hkTransform t = hkTransform::getIdentity();
        t.getTranslation().set(hkReal(i % 10) - 4.5f, hkReal(i / 10 % 10) - 4.5f, hkReal(i / 100) - 3.0f);
        scene.add(new hkpSphereShape(0.3f), t);
    }
    return scene.add(new hkpSphereShape(20.0f), hkTransform::getIdentity());
}

// The master thread has a stack area as the game's has: the broad-phase queries a job runs take their scratch from
// the stack area of whichever thread runs it.
class CollisionJobMechanicsTest : public BaseTestContext {
protected:
    // The base set-up has to run first because it provides m_threadMemory. The area is allocated
    // as hkVector4 elements so that it has their alignment, while setStackArea takes its size in
    // bytes.
    void SetUp() override {
        BaseTestContext::SetUp();
        m_masterStackArea.resize((1 << 20) / sizeof(hkVector4));
        m_threadMemory->setStackArea(m_masterStackArea.data(), 1 << 20);
    }
    void TearDown() override {
        // The thread memory only borrows the area, so it is detached while the vector still exists
        // and before the base class tears the thread memory down.
        m_threadMemory->setStackArea(nullptr, 0);
        BaseTestContext::TearDown();
    }

private:
    // Owns the storage lent to the thread memory. Resizing it between SetUp and TearDown would
    // move the storage and leave the thread with a dangling pointer.
    std::vector<hkVector4> m_masterStackArea;
};

TEST_F(CollisionJobMechanicsTest, SplitIntoPieces) {
    struct Case {
        const char* name;
        std::vector<int> pieces;
        std::vector<int> expected;
    };
    // Pieces are filled from the front and the last one takes the rest, so 10 commands at 4 give 4
    // + 4 + 2, and 3 commands at 4 stay in one piece of 3. A size of 0 counts as 1, which turns 2
    // world casts into 1 + 1. The last two kinds keep all 5 commands together.
    const Case cases[] = {
        {"10 pair point commands at 4", collisionJobPieces(hkpInitPairGetClosestPointsJob, 4, 10), {4, 4, 2}},
        {"3 pair casts at 4", collisionJobPieces(hkpInitPairLinearCastJob, 4, 3), {3}},
        {"world casts at 0 per task", collisionJobPieces(hkpInitWorldLinearCastJob, 0, 2), {1, 1}},
        {"5 MOPP boxes at 2", collisionJobPieces(hkpInitMoppAabbQueryJob, 2, 5), {2, 2, 1}},
        {"world points are never split", collisionJobPieces(hkpInitWorldGetClosestPointsJob, 0, 5), {5}},
        {"kd-tree boxes are never split", collisionJobPieces(hkpInitKdTreeAabbJob, 0, 5), {5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.pieces, c.expected);
    }
}

TEST_F(CollisionJobMechanicsTest, HeadersAndRecordSizes) {
    hkpWorldGetClosestPointsJob job;
    hkpInitWorldGetClosestPointsJob(job);
    EXPECT_EQ(job.m_jobType, 2);
    EXPECT_EQ(job.m_jobSubType, 2);
    EXPECT_EQ(job.m_marker, 1);
    EXPECT_EQ(job.m_userField, 0xffff);
    // The size is that of the concrete job type, not of a common header, so a field added to the
    // job has to be reflected here through sizeof.
    EXPECT_EQ(job.m_size, sizeof(hkpWorldGetClosestPointsJob));
    EXPECT_EQ(job.m_numSpawnedJobs, 0);
    // The queue stores jobs in entries of one fixed size. A job type that grows past JobQueueEntry
    // would no longer fit into a slot, so these checks fail as soon as a field too many is added.
    EXPECT_LE(sizeof(hkpMoppAabbQueryJob), sizeof(hkJobQueue::JobQueueEntry));
    EXPECT_LE(sizeof(hkpPairLinearCastJob), sizeof(hkJobQueue::JobQueueEntry));
    EXPECT_LE(sizeof(hkpKdTreeAabbJob), sizeof(hkJobQueue::JobQueueEntry));
}

// The point collector keeps the points of smallest distance, overwriting the first record of largest distance, and
// its early-out distance follows the smallest point seen; a capacity of 0 takes nothing.
TEST_F(CollisionJobMechanicsTest, FixedBufferKeepsTheNearest) {
    hkpSphereShape sphere(1.0f);
    hkTransform identity = hkTransform::getIdentity();
    hkpCollidable a(&sphere, &identity), b(&sphere, &identity);
    // A child of b with key 7. The stored record must name the root b but keep the key of the
    // leaf, whereas a is a root itself and yields the invalid key.
    hkpCdBody leafB(&sphere, &identity, &b, 7);
    struct Case {
        int capacity;
        std::vector<hkReal> distances;
        std::vector<hkReal> kept; // in slot order
        hkReal earlyOut;
    };
    // In the second case the first three distances fill the slots as 0.9, 0.2, 0.5. Then 0.7
    // replaces 0.9 in slot 0, and 0.1 replaces that 0.7, which leaves 0.1, 0.2, 0.5. In the third
    // case 0.6 is farther than the 0.5 already held and is dropped. With capacity 0 the early-out
    // distance stays at its starting bound, since no point is taken into account.
    const Case cases[] = {
        {2, {0.5f, 0.3f, 0.4f}, {0.4f, 0.3f}, 0.3f},
        {3, {0.9f, 0.2f, 0.5f, 0.7f, 0.1f}, {0.1f, 0.2f, 0.5f}, 0.1f},
        {1, {0.5f, 0.6f, 0.5f}, {0.5f}, 0.5f},
        {0, {0.3f}, {}, HK_AABB_EMPTY_BOUND},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.capacity);
        // One record more than the collector is told about. Its key of 42 must survive, which
        // shows that nothing is written past the capacity, and it also gives the capacity 0 case a
        // real buffer address.
        std::vector<hkpRootCdPoint> buffer(size_t(c.capacity) + 1);
        buffer.back().m_shapeKeyA = 42;
        hkpFixedBufferCdPointCollector collector(buffer.data(), c.capacity);
        for (hkReal d : c.distances) {
            hkpCdPoint point;
            point.contact.position.setZero4();
            // The fourth component of the separating normal carries the distance, which is what
            // getDistance reads back below.
            point.contact.separatingNormal.set(0.0f, 1.0f, 0.0f, d);
            point.cdBodyA = &a;
            point.cdBodyB = &leafB;
            collector.addCdPoint(point);
        }
        ASSERT_EQ(collector.count, int(c.kept.size()));
        // Replacing a record must not move the free pointer, so once the buffer is full it stays
        // at the end of the capacity.
        EXPECT_EQ(collector.nextFree, buffer.data() + collector.count);
        for (int i = 0; i < collector.count; ++i) {
            EXPECT_EQ(buffer[size_t(i)].m_contact.getDistance(), c.kept[size_t(i)]);
            EXPECT_EQ(buffer[size_t(i)].m_rootCollidableA, &a);
            EXPECT_EQ(buffer[size_t(i)].m_rootCollidableB, &b);
            EXPECT_EQ(buffer[size_t(i)].m_shapeKeyA, HK_INVALID_SHAPE_KEY);
            EXPECT_EQ(buffer[size_t(i)].m_shapeKeyB, 7u);
        }
        EXPECT_EQ(collector.earlyOutDistance, c.earlyOut);
        EXPECT_EQ(buffer.back().m_shapeKeyA, 42u);
    }
}

// A closest-points function that reports, for every pair, the distances its test gives.
std::vector<hkReal> g_scriptedDistances;
// Has the signature of an agent's closest-points function, so the dispatcher can call it in place
// of a real one. A plain function pointer carries no state, which is why the distances come from a
// global that must be set before the job runs. Shapes and transforms are ignored; the points are
// added in list order and the collector decides which of them stay.
void scriptedClosestPoints(const hkpCdBody& a, const hkpCdBody& b, const hkpCollisionInput&,
                           hkpCdPointCollector& collector) {
    for (hkReal d : g_scriptedDistances) {
        hkpCdPoint point;
        point.contact.position.setZero4();
        point.contact.separatingNormal.set(1.0f, 0.0f, 0.0f, d);
        point.cdBodyA = &a;
        point.cdBodyB = &b;
        collector.addCdPoint(point);
    }
}

// Pair commands through the job with a scripted dispatcher: two commands sharing a results array of 3 with 2
// points each (the second's reservation is rolled back and it writes nothing), and capacities beyond the local
// buffer of 16 (clamped, nothing written past 16).
TEST_F(CollisionJobMechanicsTest, PairCommandsShareAndClamp) {
    hkpCollisionDispatcher* dispatcher = new hkpCollisionDispatcher(hkpNullAgent::createNullAgent, nullptr);
    // No agents are registered with this dispatcher, so its last function slot is free to take.
    // Pointing the sphere-sphere entry of the type table at that slot sends each pair of this test
    // to the scripted function.
    const int scripted = hkpCollisionDispatcher::MAX_AGENT_FUNCS - 1;
    dispatcher->agentFuncs[scripted].getClosestPointsFunc = scriptedClosestPoints;
    dispatcher->agentTypes[HK_SHAPE_SPHERE][HK_SHAPE_SPHERE] = hkUint8(scripted);
    hkpSphereShape sphere(1.0f);
    hkTransform identity = hkTransform::getIdentity();
    hkpCollidable a(&sphere, &identity), b(&sphere, &identity);
    hkpProcessCollisionInput input;
    input.dispatcher = dispatcher;
    const std::unique_ptr<hkJobQueue> queue = kdMakeJobQueue();
    hkpRegisterCollisionQueryJobFunctions(*queue);

    struct Case {
        const char* name;
        std::vector<hkReal> distances;
        std::vector<int> capacities;
        bool shared;
        std::vector<int> numResults;   // -1: left as it was
        std::vector<int> firstRecords; // where each command's points start
        int sharedCount;
    };
    // With 3 shared records the first command takes 2, and the second would need 2 + 2 = 4, so the
    // shared count stays at 2 and its own result count stays at -1. With 5 records both fit, and
    // the second starts at record 2. Twenty points into a capacity of 20 end as 16, the size of
    // the local buffer. A capacity of -1 takes nothing, but its count is still written as 0.
    const Case cases[] = {
        {"two commands sharing 3 records", {0.2f, 0.1f}, {3, 3}, true, {2, -1}, {0, 0}, 2},
        {"two commands sharing 5 records", {0.2f, 0.1f}, {5, 5}, true, {2, 2}, {0, 2}, 4},
        {"capacity 20 given 20 points", std::vector<hkReal>(20, 0.5f), {20}, false, {16}, {0}, 0},
        {"capacity -1", {0.5f}, {-1}, false, {0}, {0}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_scriptedDistances = c.distances;
        // There are more records than the largest capacity of 20, so a write past the limit lands
        // inside the vector and shows up. The key 99 marks a record as untouched, because a
        // written one gets the invalid key of the two root bodies.
        std::vector<hkpRootCdPoint> results(24);
        for (hkpRootCdPoint& r : results)
            r.m_shapeKeyA = 99;
        int shared = 0;
        // Commands all point at the start of the same results array; only the shared count keeps
        // them apart. Their result count starts at -1 so that a command that was left alone can be
        // told from one that found 0 points.
        std::vector<hkpCollidablePairQuery> commands;
        for (int capacity : c.capacities)
            commands.push_back({&a, &b, results.data(), capacity, -1, c.shared ? &shared : nullptr});
        hkpPairGetClosestPointsJob job;
        hkpInitPairGetClosestPointsJob(job);
        job.m_collisionInput = &input;
        // One command per piece makes two commands reserve from the shared count in separate
        // pieces, not within one.
        job.m_numCommandsPerTask = 1;
        job.m_commands = commands.data();
        job.m_numCommands = int(commands.size());
        hkSemaphore semaphore(0, 10);
        // The pending count has to equal the number of pieces the job is split into, since
        // completion is signalled when it runs down to 0. At one command per piece that is the
        // number of commands.
        int pending = job.m_numCommands, done = 0;
        job.m_semaphore = &semaphore;
        job.m_pendingJobs = &pending;
        job.m_doneCounter = &done;
        queue->addJob(job, hkJobQueue::JOB_LOW_PRIORITY);
        queue->processAllJobs();
        semaphore.acquire();
        // Two pieces still count as a single finished job: the counter goes up once, with the last
        // piece.
        EXPECT_EQ(done, 1);
        int written = 0;
        for (size_t i = 0; i < commands.size(); ++i) {
            EXPECT_EQ(commands[i].m_numResults, c.numResults[i]);
            if (commands[i].m_numResults > 0) {
                EXPECT_EQ(results[size_t(c.firstRecords[i])].m_shapeKeyA, HK_INVALID_SHAPE_KEY);
            }
            written += std::max(commands[i].m_numResults, 0);
        }
        EXPECT_EQ(shared, c.sharedCount);
        // Written records must form one block at the front without gaps. When two commands share 5
        // records, records 0 to 3 carry the invalid key and 4 to 23 still hold 99.
        for (size_t r = 0; r < results.size(); ++r)
            EXPECT_EQ(results[r].m_shapeKeyA, r < size_t(written) ? HK_INVALID_SHAPE_KEY : 99u) << r;
    }
    dispatcher->removeReference();
    EXPECT_TRUE(reports().empty());
}

// Four threads reserving 1 to 3 records at a time in a shared array that takes about a fifth of what they ask for,
// over many rounds: no record is ever reserved twice, and the count ends at the records handed out. A refused
// reservation that raised the count for a moment could let a later one start inside records already taken once
// the count came back down.
TEST_F(CollisionJobMechanicsTest, SharedReservationsNeverOverlap) {
    // In one round the four threads ask for 31 + 32 + 33 + 31 = 127 records while only 24 exist,
    // so most requests are made when the array is nearly or completely full, where refusals
    // happen.
    constexpr int numThreads = 4, perThread = 16, capacity = 24, rounds = 20000;
    std::barrier sync(numThreads);
    // Holds, for each record, the id of the request that took it, or -1 while it is free.
    std::array<std::atomic<int>, capacity> owner;
    int counter = 0;
    std::atomic<int> handedOut{0}, overlapping{0}, miscounted{0};
    auto worker = [&](int t) {
        for (int round = 0; round < rounds; ++round) {
            // Thread 0 alone resets the shared state. The others are on their way to the barrier
            // below or waiting at it, so none of them touches the plain int counter during the
            // reset.
            if (t == 0) {
                counter = 0;
                handedOut = 0;
                for (std::atomic<int>& o : owner)
                    o = -1;
            }
            // Makes the reset visible to all threads and lets them start reserving together, which
            // gives the most contention.
            sync.arrive_and_wait();
            for (int i = 0; i < perThread; ++i) {
                const int count = 1 + (i + t) % 3;
                // Returns the index of the first record reserved, or a negative value when count
                // records no longer fit. A refusal does not end the loop, because a later request
                // for fewer records may still fit.
                const int first = hkpQueryJobReserve(&counter, count, capacity);
                if (first < 0)
                    continue;
                handedOut += count;
                // The id t * 16 + i is different for each request of a round. If the exchange
                // returns anything but -1, another request already owned the record, and the
                // overlap is counted.
                for (int r = first; r < first + count; ++r)
                    overlapping += owner[size_t(r)].exchange(t * perThread + i) != -1;
            }
            sync.arrive_and_wait();
            // Past the second barrier nobody reserves until the next round starts, so thread 0 can
            // read the counter without a race. It must equal the sum of the granted requests,
            // which also shows that refused ones left nothing behind in it.
            if (t == 0)
                miscounted += counter != handedOut || counter > capacity;
        }
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < numThreads; ++t)
        threads.emplace_back(worker, t);
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(overlapping, 0);
    EXPECT_EQ(miscounted, 0);
}

// A collidable whose box overlaps only itself makes no pairs and queues no job.
TEST_F(CollisionJobMechanicsTest, WorldClosestPointsAloneQueuesNothing) {
    hkpProcessCollisionInput collisionInput;
    collisionInput.tolerance = 0.1f;
    QueryJobScene lonely;
    hkpSphereShape* sphere = new hkpSphereShape(1.0f);
    hkpCollidable& c = lonely.add(sphere, hkTransform::getIdentity());
    // With no workers, the calling thread runs the job and whatever the job might queue.
    lonely.finish(m_pool, 0, hkpRegisterCollisionQueryJobFunctions);
    hkpRootCdPoint results[4];
    hkpWorldGetClosestPointsCommand command = {&c, results, 4, 0};
    std::vector<hkpCollidablePairQuery> pairBuffer(8);
    hkpWorldGetClosestPointsJob job;
    hkpInitWorldGetClosestPointsJob(job);
    job.m_collisionInput = &collisionInput;
    job.m_broadPhase = lonely.sweep.get();
    job.m_tolerance = 10.0f;
    job.m_pairBuffer = pairBuffer.data();
    job.m_pairBufferCapacity = 8;
    job.m_commands = &command;
    job.m_numCommands = 1;
    // Starts at -1 so that the 0 expected below can only come from the run itself.
    int pending = -1;
    // The pending count starts at a bias and not at a number of pieces, because it is not known in
    // advance how many pair jobs the query will add. Even with none added it has to come down to 0
    // and give one completion.
    EXPECT_EQ(lonely.run(job, HK_WORLD_CLOSEST_POINTS_PENDING_BIAS, HK_JOB_TYPE_COLLISION_QUERY, &pending), 1);
    EXPECT_EQ(pending, 0);
    EXPECT_EQ(command.m_numResults, 0);
    // The buffer entries start with null collidables, so a null first entry shows that no pair was
    // written, not even the collidable with itself.
    EXPECT_EQ(pairBuffer[0].m_collidableA, nullptr);
}

// Points sorted for comparison: distance, then the two roots and keys.
using PointKey = std::tuple<hkReal, const hkpCollidable*, hkpShapeKey, const hkpCollidable*, hkpShapeKey>;
// Pair jobs may finish in any order, and so may their records, so both sides of a comparison are
// sorted first. Distances are compared exactly, with no tolerance, since both sides should come
// from the same calculation. Contact positions and normal directions are not part of the key. A
// count of 0 gives an empty list.
std::vector<PointKey> sortedPoints(const hkpRootCdPoint* points, int count) {
    std::vector<PointKey> keys;
    for (int i = 0; i < count; ++i)
        keys.emplace_back(points[i].m_contact.getDistance(), points[i].m_rootCollidableA, points[i].m_shapeKeyA,
                          points[i].m_rootCollidableB, points[i].m_shapeKeyB);
    std::sort(keys.begin(), keys.end());
    return keys;
}

// Box queries finding all of 4,095, 4,096 and 5,000 triangles: the last word of the caller's 4,096 is always the
// -1 end, so a query finding 4,096 or more keeps the first 4,095 with one Warning and writes nothing beyond.
TEST_F(CollisionJobMechanicsTest, MoppBoxQueryKeepsRoomForTheEnd) {
    // The code builder works in the thread's stack area.
    std::vector<hkVector4> stackArea((1 << 20) / sizeof(hkVector4));
    m_threadMemory->setStackArea(stackArea.data(), 1 << 20);
    const std::unique_ptr<hkJobQueue> queue = kdMakeJobQueue();
    hkpRegisterCollisionQueryJobFunctions(*queue);
    for (const int triangles : {4095, 4096, 5000}) {
        SCOPED_TRACE(triangles);
        const MoppTestMesh soup = MoppTestMesh::soup(triangles, 3);
        hkpExtendedMeshShape* mesh = soup.makeShape();
        hkpMoppBuildSettings settings;
        hkpInitMoppBuildSettings(settings);
        hkpMoppCode* code = hkpBuildMoppCode(mesh->getContainer(), settings);
        const hkpMoppCodeRecord record(*code);
        // Four words more than the query may use, all filled with a pattern, so that a write past
        // the 4,096th word can be seen.
        std::vector<hkpShapeKey> results(HK_MOPP_AABB_QUERY_RESULTS_CAPACITY + 4, 0xAAAAAAAAu);
        hkpMoppAabbQueryCommand command;
        command.m_aabb.min.set(-1000.0f, -1000.0f, -1000.0f);
        command.m_aabb.max.set(1000.0f, 1000.0f, 1000.0f);
        command.m_results = results.data();
        hkpMoppAabbQueryJob job;
        hkpInitMoppAabbQueryJob(job);
        job.m_moppCode = record;
        job.m_numCommandsPerTask = 1;
        job.m_commands = &command;
        job.m_numCommands = 1;
        int pending = 1, done = 0;
        job.m_pendingJobs = &pending;
        job.m_doneCounter = &done;
        queue->addJob(job, hkJobQueue::JOB_LOW_PRIORITY);
        queue->processAllJobs();
        EXPECT_EQ(done, 1);

        // Running the same code record directly gives the reference, including the order of the
        // keys. The assertion on its size also proves that the box really encloses all triangles.
        hkpMoppObbVirtualMachine machine;
        hkArray<hkpShapeKey> expected;
        machine.runAabbQuery(record, command.m_aabb, expected);
        ASSERT_EQ(expected.getSize(), triangles);
        // For 4,095 triangles this is min(4095, 4095), so all keys fit and the -1 goes into the
        // last word, index 4,095. For 4,096 and 5,000 it is again 4,095, and the rest is cut.
        const int kept = std::min(triangles, HK_MOPP_AABB_QUERY_RESULTS_CAPACITY - 1);
        EXPECT_TRUE(std::equal(results.begin(), results.begin() + kept, expected.begin()));
        EXPECT_EQ(results[size_t(kept)], hkpShapeKey(-1));
        for (size_t r = HK_MOPP_AABB_QUERY_RESULTS_CAPACITY; r < results.size(); ++r)
            EXPECT_EQ(results[r], 0xAAAAAAAAu);
        // Exactly 4,096 keys already count as too many, because the end marker would need a
        // 4,097th word.
        const bool warned = triangles >= HK_MOPP_AABB_QUERY_RESULTS_CAPACITY;
        ASSERT_EQ(reports().size(), warned ? 1u : 0u) << (reports().empty() ? "" : reports()[0].text);
        if (warned) {
            EXPECT_EQ(reports()[0].kind, hkError::MESSAGE_WARNING);
        }
        // Reports are cleared after each size so that the next one starts counting from zero.
        // Otherwise the warning of 4,096 triangles would be counted again with 5,000.
        m_error.reports.clear();
        code->removeReference();
        mesh->removeReference();
    }
    // The area belongs to a local vector, so it is detached before that vector is destroyed.
    m_threadMemory->setStackArea(nullptr, 0);
}

// One collidable overlapping 600 others on master + 4 workers: more pairs than one pair job takes, so several pair
// jobs share the command's results through its count. Without a pair buffer or with one entry too few the pairs
// run at once; with exactly enough they go to pair jobs. Every way, the same 600 points and one completion signal
// after the last pair job.
TEST_F(CollisionJobMechanicsTest, WorldClosestPointsBeyondOnePairJob) {
    hkpCollisionDispatcher* dispatcher = new hkpCollisionDispatcher(hkpNullAgent::createNullAgent, nullptr);
    hkpRegisterAllCollisionAgents(dispatcher);
    hkpProcessCollisionInput collisionInput;
    collisionInput.dispatcher = dispatcher;
    collisionInput.tolerance = 0.1f;
    QueryJobScene scene;
    constexpr int numSmall = 600;
    hkpCollidable& big = addSpheresInsideABigOne(scene, numSmall);
    scene.finish(m_pool, 4, hkpRegisterCollisionQueryJobFunctions);

    struct Case {
        const char* name;
        int pairBufferCapacity; // -1: no buffer
        bool queued;
    };
    const Case cases[] = {{"no pair buffer", -1, false}, {"one entry too few", numSmall - 1, false},
                          {"exactly enough", numSmall, true}};
    std::vector<PointKey> reference;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<hkpRootCdPoint> results(numSmall + 8);
        // Room for 8 points more than there are partners, so the capacity never cuts the results
        // and a surplus point would show in the count.
        hkpWorldGetClosestPointsCommand command = {&big, results.data(), int(results.size()), 0};
        // Holds all 600 entries even when the job is told 599 or gets no buffer, so that the last
        // entry can be inspected in each case.
        std::vector<hkpCollidablePairQuery> pairBuffer(numSmall);
        hkpWorldGetClosestPointsJob job;
        hkpInitWorldGetClosestPointsJob(job);
        job.m_collisionInput = &collisionInput;
        job.m_broadPhase = scene.sweep.get();
        job.m_tolerance = 0.5f;
        job.m_pairBuffer = c.pairBufferCapacity < 0 ? nullptr : pairBuffer.data();
        job.m_pairBufferCapacity = std::max(c.pairBufferCapacity, 0);
        job.m_commands = &command;
        job.m_numCommands = 1;
        int pending = -1;
        EXPECT_EQ(scene.run(job, HK_WORLD_CLOSEST_POINTS_PENDING_BIAS, HK_JOB_TYPE_COLLISION_QUERY, &pending), 1);
        EXPECT_EQ(pending, 0);
        ASSERT_EQ(command.m_numResults, numSmall);
        // The last of 600 entries is filled only when all pairs went into the buffer. In the other
        // cases it must still be null, which also shows that a capacity of 599 was respected.
        EXPECT_EQ(pairBuffer[numSmall - 1].m_collidableA != nullptr, c.queued);
        const std::vector<PointKey> points = sortedPoints(results.data(), numSmall);
        // The number of points alone could hide one partner reported twice and another missing.
        // Collecting the partners in a set rules that out, and the big sphere must not appear as
        // its own partner.
        std::set<const hkpCollidable*> partners;
        for (int i = 0; i < numSmall; ++i)
            partners.insert(results[size_t(i)].m_rootCollidableB);
        EXPECT_EQ(partners.size(), size_t(numSmall));
        EXPECT_EQ(partners.count(&big), 0u);
        // The first case, which runs its pairs at once, sets the reference for the two that
        // follow.
        if (reference.empty())
            reference = points;
        EXPECT_EQ(points, reference);
    }
    dispatcher->removeReference();
    EXPECT_TRUE(reports().empty());
}

// A world closest-points job whose pair jobs find the collision-query ring full, and the ring cannot grow: no pair
// may be dropped, or its points are missing and the count of pending jobs never reaches 0, so the completion signal
// a caller waits for never comes.
TEST_F(CollisionJobMechanicsTest, WorldClosestPointsWhosePairJobsFindTheRingFull) {
    hkpCollisionDispatcher* dispatcher = new hkpCollisionDispatcher(hkpNullAgent::createNullAgent, nullptr);
    hkpRegisterAllCollisionAgents(dispatcher);
    hkpProcessCollisionInput collisionInput;
    collisionInput.dispatcher = dispatcher;
    collisionInput.tolerance = 0.1f;
    QueryJobScene scene;
    constexpr int numSmall = 600;
    hkpCollidable& big = addSpheresInsideABigOne(scene, numSmall);
    // Without workers nobody takes pair jobs out of the ring while the world job is still adding
    // them, so the ring is certain to fill.
    scene.finish(m_pool, 0, hkpRegisterCollisionQueryJobFunctions);

    // Three pair jobs a command: 150 of them wait in a ring of 128 while the one thread runs the world job.
    constexpr int numCommands = 50;
    std::vector<std::vector<hkpRootCdPoint>> results(numCommands, std::vector<hkpRootCdPoint>(numSmall + 8));
    std::vector<hkpWorldGetClosestPointsCommand> commands;
    for (std::vector<hkpRootCdPoint>& r : results)
        commands.push_back({&big, r.data(), int(r.size()), 0});
    // 600 × 50 = 30,000 entries, enough for the pairs of all commands. The pairs therefore go to
    // pair jobs and are not run at once for lack of buffer space.
    std::vector<hkpCollidablePairQuery> pairBuffer(size_t(numSmall) * numCommands);
    hkpWorldGetClosestPointsJob job;
    hkpInitWorldGetClosestPointsJob(job);
    job.m_collisionInput = &collisionInput;
    job.m_broadPhase = scene.sweep.get();
    job.m_tolerance = 0.5f;
    job.m_pairBuffer = pairBuffer.data();
    job.m_pairBufferCapacity = int(pairBuffer.size());
    job.m_commands = commands.data();
    job.m_numCommands = numCommands;
    hkSemaphore semaphore(0, 1000);
    int pending = HK_WORLD_CLOSEST_POINTS_PENDING_BIAS, done = 0;
    job.m_semaphore = &semaphore;
    job.m_pendingJobs = &pending;
    job.m_doneCounter = &done;
    {
        // Growth is refused only within this block, which covers both adding the job and running
        // it.
        JobRingsThatCannotGrow rings(-1);
        scene.queue->addJob(job, hkJobQueue::JOB_LOW_PRIORITY);
        scene.queue->processAllJobs();
        // Without at least one refusal the ring was never full, and the checks that follow would
        // pass without testing anything.
        ASSERT_GT(rings.refusals(), 0) << "the ring grew: the case shows nothing";
    }
    EXPECT_EQ(pending, 0) << "pair jobs were lost";
    EXPECT_EQ(done, 1);
    for (const hkpWorldGetClosestPointsCommand& command : commands)
        EXPECT_EQ(command.m_numResults, numSmall);
    // Waiting for a signal that never came would hang the test.
    if (done == 1)
        semaphore.acquire();
    // Reports are allowed here, unlike in the neighbouring test, but only with this one id.
    for (const RecordingError::Report& r : reports())
        EXPECT_EQ(r.id, 0x6A0B0005u) << r.text;
    dispatcher->removeReference();
}

// Refuses linear casts of the moving collidable against one collidable.
class CollisionJobRefusingFilter : public hkpNullCollisionFilter {
public:
    // Compares addresses on both sides, so the refused body is left out as a moving body as well
    // as a target. While refused is null no body matches and everything is enabled. The
    // using-declaration keeps the base class's other overloads visible, which this override would
    // otherwise hide.
    hkBool isCollisionEnabled(const hkpCollidable& a, const hkpCollidable& b) const override {
        return &a != refused && &b != refused;
    }
    using hkpNullCollisionFilter::isCollisionEnabled;
    // Borrowed, not owned; the scene fixture sets it to one of its own collidables.
    const hkpCollidable* refused = nullptr;
};

// 1,000 spheres, boxes and hulls within 30 m of the origin and a 20,000-triangle MOPP strip through it.
class CollisionJobSceneTest : public BaseTestContext, public ::testing::WithParamInterface<int> {
public:
    static constexpr int NUM_BODIES = 1000;
    // Twice the number of bodies, so each body moves in two commands, i and i + 1000, with
    // different paths.
    static constexpr int NUM_COMMANDS = 2000;
    static constexpr int PER_TASK = 16;
    // Rounds up: (2000 + 15) / 16 = 125. The pending count of a split job starts here, so it has
    // to match the number of pieces the queue really makes.
    static constexpr int PIECES = (NUM_COMMANDS + PER_TASK - 1) / PER_TASK;

protected:
    static constexpr int STACK_AREA_BYTES = 1 << 20;

    void SetUp() override {
        BaseTestContext::SetUp();
        stackArea.resize(STACK_AREA_BYTES / sizeof(hkVector4));
        // Has to come before the MOPP code is built further down, because the builder works in
        // this area.
        m_threadMemory->setStackArea(stackArea.data(), STACK_AREA_BYTES);
        dispatcher = new hkpCollisionDispatcher(hkpNullAgent::createNullAgent, nullptr);
        hkpRegisterAllCollisionAgents(dispatcher);
        filter = new CollisionJobRefusingFilter;
        // The input only points at the dispatcher, the filter and the agent configuration. The
        // fixture owns them, and they have to outlive any job that uses the input.
        collisionInput.dispatcher = dispatcher;
        collisionInput.filter = filter;
        collisionInput.tolerance = 0.1f;
        collisionInput.collisionAgentConfig = &agentConfig;

        scene = std::make_unique<QueryJobScene>();
        MathRandom random(11);
        scene->addMixedBodies(random, NUM_BODIES, 30.0f);
        strip = MoppTestMesh::strip(10000);
        meshShape = strip.makeShape(0.0f);
        hkpMoppBuildSettings settings;
        hkpInitMoppBuildSettings(settings);
        code = hkpBuildMoppCode(meshShape->getContainer(), settings);
        treeShape = new hkpMoppBvTreeShape(meshShape, code);
        // The scene takes over the reference of a shape it is given, as with the shapes created
        // inline in addSpheresInsideABigOne. The extra reference belongs to the fixture and is
        // released in TearDown.
        treeShape->addReference();
        stripBody = &scene->add(treeShape, hkTransform::getIdentity());
        // Body 3 also moves in commands 3 and 1003, so the filter is exercised on both sides of a
        // pair.
        filter->refused = scene->collidables[3];
        // Comes after the last add, since the scene is completed here with the number of workers
        // the test parameter gives.
        scene->finish(m_pool, GetParam(), hkpRegisterCollisionQueryJobFunctions);

        for (int i = 0; i < NUM_COMMANDS; ++i) {
            moving.push_back(scene->collidables[i % NUM_BODIES]);
            hkVector4 dir = random.vector(1.0f);
            // The fourth component is not part of the direction and is cleared before scaling. The
            // 0.001 added to the length prevents a division by zero for a null vector and makes
            // the path slightly shorter than the drawn 2 to 20.
            dir(3) = 0.0f;
            const hkReal n = dir.length3() + 1e-3f;
            dir.mul4(random.real(2.0f, 20.0f) / n);
            paths.push_back(dir);
            // Capacities run 1, 2, 3, 4 and repeat, so four records per command are enough and the
            // small ones force points to be dropped.
            capacities.push_back(1 + i % 4);
        }
    }
    void TearDown() override {
        // The scene goes first because its collidables and jobs use the shapes, the filter and the
        // dispatcher. The shapes follow in the reverse order of their creation: tree, code, mesh.
        scene.reset();
        treeShape->removeReference();
        code->removeReference();
        meshShape->removeReference();
        filter->removeReference();
        dispatcher->removeReference();
        m_threadMemory->setStackArea(nullptr, 0);
        BaseTestContext::TearDown();
    }

    // The body nearest to collidable i's centre, or the strip for every fifth command.
    const hkpCollidable* partner(int i) const {
        if (i % 5 == 0)
            return stripBody;
        // A plain search over all collidables by the distance between centres, skipping the body
        // itself and the strip. The first of several equally near bodies wins, so repeated calls
        // with the same i give the same partner.
        const hkpCollidable* a = moving[size_t(i)];
        const hkpCollidable* best = nullptr;
        hkReal bestDistance = 1e30f;
        for (const hkpCollidable* c : scene->collidables) {
            if (c == a || c == stripBody)
                continue;
            hkVector4 d;
            d.setSub4(c->getTransform().getTranslation(), a->getTransform().getTranslation());
            const hkReal distance = d.length3();
            if (distance < bestDistance) {
                bestDistance = distance;
                best = c;
            }
        }
        return best;
    }

    // The second argument is the value the pending count starts from: the number of pieces for a
    // job that is split, 1 for one that is not, and the bias for world closest points. The tests
    // expect a return value of 1, one completion for the whole job.
    template <class JobT>
    int run(JobT& job, int pending, int* pendingOut = nullptr) {
        // The scene runs any job record through its own queue.
        return scene->run(job, pending, HK_JOB_TYPE_COLLISION_QUERY, pendingOut);
    }

    std::vector<hkVector4> stackArea;
    hkpCollisionDispatcher* dispatcher = nullptr;
    CollisionJobRefusingFilter* filter = nullptr;
    hkpCollisionAgentConfig agentConfig;
    hkpProcessCollisionInput collisionInput;
    std::unique_ptr<QueryJobScene> scene;
    MoppTestMesh strip;
    hkpExtendedMeshShape* meshShape = nullptr;
    hkpMoppCode* code = nullptr;
    hkpMoppBvTreeShape* treeShape = nullptr;
    hkpCollidable* stripBody = nullptr;
    // These three lists are indexed by command number and filled once in SetUp from a fixed seed,
    // so runs with and without workers get the same commands.
    std::vector<const hkpCollidable*> moving;
    std::vector<hkVector4> paths;
    std::vector<int> capacities;
};

// Box queries against the strip's code: the keys of the direct query and -1; a box holding the whole strip finds
// 20,000 keys and keeps the first 4,095 and -1 with one Warning.
TEST_P(CollisionJobSceneTest, MoppBoxQueriesLikeDirectQueries) {
    const hkpMoppCodeRecord record(*code);
    MathRandom random(5);
    std::vector<hkpMoppAabbQueryCommand> commands(NUM_COMMANDS);
    // Each command has its own 4,096 words, 8,192,000 in all, so pieces running on different
    // threads never write to the same range.
    std::vector<hkpShapeKey> results(size_t(NUM_COMMANDS) * HK_MOPP_AABB_QUERY_RESULTS_CAPACITY, 0xAAAAAAAAu);
    for (int i = 0; i < NUM_COMMANDS; ++i) {
        hkVector4 centre = random.vector(40.0f), half(random.real(0.5f, 10.0f), random.real(0.5f, 10.0f),
                                                          random.real(0.5f, 10.0f));
        // One command in the middle of the first piece overflows, so its neighbours in that piece
        // show whether an overflow disturbs other commands.
        if (i == 7)
            half.set(1000.0f, 1000.0f, 1000.0f);
        commands[size_t(i)].m_aabb.min.setSub4(centre, half);
        commands[size_t(i)].m_aabb.max.setAdd4(centre, half);
        commands[size_t(i)].m_results = &results[size_t(i) * HK_MOPP_AABB_QUERY_RESULTS_CAPACITY];
    }
    hkpMoppAabbQueryJob job;
    hkpInitMoppAabbQueryJob(job);
    job.m_moppCode = record;
    job.m_numCommandsPerTask = PER_TASK;
    job.m_commands = commands.data();
    job.m_numCommands = NUM_COMMANDS;
    EXPECT_EQ(run(job, PIECES), 1);

    hkpMoppObbVirtualMachine machine;
    int wrong = 0, withKeys = 0;
    for (int i = 0; i < NUM_COMMANDS; ++i) {
        hkArray<hkpShapeKey> expected;
        machine.runAabbQuery(record, commands[size_t(i)].m_aabb, expected);
        const int kept = std::min(expected.getSize(), HK_MOPP_AABB_QUERY_RESULTS_CAPACITY - 1);
        const hkpShapeKey* got = commands[size_t(i)].m_results;
        // The keys must agree in order as well as in value, and the word right after them must be
        // the end marker. For a box that finds nothing, that is the first word.
        wrong += !std::equal(got, got + kept, expected.begin()) || got[kept] != hkpShapeKey(-1);
        withKeys += kept > 0;
        if (i == 7) {
            EXPECT_EQ(expected.getSize(), 20000);
        }
    }
    EXPECT_EQ(wrong, 0);
    // Guards against a test that passes only because nearly all boxes miss the strip.
    EXPECT_GT(withKeys, 100);
    // One report for 2,000 commands: of all the boxes, only the one of command 7 finds 4,096 keys
    // or more.
    ASSERT_EQ(reports().size(), 1u);
    EXPECT_EQ(reports()[0].kind, hkError::MESSAGE_WARNING);
    EXPECT_EQ(reports()[0].id, hkUint32(HK_MOPP_AABB_QUERY_OVERFLOW_WARNING_ID));
}

TEST_P(CollisionJobSceneTest, PairClosestPointsLikeDirectCalls) {
    const hkReal tolerance = 1.5f;
    std::vector<hkpCollidablePairQuery> commands(NUM_COMMANDS);
    std::vector<hkpRootCdPoint> results(size_t(NUM_COMMANDS) * 4);
    // Each command gets four records of its own whatever its capacity, and the null count pointer
    // means that it shares them with no other command.
    for (int i = 0; i < NUM_COMMANDS; ++i)
        commands[size_t(i)] = {moving[size_t(i)], partner(i), &results[size_t(i) * 4], capacities[size_t(i)], 0,
                               nullptr};
    hkpPairGetClosestPointsJob job;
    hkpInitPairGetClosestPointsJob(job);
    job.m_collisionInput = &collisionInput;
    job.m_tolerance = tolerance;
    job.m_numCommandsPerTask = PER_TASK;
    job.m_commands = commands.data();
    job.m_numCommands = NUM_COMMANDS;
    EXPECT_EQ(run(job, PIECES), 1);

    // The job carries its own tolerance of 1.5, while the shared input has 0.1. The direct calls
    // need a copy with the job's value, or they would find fewer points.
    hkpCollisionInput input = collisionInput;
    input.tolerance = tolerance;
    int wrong = 0, withPoints = 0, truncated = 0;
    for (int i = 0; i < NUM_COMMANDS; ++i) {
        const hkpCollidablePairQuery& cmd = commands[size_t(i)];
        hkpRootCdPoint expected[16];
        // Uses the command's capacity and not the size of the local array, so that the direct call
        // drops the same points as the job.
        hkpFixedBufferCdPointCollector collector(expected, cmd.m_resultsCapacity);
        dispatcher->getCollisionAgentFuncs(cmd.m_collidableA->shape->getType(), cmd.m_collidableB->shape->getType())
            .getClosestPointsFunc(*cmd.m_collidableA, *cmd.m_collidableB, input, collector);
        wrong += sortedPoints(cmd.m_results, cmd.m_numResults) != sortedPoints(expected, collector.count);
        withPoints += collector.count > 0;
        // Counts the strip commands whose buffer ended up full, where the rule for replacing the
        // farthest point can matter. Each triangle of the strip may add a point, unlike a pair of
        // simple bodies.
        truncated += collector.count == cmd.m_resultsCapacity && i % 5 == 0;
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(withPoints, 300);
    EXPECT_GT(truncated, 10);
    EXPECT_TRUE(reports().empty());
}

// World closest points, with a pair buffer (follow-up pair jobs) and without (pairs run at once): the same points
// as the pairs of the broad-phase box query run in order with the command's count shared; the query signals once
// when the job and every pair job it queued have finished.
TEST_P(CollisionJobSceneTest, WorldClosestPointsLikeDirectCalls) {
    const hkReal tolerance = 0.5f;
    for (const bool withPairBuffer : {false, true}) {
        SCOPED_TRACE(withPairBuffer ? "pair buffer" : "no pair buffer");
        std::vector<hkpWorldGetClosestPointsCommand> commands(NUM_COMMANDS);
        std::vector<hkpRootCdPoint> results(size_t(NUM_COMMANDS) * 4);
        for (int i = 0; i < NUM_COMMANDS; ++i)
            commands[size_t(i)] = {moving[size_t(i)], &results[size_t(i) * 4], capacities[size_t(i)], 0};
        // 2,000 × 64 = 128,000 entries serve all commands together, so one command may use more
        // than 64 as long as others use fewer.
        std::vector<hkpCollidablePairQuery> pairBuffer(size_t(NUM_COMMANDS) * 64);
        hkpWorldGetClosestPointsJob job;
        hkpInitWorldGetClosestPointsJob(job);
        job.m_collisionInput = &collisionInput;
        job.m_broadPhase = scene->sweep.get();
        job.m_tolerance = tolerance;
        job.m_pairBuffer = withPairBuffer ? pairBuffer.data() : nullptr;
        job.m_pairBufferCapacity = withPairBuffer ? int(pairBuffer.size()) : 0;
        job.m_commands = commands.data();
        job.m_numCommands = NUM_COMMANDS;
        int pending = -1;
        // The completion may come only after the follow-up pair jobs, whose number depends on the
        // scene, so the count starts from the bias as in the tests above.
        EXPECT_EQ(run(job, HK_WORLD_CLOSEST_POINTS_PENDING_BIAS, &pending), 1);
        EXPECT_EQ(pending, 0);

        int wrong = 0, withPoints = 0;
        for (int i = 0; i < NUM_COMMANDS; ++i) {
            const hkpCollidable& c = *moving[size_t(i)];
            hkAabb box;
            // The box grows by 0.5 - 0.5 × 0.1 = 0.45. The reference needs the same margin as the
            // job, because a different box could find other pairs and so other points.
            c.shape->getAabb(c.getTransform(), tolerance - 0.5f * collisionInput.tolerance, box);
            hkArray<hkpBroadPhasePair> overlaps;
            scene->sweep->querySingleAabb(box, overlaps);
            std::vector<hkpRootCdPoint> expected(4);
            // Plays the part of the command's result count: the pairs reserve their records
            // through it and its final value is the number of points.
            int shared = 0;
            std::vector<hkpCollidablePairQuery> pairs;
            // The box also overlaps the moving body's own entry in the broad phase, which must not
            // become a pair with itself.
            for (int k = 0; k < overlaps.getSize(); ++k)
                if (hkpGetHandleCollidable(overlaps[k].b) != &c)
                    pairs.push_back({&c, hkpGetHandleCollidable(overlaps[k].b), expected.data(),
                                     capacities[size_t(i)], 0, &shared});
            hkpCollQueryPairClosestPointsKernel(collisionInput, tolerance, pairs.data(), int(pairs.size()));
            // The counts are compared first. The lists are read only when they agree, so the
            // comparison never goes past the points the command reported.
            wrong += commands[size_t(i)].m_numResults != shared ||
                     sortedPoints(commands[size_t(i)].m_results, shared) != sortedPoints(expected.data(), shared);
            withPoints += shared > 0;
        }
        EXPECT_EQ(wrong, 0);
        EXPECT_GT(withPoints, 300);
        // The pairs went through the buffer only when there was one.
        EXPECT_EQ(pairBuffer[0].m_collidableA != nullptr, withPairBuffer);
    }
    EXPECT_TRUE(reports().empty());
}

TEST_P(CollisionJobSceneTest, PairLinearCastsLikeDirectCalls) {
    std::vector<hkpPairLinearCastCommand> commands(NUM_COMMANDS);
    std::vector<hkpRootCdPoint> results(size_t(NUM_COMMANDS) * 4), starts(size_t(NUM_COMMANDS) * 4);
    for (int i = 0; i < NUM_COMMANDS; ++i) {
        hkpPairLinearCastCommand& cmd = commands[size_t(i)];
        cmd = {};
        cmd.m_collidableA = moving[size_t(i)];
        cmd.m_collidableB = partner(i);
        cmd.m_from = cmd.m_collidableA->getTransform().getTranslation();
        // Towards the partner, so that most casts hit.
        hkVector4 towards;
        towards.setSub4(cmd.m_collidableB->getTransform().getTranslation(), cmd.m_from);
        // The strip's transform is the identity, so aiming at its translation would send all those
        // casts to the origin. They use the random paths instead.
        cmd.m_to.setAdd4(cmd.m_from, i % 5 == 0 ? paths[size_t(i)] : towards);
        cmd.m_results = &results[size_t(i) * 4];
        cmd.m_resultsCapacity = capacities[size_t(i)];
        // Only odd commands ask for start points. Their start capacity is 4 - i % 4, so command 1
        // gets 3 and command 3 gets 1.
        cmd.m_startResults = i % 2 ? &starts[size_t(i) * 4] : nullptr;
        cmd.m_startResultsCapacity = 4 - i % 4;
    }
    hkpPairLinearCastJob job;
    hkpInitPairLinearCastJob(job);
    job.m_collisionInput = &collisionInput;
    job.m_tolerance = 0.2f;
    job.m_extraPenetrationLimit = 0.01f;
    job.m_numCommandsPerTask = PER_TASK;
    job.m_commands = commands.data();
    job.m_numCommands = NUM_COMMANDS;
    EXPECT_EQ(run(job, PIECES), 1);

    hkpLinearCastAgentInput input;
    // Copies only the part both input types share. The fields a linear cast adds are filled in
    // separately: the tolerance and limit once, the path for each command.
    static_cast<hkpCollisionInput&>(input) = collisionInput;
    input.tolerance = 0.2f;
    input.extraPenetrationLimit = 0.01f;
    // Points at the configuration inside the job itself, so that the direct casts run with the
    // same settings. The job object has to stay alive until the loop ends.
    input.agentConfig = &job.m_agentConfig;
    int wrong = 0, hits = 0, startHits = 0;
    for (int i = 0; i < NUM_COMMANDS; ++i) {
        const hkpPairLinearCastCommand& cmd = commands[size_t(i)];
        input.path.setSub4(cmd.m_to, cmd.m_from);
        // The fourth component takes no part in the path and is cleared, as the difference of two
        // positions may leave something there.
        input.path(3) = 0.0f;
        input.pathLength = input.path.length3();
        hkpRootCdPoint expected[4], expectedStarts[4];
        hkpFixedBufferCdPointCollector castCollector(expected, cmd.m_resultsCapacity);
        hkpFixedBufferCdPointCollector startCollector(expectedStarts, cmd.m_startResultsCapacity);
        dispatcher->getCollisionAgentFuncs(cmd.m_collidableA->shape->getType(), cmd.m_collidableB->shape->getType())
            .linearCastFunc(*cmd.m_collidableA, *cmd.m_collidableB, input, castCollector,
                            cmd.m_startResults ? &startCollector : nullptr);
        wrong += sortedPoints(cmd.m_results, cmd.m_numResults) != sortedPoints(expected, castCollector.count);
        // A command without a start buffer passes no start collector and must report 0 start
        // points.
        if (cmd.m_startResults)
            wrong += sortedPoints(cmd.m_startResults, cmd.m_numStartResults) !=
                     sortedPoints(expectedStarts, startCollector.count);
        else
            wrong += cmd.m_numStartResults != 0;
        hits += castCollector.count > 0;
        // Counted separately, because most casts might begin clear of their partner and leave the
        // start results untested.
        startHits += cmd.m_startResults && startCollector.count > 0;
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(hits, 500);
    EXPECT_GT(startHits, 10);
    EXPECT_TRUE(reports().empty());
}

// World linear casts against the broad-phase caster with the same filter (which refuses one collidable).
TEST_P(CollisionJobSceneTest, WorldLinearCastsLikeTheWorldCaster) {
    std::vector<hkpWorldLinearCastCommand> commands(NUM_COMMANDS);
    std::vector<hkpRootCdPoint> results(size_t(NUM_COMMANDS) * 4);
    for (int i = 0; i < NUM_COMMANDS; ++i) {
        hkpWorldLinearCastCommand& cmd = commands[size_t(i)];
        cmd = {};
        cmd.m_collidable = moving[size_t(i)];
        cmd.m_input.to.setAdd4(cmd.m_collidable->getTransform().getTranslation(), paths[size_t(i)]);
        // Every third command starts with a tolerance of 0 and the others with 0.1, so both
        // settings go through the job.
        cmd.m_input.startTolerance = i % 3 ? 0.1f : 0.0f;
        cmd.m_input.extraPenetrationLimit = 0.01f;
        cmd.m_results = &results[size_t(i) * 4];
        cmd.m_resultsCapacity = capacities[size_t(i)];
    }
    hkpWorldLinearCastJob job;
    hkpInitWorldLinearCastJob(job);
    job.m_collisionInput = &collisionInput;
    job.m_numCommandsPerTask = PER_TASK;
    job.m_commands = commands.data();
    job.m_numCommands = NUM_COMMANDS;
    job.m_broadPhase = scene->sweep.get();
    EXPECT_EQ(run(job, PIECES), 1);

    int wrong = 0, hits = 0, refusedHits = 0;
    for (int i = 0; i < NUM_COMMANDS; ++i) {
        const hkpWorldLinearCastCommand& cmd = commands[size_t(i)];
        hkpRootCdPoint expected[4];
        hkpFixedBufferCdPointCollector collector(expected, cmd.m_resultsCapacity);
        // A new caster for each command, so the reference for one cast cannot depend on the one
        // before.
        hkpWorldLinearCaster caster;
        caster.linearCast(*scene->sweep, cmd.m_collidable, cmd.m_input, filter, collisionInput, &agentConfig,
                          nullptr, collector, nullptr);
        wrong += sortedPoints(cmd.m_results, cmd.m_numResults) != sortedPoints(expected, collector.count);
        hits += collector.count > 0;
        // Looks at the job's own results, not at the reference, so an error common to both ways of
        // casting would still be noticed here.
        for (int k = 0; k < cmd.m_numResults; ++k)
            refusedHits += cmd.m_results[k].m_rootCollidableB == filter->refused;
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(hits, 500);
    EXPECT_EQ(refusedHits, 0);
    EXPECT_TRUE(reports().empty());
}

// Kd-tree box queries over two trees (one absent, the same tree twice): what the buffer query of each tree gives,
// in tree order, cut at the command's capacity.
TEST_P(CollisionJobSceneTest, KdTreeBoxQueriesLikeDirectQueries) {
    MathRandom random(9);
    std::vector<hkpKdTreeAabbCommand> commands(NUM_COMMANDS);
    // Each command owns 32 entries, the largest capacity used. The fill value shows which of them
    // were never written.
    std::vector<hkUint32> results(size_t(NUM_COMMANDS) * 32, 0xFFFFFFFFu);
    for (int i = 0; i < NUM_COMMANDS; ++i) {
        const hkVector4 centre = random.vector(40.0f);
        const hkVector4 half(random.real(0.5f, 8.0f), random.real(0.5f, 8.0f), random.real(0.5f, 8.0f));
        commands[size_t(i)] = {};
        commands[size_t(i)].m_aabb.min.setSub4(centre, half);
        commands[size_t(i)].m_aabb.max.setAdd4(centre, half);
        commands[size_t(i)].m_resultsCapacity = 1 + i % 32;
        commands[size_t(i)].m_results = &results[size_t(i) * 32];
        // A count that no query can produce, so a command that was skipped cannot pass as one that
        // found nothing.
        commands[size_t(i)].m_numResults = -5;
    }
    hkpKdTreeAabbJob job;
    hkpInitKdTreeAabbJob(job);
    job.m_collisionInput = &collisionInput;
    job.m_commands = commands.data();
    job.m_numCommands = NUM_COMMANDS;
    // The null entry in the middle has to be skipped without ending the walk over the trees. The
    // tree listed twice has to deliver its results twice.
    job.m_numTrees = 3;
    job.m_trees[0] = &scene->tree->tree;
    job.m_trees[1] = nullptr;
    job.m_trees[2] = &scene->tree->tree;
    // This kind of job is never split, so a single piece is pending.
    EXPECT_EQ(run(job, 1), 1);

    int wrong = 0, cut = 0;
    for (int i = 0; i < NUM_COMMANDS; ++i) {
        const hkpKdTreeAabbCommand& cmd = commands[size_t(i)];
        std::vector<hkUint32> expected(64);
        // The first pass may fill the whole capacity. If not, the second appends behind it with
        // what is left: with a capacity of 10 and 6 results in the tree, the list is those 6
        // followed by the first 4 again.
        int n = hkKdTreeQueryAabbToBuffer(scene->tree->tree, cmd.m_aabb, expected.data(), cmd.m_resultsCapacity);
        if (n < cmd.m_resultsCapacity)
            n += hkKdTreeQueryAabbToBuffer(scene->tree->tree, cmd.m_aabb, expected.data() + n,
                                           cmd.m_resultsCapacity - n);
        // Besides the count and the values, the entry after the last result must still hold the
        // fill value. With n = 32 there is no such entry in the command's own range, so the check
        // is left out.
        wrong += cmd.m_numResults != n || !std::equal(expected.begin(), expected.begin() + n, cmd.m_results) ||
                 (n < 32 && cmd.m_results[n] != 0xFFFFFFFFu);
        // Counts the commands that used their full capacity, so that the cutting is known to have
        // been tested.
        cut += n == cmd.m_resultsCapacity;
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(cut, 100);
    EXPECT_TRUE(reports().empty());
}

// Runs each scene test twice, once on the calling thread alone and once with four workers.
INSTANTIATE_TEST_SUITE_P(Threads, CollisionJobSceneTest, ::testing::Values(0, 4),
                         [](const ::testing::TestParamInfo<int>& info) {
                             // Names the instances Workers0 and Workers4; GoogleTest accepts only
                             // letters, digits and underscores here.
                             return "Workers" + std::to_string(info.param);
                         });

} // namespace
