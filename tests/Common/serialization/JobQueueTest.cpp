#include "Common/serialization/JobQueue/hkJobQueue.h"
#include "support/BaseTestContext.h"
#include "support/JobQueueWorkers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

struct JobQueueTestJob : hkJob {
    int m_value;
};
static_assert(sizeof(JobQueueTestJob) <= sizeof(hkJobQueue::JobQueueEntry));

JobQueueTestJob jobQueueTestJob(int type, int subType, int value) {
    JobQueueTestJob job{};
    job.m_jobType = static_cast<hkUint8>(type);
    job.m_jobSubType = static_cast<hkUint8>(subType);
    job.m_size = sizeof(JobQueueTestJob);
    job.m_value = value;
    return job;
}

int jobQueueTestValue(const hkJobQueue::JobQueueEntry& entry) {
    return reinterpret_cast<const JobQueueTestJob&>(entry).m_value;
}

// The values of the jobs run, in order (one thread).
std::vector<int> jobQueueTestRun;

hkJobQueue::JobStatus jobQueueTestRecordJob(hkJobQueue& queue, hkJobQueue::JobQueueEntry& job) {
    jobQueueTestRun.push_back(jobQueueTestValue(job));
    return queue.finishJobAndGetNextJob(&job, job);
}

// Ends the process when the scope is still open after two minutes: a deadlock fails the case instead of hanging
// the run. The bound says nothing about speed.
class JobQueueHangBound {
public:
    explicit JobQueueHangBound(const char* what)
        : m_watchdog([this, what] {
              std::unique_lock lock(m_mutex);
              if (!m_closed.wait_for(lock, std::chrono::minutes(2), [this] { return m_done; })) {
                  std::fprintf(stderr, "%s: still blocked after two minutes\n", what);
                  std::_Exit(EXIT_FAILURE);
              }
          }) {}
    ~JobQueueHangBound() {
        {
            std::lock_guard lock(m_mutex);
            m_done = true;
        }
        m_closed.notify_all();
        m_watchdog.join();
    }
    JobQueueHangBound(const JobQueueHangBound&) = delete;
    JobQueueHangBound& operator=(const JobQueueHangBound&) = delete;

private:
    std::mutex m_mutex;
    std::condition_variable m_closed;
    bool m_done = false;
    std::thread m_watchdog;
};

const hkJobQueue::ProcessJobFunc jobQueueTestFunctions[] = {jobQueueTestRecordJob, jobQueueTestRecordJob,
                                                            jobQueueTestRecordJob};

class JobQueueTest : public BaseTestContext {
protected:
    void SetUp() override {
        BaseTestContext::SetUp();
        jobQueueTestRun.clear();
    }

    static void setThreadTypes(hkJobQueue::Cinfo& cinfo, std::vector<std::vector<int>> types) {
        for (const std::vector<int>& type : types)
            cinfo.m_jobQueueHwSetup.addThreadType(type.data(), static_cast<int>(type.size()));
    }

    static std::vector<int> pollList(const hkJobQueue& queue, int selector) {
        std::vector<int> list;
        const hkUint8* entry = queue.getLayout().m_pollLists[selector];
        do
            list.push_back(*entry);
        while (*entry++ != hkJobQueue::END_OF_LIST);
        return list;
    }

    static int queuedJobs(hkJobQueue& queue) {
        hkJobQueue::SharedData& data = queue.lockQueue();
        int count = 0;
        for (const hkJobQueue::DynamicQueue& ring : data.m_queues)
            count += ring.m_elementsInUse;
        queue.unlockQueue();
        return count;
    }

    static int waitingThreads(hkJobQueue& queue) {
        hkJobQueue::SharedData& data = queue.lockQueue();
        int count = 0;
        for (int s = 0; s < queue.getNumSemaphores(); ++s)
            count += data.m_numThreadsWaiting[s];
        queue.unlockQueue();
        return count;
    }

    static const hkJobQueue::DynamicQueue& typeRing(hkJobQueue& queue, int type) {
        const hkJobQueue::DynamicQueue& ring = queue.lockQueue().m_queues[queue.getLayout().m_firstJobTypeQueue + type];
        queue.unlockQueue();
        return ring;
    }

