#pragma once
// Hands out units of work (jobs) to the threads that take part in a step: each thread loops taking the next job,
// running it through the handler of its job type and finishing it, which may add follow-up jobs. A thread that
// finds nothing first watches the queue for a few tens of microseconds, when every thread has a core of its own,
// then waits on the semaphore of its selector, outside the queue's lock, until work arrives or everything is done.
#include "Common/Base/Container/Array/hkArray.h"
#include "Common/Base/Thread/CriticalSection/hkCriticalSection.h"
#include "Common/Base/Types/hkBaseTypes.h"

#include <atomic>
#include <cstddef>

class hkSemaphore;

// The header of every job; a job type derives from it and keeps within one queue record.
struct hkJob {
    hkUint8 m_jobSubType; // index into the type's function table
    hkUint8 m_jobType;
    hkUint8 m_marker; // the query jobs set it to 1; the queue does not read it
    hkUint8 m_padding;
    hkUint16 m_size;      // bytes of the whole job, header included; a job is copied by it
    hkUint16 m_userField; // not read by the queue
};
static_assert(sizeof(hkJob) == 8 && offsetof(hkJob, m_size) == 4 && offsetof(hkJob, m_userField) == 6);

class hkJobQueue;

// The set-up of the threads: which thread indices form each thread type.
struct hkJobQueueHwSetup {
    hkJobQueueHwSetup();
    ~hkJobQueueHwSetup();
    hkJobQueueHwSetup(const hkJobQueueHwSetup&) = delete;
    hkJobQueueHwSetup& operator=(const hkJobQueueHwSetup&) = delete;

    // Replaces this set-up's values with other's.
    void copyFrom(const hkJobQueueHwSetup& other);
    // Appends a thread-type record naming the given thread indices.
    void addThreadType(const int* threadIndices, int count);
    void clearThreadTypes();

    struct ThreadType {
        hkArray<int> m_threadIndices;
    };

    // 1 by default; 0 also lists the queue indices 0 to J - 1 after the job-type queues of every thread type's
    // poll list (J job types).
    int m_flag;
    // hkGetProcessorCount by default.
    int m_numProcessingThreads;
    hkArray<ThreadType> m_threadTypes;
};

class hkJobQueue {
public:
    // One queue record; 256 bytes on 64-bit, since the jobs hold pointers.
    struct alignas(16) JobQueueEntry {
        hkUint8 m_data[256];
        hkJob& job() { return *reinterpret_cast<hkJob*>(m_data); }
        const hkJob& job() const { return *reinterpret_cast<const hkJob*>(m_data); }
    };
    static_assert(sizeof(JobQueueEntry) == 256);
    static constexpr int MAX_QUEUE_CAPACITY = 0x7FFFFFFF / static_cast<int>(sizeof(JobQueueEntry));

    enum JobStatus { GOT_NEXT_JOB = 0, NO_JOB_AVAILABLE = 1, ALL_JOBS_FINISHED = 2 };
    enum WaitStatus { DO_NOT_WAIT_FOR_NEXT_JOB = 0, WAIT_FOR_NEXT_JOB = 1 };
    enum JobPriority { JOB_HIGH_PRIORITY = 0, JOB_LOW_PRIORITY = 1 }; // front, back
    enum WaitPolicy { WAIT_UNTIL_ALL_WORK_COMPLETE = 0, WAIT_INDEFINITELY = 1 };

    static constexpr int MAX_NUM_QUEUES = 14;
    static constexpr int MAX_NUM_JOB_TYPES = 9;
    static constexpr int MAX_NUM_SELECTORS = 6;
    static constexpr int POLL_LIST_SIZE = 16; // 15 entries and the 0xFF end
    static constexpr int MAX_NUM_THREADS = 16;
    static constexpr int MAX_NUM_DEDICATED_QUEUES = MAX_NUM_QUEUES - 2;
    static constexpr hkUint8 END_OF_LIST = 0xFF;
    static constexpr int INITIAL_QUEUE_CAPACITY = 128;
    static constexpr int UNSET_THREAD_INDEX = -1;

