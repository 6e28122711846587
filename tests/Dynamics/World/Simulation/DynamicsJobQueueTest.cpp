// How queued dynamics jobs are handed out in parts, and which job the end of each phase creates.
#include "Dynamics/World/Simulation/Job/hkpDynamicsJob.h"
#include "Dynamics/World/hkpSimulationIsland.h"
#include "constraints/Solver/hkpVelocityAccumulator.h"
#include "support/PhysicsTestContext.h"

#include <functional>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using Entry = hkJobQueue::JobQueueEntry;

// Holds a world with three active islands, a queue for four threads and a hand-linked task header,
// so that tests can call popDynamicsJob and finishDynamicsJob directly instead of running a
// simulation step. make() builds an entry, popAll() takes it apart and describe() turns a part
// into a short string to compare. The jobs of a test share the one header, so a count changed by
// one job is what the next job sees.
class DynamicsJobQueueTest : public PhysicsTestContext {
protected:
    void SetUp() override {
        PhysicsTestContext::SetUp();
        makeWorld();
        // Three bodies far apart: three active islands.
        for (int i = 0; i < 3; ++i)
            addBox(hkVector4(0.5f, 0.5f, 0.5f), 1.0f, hkVector4(100.0f * hkReal(i), 0.0f, 0.0f));
        // Jobs reach the world through this pointer, so it can be set only after makeWorld().
        data.world = world;
        // Four threads, whatever this machine has: a solver pass goes to as many.
        hkJobQueue::Cinfo cinfo;
        cinfo.m_jobQueueHwSetup.m_numProcessingThreads = 4;
        queue = std::make_unique<hkJobQueue>(cinfo);
        jacobianTasks = std::make_unique<hkpJacobianTask[]>(3);
        for (int i = 0; i < 3; ++i) {
            // The tasks form one list, 0 to 1 to 2, ended by null. A job that chains through its
            // tasks stops being handed out at that null.
            jacobianTasks[i].m_next = i < 2 ? &jacobianTasks[i + 1] : nullptr;
            jacobianTasks[i].m_taskHeader = &header;
        }
        // Batch tasks 0 and 1 form the first set, 2 the second.
        for (int i = 0; i < 3; ++i) {
            batchTasks[i].m_next = i < 2 ? &batchTasks[i + 1] : nullptr;
            batchTasks[i].m_taskHeader = &header;
            // m_next runs on across the border between sets, so this flag is what marks a set's
            // end: task 1 closes the first set although its m_next is task 2. Tasks 0 and 1 both
            // name task 2 as the start of a next set of one task, and task 2 has no set after it.
            batchTasks[i].m_lastInSet = i != 0;
            batchTasks[i].m_nextSetFirst = i < 2 ? &batchTasks[2] : nullptr;
            batchTasks[i].m_numTasksInNextSet = i < 2 ? 1 : 0;
        }
        header.bodyRecords = records;
        // One record more than there are entities. In chunks of 128 the 301 records make 128, 128
        // and 45, which gives the three chunks set below.
        header.bodyRecordsEnd = records + 301;
        header.numGravityChunks = header.numVelocityChunks = 3;
        header.jacobianTasks = &jacobianTasks[0];
        // This also serves as the number of batch tasks over every set: the passes and exports
        // that follow a finished job are expected with 3 tasks, not with the 2 of the first set.
        header.numJacobianTasks = 3;
        header.batchTasks = &batchTasks[0];
        header.firstBatchSet = &batchTasks[0];
        header.numTasksInFirstSet = 2;
        // Both counts start at one, for the single island the header stands for. Each island that
        // a split adds raises both by one.
        header.broadPhaseCounter = header.broadPhaseParticipants = 1;
        header.mayDeactivate = 1;
        header.numEntities = 300;
    }
    // Goes from the things that use the world and its memory to the context that owns them:
    // islands first, then the header's array, then the queue, and the context last.
    void TearDown() override {
        for (hkpSimulationIsland* island : newIslands)
            delete island;
        // Its storage goes back to the thread memory before the context takes that down.
        header.newIslands.~hkArray();
        // The header is a member of the fixture, so its destructor runs after TearDown() and
        // destroys this array again. A fresh empty array in the same place gives that destructor a
        // live object with no storage to return.
        new (&header.newIslands) hkArray<hkpSimulationIsland*>();
        queue.reset();
        PhysicsTestContext::TearDown();
    }

    // Builds an entry of job type T in the entry's raw bytes. The bytes are zeroed first, so a
    // field that fill leaves alone reads as 0 or null, and the tests count on that, for example
    // for m_chainTasks or m_exportTasks. fill runs last and can therefore override the common
    // fields.
    template <class T> Entry make(hkpDynamicsJobType type, int placement, const std::function<void(T&)>& fill) {
        Entry e;
        std::memset(e.m_data, 0, sizeof(e.m_data));
        T& job = hkpJobAs<T>(e);
        job.setHeader(type, placement, sizeof(T));
        job.m_jobData = &data;
        job.m_taskHeader = &header;
        fill(job);
        return e;
    }

    // Pops until the entry leaves; each popped part described.
    std::vector<std::string> popAll(Entry queued) {
        std::vector<std::string> parts;
        hkJobQueue::SharedData shared{};
        // The bound keeps a pop that never lets its entry go from hanging the test. The largest
        // case here needs nine pops, far below 64.
        for (int guard = 0; guard < 64; ++guard) {
            // The pop works on two entries: out starts as a full copy and is narrowed to the part
            // handed over, while queued is moved on to what remains for the next pop.
            Entry out = queued;
            const int stays = popDynamicsJob(*queue, shared, queued, out);
            parts.push_back(describe(out));
            // A zero result means that the entry has left the queue with this pop. The part was
            // recorded before the test, because the last pop hands out work too.
            if (!stays)
                return parts;
        }
        // This text matches no expected list, so a run into the bound shows up as a failed
        // comparison.
        parts.push_back("never leaves");
        return parts;
    }

