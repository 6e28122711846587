// The worker pool helps the calling thread through a queue of empty jobs: every job runs exactly once, on 1, 2
// and 4 workers, round after round with the same workers, and waitForCompletion returns once every worker has
// left its round.
#include "Common/serialization/JobQueue/hkJobQueue.h"
#include "support/BaseTestContext.h"
#include "support/WorkerThreadPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>

namespace {

constexpr int POOL_JOBS = 100000;

struct PoolJob : hkJob {
    int m_index;
};

std::unique_ptr<std::atomic<int>[]> poolRuns;

hkJobQueue::JobStatus poolRunJob(hkJobQueue& queue, hkJobQueue::JobQueueEntry& entry) {
    poolRuns[reinterpret_cast<const PoolJob&>(entry).m_index]++;
    return queue.finishJobAndGetNextJob(&entry, entry);
}

const hkJobQueue::ProcessJobFunc poolFunctions[] = {poolRunJob};

class WorkerThreadPoolTest : public BaseTestContext, public ::testing::WithParamInterface<int> {};

TEST_P(WorkerThreadPoolTest, EveryJobOfEachRoundRunsOnce) {
    const int numWorkers = GetParam();
    poolRuns.reset(new std::atomic<int>[POOL_JOBS]);
    hkJobQueue::Cinfo cinfo;
    cinfo.m_maxNumJobTypes = 1;
    hkJobQueue queue(cinfo);
    queue.registerJobHandler(0, poolFunctions, 1, nullptr, nullptr);
    WorkerThreadPool pool(m_pool, numWorkers);

    hkArray<hkJobQueue::JobQueueEntry> batch;
    batch.setSize(POOL_JOBS);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        for (int i = 0; i < POOL_JOBS; ++i) {
            poolRuns[i] = 0;
            std::memset(&batch[i], 0, sizeof(hkJobQueue::JobQueueEntry));
            PoolJob& job = reinterpret_cast<PoolJob&>(batch[i]);
            job.m_size = sizeof(PoolJob);
            job.m_index = i;
        }
        queue.addJobBatch(batch, hkJobQueue::JOB_LOW_PRIORITY);
        pool.processAllJobs(&queue, 9);
        EXPECT_EQ(queue.processAllJobs(), hkJobQueue::ALL_JOBS_FINISHED);
        pool.waitForCompletion();

        int wrongCounts = 0;
        for (int i = 0; i < POOL_JOBS; ++i)
            wrongCounts += poolRuns[i] != 1;
        EXPECT_EQ(wrongCounts, 0);
    }
    // A round of an empty queue ends too.
    pool.processAllJobs(&queue, 3);
    EXPECT_EQ(queue.processAllJobs(), hkJobQueue::ALL_JOBS_FINISHED);
    pool.waitForCompletion();
    EXPECT_TRUE(reports().empty());
    poolRuns.reset();
}

INSTANTIATE_TEST_SUITE_P(Workers, WorkerThreadPoolTest, ::testing::Values(1, 2, 4));

} // namespace