    // A ring of records; head is the first record, tail one past the last.
    struct DynamicQueue {
        JobQueueEntry* m_data;
        int m_capacity; // at most MAX_QUEUE_CAPACITY, so that its bytes fit the allocator's int
        int m_head;
        int m_tail;
        int m_elementsInUse;
    };

    // Everything that changes while threads run, guarded by the queue's critical section.
    struct SharedData {
        int m_numActiveJobs[MAX_NUM_JOB_TYPES]; // taken and not yet finished
        hkUint32 m_masterThreadFinishMask;
        int m_waitPolicy;
        hkUint16 m_numThreadsWaiting[MAX_NUM_SELECTORS];
        DynamicQueue m_queues[MAX_NUM_QUEUES];
    };

    // The job function of a (type, subtype): runs the job, finishes it and fetches the next one into the same
    // record; a non-zero answer ends processAllJobs.
    using ProcessJobFunc = JobStatus (*)(hkJobQueue& queue, JobQueueEntry& jobInOut);
    // Called under the lock with a job just taken: queuedJob is the copy in the queue, jobOut what the caller
    // runs. Answering n >= 1 means the job was split: queuedJob (the remainder) goes back to the front of its queue,
    // and up to n threads are woken for it at once, as many as it can still be handed to (1 when unknown).
    using PopJobFunc = int (*)(hkJobQueue& queue, SharedData& data, JobQueueEntry& queuedJob, JobQueueEntry& jobOut);
    // Called under the lock with a finished job; answers 0 when it wrote a follow-up job and its position.
    using FinishJobFunc = int (*)(hkJobQueue& queue, SharedData& data, const JobQueueEntry& finishedJob,
                                  JobQueueEntry& followUp, JobPriority& followUpPriority);

    struct JobHandler {
        const ProcessJobFunc* m_functions;
        int m_numFunctions;
        PopJobFunc m_popJobFunc;
        FinishJobFunc m_finishJobFunc;
    };

    struct Cinfo {
        hkJobQueueHwSetup m_jobQueueHwSetup;
        int m_maxNumJobTypes = 3;
    };

    struct DedicatedQueueInfo {
        hkInt32 m_jobType;
        hkUint8 m_jobSubType;
        hkUint8 m_queueIndex;
    };
    struct DedicatedQueueRequest {
        int m_jobType;
        int m_jobSubType;
        int m_threadIndex;
    };

    // The queue layout: thread-type queues first, then the dedicated queues, then one queue per job type.
    struct Layout {
        int m_firstThreadTypeQueue;
        int m_firstDedicatedQueue;
        int m_firstJobTypeQueue;
        int m_numQueues;
        int m_numDedicatedQueues;
        int m_customQueuesBegin;
        int m_customQueuesEnd;
        // The poll list the master thread walks; its selector may be one of its own, for its semaphore only.
        int m_masterPollListSelector;
        int m_numSelectors;
        hkUint8 m_pollLists[MAX_NUM_SELECTORS][POLL_LIST_SIZE];
        hkUint8 m_threadSelector[MAX_NUM_THREADS];
        DedicatedQueueInfo m_dedicatedQueues[MAX_NUM_DEDICATED_QUEUES];
    };

    // The calling thread becomes the master thread, index 0. Thread types, job types and selectors beyond what
    // the shared block holds are dropped with an Error.
    explicit hkJobQueue(const Cinfo& cinfo);
    // Threads still waiting for a job are woken and told that all is done before the queue goes; no thread may
    // call into the queue after that.
    ~hkJobQueue();
    hkJobQueue(const hkJobQueue&) = delete;
    hkJobQueue& operator=(const hkJobQueue&) = delete;

    // Every participating thread other than the master names its index (1 and up, as in the thread-type
    // records) before it fetches; a thread that never did is refused with an Error and takes no jobs.
    static void setThreadIndex(int threadIndex) { s_threadIndex = threadIndex; }
    static int getThreadIndex() { return s_threadIndex; }