    // Gives a task's position in the fixture's array, or -1 for null. The subtraction has a
    // meaning only for pointers into that array, so tests with task arrays of their own compare
    // pointers themselves.
    int taskIndex(const hkpJacobianTask* t) const { return t ? int(t - &jacobianTasks[0]) : -1; }
    int batchIndex(const hkpSolverBatchTask* t) const { return t ? int(t - batchTasks) : -1; }

    // Writes the subtype's number followed by name and value pairs, such as "1 f128 n128" for the
    // accumulators of entities 128 to 255. The job is read through its common header first, and
    // cast to its full type only once the subtype is known.
    std::string describe(const Entry& e) {
        const auto& job = hkpJobAs<hkpDynamicsJob>(e);
        std::string s = std::to_string(job.m_jobSubType);
        auto add = [&s](const char* name, long value) { s += std::string(" ") + name + std::to_string(value); };
        const hkArray<hkpSimulationIsland*>& active = world->getActiveSimulationIslands();
        switch (job.m_jobSubType) {
        case DYNJOB_INTEGRATE:
            add("i", job.m_islandIndex);
            add("n", hkpJobAs<hkpIntegrateJob>(e).m_numIslands);
            // make() leaves m_island null, so a 1 here shows that the pop looked up the island for
            // the index it handed out.
            add("refreshed", job.m_island == active[job.m_islandIndex]);
            break;
        case DYNJOB_BUILD_ACCUMULATORS:
            add("f", hkpJobAs<hkpBuildAccumulatorsJob>(e).m_firstEntity);
            add("n", hkpJobAs<hkpBuildAccumulatorsJob>(e).m_numEntities);
            break;
        case DYNJOB_BUILD_JACOBIANS:
            add("t", taskIndex(hkpJobAs<hkpBuildJacobiansJob>(e).m_currentTask));
            break;
        case DYNJOB_EXPORT:
            add("t", batchIndex(hkpJobAs<hkpExportJob>(e).m_currentTask));
            add("n", hkpJobAs<hkpExportJob>(e).m_numTasks);
            break;
        case DYNJOB_SOLVE_BATCH:
            add("t", batchIndex(hkpJobAs<hkpSolveBatchJob>(e).m_currentTask));
            add("n", hkpJobAs<hkpSolveBatchJob>(e).m_numTasks);
            break;
        case DYNJOB_APPLY_GRAVITY:
            add("r", hkpJobAs<hkpApplyGravityJob>(e).m_first - records);
            // The end is one past the last record, and the minus sign belongs to the name: "7 r128
            // -256" reads as records 128 up to but not including 256.
            add("-", hkpJobAs<hkpApplyGravityJob>(e).m_end - records);
            break;
        case DYNJOB_INTEGRATE_VELOCITIES:
            add("r", hkpJobAs<hkpIntegrateVelocitiesJob>(e).m_first - records);
            add("-", hkpJobAs<hkpIntegrateVelocitiesJob>(e).m_end - records);
            break;
        case DYNJOB_INTEGRATE_MOTIONS:
            add("f", hkpJobAs<hkpIntegrateMotionsJob>(e).m_firstEntity);
            add("n", hkpJobAs<hkpIntegrateMotionsJob>(e).m_numEntities);
            break;
        case DYNJOB_BROAD_PHASE:
            add("i", job.m_islandIndex);
            add("n", hkpJobAs<hkpBroadPhaseJob>(e).m_numIslands);
            break;
        case DYNJOB_NARROW_PHASE: {
            const auto& n = hkpJobAs<hkpNarrowPhaseJob>(e);
            add("task", n.m_taskIndex);
            add("first", n.m_firstSector);
            add("n", n.m_numSectors);
            // Shows how full the part's last sector is. A part that stops short of the island's
            // last sector is expected with 576, whatever the queued job carried.
            add("last", n.m_bytesUsedInLastSector);
            break;
        }
        case DYNJOB_NARROW_PHASE_TOI:
            add("task", hkpJobAs<hkpNarrowPhaseToiJob>(e).m_taskIndex);
            add("n", hkpJobAs<hkpNarrowPhaseToiJob>(e).m_numEntries);
            break;
        // Split, solve, callbacks and post collide have no range to show, so their description is
        // the bare number.
        default:
            break;
        }
        return s;
    }

    hkpMultithreadedJobData data{};
    hkpIslandTaskHeader header{};
    std::unique_ptr<hkJobQueue> queue;
    std::unique_ptr<hkpJacobianTask[]> jacobianTasks;
    hkpSolverBatchTask batchTasks[3];
    hkpVelocityAccumulator records[301];
    // Islands that a test created with new. TearDown() deletes them, so a test that files them in
    // the world has to take them off the world's list before it ends.
    std::vector<hkpSimulationIsland*> newIslands;
};

