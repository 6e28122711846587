// The master and four workers share one queue: jobs are split as they are taken and add follow-ups as they
// finish, at the front and at the back. Every unit must run once, every follow-up after its parent, and every
// thread must be told at the end that all is done, with nobody left counted as waiting.
#include "Common/serialization/JobQueue/hkJobQueue.h"
#include "support/BaseTestContext.h"
#include "support/JobQueueWorkers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <vector>

namespace {

constexpr int STRESS_UNITS = 100000;
// Has to divide STRESS_UNITS evenly, since each first job is given the full 8 units. A remainder
// would let the last job run into the numbers kept for follow-ups. Here it makes 12,500 jobs.
constexpr int STRESS_UNITS_PER_JOB = 8;
// Every fifth unit adds one follow-up unit, numbered after the first ones.
constexpr int STRESS_FOLLOW_UP_STEP = 5;
// 100,000 first units and 20,000 follow-ups, the latter numbered 100,000 to 119,999.
constexpr int STRESS_ALL_UNITS = STRESS_UNITS + STRESS_UNITS / STRESS_FOLLOW_UP_STEP;

struct StressJob : hkJob {
    int m_firstUnit;
    int m_numUnits;
    int m_parentUnit; // -1 for the first jobs
};
// Jobs are written and read in place inside queue entries, so a larger job would overrun its
// entry.
static_assert(sizeof(StressJob) <= sizeof(hkJobQueue::JobQueueEntry));

// The counters are atomic so that a unit wrongly run by two threads at once is still counted
// twice.
struct StressState {
    std::unique_ptr<std::atomic<int>[]> runs { new std::atomic<int>[ STRESS_ALL_UNITS ] };
    std::unique_ptr<std::atomic<bool>[]> done { new std::atomic<bool>[ STRESS_ALL_UNITS ] };
    std::atomic<int> runBeforeParent{0};