    void registerJobHandler(int jobType, const ProcessJobFunc* functions, int numFunctions, PopJobFunc popJobFunc,
                            FinishJobFunc finishJobFunc);
    // Later jobs of (type, subtype) go to a queue of their own that the thread polls first. A request that would
    // not fit the layout is refused with an Error and changes nothing. Threads waiting for a job are woken and
    // wait again on the new layout's semaphores.
    void registerDedicatedQueue(int jobType, int jobSubType, int threadIndex);
    // A capacity beyond MAX_QUEUE_CAPACITY or one that cannot be allocated is refused with an Error; the ring keeps
    // its records and capacity.
    void setQueueCapacity(int jobType, int capacity);

    // Copies the job (its m_size bytes) into its queue. A job whose size or type the queue cannot hold, or whose
    // ring cannot grow, is refused with an Error and nothing is queued.
    void addJob(const hkJob& job, JobPriority priority);
    // As addJob; false when the record was refused, so that a caller whose work waits for it can run it itself.
    bool addJobRecord(const JobQueueEntry& job, JobPriority priority);
    void addJobBatch(const hkArray<JobQueueEntry>& jobs, JobPriority priority);
    // addJobRecord for a caller that holds the lock (lockQueue), so that several records go in at once.
    bool addJobRecordLocked(SharedData& data, const JobQueueEntry& job, JobPriority priority);
    // For a job function whose job leads to this one: when the ring cannot take it, the calling thread keeps it and
    // takes it as its next job, so the work is never lost (the refusal is still reported). The caller must fetch its
    // next job through this queue. False only for a job the queue cannot hold at all.
    bool addFollowUpJob(const JobQueueEntry& job, JobPriority priority);
    bool addFollowUpJobLocked(SharedData& data, const JobQueueEntry& job, JobPriority priority);

    JobStatus finishJobAndGetNextJob(const JobQueueEntry* oldJob, JobQueueEntry& jobOut,
                                     WaitStatus waitStatus = WAIT_FOR_NEXT_JOB);
    JobStatus finishAddAndGetNextJob(int finishedJobType, const JobQueueEntry& jobToAdd, JobPriority priority,
                                     JobQueueEntry& jobOut, WaitStatus waitStatus = WAIT_FOR_NEXT_JOB);
    // Finishes without fetching; a follow-up of the finish callback gets a thread woken when wakeForFollowUp. With no
    // fetch to take it, a follow-up the ring refuses is lost (reported).
    void finishJob(const JobQueueEntry* job, bool wakeForFollowUp = true);

    // Takes and runs jobs until a job function or the fetch answers non-zero, and returns that status.
    JobStatus processAllJobs();

    void setWaitPolicy(WaitPolicy policy);
    WaitPolicy getWaitPolicy();
    void setMasterThreadFinishMask(hkUint32 mask);
    hkUint32 getMasterThreadFinishMask();

    SharedData& lockQueue() {
        m_criticalSection.enter();
        return *m_data;
    }
    void unlockQueue() { leaveLock(); }

    const Layout& getLayout() const { return m_layout; }
    int getNumJobTypes() const { return m_numJobTypes; }
    // The function jobs of (type, subtype) run, or null: a starter that waits for a job's signal checks first.
    ProcessJobFunc getJobFunction(int jobType, int jobSubType) const {
        const bool held = jobType >= 0 && jobType < m_numJobTypes && jobSubType >= 0 &&
                          jobSubType < m_handlers[jobType].m_numFunctions;
        return held ? m_handlers[jobType].m_functions[jobSubType] : nullptr;
    }
    int getNumSemaphores() const { return m_numSemaphores; }
    // A bit per thread index that has looked for a job on this queue since work was last added to it idle, however
    // many threads the set-up names. Also read by solve passes opened outside the lock: a thread joining meanwhile
    // only changes who shares a pass.
    hkUint32 getThreadsTakingPart() const { return m_threadsSeen.load(std::memory_order_relaxed); }
    const hkJobQueueHwSetup& getHwSetup() const { return m_hwSetup; }