// Pops each kind of job until it leaves the queue and compares the whole sequence of parts, so a
// part that is missing, doubled, out of order or of the wrong size fails the case.
TEST_F(DynamicsJobQueueTest, PopsHandOutTheSubtypesParts) {
    struct Case {
        const char* name;
        // A function and not a finished entry, so the entry is built when its case runs.
        std::function<Entry()> make;
        std::vector<std::string> parts;
    };
    const Case cases[] = {
        {"integrate, three islands",
         [&] { return make<hkpIntegrateJob>(DYNJOB_INTEGRATE, 2, [](auto& j) { j.m_numIslands = 3; }); },
         {"0 i0 n1 refreshed1", "0 i1 n1 refreshed1", "0 i2 n1 refreshed1"}},
        {"accumulators, 300 entities",
         [&] {
             // Parts hold up to 128 entities: 300 gives 128, 128 and the remaining 44.
             return make<hkpBuildAccumulatorsJob>(DYNJOB_BUILD_ACCUMULATORS, 1, [](auto& j) { j.m_numEntities = 300; });
         },
         {"1 f0 n128", "1 f128 n128", "1 f256 n44"}},
        {"integrate motions with export tasks",
         [&] {
             return make<hkpIntegrateMotionsJob>(DYNJOB_INTEGRATE_MOTIONS, 2, [&](auto& j) {
                 j.m_numEntities = 300;
                 // With export tasks set, the entry does not leave after its last motions part. It
                 // stays on as an export job, which is why the subtype in the expected parts
                 // changes from 11 to 10 after the third pop.
                 j.m_exportTasks = &batchTasks[0];
             });
         },
         {"11 f0 n128", "11 f128 n128", "11 f256 n44", "10 t0 n1", "10 t1 n1", "10 t2 n1"}},
        {"integrate motions without export tasks",
         [&] {
             return make<hkpIntegrateMotionsJob>(DYNJOB_INTEGRATE_MOTIONS, 2, [](auto& j) { j.m_numEntities = 300; });
         },
         {"11 f0 n128", "11 f128 n128", "11 f256 n44"}},
        {"Jacobians of one stream walk the task list",
         [&] {
             return make<hkpBuildJacobiansJob>(DYNJOB_BUILD_JACOBIANS, 1, [&](auto& j) {
                 j.m_currentTask = &jacobianTasks[0];
                 // With this flag each pop hands out one task and moves on along m_next. Without
                 // it, as in the next case, the job is not cut up.
                 j.m_chainTasks = 1;
             });
         },
         {"4 t0", "4 t1", "4 t2"}},
        {"a batched island's Jacobians go whole to each thread that joins them",
         [&] {
             return make<hkpBuildJacobiansJob>(DYNJOB_BUILD_JACOBIANS, 1, [&](auto& j) {
                 j.m_currentTask = &jacobianTasks[0];
                 j.m_numTasks = 3;
                 // The number of pops follows from the joiners and not from the three tasks: both
                 // parts start at task 0, and the threads divide the tasks among themselves later.
                 j.m_joinersLeft = 2;
             });
         },
         {"4 t0", "4 t0"}},
        {"gravity in chunks of 0x4000 bytes",
         [&] {
             return make<hkpApplyGravityJob>(DYNJOB_APPLY_GRAVITY, 1, [&](auto& j) {
                 j.m_first = records;
                 // 0x4000 bytes are 16384, which comes to 128 records a chunk. The last chunk is
                 // cut at m_end and holds 45 records, 256 to 300.
                 j.m_end = records + 301;
             });
         },
         {"7 r0 -128", "7 r128 -256", "7 r256 -301"}},
        {"velocities in chunks of 0x4000 bytes",
         [&] {
             return make<hkpIntegrateVelocitiesJob>(DYNJOB_INTEGRATE_VELOCITIES, 1, [&](auto& j) {
                 j.m_first = records;
                 j.m_end = records + 301;
             });
         },
         {"9 r0 -128", "9 r128 -256", "9 r256 -301"}},
        {"a solver pass goes whole to each thread that joins it",
         [&] {
             return make<hkpSolveBatchJob>(DYNJOB_SOLVE_BATCH, 1, [&](auto& j) {
                 j.m_currentTask = &batchTasks[0];
                 j.m_numTasks = 2;
                 // Two joins give two identical parts, each with both tasks of the first set. The
                 // header's count of claimed tasks is still 0 here, so nothing makes the pass
                 // leave early.
                 j.m_joinersLeft = 2;
             });
         },
         {"8 t0 n2", "8 t0 n2"}},
        {"narrow phase, one task per pop",
         [&] {
             return make<hkpNarrowPhaseJob>(DYNJOB_NARROW_PHASE, 1, [](auto& j) {
                 j.m_numSectors = 10;
                 j.m_sectorsPerTask = 4;
                 // Ten sectors at four a task give tasks of 4, 4 and 2 sectors. Only the third
                 // contains the island's last sector, so only it keeps the 144.
                 j.m_bytesUsedInLastSector = 144;
             });
         },
         {"13 task0 first0 n4 last576", "13 task1 first4 n4 last576", "13 task2 first8 n2 last144"}},
        {"TOI narrow phase, one task per pop",
         [&] {
             return make<hkpNarrowPhaseToiJob>(DYNJOB_NARROW_PHASE_TOI, 2, [](auto& j) {
                 j.m_numEntries = 10;
                 j.m_entriesPerTask = 4;
             });
         },
         {"15 task0 n4", "15 task1 n4", "15 task2 n2"}},
        {"broad phase over two islands",
         [&] {
             return make<hkpBroadPhaseJob>(DYNJOB_BROAD_PHASE, 2, [](auto& j) {
                 j.m_islandIndex = 1;
                 // The range starts at island 1, so the parts must be islands 1 and 2. A pop that
                 // counted from 0 would fail here.
                 j.m_numIslands = 2;
             });
         },
         {"12 i1 n1", "12 i2 n1"}},
        {"split leaves whole", [&] { return make<hkpSplitIslandJob>(DYNJOB_SPLIT_ISLAND, 2, [](auto&) {}); }, {"5"}},
        {"solve leaves whole", [&] { return make<hkpSolveIslandJob>(DYNJOB_SOLVE, 1, [](auto&) {}); }, {"6"}},
        {"callbacks leave whole",
         [&] { return make<hkpConstraintCallbacksJob>(DYNJOB_CONSTRAINT_CALLBACKS, 2, [](auto&) {}); },
         {"3"}},
        {"post collide leaves whole",
         [&] { return make<hkpPostCollideJob>(DYNJOB_POST_COLLIDE, 2, [](auto&) {}); },
         {"14"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.parts, popAll(c.make()));
    }
}

// A solver pass is handed whole to up to as many threads as the queue has; its tasks are claimed by the threads
// as they run. Once every task is claimed the pass leaves the queue, and the joins it never handed out are no
// longer waited for, so the last thread that took part ends the pass.
TEST_F(DynamicsJobQueueTest, SolverPassLeavesTheQueueOnceItsTasksAreClaimed) {
    // One situation per row: how many tasks are claimed by the time of the second pop, and what
    // the pops then leave behind.
    struct Case {
        const char* name;
        int claimedAfterFirstPop;
        int pops;     // until the pass leaves the queue
        int openJobs; // the threads the pass then waits for
    };
    const Case cases[] = {
        {"tasks left: one pop per thread", 3, 4, 4},
        {"claimed by the first thread before a second joins", 12, 2, 2},
        {"claimed past the set's size by threads that found none", 15, 2, 2},
    };
    hkpSolverBatchTask set[12];
    for (int i = 0; i < 12; ++i) {
        // The last task links on to a task of another set, so a walk that trusted m_next alone
        // would run past the twelve.
        set[i].m_next = i < 11 ? &set[i + 1] : &batchTasks[2];
        set[i].m_lastInSet = i == 11;
        set[i].m_taskHeader = &header;
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One open job for each of the four joins, as when a pass starts. A pop that ends the pass
        // early has to take the unused joins off this count, or the pass would wait for threads
        // that never come.
        header.openJobs = 4;
        header.batchTasksClaimed = 0;
        Entry queued = make<hkpSolveBatchJob>(DYNJOB_SOLVE_BATCH, 1, [&](auto& j) {
            j.m_currentTask = &set[0];
            j.m_numTasks = 12;
            j.m_joinersLeft = 4;
        });
        hkJobQueue::SharedData shared{};
        int pops = 0;
        for (int stays = 1; stays && pops < 64; ++pops) {
            Entry out = queued;
            stays = popDynamicsJob(*queue, shared, queued, out);
            // Each thread gets the whole set, whatever has been claimed, so the first task and the
            // count must not move between pops.
            EXPECT_EQ(&set[0], hkpJobAs<hkpSolveBatchJob>(out).m_currentTask);
            EXPECT_EQ(12, hkpJobAs<hkpSolveBatchJob>(out).m_numTasks);
            // Set after the pop, as if the first thread had claimed tasks meanwhile. With 12
            // claimed, the second pop still hands out the pass but then takes it off the queue,
            // and the two joins left over bring openJobs from 4 to 2. With 15 the result must be
            // the same, so the count may run past the set's size.
            header.batchTasksClaimed = c.claimedAfterFirstPop;
        }
        EXPECT_EQ(c.pops, pops);
        EXPECT_EQ(c.openJobs, header.openJobs);
    }
}

// With two threads a pop of a narrow phase hands out a quarter of the tasks left, at least one, so that a phase of
// many small tasks takes few trips through the queue and its last tasks still spread over the threads.
TEST_F(DynamicsJobQueueTest, PopsOfManyTasksHandOutShrinkingSharesOfWholeTasks) {
    hkJobQueue::Cinfo cinfo;
    cinfo.m_jobQueueHwSetup.m_numProcessingThreads = 2;
    // Replaces the fixture's queue for four threads, since the size of a share depends on the
    // number of threads.
    queue = std::make_unique<hkJobQueue>(cinfo);

    // Eleven tasks of four sectors, the last of two; only the job with the island's last sector keeps its fill.
    const Entry narrowPhase = make<hkpNarrowPhaseJob>(DYNJOB_NARROW_PHASE, 1, [](auto& j) {
        // 42 sectors at 4 a task make 11 tasks. A quarter of 11 is 2 tasks, or 8 sectors; of the 9
        // left, 2 again; of the 7 left, 1, and from there on one task a pop. That makes nine pops
        // in place of eleven.
        j.m_numSectors = 42;
        j.m_sectorsPerTask = 4;
        j.m_bytesUsedInLastSector = 144;
    });
    EXPECT_EQ((std::vector<std::string>{
                  "13 task0 first0 n8 last576", "13 task2 first8 n8 last576", "13 task4 first16 n4 last576",
                  "13 task5 first20 n4 last576", "13 task6 first24 n4 last576", "13 task7 first28 n4 last576",
                  "13 task8 first32 n4 last576", "13 task9 first36 n4 last576", "13 task10 first40 n2 last144"}),
              popAll(narrowPhase));

    // The exports of twelve batch tasks, shared out the same way.
    hkpSolverBatchTask tasks[12];
    for (int i = 0; i < 11; ++i)
        tasks[i].m_next = &tasks[i + 1];
    const Entry exports = make<hkpExportJob>(DYNJOB_EXPORT, 2, [&](auto& j) {
        j.m_currentTask = &tasks[0];
        // The shares are quarters of this count, rounded down but at least one: 3 of 12, 2 of 9, 1
        // of 7, then single tasks up to task 11.
        j.m_tasksLeft = 12;
    });
    std::vector<std::pair<int, int>> parts; // first task, tasks
    Entry queued = exports;
    hkJobQueue::SharedData shared{};
    for (int stays = 1; stays && parts.size() < 64;) {
        Entry out = queued;
        stays = popDynamicsJob(*queue, shared, queued, out);
        const auto& job = hkpJobAs<hkpExportJob>(out);
        // Recorded as an index into the local array, because describe() can only place tasks of
        // the fixture's own.
        parts.emplace_back(int(job.m_currentTask - tasks), job.m_numTasks);
    }
    EXPECT_EQ((std::vector<std::pair<int, int>>{{0, 3}, {3, 2}, {5, 1}, {6, 1}, {7, 1}, {8, 1}, {9, 1}, {10, 1}, {11, 1}}),
              parts);
}

// The new islands are known only to the header until the broad phase starts. The first pop appends
// them to the world's active list and adds them to the job's own work, so the job covers island 1
// and then jumps to 3 and 4, past island 2, which belongs to another header.
TEST_F(DynamicsJobQueueTest, FirstBroadPhasePopAfterASplitFilesTheNewIslands) {
    for (int i = 0; i < 2; ++i) {
        newIslands.push_back(new hkpSimulationIsland(world));
        header.newIslands.pushBack(newIslands.back());
    }
    const Entry job = make<hkpBroadPhaseJob>(DYNJOB_BROAD_PHASE, 2, [](auto& j) {
        j.m_islandIndex = 1;
        j.m_numIslands = 1;
    });
    // The island that was split, then the two new ones, one per pop.
    EXPECT_EQ((std::vector<std::string>{"12 i1 n1", "12 i3 n1", "12 i4 n1"}), popAll(job));
    const hkArray<hkpSimulationIsland*>& active = world->getActiveSimulationIslands();
    // Stops the test here if the islands were not filed, since the loop reads entries 3 and 4.
    ASSERT_EQ(5, active.getSize());
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(newIslands[i], active[3 + i]);
        // The island's own index must agree with its place in the list, as code that starts from
        // the island finds it by that index.
        EXPECT_EQ(3 + i, active[3 + i]->storageIndex);
    }
    // One for the island that was split and one for each of the two new ones.
    EXPECT_EQ(3, header.broadPhaseCounter);
    EXPECT_EQ(3, header.broadPhaseParticipants);
    // The islands are the world's now.
    world->activeSimulationIslands.setSize(3);
}