    static void waitUntilWaiting(hkJobQueue& queue, int count) {
        while (waitingThreads(queue) < count)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    // Thread 0 and thread 1 in thread types of their own, job type 0 recorded, threads kept waiting for more work.
    static std::unique_ptr<hkJobQueue> masterAndOneWorkerWaitingIndefinitely() {
        hkJobQueue::Cinfo cinfo;
        setThreadTypes(cinfo, {{0}, {1}});
        auto queue = std::make_unique<hkJobQueue>(cinfo);
        queue->registerJobHandler(0, jobQueueTestFunctions, 1, nullptr, nullptr);
        queue->setWaitPolicy(hkJobQueue::WAIT_INDEFINITELY);
        return queue;
    }
    int errors() const {
        int count = 0;
        for (const RecordingError::Report& report : reports())
            count += report.kind == hkError::MESSAGE_ERROR;
        return count;
    }
};

TEST_F(JobQueueTest, EdgeCases) {
    struct Case {
        const char* name;
        std::function<void()> run;
    };
    const Case cases[] = {
        {"one thread runs every queued job and ends with 2",
         [] {
             hkJobQueue::Cinfo cinfo;
             hkJobQueue queue(cinfo);
             for (int type = 0; type < 3; ++type)
                 queue.registerJobHandler(type, jobQueueTestFunctions, 3, nullptr, nullptr);
             for (int i = 0; i < 6; ++i)
                 queue.addJob(jobQueueTestJob(i % 3, i % 2, i), hkJobQueue::JOB_LOW_PRIORITY);
             EXPECT_EQ(queue.processAllJobs(), hkJobQueue::ALL_JOBS_FINISHED);
             // The job-type queues are polled in type order.
             EXPECT_EQ(jobQueueTestRun, (std::vector<int>{0, 3, 1, 4, 2, 5}));
         }},
        {"a job added at the front is taken before the older ones",
         [] {
             hkJobQueue::Cinfo cinfo;
             hkJobQueue queue(cinfo);
             queue.registerJobHandler(0, jobQueueTestFunctions, 1, nullptr, nullptr);
             queue.addJob(jobQueueTestJob(0, 0, 1), hkJobQueue::JOB_LOW_PRIORITY);
             queue.addJob(jobQueueTestJob(0, 0, 2), hkJobQueue::JOB_LOW_PRIORITY);
             queue.addJob(jobQueueTestJob(0, 0, 3), hkJobQueue::JOB_HIGH_PRIORITY);
             EXPECT_EQ(queue.processAllJobs(), hkJobQueue::ALL_JOBS_FINISHED);
             EXPECT_EQ(jobQueueTestRun, (std::vector<int>{3, 1, 2}));
         }},
        {"a full ring of 128 grows to 256 and keeps its order",
         [] {
             hkJobQueue::Cinfo cinfo;
             hkJobQueue queue(cinfo);
             queue.registerJobHandler(0, jobQueueTestFunctions, 1, nullptr, nullptr);
             // Wrap the ring first, so that the growth has to unroll it.
             for (int i = 0; i < 64; ++i)
                 queue.addJob(jobQueueTestJob(0, 0, -1), hkJobQueue::JOB_LOW_PRIORITY);
             hkJobQueue::JobQueueEntry taken;
             for (int i = 0; i < 64; ++i)
                 ASSERT_EQ(queue.finishJobAndGetNextJob(i ? &taken : nullptr, taken), hkJobQueue::GOT_NEXT_JOB);
             queue.finishJob(&taken);
             std::vector<int> expected;
             for (int i = 0; i < 129; ++i) {
                 queue.addJob(jobQueueTestJob(0, 0, i), hkJobQueue::JOB_LOW_PRIORITY);
                 expected.push_back(i);
             }
             const hkJobQueue::DynamicQueue& ring = queue.lockQueue().m_queues[queue.getLayout().m_firstJobTypeQueue];
             EXPECT_EQ(ring.m_capacity, 256);
             queue.unlockQueue();
             EXPECT_EQ(queue.processAllJobs(), hkJobQueue::ALL_JOBS_FINISHED);
             EXPECT_EQ(jobQueueTestRun, expected);
         }},
        {"a fetch without waiting and no job returns 1",
         [] {
             hkJobQueue::Cinfo cinfo;
             hkJobQueue queue(cinfo);
             queue.addJob(jobQueueTestJob(0, 0, 7), hkJobQueue::JOB_LOW_PRIORITY);
             hkJobQueue::JobQueueEntry first, second;
             ASSERT_EQ(queue.finishJobAndGetNextJob(nullptr, first, hkJobQueue::DO_NOT_WAIT_FOR_NEXT_JOB),
                       hkJobQueue::GOT_NEXT_JOB);
             EXPECT_EQ(jobQueueTestValue(first), 7);
             // The first job is still running, so the work is not done.
             EXPECT_EQ(queue.finishJobAndGetNextJob(nullptr, second, hkJobQueue::DO_NOT_WAIT_FOR_NEXT_JOB),
                       hkJobQueue::NO_JOB_AVAILABLE);
             EXPECT_EQ(queue.finishJobAndGetNextJob(&first, second, hkJobQueue::DO_NOT_WAIT_FOR_NEXT_JOB),
                       hkJobQueue::ALL_JOBS_FINISHED);
         }},
        {"wait policy 0 releases every waiting thread",
         [this] {
             hkJobQueue::Cinfo cinfo;
             hkJobQueue queue(cinfo);
             queue.setWaitPolicy(hkJobQueue::WAIT_INDEFINITELY);
             JobQueueWorkers workers(queue, m_pool, 3);
             while (waitingThreads(queue) < 3)
                 std::this_thread::sleep_for(std::chrono::milliseconds(1));
             queue.setWaitPolicy(hkJobQueue::WAIT_UNTIL_ALL_WORK_COMPLETE);
             EXPECT_EQ(workers.join(), (std::vector<int>(3, hkJobQueue::ALL_JOBS_FINISHED)));
             EXPECT_EQ(waitingThreads(queue), 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        jobQueueTestRun.clear();
        c.run();
    }
    EXPECT_EQ(errors(), 0);
}

// finishJob fetches nothing, so when it finishes the last job it must itself tell the waiting threads that all is
// done; otherwise they wait for a wake-up nobody sends.
TEST_F(JobQueueTest, FinishingTheLastJobWithoutFetchingReleasesTheWaitingThreads) {
    struct Case {
        const char* name;
        bool masterFinishes; // else a worker finishes while the master waits
    };
    const Case cases[] = {{"a worker waits while the master finishes", true},
                          {"the master waits while a worker finishes", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        hkJobQueue::Cinfo cinfo;
        hkJobQueue queue(cinfo);
        queue.addJob(jobQueueTestJob(0, 0, 1), hkJobQueue::JOB_LOW_PRIORITY);
        hkJobQueue::JobQueueEntry job;
        auto take = [&queue, &job] {
            return queue.finishJobAndGetNextJob(nullptr, job, hkJobQueue::DO_NOT_WAIT_FOR_NEXT_JOB);
        };
        int stillWaiting = -1;
        // Once the other thread waits for the job held: finish it without fetching.
        auto finishWhenWaitedFor = [&queue, &job, &stillWaiting] {
            while (waitingThreads(queue) < 1)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            queue.finishJob(&job);
            stillWaiting = waitingThreads(queue);
            // Let a stranded thread go, so that a failure does not hang the test.
            queue.setWaitPolicy(hkJobQueue::WAIT_UNTIL_ALL_WORK_COMPLETE);
        };
        if (c.masterFinishes) {
            ASSERT_EQ(take(), hkJobQueue::GOT_NEXT_JOB);
            JobQueueWorkers worker(queue, m_pool, 1);
            finishWhenWaitedFor();
            EXPECT_EQ(worker.join(), std::vector<int>{hkJobQueue::ALL_JOBS_FINISHED});
        } else {
            JobQueueWorkers worker(queue, m_pool, 1, [&](hkJobQueue&) {
                const int result = take();
                if (result == hkJobQueue::GOT_NEXT_JOB)
                    finishWhenWaitedFor();
                return result;
            });
            while (queuedJobs(queue) > 0)
                std::this_thread::yield();
            EXPECT_EQ(queue.processAllJobs(), hkJobQueue::ALL_JOBS_FINISHED);
            EXPECT_EQ(worker.join(), std::vector<int>{hkJobQueue::GOT_NEXT_JOB});
        }
        EXPECT_EQ(stillWaiting, 0);
    }
    EXPECT_EQ(errors(), 0);
}

TEST_F(JobQueueTest, LayoutOfTwoThreadTypesThreeJobTypesAndADedicatedQueue) {
    constexpr int FF = hkJobQueue::END_OF_LIST;
    hkJobQueue::Cinfo cinfo;
    setThreadTypes(cinfo, {{0}, {1}});
    hkJobQueue queue(cinfo);
    EXPECT_EQ(pollList(queue, 0), (std::vector<int>{0, 1, 2, 3, 4, FF}));
    EXPECT_EQ(pollList(queue, 1), (std::vector<int>{1, 0, 2, 3, 4, FF}));
    EXPECT_EQ(queue.getNumSemaphores(), 2);

    // A job queued before the layout changes stays with its type.
    queue.addJob(jobQueueTestJob(2, 0, 0), hkJobQueue::JOB_LOW_PRIORITY);
    queue.registerDedicatedQueue(1, 2, 1);
    EXPECT_EQ(pollList(queue, 0), (std::vector<int>{0, 1, 3, 4, 5, 2, FF}));
    EXPECT_EQ(pollList(queue, 1), (std::vector<int>{1, 0, 3, 4, 5, 2, FF}));
    EXPECT_EQ(pollList(queue, 2), (std::vector<int>{2, 1, 0, 3, 4, 5, FF}));
    EXPECT_EQ(queue.getLayout().m_threadSelector[1], 2);
    EXPECT_EQ(queue.getLayout().m_threadSelector[0], 0);
    EXPECT_EQ(queue.getNumSemaphores(), 3);

    // Jobs of the dedicated pair go to its queue, the others to their type's.
    queue.addJob(jobQueueTestJob(1, 2, 0), hkJobQueue::JOB_LOW_PRIORITY);
    queue.addJob(jobQueueTestJob(1, 0, 0), hkJobQueue::JOB_LOW_PRIORITY);
    hkJobQueue::SharedData& data = queue.lockQueue();
    EXPECT_EQ(data.m_queues[2].m_elementsInUse, 1);
    EXPECT_EQ(data.m_queues[4].m_elementsInUse, 1);
    EXPECT_EQ(data.m_queues[5].m_elementsInUse, 1);
    queue.unlockQueue();

    hkJobQueue::Cinfo lowQueues;
    setThreadTypes(lowQueues, {{0}, {1}});
    lowQueues.m_jobQueueHwSetup.m_flag = 0;
    hkJobQueue withLowQueues(lowQueues);
    EXPECT_EQ(pollList(withLowQueues, 0), (std::vector<int>{0, 1, 2, 3, 4, 0, 1, 2, FF}));
    EXPECT_EQ(pollList(withLowQueues, 1), (std::vector<int>{1, 0, 2, 3, 4, 0, 1, 2, FF}));
    EXPECT_EQ(errors(), 0);
}

TEST_F(JobQueueTest, TheMasterSharingItsThreadTypeWaitsOnASemaphoreOfItsOwn) {
    hkJobQueue::Cinfo cinfo;
    setThreadTypes(cinfo, {{0, 1}, {2}});
    hkJobQueue queue(cinfo);
    EXPECT_EQ(queue.getLayout().m_threadSelector[0], 2);
    EXPECT_EQ(queue.getLayout().m_masterPollListSelector, 0);
    EXPECT_EQ(queue.getLayout().m_threadSelector[1], 0);
    EXPECT_EQ(queue.getNumSemaphores(), 3);
}

TEST_F(JobQueueTest, LayoutsBeyondTheSharedBlockAreCutBackWithOneError) {
    struct Case {
        const char* name;
        std::vector<std::vector<int>> threadTypes;
        int flag;
        int jobTypes;
        int expectedThreadTypes;
        int expectedJobTypes;
    };
    const Case cases[] = {
        {"ten job types", {}, 1, 10, 0, 9},
        {"seven thread types need seven semaphores", {{0}, {1}, {2}, {3}, {4}, {5}, {6}}, 1, 3, 6, 3},
        {"nine job types listed twice overflow the poll list", {}, 0, 9, 0, 7},
        {"twelve thread types and three job types overflow the queues",
         {{0}, {1}, {2}, {3}, {4}, {5}, {6}, {7}, {8}, {9}, {10}, {11}},
         1,
         3,
         6,
         3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_error.reports.clear();
        hkJobQueue::Cinfo cinfo;
        setThreadTypes(cinfo, c.threadTypes);
        cinfo.m_jobQueueHwSetup.m_flag = c.flag;
        cinfo.m_maxNumJobTypes = c.jobTypes;
        hkJobQueue queue(cinfo);
        EXPECT_EQ(errors(), 1);
        EXPECT_EQ(queue.getHwSetup().m_threadTypes.getSize(), c.expectedThreadTypes);
        EXPECT_EQ(queue.getNumJobTypes(), c.expectedJobTypes);
        const hkJobQueue::Layout& layout = queue.getLayout();
        EXPECT_LE(layout.m_numQueues, hkJobQueue::MAX_NUM_QUEUES);
        EXPECT_LE(queue.getNumSemaphores(), hkJobQueue::MAX_NUM_SELECTORS);
        for (int s = 0; s < layout.m_customQueuesEnd; ++s)
            EXPECT_LE(pollList(queue, s).size(), std::size_t(hkJobQueue::POLL_LIST_SIZE));
    }
}

TEST_F(JobQueueTest, ADedicatedQueueThatDoesNotFitChangesNothing) {
    hkJobQueue::Cinfo cinfo;
    setThreadTypes(cinfo, {{0}, {1}});
    hkJobQueue queue(cinfo);
    // Two thread types and one selector per dedicated queue: the fifth exceeds six semaphores.
    for (int subType = 0; subType < 4; ++subType)
        queue.registerDedicatedQueue(0, subType, 1);
    ASSERT_EQ(errors(), 0);
    ASSERT_EQ(queue.getNumSemaphores(), 6);
    hkJobQueue::Layout before;
    std::memcpy(&before, &queue.getLayout(), sizeof(before));

    const int refusedThreads[] = {1, 7, 16};
    for (int thread : refusedThreads) {
        m_error.reports.clear();
        queue.registerDedicatedQueue(0, 9, thread);
        EXPECT_EQ(errors(), 1) << thread;
        EXPECT_EQ(std::memcmp(&before, &queue.getLayout(), sizeof(before)), 0) << thread;
        EXPECT_EQ(queue.getNumSemaphores(), 6);
    }
}

TEST_F(JobQueueTest, JobsOfABadSizeOrTypeAreRefusedAndNothingIsQueued) {
    hkJobQueue::Cinfo cinfo;
    hkJobQueue queue(cinfo);
    struct Case {
        const char* name;
        int size;
        int type;
    };
    const Case cases[] = {{"shorter than the header", 4, 0},
                          {"longer than a record", 300, 0},
                          {"unregistered type", sizeof(hkJob), 3},
                          {"type beyond the shared block", sizeof(hkJob), 200}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_error.reports.clear();
        // Only the header exists: a copy by the claimed size would read past it.
        hkJob job{};
        job.m_jobType = static_cast<hkUint8>(c.type);
        job.m_size = static_cast<hkUint16>(c.size);
        queue.addJob(job, hkJobQueue::JOB_LOW_PRIORITY);
        hkJobQueue::JobQueueEntry record{};
        std::memcpy(record.m_data, &job, sizeof(job));
        queue.addJobRecord(record, hkJobQueue::JOB_HIGH_PRIORITY);
        EXPECT_EQ(errors(), 2);
        EXPECT_EQ(queuedJobs(queue), 0);
    }
}

TEST_F(JobQueueTest, AThreadNamedInNoThreadTypeIsToldAllIsDone) {
    hkJobQueue::Cinfo cinfo;
    setThreadTypes(cinfo, {{0}, {1}});
    hkJobQueue queue(cinfo);
    queue.registerJobHandler(0, jobQueueTestFunctions, 1, nullptr, nullptr);
    queue.addJob(jobQueueTestJob(0, 0, 1), hkJobQueue::JOB_LOW_PRIORITY);
    JobQueueWorkers stray(queue, m_pool, std::vector<int>{2});
    EXPECT_EQ(stray.join(), std::vector<int>{hkJobQueue::ALL_JOBS_FINISHED});
    EXPECT_EQ(errors(), 1);
    // The job stays for the threads that belong.
    EXPECT_EQ(queuedJobs(queue), 1);
    EXPECT_EQ(queue.processAllJobs(), hkJobQueue::ALL_JOBS_FINISHED);
    EXPECT_EQ(jobQueueTestRun, std::vector<int>{1});
}

// A layout change or the queue's end closes the semaphores: a worker waiting on one must be woken first, or it
// waits for ever while the closing thread blocks in the semaphore's destruction.
TEST_F(JobQueueTest, AWaitingWorkerOutlivesALayoutChangeAndTheQueuesEnd) {
    struct Case {
        const char* name;
        bool destroyQueue; // else register a dedicated queue for the waiting worker
    };
    const Case cases[] = {{"a dedicated queue is registered", false}, {"the queue is destroyed", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        jobQueueTestRun.clear();
        JobQueueHangBound bound(c.name);
        auto queue = masterAndOneWorkerWaitingIndefinitely();
        JobQueueWorkers worker(*queue, m_pool, 1);
        waitUntilWaiting(*queue, 1);
        if (c.destroyQueue) {
            queue.reset();
            EXPECT_EQ(worker.join(), std::vector<int>{hkJobQueue::ALL_JOBS_FINISHED});
            continue;
        }
        queue->registerDedicatedQueue(0, 0, 1);
        EXPECT_EQ(queue->getLayout().m_threadSelector[1], 2);
        // The worker waits again, now on its dedicated queue's semaphore, and takes the job queued there.
        queue->addJob(jobQueueTestJob(0, 0, 5), hkJobQueue::JOB_LOW_PRIORITY);
        while (queuedJobs(*queue) > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        waitUntilWaiting(*queue, 1);
        queue->setWaitPolicy(hkJobQueue::WAIT_UNTIL_ALL_WORK_COMPLETE);
        EXPECT_EQ(worker.join(), std::vector<int>{hkJobQueue::ALL_JOBS_FINISHED});
        EXPECT_EQ(jobQueueTestRun, std::vector<int>{5});
    }
    EXPECT_EQ(errors(), 0);
}

// A worker asleep on its semaphore is woken once the adding thread has left the queue's lock; each way of adding a
// job must still give that wake, or the worker sleeps on with the job queued.
TEST_F(JobQueueTest, ASleepingWorkerIsWokenByEveryWayOfAddingAJob) {
    using Add = std::function<void(hkJobQueue&, const JobQueueTestJob&)>;
    struct Case {
        const char* name;
        Add add;
    };
    const auto record = [](const JobQueueTestJob& job) {
        hkJobQueue::JobQueueEntry entry{};
        std::memcpy(entry.m_data, &job, sizeof(job));
        return entry;
    };
    const Case cases[] = {
        {"addJob",
         [](hkJobQueue& queue, const JobQueueTestJob& job) { queue.addJob(job, hkJobQueue::JOB_LOW_PRIORITY); }},
        {"addJobRecord",
         [&](hkJobQueue& queue, const JobQueueTestJob& job) {
             queue.addJobRecord(record(job), hkJobQueue::JOB_HIGH_PRIORITY);
         }},
        {"addJobBatch",
         [&](hkJobQueue& queue, const JobQueueTestJob& job) {
             hkArray<hkJobQueue::JobQueueEntry> batch;
             batch.pushBack(record(job));
             queue.addJobBatch(batch, hkJobQueue::JOB_LOW_PRIORITY);
         }},
        {"lockQueue and addJobRecordLocked",
         [&](hkJobQueue& queue, const JobQueueTestJob& job) {
             hkJobQueue::SharedData& data = queue.lockQueue();
             queue.addJobRecordLocked(data, record(job), hkJobQueue::JOB_LOW_PRIORITY);
             queue.unlockQueue();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        jobQueueTestRun.clear();
        JobQueueHangBound bound(c.name);
        auto owned = masterAndOneWorkerWaitingIndefinitely();
        hkJobQueue& queue = *owned;
        JobQueueWorkers worker(queue, m_pool, 1);
        for (int value = 1; value <= 3; ++value) {
            waitUntilWaiting(queue, 1);
            c.add(queue, jobQueueTestJob(0, 0, value));
            while (queuedJobs(queue) > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        waitUntilWaiting(queue, 1);
        queue.setWaitPolicy(hkJobQueue::WAIT_UNTIL_ALL_WORK_COMPLETE);
        EXPECT_EQ(worker.join(), std::vector<int>{hkJobQueue::ALL_JOBS_FINISHED});
        EXPECT_EQ(jobQueueTestRun, (std::vector<int>{1, 2, 3}));
    }
    EXPECT_EQ(errors(), 0);
}

// A caller holding the queue's lock adds a job for a sleeping worker, then changes the layout: the layout change
// waits for every thread to leave its semaphore, so the worker's wake must already have been given.
TEST_F(JobQueueTest, ALayoutChangeUnderTheCallersLockWakesTheWorkerAJobWasAddedFor) {
    JobQueueHangBound bound("layout change under lockQueue");
    auto queue = masterAndOneWorkerWaitingIndefinitely();
    JobQueueWorkers worker(*queue, m_pool, 1);
    waitUntilWaiting(*queue, 1);
    hkJobQueue::JobQueueEntry entry{};
    const JobQueueTestJob job = jobQueueTestJob(0, 0, 7);
    std::memcpy(entry.m_data, &job, sizeof(job));
    hkJobQueue::SharedData& data = queue->lockQueue();
    queue->addJobRecordLocked(data, entry, hkJobQueue::JOB_LOW_PRIORITY);
    queue->registerDedicatedQueue(0, 0, 1);
    queue->unlockQueue();
    while (queuedJobs(*queue) > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    waitUntilWaiting(*queue, 1);
    queue->setWaitPolicy(hkJobQueue::WAIT_UNTIL_ALL_WORK_COMPLETE);
    EXPECT_EQ(worker.join(), std::vector<int>{hkJobQueue::ALL_JOBS_FINISHED});
    EXPECT_EQ(jobQueueTestRun, std::vector<int>{7});
    EXPECT_EQ(errors(), 0);
}

// A capacity whose bytes do not fit the allocator's int once wrapped to a tiny or negative size, and the first job
// wrote past the block; one the memory cannot hold gave a null ring.
TEST_F(JobQueueTest, ACapacityThatCannotBeAllocatedIsRefusedAndTheRingKeepsItsJobs) {
    struct Case {
        const char* name;
        int capacity;
        int systemFailures;
    };
    const Case cases[] = {{"16,777,216 records wrap to 0 bytes", 16777216, 0},
                          {"8,388,608 records wrap to a negative size", 8388608, 0},
                          {"the largest int", INT_MAX, 0},
                          {"no memory for 4,096 records", 4096, 1000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        jobQueueTestRun.clear();
        m_error.reports.clear();
        hkJobQueue::Cinfo cinfo;
        hkJobQueue queue(cinfo);
        queue.registerJobHandler(0, jobQueueTestFunctions, 1, nullptr, nullptr);
        for (int i = 1; i <= 3; ++i)
            queue.addJob(jobQueueTestJob(0, 0, i), hkJobQueue::JOB_LOW_PRIORITY);
        RecordingSystemAllocator::failures = c.systemFailures;
        queue.setQueueCapacity(0, c.capacity);
        RecordingSystemAllocator::failures = 0;
        EXPECT_EQ(errors(), 1);
        EXPECT_EQ(typeRing(queue, 0).m_capacity, hkJobQueue::INITIAL_QUEUE_CAPACITY);
        EXPECT_EQ(typeRing(queue, 0).m_elementsInUse, 3);
        queue.addJob(jobQueueTestJob(0, 0, 4), hkJobQueue::JOB_LOW_PRIORITY);
        EXPECT_EQ(queue.processAllJobs(), hkJobQueue::ALL_JOBS_FINISHED);
        EXPECT_EQ(jobQueueTestRun, (std::vector<int>{1, 2, 3, 4}));
    }
}

// Without memory a full ring cannot grow and the shared block cannot be had: the job is refused with an Error,
// the queue keeps what it holds and works again once memory returns.
TEST_F(JobQueueTest, MemoryExhaustionRefusesJobsAndTheQueueKeepsWorking) {
    struct Case {
        const char* name;
        bool exhaustedAtConstruction; // else once the job-type ring is full
    };
    // Built first, while the test's pool holds no page yet.
    const Case cases[] = {{"no memory while the queue is built", true}, {"a full ring cannot grow", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        jobQueueTestRun.clear();
        m_error.reports.clear();
        RecordingSystemAllocator::failures = c.exhaustedAtConstruction ? 1000 : 0;
        hkJobQueue::Cinfo cinfo;
        hkJobQueue queue(cinfo);
        queue.registerJobHandler(0, jobQueueTestFunctions, 1, nullptr, nullptr);
        std::vector<int> expected;
        for (int i = 0; !c.exhaustedAtConstruction && i < hkJobQueue::INITIAL_QUEUE_CAPACITY; ++i) {
            queue.addJob(jobQueueTestJob(0, 0, i), hkJobQueue::JOB_LOW_PRIORITY);
            expected.push_back(i);
        }
        const int errorsBefore = errors();
        if (c.exhaustedAtConstruction) {
            ASSERT_GE(errorsBefore, 1);
            EXPECT_NE(m_error.reports[0].text.find("shared block"), std::string::npos);
        }
        RecordingSystemAllocator::failures = 1000;
        queue.addJob(jobQueueTestJob(0, 0, -1), hkJobQueue::JOB_LOW_PRIORITY);
        queue.addJob(jobQueueTestJob(0, 0, -2), hkJobQueue::JOB_HIGH_PRIORITY);
        RecordingSystemAllocator::failures = 0;
        EXPECT_EQ(errors(), errorsBefore + 2);
        EXPECT_EQ(queuedJobs(queue), int(expected.size()));
        queue.addJob(jobQueueTestJob(0, 0, 1000), hkJobQueue::JOB_LOW_PRIORITY);
        expected.push_back(1000);
        EXPECT_EQ(queue.processAllJobs(), hkJobQueue::ALL_JOBS_FINISHED);
        EXPECT_EQ(jobQueueTestRun, expected);
    }
}

// The thread index is thread-local: a thread that never set it used to read the master's 0, take the master's
// poll list and semaphore and end with the master's finish mask.
TEST_F(JobQueueTest, AThreadThatNeverSetItsIndexTakesNoJobAndIsNoMaster) {
    hkJobQueue::Cinfo cinfo;
    hkJobQueue queue(cinfo);
    queue.registerJobHandler(0, jobQueueTestFunctions, 1, nullptr, nullptr);
    queue.addJob(jobQueueTestJob(0, 0, 1), hkJobQueue::JOB_LOW_PRIORITY);
    int strayResult = -1;
    int strayIndex = 0;
    std::thread stray([&] {
        ThreadMemoryScope memory(m_pool);
        strayIndex = hkJobQueue::getThreadIndex();
        strayResult = queue.processAllJobs();
    });
    stray.join();
    EXPECT_EQ(strayIndex, hkJobQueue::UNSET_THREAD_INDEX);
    EXPECT_EQ(strayResult, hkJobQueue::ALL_JOBS_FINISHED);
    EXPECT_EQ(errors(), 1);
    EXPECT_EQ(queuedJobs(queue), 1);
    EXPECT_EQ(queue.processAllJobs(), hkJobQueue::ALL_JOBS_FINISHED);
    EXPECT_EQ(jobQueueTestRun, std::vector<int>{1});
}

// The threads taking part in a queue's work are counted anew when work comes to an idle queue: a solve pass shares
// its tasks among the threads counted, and a queue once run by 8 threads and then by 2 would go on sharing each
// pass by 8, leaving each of the 2 an eighth of its own share. Work added while a job runs continues the count.
std::atomic<hkUint32> jobQueueTestMasksSeen;
std::atomic<int> jobQueueTestOwnBitsLost;

// Adds the next link of its chain (value: links left), then notes the threads counted as taking part.
hkJobQueue::JobStatus jobQueueTestChainJob(hkJobQueue& queue, hkJobQueue::JobQueueEntry& job) {
    if (const int left = jobQueueTestValue(job); left > 0)
        queue.addJob(jobQueueTestJob(0, 0, left - 1), hkJobQueue::JOB_LOW_PRIORITY);
    const hkUint32 seen = queue.getThreadsTakingPart();
    jobQueueTestMasksSeen.fetch_or(seen, std::memory_order_relaxed);
    if ((seen & (1u << hkJobQueue::getThreadIndex())) == 0)
        jobQueueTestOwnBitsLost.fetch_add(1, std::memory_order_relaxed);
    return queue.finishJobAndGetNextJob(&job, job);
}

TEST_F(JobQueueTest, ThreadsTakingPartAreCountedAnewWhenWorkComesToAnIdleQueue) {
    JobQueueHangBound bound("threads taking part");
    const hkJobQueue::ProcessJobFunc chain[] = {jobQueueTestChainJob};
    hkJobQueue::Cinfo cinfo;
    cinfo.m_jobQueueHwSetup.m_numProcessingThreads = 8;
    hkJobQueue queue(cinfo);
    queue.registerJobHandler(0, chain, 1, nullptr, nullptr);
    struct Round {
        const char* name;
        int workers; // thread indices 1 to workers, beside the master
        hkUint32 takingPart;
    };
    const Round rounds[] = {{"eight threads", 7, 0xFFu}, {"then two", 1, 0b11u}, {"then the master alone", 0, 0b1u}};
    for (const Round& round : rounds) {
        SCOPED_TRACE(round.name);
        jobQueueTestMasksSeen = 0;
        jobQueueTestOwnBitsLost = 0;
        for (int chainIndex = 0; chainIndex < 8; ++chainIndex)
            queue.addJob(jobQueueTestJob(0, 0, 3), hkJobQueue::JOB_LOW_PRIORITY);
        JobQueueWorkers workers(queue, m_pool, round.workers);
        EXPECT_EQ(queue.processAllJobs(), hkJobQueue::ALL_JOBS_FINISHED);
        workers.join();
        EXPECT_EQ(queue.getThreadsTakingPart(), round.takingPart);
        EXPECT_EQ(jobQueueTestMasksSeen.load() & ~round.takingPart, 0u);
        EXPECT_EQ(jobQueueTestOwnBitsLost.load(), 0);
    }
    EXPECT_EQ(errors(), 0);
}

} // namespace