    // The timer name of a job type's work in processAllJobs.
    static const char* getJobTypeTimerName(int jobType);

private:
    // FETCH_WOKEN: woken or work came while watching, look again; FETCH_WATCHED: watched in vain, look again and
    // then sleep.
    enum { FETCH_WOKEN = -1, FETCH_WATCHED = -2 };
    // How long a thread that found no job watches for one before it sleeps: about what waking a sleeping thread
    // costs, far below a scheduler's time slice.
    static constexpr int WATCH_MICROSECONDS = 30;
    // How often a thread back from watching or waiting tries the lock before it blocks on it: some tens of
    // microseconds of pauses, far longer than a holder keeps the lock.
    static constexpr int ENTRY_POLLS = 256;

    static constexpr int NO_QUEUE = -1;
    // Room for one hkSemaphore (a kernel handle), checked where the type is complete.
    static constexpr int RESERVE_SEMAPHORE_BYTES = 16;

    // Builds the layout of the current set-up, job types and the given requests; false when it does not fit.
    bool buildLayout(const hkArray<DedicatedQueueRequest>& requests, Layout& out) const;
    // With the lock held: wakes the waiting threads and closes the semaphores once every one has left its wait.
    void applyLayout(const Layout& layout);
    void closeSemaphores();
    // With the lock held: wakes every waiting thread and returns once none is inside a semaphore any more.
    void releaseWaitingThreadsAndDrain();
    // Waits on the selector's semaphore, the lock held on entry and left meanwhile; answers FETCH_WOKEN with the
    // lock held again, or ALL_JOBS_FINISHED without it when the queue is being destroyed (the caller then touches
    // the queue no more).
    int waitForJob(int waitSelector);
    // With the lock held: true when a thread that found no job may watch for one instead of sleeping at once.
    bool mayWatch() const;
    // Leaves the lock, then gives the semaphores the wakes owed under it: a thread woken while the lock is still
    // held would only block on the lock at once.
    void leaveLock();
    // Takes the lock for a thread back from watching or waiting, polling it for a moment first: the thread that
    // announced the work most likely still holds it, and blocking would cost a sleep here and a wake call there.
    void enterAfterWaiting();
    // leaveLock for a scope.
    class HeldLock {
    public:
        explicit HeldLock(hkJobQueue& queue) : m_queue(queue) { queue.m_criticalSection.enter(); }
        ~HeldLock() { m_queue.leaveLock(); }
        HeldLock(const HeldLock&) = delete;
        HeldLock& operator=(const HeldLock&) = delete;

    private:
        hkJobQueue& m_queue;
    };
    // Leaves the lock and watches the work count for WATCH_MICROSECONDS; answers FETCH_WOKEN or FETCH_WATCHED with
    // the lock held again, or ALL_JOBS_FINISHED without it when the queue is being destroyed.
    int watchForJob();
    // With the lock held: something a thread without a job should look at has changed.
    void announceWork() {
        m_workCount.store(m_workCount.load(std::memory_order_relaxed) + 1, std::memory_order_release);
    }
    // The fetch loop of the public calls, entered with the lock held.
    int fetchJob(int hintQueue, WaitStatus waitStatus, JobQueueEntry& jobOut);

    // The queue a job goes to, or NO_QUEUE (reported) when the job is not one this queue can hold.
    int chooseQueue(const JobQueueEntry& job) const;
    // What becomes of a job that a full ring refuses: lost, or kept by the calling thread.
    enum RefusedJob { REFUSED_JOB_LOST, REFUSED_JOB_KEPT };
    // False (reported) when the ring is full and cannot grow; nothing is queued then.
    bool pushJob(int queueIndex, const JobQueueEntry& job, JobPriority priority,
                 RefusedJob refused = REFUSED_JOB_LOST);
    // Queues a job under the lock; a refused job is either lost (reported) or kept by the calling thread.
    bool queueJobLocked(const JobQueueEntry& job, JobPriority priority, RefusedJob refused);
    // With the lock held: the calling thread keeps a job its ring refused; false (reported) when it cannot.
    bool keepJob(const JobQueueEntry& job);
    // With the lock held: the calling thread's oldest kept job, or a part of it, becomes jobOut. What is left of it
    // goes back into its queue at the keeper's next fetch if the ring has room, for the other threads to share.
    // False when the thread keeps none.
    bool takeKeptJob(JobQueueEntry& jobOut);
    // False when no thread was left to wake or to leave the job to.
    bool wakeThreadForQueue(int queueIndex);
    void wakeThreadsForQueue(int queueIndex, int count);
    void releaseWaitingThreads();
    void wakeMasterThread();
    // With the lock held: false while a custom queue holds jobs; else true, with a bit set for every job type that
    // has jobs queued or running.
    bool getTypesWithWork(hkUint32& typesWithWork) const;
    // Called with the lock held; leaves it, except when it answers FETCH_WOKEN (the caller looks again).
    int findJobInternal(int hintQueue, WaitStatus waitStatus, JobQueueEntry& jobOut, bool watch);
    // With the lock held: runs the finish callback of a job and queues its follow-up; answers the follow-up's
    // queue or NO_QUEUE.
    // A follow-up the ring refuses is kept by the calling thread when it fetches next (keepRefused), else lost.
    int finishJobLocked(const JobQueueEntry& job, bool keepRefused);