// What finishing a job creates: the follow-up (its description) or nothing, and the header's counts after.
TEST_F(DynamicsJobQueueTest, FinishesCreateTheNextPhase) {
    struct Case {
        const char* name;
        std::function<void(hkpIslandTaskHeader&)> before;
        std::function<Entry()> finished;
        std::string followUp; // empty: none
        std::function<void(const hkpIslandTaskHeader&, const Entry&)> check;
    };
    auto none = [](const hkpIslandTaskHeader&, const Entry&) {};
    auto openJobs = [](int n) { return [n](const hkpIslandTaskHeader& h, const Entry&) { EXPECT_EQ(n, h.openJobs); }; };
    auto accumulators = [&] { return make<hkpBuildAccumulatorsJob>(DYNJOB_BUILD_ACCUMULATORS, 1, [](auto&) {}); };
    auto jacobians = [&] { return make<hkpBuildJacobiansJob>(DYNJOB_BUILD_JACOBIANS, 1, [](auto&) {}); };
    auto batch = [&](int step, int iteration, int task) {
        // Captured by value, because the function returned here runs in the loop below, long after
        // the parameters of the outer call are gone.
        return [=, this] {
            return make<hkpSolveBatchJob>(DYNJOB_SOLVE_BATCH, 1, [=, this](auto& j) {
                j.m_stepIndex = step;
                j.m_iterationIndex = iteration;
                // With 4 iterations and 2 steps, iteration 3 ends a step and step 1 is the last:
                // (1, 2) goes on to (1, 3), (0, 3) to (1, 0), and (1, 3) ends the solver.
                j.m_numIterations = 4;
                j.m_numSteps = 2;
                j.m_currentTask = &batchTasks[task];
            });
        };
    };
    auto velocities = [&](hkUint8 last) {
        return [=, this] {
            return make<hkpIntegrateVelocitiesJob>(DYNJOB_INTEGRATE_VELOCITIES, 1, [=](auto& j) {
                j.m_stepIndex = 1;
                j.m_isLastStep = last;
            });
        };
    };
    auto motions = [&](int entities, int frames) {
        return [=, this] {
            return make<hkpIntegrateMotionsJob>(DYNJOB_INTEGRATE_MOTIONS, 2, [=](auto& j) {
                j.m_numEntities = hkUint16(entities);
                j.m_numInactiveFrames = frames;
            });
        };
    };
    auto exports = [&](int first, int tasks) {
        return [=, this] {
            return make<hkpExportJob>(DYNJOB_EXPORT, 2, [=, this](auto& j) {
                j.m_currentTask = &batchTasks[first];
                j.m_numTasks = tasks;
            });
        };
    };
    hkpNarrowPhaseTaskResults results{};
    const Case cases[] = {
        {"accumulators, not the last", [](auto& h) { h.openJobs = 2; }, accumulators, "", openJobs(1)},
        {"accumulators, last, callbacks listed",
         [](auto& h) {
             h.openJobs = 1;
             // Listed callbacks put a job of their own between the accumulators and the Jacobians.
             // With a count of 0, as in the next case, the Jacobians follow directly.
             h.numCallbackConstraints = 2;
         },
         accumulators, "3", none},
        {"task creation done, last, no callbacks", [](auto& h) { h.openJobs = 1; },
         [&] { return make<hkpJacobianTasksDoneJob>(DYNJOB_JACOBIAN_TASKS_DONE, 1, [](auto&) {}); }, "4 t0",
         openJobs(3)},
        {"callbacks lead to the Jacobians", [](auto&) {},
         [&] { return make<hkpConstraintCallbacksJob>(DYNJOB_CONSTRAINT_CALLBACKS, 2, [](auto&) {}); }, "4 t0",
         openJobs(3)},
        {"a batched island's Jacobians wait for the threads that join them, not for each task",
         [](auto& h) { h.numJacobianTasks = 12; },
         [&] { return make<hkpConstraintCallbacksJob>(DYNJOB_CONSTRAINT_CALLBACKS, 2, [](auto&) {}); }, "4 t0",
         [](const hkpIslandTaskHeader& h, const Entry& e) {
             const auto& job = hkpJobAs<hkpBuildJacobiansJob>(e);
             // The lower of 4 threads and 12 tasks. The count covers the threads that join, so it
             // must match the joins the pops will hand out.
             EXPECT_EQ(4, h.openJobs);
             EXPECT_EQ(4, job.m_joinersLeft);
             EXPECT_EQ(12, job.m_numTasks);
             EXPECT_EQ(0, job.m_chainTasks);
         }},
        {"the Jacobians of one stream wait for each task",
         [](auto& h) {
             h.numJacobianTasks = 12;
             h.solveAsOneStream = 1;
         },
         [&] { return make<hkpConstraintCallbacksJob>(DYNJOB_CONSTRAINT_CALLBACKS, 2, [](auto&) {}); }, "4 t0",
         [](const hkpIslandTaskHeader& h, const Entry& e) {
             // Here each of the 12 tasks is a pop and a finish of its own, so the count is the
             // number of tasks and not of threads.
             EXPECT_EQ(12, h.openJobs);
             EXPECT_EQ(1, hkpJobAs<hkpBuildJacobiansJob>(e).m_chainTasks);
         }},
        {"Jacobians, not the last", [](auto& h) { h.openJobs = 3; }, jacobians, "", openJobs(2)},
        {"Jacobians of one stream lead to the solve",
         [](auto& h) {
             h.openJobs = 1;
             h.solveAsOneStream = h.solveAsOneStreamCopy = 1;
         },
         jacobians, "6",
         [](const hkpIslandTaskHeader&, const Entry& e) { EXPECT_EQ(2, hkpJobAs<hkpSolveIslandJob>(e).m_marker); }},
        {"Jacobians of batches, which end with the gravity pass, lead to a pass over every set",
         [](auto& h) { h.openJobs = 1; }, jacobians, "8 t0 n3",
         [](const hkpIslandTaskHeader& h, const Entry& e) {
             EXPECT_EQ(3, h.openJobs);
             EXPECT_EQ(0, hkpJobAs<hkpSolveBatchJob>(e).m_stepIndex);
             EXPECT_EQ(0, hkpJobAs<hkpSolveBatchJob>(e).m_iterationIndex);
         }},
        {"split counts one integrate part", [](auto& h) { h.openIntegrateParts = 2; },
         [&] { return make<hkpSplitIslandJob>(DYNJOB_SPLIT_ISLAND, 2, [](auto&) {}); }, "",
         [](const hkpIslandTaskHeader& h, const Entry&) { EXPECT_EQ(1, h.openIntegrateParts); }},
        {"the last integrate part leads to the broad phase", [](auto& h) { h.openIntegrateParts = 1; },
         [&] { return make<hkpSplitIslandJob>(DYNJOB_SPLIT_ISLAND, 2, [](auto&) {}); }, "12 i0 n1", none},
        {"solve exports", [](auto&) {}, [&] { return make<hkpSolveIslandJob>(DYNJOB_SOLVE, 1, [](auto&) {}); }, "",
         [](const hkpIslandTaskHeader& h, const Entry&) { EXPECT_EQ(1, h.exportState); }},
        {"gravity leads to a pass over every set", [](auto& h) { h.openJobs = 1; },
         [&] { return make<hkpApplyGravityJob>(DYNJOB_APPLY_GRAVITY, 1, [](auto&) {}); }, "8 t0 n3", openJobs(3)},
        {"a pass leads to the next iteration over every set", [](auto& h) { h.openJobs = 1; }, batch(1, 2, 0),
         "8 t0 n3",
         [](const hkpIslandTaskHeader& h, const Entry& e) {
             EXPECT_EQ(3, h.openJobs);
             EXPECT_EQ(1, hkpJobAs<hkpSolveBatchJob>(e).m_stepIndex);
             EXPECT_EQ(3, hkpJobAs<hkpSolveBatchJob>(e).m_iterationIndex);
         }},
        {"the last iteration, which ends with the velocity pass, leads to the next solver step",
         [](auto& h) { h.openJobs = 1; }, batch(0, 3, 2), "8 t0 n3",
         [](const hkpIslandTaskHeader& h, const Entry& e) {
             EXPECT_EQ(3, h.openJobs);
             EXPECT_EQ(1, hkpJobAs<hkpSolveBatchJob>(e).m_stepIndex);
             EXPECT_EQ(0, hkpJobAs<hkpSolveBatchJob>(e).m_iterationIndex);
         }},
        {"the last iteration of the last step moved the bodies in its tail and leads to the exports",
         [](auto& h) {
             h.openJobs = 1;
             h.openIntegrateParts = 3;
         },
         batch(1, 3, 2), "10 t0 n0",
         [&](const hkpIslandTaskHeader& h, const Entry& e) {
             // One for each export task. m_tasksLeft carries the same 3, while m_numTasks is 0 in
             // the description because a share is cut only when the job is popped.
             EXPECT_EQ(3, h.openJobs);
             // The bodies have moved already, but their parts stay counted until the last export,
             // so the broad phase cannot start before the exports are done.
             EXPECT_EQ(3, h.openIntegrateParts);
             EXPECT_EQ(3, hkpJobAs<hkpExportJob>(e).m_tasksLeft);
         }},
        {"a batch, not the last of its set", [](auto& h) { h.openJobs = 2; }, batch(0, 0, 0), "", openJobs(1)},
        {"the next pass starts unclaimed, its tail closed, for as many threads as it has tasks",
         [](auto& h) {
             h.openJobs = 1;
             h.batchTasksClaimed = 5;
             h.passTasksDone = 5;
             h.tailChunksTaken[0] = 0xF0;
             // Both the first and a later element start out set, so clearing just one of them
             // would not pass the check over the whole array.
             h.tailChunksTaken[7] = 1;
             h.numJacobianTasks = 1;
         },
         batch(0, 0, 0), "8 t0 n1",
         [](const hkpIslandTaskHeader& h, const Entry& e) {
             EXPECT_EQ(1, h.openJobs);
             EXPECT_EQ(0, h.batchTasksClaimed);
             EXPECT_EQ(0, h.passTasksDone);
             for (const auto& taken : h.tailChunksTaken)
                 EXPECT_EQ(0u, taken.load());
             EXPECT_EQ(1, hkpJobAs<hkpSolveBatchJob>(e).m_joinersLeft);
         }},
        {"velocities lead to the next solver step", [](auto& h) { h.openJobs = 1; }, velocities(0), "8 t0 n3",
         [](const hkpIslandTaskHeader& h, const Entry& e) {
             EXPECT_EQ(3, h.openJobs);
             EXPECT_EQ(2, hkpJobAs<hkpSolveBatchJob>(e).m_stepIndex);
             EXPECT_EQ(0, hkpJobAs<hkpSolveBatchJob>(e).m_iterationIndex);
         }},
        {"the last step leads to integrate motions", [](auto& h) { h.openJobs = 1; }, velocities(1), "11 f0 n300",
         [&](const hkpIslandTaskHeader& h, const Entry& e) {
             EXPECT_EQ(3, h.openJobs);
             // The exports travel with the motions job, which turns into them once its last part
             // is popped.
             EXPECT_EQ(&batchTasks[0], hkpJobAs<hkpIntegrateMotionsJob>(e).m_exportTasks);
         }},
        {"an export that is not the last", [](auto& h) { h.openJobs = 2; }, exports(0, 1), "",
         [](const hkpIslandTaskHeader& h, const Entry&) {
             EXPECT_EQ(0, h.exportState);
             // Task 0 has no breaches, so it must not be listed.
             EXPECT_EQ(nullptr, h.impulseLimitLists);
         }},
        {"the last export", [](auto& h) { h.openJobs = 1; }, exports(1, 1), "",
         [](const hkpIslandTaskHeader& h, const Entry&) { EXPECT_EQ(1, h.exportState); }},
        {"the last two exports in one job, the breaches of the first listed", [](auto& h) { h.openJobs = 2; },
         exports(1, 2), "",
         [&](const hkpIslandTaskHeader& h, const Entry&) {
             // A job counts as many finishes as it has tasks, so one job with two tasks takes the
             // count from 2 to 0 and ends the phase.
             EXPECT_EQ(0, h.openJobs);
             EXPECT_EQ(1, h.exportState);
             EXPECT_EQ(&batchTasks[1].m_impulseLimits, h.impulseLimitLists);
         }},
        {"the last export after the bodies moved in the pass tail counts their parts: the broad phase follows",
         [](auto& h) {
             h.openJobs = 1;
             // 300 entities make three parts of up to 128. The last export takes all three off at
             // once, which brings the count to 0 and opens the broad phase. In the next case the
             // fourth part is the split, so 1 remains and nothing follows.
             h.openIntegrateParts = 3;
             h.exportState = 0;
         },
         exports(1, 1), "12 i0 n1",
         [](const hkpIslandTaskHeader& h, const Entry&) {
             EXPECT_EQ(1, h.exportState);
             EXPECT_EQ(0, h.openIntegrateParts);
         }},
        {"a split still open holds the broad phase back after the last export",
         [](auto& h) {
             h.openJobs = 1;
             h.openIntegrateParts = 4;
         },
         exports(1, 1), "", [](const hkpIslandTaskHeader& h, const Entry&) { EXPECT_EQ(1, h.openIntegrateParts); }},
        {"motions of 128 entities count one part", [](auto& h) { h.openIntegrateParts = 3; }, motions(128, 6), "",
         [](const hkpIslandTaskHeader& h, const Entry&) {
             EXPECT_EQ(2, h.openIntegrateParts);
             // Six inactive frames leave the flag alone, while five, in the next case, clear it.
             // The part count is rounded up: 128 entities are one part and 300 are three.
             EXPECT_EQ(1, h.mayDeactivate);
         }},
        {"motions of 300 entities count three parts", [](auto& h) { h.openIntegrateParts = 3; }, motions(300, 5),
         "12 i0 n1", [](const hkpIslandTaskHeader& h, const Entry&) { EXPECT_EQ(0, h.mayDeactivate); }},
        {"narrow phase with task results, not the last", [&](auto&) { results.m_numOpenTasks = 2; },
         [&] { return make<hkpNarrowPhaseJob>(DYNJOB_NARROW_PHASE, 1, [&](auto& j) { j.m_taskResults = &results; }); },
         "", [&](const hkpIslandTaskHeader&, const Entry&) { EXPECT_EQ(1, results.m_numOpenTasks); }},
        {"narrow phase with task results, the last", [&](auto&) { results.m_numOpenTasks = 1; },
         [&] { return make<hkpNarrowPhaseJob>(DYNJOB_NARROW_PHASE, 1, [&](auto& j) { j.m_taskResults = &results; }); },
         "14",
         [&](const hkpIslandTaskHeader&, const Entry& e) {
             // The post collide job has to receive the same results object, since that is how it
             // reaches what the tasks collected.
             EXPECT_EQ(&results, hkpJobAs<hkpPostCollideJob>(e).m_taskResults);
         }},
        {"narrow phase of two tasks with task results, the last two", [&](auto&) { results.m_numOpenTasks = 2; },
         [&] {
             return make<hkpNarrowPhaseJob>(DYNJOB_NARROW_PHASE, 1, [&](auto& j) {
                 j.m_taskResults = &results;
                 j.m_numSectors = 7;
                 // Seven sectors at four a task are two tasks, so one finish takes off 2. The two
                 // cases before leave both fields at zero, and such a job counts as one task.
                 j.m_sectorsPerTask = 4;
             });
         },
         "14", none},
        {"narrow phase without task results", [](auto&) {},
         [&] { return make<hkpNarrowPhaseJob>(DYNJOB_NARROW_PHASE, 1, [](auto&) {}); }, "", none},
        {"integrate", [](auto&) {}, [&] { return make<hkpIntegrateJob>(DYNJOB_INTEGRATE, 2, [](auto&) {}); }, "", none},
        {"broad phase", [](auto&) {}, [&] { return make<hkpBroadPhaseJob>(DYNJOB_BROAD_PHASE, 2, [](auto&) {}); }, "",
         none},
        {"post collide", [](auto&) {}, [&] { return make<hkpPostCollideJob>(DYNJOB_POST_COLLIDE, 2, [](auto&) {}); },
         "", none},
        // Last: it leaves the header an island whose chain runs in one job.
        {"an island run in one job keeps its integrate-motions job after the last pass",
         [](auto& h) {
             h.openJobs = 1;
             // With 100 entities and one task the whole chain runs in one job, and the last pass
             // leads to the motions job instead of straight to the exports. numEntities is not put
             // back after a case, so a case added below this one would see 100 instead of 300.
             h.numEntities = 100;
             h.numJacobianTasks = 1;
         },
         batch(1, 3, 0), "11 f0 n100",
         [&](const hkpIslandTaskHeader&, const Entry& e) {
             EXPECT_EQ(&batchTasks[0], hkpJobAs<hkpIntegrateMotionsJob>(e).m_exportTasks);
         }},
    };
    hkpImpulseLimitBreachedElem breach{};
    // Task 1 alone has a breach, for every case. An export of tasks 1 and 2 must therefore list
    // task 1 and pass over task 2.
    batchTasks[1].m_impulseLimits.m_breaches.append(breach);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.before(header);
        const Entry finished = c.finished();
        Entry followUp;
        // Cleared so that a field which the finish does not write reads as 0, and not as whatever
        // was on the stack.
        std::memset(followUp.m_data, 0, sizeof(followUp.m_data));
        hkJobQueue::SharedData shared{};
        hkJobQueue::JobPriority priority = hkJobQueue::JOB_LOW_PRIORITY;
        const int result = finishDynamicsJob(*queue, shared, finished, followUp, priority);
        // The finish returns 0 when it has filled in a follow-up and 1 when it has not. followUp
        // has a meaning only after a 0.
        EXPECT_EQ(c.followUp.empty() ? 1 : 0, result);
        if (!c.followUp.empty()) {
            EXPECT_EQ(c.followUp, describe(followUp));
            const auto& job = hkpJobAs<hkpDynamicsJob>(followUp);
            EXPECT_EQ(&header, job.m_taskHeader);
            EXPECT_EQ(&data, job.m_jobData);
            EXPECT_EQ(0xFFFF, job.m_userField);
        }
        c.check(header, followUp);
        // Back to the values of SetUp(), so that a case depends on its own preparation alone. The
        // claim counts are not in this list, because creating a pass clears them.
        header.openJobs = 0;
        header.openIntegrateParts = 0;
        header.mayDeactivate = 1;
        header.exportState = 0;
        header.solveAsOneStream = header.solveAsOneStreamCopy = 0;
        header.numCallbackConstraints = 0;
        header.impulseLimitLists = nullptr;
        header.numJacobianTasks = 3;
    }
}