    // Must run while no worker does; the test calls it before the batch is queued.
    void reset() {
        for (int i = 0; i < STRESS_ALL_UNITS; ++i) {
            runs[i] = 0;
            done[i] = false;
        }
        runBeforeParent = 0;
    }
};
// The handlers receive only the queue and the entry, so they reach the test's state through this
// pointer.
StressState* stressState = nullptr;

StressJob& stressJob(hkJobQueue::JobQueueEntry& entry) {
    return reinterpret_cast<StressJob&>(entry);
}
const StressJob& stressJob(const hkJobQueue::JobQueueEntry& entry) {
    return reinterpret_cast<const StressJob&>(entry);
}

StressJob makeStressJob(int type, int subType, int firstUnit, int numUnits, int parentUnit) {
    StressJob job{};
    job.m_jobType = static_cast<hkUint8>(type);
    job.m_jobSubType = static_cast<hkUint8>(subType);
    job.m_size = sizeof(StressJob);
    job.m_firstUnit = firstUnit;
    job.m_numUnits = numUnits;
    job.m_parentUnit = parentUnit;
    return job;
}

hkJobQueue::JobStatus stressRunUnit(hkJobQueue& queue, hkJobQueue::JobQueueEntry& entry) {
    const StressJob& job = stressJob(entry);
    // The acquire load pairs with the release store below: a follow-up that sees its parent's flag
    // also sees what the parent wrote before setting it.
    if (job.m_parentUnit >= 0 && !stressState->done[job.m_parentUnit].load(std::memory_order_acquire))
        stressState->runBeforeParent++;
    for (int unit = job.m_firstUnit; unit < job.m_firstUnit + job.m_numUnits; ++unit) {
        stressState->runs[unit]++;
        stressState->done[unit].store(true, std::memory_order_release);
    }
    // The next job is fetched into the same entry, so the reference "job" must not be used after
    // this call.
    return queue.finishJobAndGetNextJob(&entry, entry);
}

// Takes the first unit of a job; the rest stays queued.
int stressSplit(hkJobQueue&, hkJobQueue::SharedData&, hkJobQueue::JobQueueEntry& queued,
                hkJobQueue::JobQueueEntry& taken) {
    // Returning 0 hands over the whole job, 1 leaves the rest queued. A job with units 16 to 23
    // gives out 16 and keeps 17 to 23; when only 23 is left, it goes as it is.
    StressJob& rest = stressJob(queued);
    if (rest.m_numUnits <= 1)
        return 0;
    // Only the count is set, so the taken entry must already be a copy of the queued job with the
    // right first unit.
    stressJob(taken).m_numUnits = 1;
    rest.m_firstUnit++;
    rest.m_numUnits--;
    return 1;
}

int stressFollowUp(hkJobQueue&, hkJobQueue::SharedData&, const hkJobQueue::JobQueueEntry& finished,
                   hkJobQueue::JobQueueEntry& followUp, hkJobQueue::JobPriority& priority) {
    const StressJob& job = stressJob(finished);
    // Looking at the first unit is enough because the split hands out single units. In an unsplit
    // job of units 8 to 15, units 10 and 15 would be missed.
    const int unit = job.m_firstUnit;
    // Returning 1 means no follow-up. The parent check keeps follow-ups from adding more of their
    // own.
    if (job.m_parentUnit >= 0 || unit % STRESS_FOLLOW_UP_STEP != 0)
        return 1;
    const int child = unit / STRESS_FOLLOW_UP_STEP;
    // Unit 15 gives child 3: unit 100,003 of type 1 and subtype 1, queued at the front because 3
    // is odd.
    reinterpret_cast<StressJob&>(followUp) = makeStressJob((unit + 1) % 3, child % 2, STRESS_UNITS + child, 1, unit);
    priority = child % 2 ? hkJobQueue::JOB_HIGH_PRIORITY : hkJobQueue::JOB_LOW_PRIORITY;
    return 0;
}

const hkJobQueue::ProcessJobFunc stressFunctions[] = {stressRunUnit, stressRunUnit};

class JobQueueStressTest : public BaseTestContext {};

TEST_F(JobQueueStressTest, EveryUnitRunsOnceAndFollowUpsRunAfterTheirParents) {
    StressState state;
    stressState = &state;
    hkJobQueue::Cinfo cinfo;
    const int typeA[] = {0, 1, 2};
    const int typeB[] = {3, 4};
    cinfo.m_jobQueueHwSetup.addThreadType(typeA, 3);
    cinfo.m_jobQueueHwSetup.addThreadType(typeB, 2);
    cinfo.m_maxNumJobTypes = 3;
    hkJobQueue queue(cinfo);
    for (int type = 0; type < 3; ++type)
        queue.registerJobHandler(type, stressFunctions, 2, stressSplit, stressFollowUp);
    // Jobs of type 1 and subtype 1 get a queue of their own, served first by thread 2.
    queue.registerDedicatedQueue(1, 1, 2);

    hkArray<hkJobQueue::JobQueueEntry> batch;
    // The queue is reused for all 50 rounds, so anything left over from one round would disturb
    // the next.
    for (int repetition = 0; repetition < 50; ++repetition) {
        SCOPED_TRACE(repetition);
        state.reset();
        batch.clear();
        for (int first = 0, i = 0; first < STRESS_UNITS; first += STRESS_UNITS_PER_JOB, ++i) {
            batch.setSize(batch.getSize() + 1);
            std::memset(&batch.back(), 0, sizeof(hkJobQueue::JobQueueEntry));
            stressJob(batch.back()) = makeStressJob(i % 3, i % 2, first, STRESS_UNITS_PER_JOB, -1);
        }
        // Queued before the workers start; threads that found an idle queue would be told at once
        // that all is done.
        queue.addJobBatch(batch, hkJobQueue::JOB_LOW_PRIORITY);

        JobQueueWorkers workers(queue, m_pool, 4);
        const int masterResult = queue.processAllJobs();
        // The results are read only after the workers have ended, so no count can still change.
        const std::vector<int>& results = workers.join();

        EXPECT_EQ(masterResult, hkJobQueue::ALL_JOBS_FINISHED);
        EXPECT_EQ(results, std::vector<int>(4, hkJobQueue::ALL_JOBS_FINISHED));
        // Wrong units are summed up so that a failure gives one message instead of up to 120,000.
        int wrongCounts = 0;
        for (int unit = 0; unit < STRESS_ALL_UNITS; ++unit)
            wrongCounts += state.runs[unit] != 1;
        ASSERT_EQ(wrongCounts, 0);
        ASSERT_EQ(state.runBeforeParent, 0);
        hkJobQueue::SharedData& data = queue.lockQueue();
        for (int s = 0; s < queue.getNumSemaphores(); ++s)
            EXPECT_EQ(data.m_numThreadsWaiting[s], 0) << s;
        for (int type = 0; type < 3; ++type)
            EXPECT_EQ(data.m_numActiveJobs[type], 0) << type;
        queue.unlockQueue();
    }
    EXPECT_TRUE(reports().empty());
    stressState = nullptr;
}

} // namespace
