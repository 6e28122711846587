// Workers kept waiting for more work while several threads add jobs, and jobs add jobs of their own: every job
// added must be run, or a worker sleeps on with work queued.
#include "Common/serialization/JobQueue/hkJobQueue.h"
#include "support/BaseTestContext.h"
#include "support/JobQueueWorkers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace {

// Floods a job queue with binary trees of small jobs and counts how many run. A root job enters
// through addFan, and a worker hands it to fanRun, which adds two children one level shallower
// until depth 0 ends the branch. m_depth bounds the tree, while m_way picks the way of adding. The
// counter fanRuns links both sides: it is zeroed before the workers start, raised once per run,
// and compared with the number of runs the trees must produce.
struct FanJob : hkJob {
    int m_depth;
    int m_way;
};
// fanRecord copies the bytes of a FanJob into an entry and fanRun reads an entry back as a FanJob,
// so the job has to fit.
static_assert(sizeof(FanJob) <= sizeof(hkJobQueue::JobQueueEntry));

std::atomic<int> fanRuns{0};

FanJob fanJob(int depth, int way) {
    FanJob job{};
    job.m_jobType = 0;
    job.m_jobSubType = 0;
    job.m_size = sizeof(FanJob);
    job.m_depth = depth;
    job.m_way = way;
    return job;
}

hkJobQueue::JobQueueEntry fanRecord(const FanJob& job) {
    hkJobQueue::JobQueueEntry entry{};
    std::memcpy(entry.m_data, &job, sizeof(job));
    return entry;
}

// Spreads jobs over three ways of adding: m_way 0 goes through addJob, 1 through a ready-made
// record at high priority, 2 through the locked variant, and 3 starts again.
void addFan(hkJobQueue& queue, const FanJob& job) {
    switch (job.m_way % 3) {
    case 0:
        queue.addJob(job, hkJobQueue::JOB_LOW_PRIORITY);
        break;
    case 1:
        queue.addJobRecord(fanRecord(job), hkJobQueue::JOB_HIGH_PRIORITY);
        break;
    default: {
        hkJobQueue::SharedData& data = queue.lockQueue();
        queue.addJobRecordLocked(data, fanRecord(job), hkJobQueue::JOB_LOW_PRIORITY);
        queue.unlockQueue();
    }
    }
}

// A job of depth d adds two of depth d - 1: 2^(d+1) - 1 runs in all.
hkJobQueue::JobStatus fanRun(hkJobQueue& queue, hkJobQueue::JobQueueEntry& entry) {
    // Takes a copy, since the same entry is handed to the finishing call below as the place for
    // the next job.
    const FanJob job = reinterpret_cast<const FanJob&>(entry);
    fanRuns.fetch_add(1, std::memory_order_relaxed);
    if (job.m_depth > 0) {
        addFan(queue, fanJob(job.m_depth - 1, job.m_way + 1));
        // The second child goes in with the finish of this one.
        const hkJobQueue::JobQueueEntry child = fanRecord(fanJob(job.m_depth - 1, job.m_way + 2));
        return queue.finishAddAndGetNextJob(0, child, hkJobQueue::JOB_LOW_PRIORITY, entry);
    }
    return queue.finishJobAndGetNextJob(&entry, entry);
}

const hkJobQueue::ProcessJobFunc fanFunctions[] = {fanRun};

class JobQueueWakeTest : public BaseTestContext {};

TEST_F(JobQueueWakeTest, WorkersWaitingIndefinitelyRunEveryJobAddedFromAnyThread) {
    constexpr int ADDERS = 3;
    constexpr int ROUNDS = 200;
    constexpr int DEPTH = 3;
    // Depth 3 gives (1 << 4) - 1 = 15 runs: 1 root, then 2, 4 and 8.
    constexpr int RUNS_PER_ROOT = (1 << (DEPTH + 1)) - 1;
    // Steps through 1, 2, 3, 4, then 9, 14 and so on. Worker indices start at 1, so the count has
    // to stay below MAX_NUM_THREADS.
    for (int workers = 1; workers < hkJobQueue::MAX_NUM_THREADS; workers += (workers < 4 ? 1 : 5)) {
        for (bool shared : {false, true}) {
            SCOPED_TRACE(testing::Message() << workers << " workers, shared type " << shared);
            hkJobQueue::Cinfo cinfo;
            std::vector<int> workerIndices;
            for (int i = 1; i <= workers; ++i)
                workerIndices.push_back(i);
            const int master[] = {0};
            if (shared) {
                workerIndices.insert(workerIndices.begin(), 0);
                cinfo.m_jobQueueHwSetup.addThreadType(workerIndices.data(), int(workerIndices.size()));
            } else {
                cinfo.m_jobQueueHwSetup.addThreadType(master, 1);
                cinfo.m_jobQueueHwSetup.addThreadType(workerIndices.data(), int(workerIndices.size()));
            }
            hkJobQueue queue(cinfo);
            queue.registerJobHandler(0, fanFunctions, 1, nullptr, nullptr);
            queue.setWaitPolicy(hkJobQueue::WAIT_INDEFINITELY);
            fanRuns = 0;
            {
                JobQueueWorkers pool(queue, m_pool, workers);
                // The adders take no jobs; each has a thread memory of its own for the rings that grow.
                std::atomic<int> nextAdder{0};
                JobQueueWorkers adders(queue, m_pool, std::vector<int>(ADDERS, 0), [&](hkJobQueue& q) {
                    // Numbers the adders 0 to 2, so in the same round they start at different
                    // m_way values and add by different routes.
                    const int a = nextAdder.fetch_add(1);
                    for (int r = 0; r < ROUNDS; ++r) {
                        addFan(q, fanJob(DEPTH, a + r));
                        // Let the workers fall asleep now and then.
                        if (r % 16 == 0)
                            std::this_thread::sleep_for(std::chrono::microseconds(200));
                    }
                    return 0;
                });
                // With the adders done no new roots come, but queued trees may still be growing,
                // so the count is polled for up to a minute: 3 * 200 * 15 = 9000 runs.
                adders.join();
                const int expected = ADDERS * ROUNDS * RUNS_PER_ROOT;
                const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
                while (fanRuns.load() < expected && std::chrono::steady_clock::now() < until)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                EXPECT_EQ(fanRuns.load(), expected);
                if (fanRuns.load() < expected) {
                    hkJobQueue::SharedData& data = queue.lockQueue();
                    int queued = 0, waiting = 0;
                    for (const hkJobQueue::DynamicQueue& ring : data.m_queues)
                        queued += ring.m_elementsInUse;
                    for (int s = 0; s < queue.getNumSemaphores(); ++s)
                        waiting += data.m_numThreadsWaiting[s];
                    queue.unlockQueue();
                    std::fprintf(stderr, "stuck: %d queued, %d counted waiting\n", queued, waiting);
                }
                // Lifts the endless wait first; with it still in force the join would wait for
                // workers that have no reason to leave.
                queue.setWaitPolicy(hkJobQueue::WAIT_UNTIL_ALL_WORK_COMPLETE);
                pool.join();
            }
            // Counts again after the join, which would show a job run twice late on.
            EXPECT_EQ(fanRuns.load(), ADDERS * ROUNDS * RUNS_PER_ROOT);
        }
    }
    EXPECT_TRUE(reports().empty());
}

} // namespace