// A solver pass is shared out among the threads that have looked for a job on the queue, whatever number of
// threads the queue was set up for: on 2 threads of a queue set up for more, each thread's own share is half the
// set, not a fraction of it that leaves the rest to be claimed by whichever thread comes first.
TEST_F(DynamicsJobQueueTest, SolverPassIsSharedByTheThreadsThatTakePart) {
    struct Case {
        const char* name;
        std::vector<int> threads; // the indices that look for a job before the pass opens
        // One bit per thread index, so threads 0 and 2 give 0b101, with the gap kept.
        hkUint32 sharers;
        // The number of bits set, but no more than the island's tasks and no less than one: three
        // threads with two tasks give 2, and no thread at all still gives 1.
        int numSharers;
    };
    const Case cases[] = {
        {"no thread looked yet", {}, 0u, 1},
        {"the master alone", {0}, 0b1u, 1},
        {"two threads with a gap", {0, 2}, 0b101u, 2},
        {"three threads, more than the island's two tasks", {0, 1, 3}, 0b1011u, 2},
    };
    header.numJacobianTasks = 2;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        hkJobQueue::Cinfo cinfo;
        cinfo.m_jobQueueHwSetup.m_numProcessingThreads = 4;
        // A new queue for each case, as the threads that have looked for a job are remembered by
        // the queue and would carry over.
        hkJobQueue setUpForFour(cinfo);
        for (int index : c.threads) {
            // Each index looks for a job from a thread of its own, which leaves the test's own
            // thread unmarked. The join comes right after the start, so they run one after another
            // and the result does not depend on timing.
            std::thread([&setUpForFour, index] {
                hkJobQueue::setThreadIndex(index);
                Entry none;
                // The queue is empty and the call must not wait, so it returns without a job. The
                // attempt itself is what marks the thread as taking part.
                setUpForFour.finishJobAndGetNextJob(nullptr, none, hkJobQueue::DO_NOT_WAIT_FOR_NEXT_JOB);
            }).join();
        }
        // Makes the gravity job the last one open, so that finishing it creates the pass.
        header.openJobs = 1;
        const Entry gravity = make<hkpApplyGravityJob>(DYNJOB_APPLY_GRAVITY, 1, [](auto&) {});
        Entry followUp;
        std::memset(followUp.m_data, 0, sizeof(followUp.m_data));
        hkJobQueue::SharedData shared{};
        hkJobQueue::JobPriority priority = hkJobQueue::JOB_LOW_PRIORITY;
        ASSERT_EQ(0, finishDynamicsJob(setUpForFour, shared, gravity, followUp, priority));
        ASSERT_EQ("8 t0 n2", describe(followUp));
        const auto& pass = hkpJobAs<hkpSolveBatchJob>(followUp);
        EXPECT_EQ(c.sharers, pass.m_sharers);
        EXPECT_EQ(c.numSharers, pass.m_numSharers);
        // Every thread of the queue's set-up may still join the pass.
        EXPECT_EQ(2, pass.m_joinersLeft);
        header.openJobs = 0;
    }
}