    // False when the capacity is beyond MAX_QUEUE_CAPACITY or its records cannot be allocated; the ring is
    // unchanged then.
    static bool growQueue(DynamicQueue& queue, int capacity);

    hkCriticalSection m_criticalSection;
    SharedData* m_data;
    // Holds the shared data when thread memory cannot: a queue cannot refuse to exist.
    SharedData m_reserveData;
    int m_numJobTypes;
    Layout m_layout;
    hkJobQueueHwSetup m_hwSetup;
    hkSemaphore* m_semaphores[MAX_NUM_SELECTORS];
    // Semaphore i lives here when thread memory has no block for it.
    alignas(std::max_align_t) hkUint8 m_reserveSemaphores[MAX_NUM_SELECTORS][RESERVE_SEMAPHORE_BYTES];
    int m_numSemaphores;
    // Guarded by the lock: releases of each semaphore decided under it and given once it is left.
    int m_wakesOwed[MAX_NUM_SELECTORS] = {};
    bool m_anyWakesOwed = false;
    JobHandler m_handlers[MAX_NUM_JOB_TYPES];
    hkArray<DedicatedQueueRequest> m_dedicatedQueueRequests;
    // Threads between counting themselves waiting (under the lock) and returning from their semaphore: a
    // semaphore is closed only when none is left inside it, and they cannot take the lock while a layout change
    // holds it.
    std::atomic<int> m_threadsInSemaphore{0};
    // Guarded by the lock: threads counted waiting that have not yet taken the lock again after their wake.
    int m_threadsParked = 0;
    // Guarded by the lock: set by the destructor; a woken thread then leaves without touching the queue again.
    bool m_closing = false;
    // Written under the lock, read by watching threads outside it: grows whenever jobs are added or the end of the
    // work is announced.
    std::atomic<hkUint32> m_workCount{0};
    // Guarded by the lock: threads watching for work, and the added jobs left to them rather than to a sleeping
    // thread's wake (never more than the watchers).
    int m_threadsWatching = 0;
    int m_jobsLeftToWatchers = 0;
    bool m_masterWatching = false;
    // Set and cleared under the lock, read without it: a bit per thread index that has fetched since the queue last
    // started over; watching is for as many threads as cores.
    std::atomic<hkUint32> m_threadsSeen{0};
    int m_usableCores;

    // Guarded by the lock: jobs a full ring refused, each kept by the thread (by index) whose job led to it, which
    // takes them, oldest first, before any queued job. A kept job counts as taken and not finished for its type, so
    // the step does not end without it. A job leads to a few jobs at most (an island's follow-up and split, the four
    // parts of a kd-tree build, then its finish's follow-up), and a thread runs its kept jobs before anything else, so
    // it never keeps more than that.
    static constexpr int MAX_KEPT_JOBS = 8;
    struct KeptJobs {
        JobQueueEntry m_jobs[MAX_KEPT_JOBS];
        int m_count = 0;
    };
    KeptJobs m_kept[MAX_NUM_THREADS];

    // A thread that never named its index is no master: only the constructing thread is.
    static inline thread_local int s_threadIndex = UNSET_THREAD_INDEX;
};