// Covers two side effects of a finish beyond its follow-up: the breaches gathered on the header,
// and a split that goes to the queue by itself.
TEST_F(DynamicsJobQueueTest, LastExportPushesItsBreachesAndARequestedSplitIsQueued) {
    hkpImpulseLimitBreachedElem breach{};
    batchTasks[2].m_impulseLimits.m_breaches.append(breach);
    header.openJobs = 2;
    hkJobQueue::SharedData shared{};
    hkJobQueue::JobPriority priority;
    Entry out;
    // Task 1 has no breaches and is finished first. It must leave no entry in the list, so task 2
    // ends up as both head and end of it.
    for (int t : {1, 2}) {
        const Entry e = make<hkpExportJob>(DYNJOB_EXPORT, 2, [&](auto& j) {
            j.m_currentTask = &batchTasks[t];
            j.m_numTasks = 1;
        });
        EXPECT_EQ(1, finishDynamicsJob(*queue, shared, e, out, priority));
    }
    // Only the task with breaches is listed.
    ASSERT_EQ(&batchTasks[2].m_impulseLimits, header.impulseLimitLists);
    EXPECT_EQ(nullptr, header.impulseLimitLists->m_next);
    EXPECT_EQ(1, header.exportState);

    header.openJobs = 1;
    // Finishing the last Jacobians then creates two jobs. The solver pass comes back as the
    // follow-up, and since there is room for one there, the split is put on the queue and has to
    // be fetched from it below.
    header.splitRequested = 1;
    const Entry jac = make<hkpBuildJacobiansJob>(DYNJOB_BUILD_JACOBIANS, 1, [](auto&) {});
    EXPECT_EQ(0, finishDynamicsJob(*queue, shared, jac, out, priority));
    EXPECT_EQ("8 t0 n3", describe(out));
    Entry queued;
    ASSERT_EQ(hkJobQueue::GOT_NEXT_JOB,
              queue->finishJobAndGetNextJob(nullptr, queued, hkJobQueue::DO_NOT_WAIT_FOR_NEXT_JOB));
    EXPECT_EQ("5", describe(queued));
    EXPECT_EQ(&header, hkpJobAs<hkpDynamicsJob>(queued).m_taskHeader);
}

} // namespace
