/*
 * Hands jobs out to a set of threads through ring buffers guarded by one lock. An added job goes
 * to the ring of its type or to a matching dedicated one, and a thread is chosen to wake for it. A
 * fetching thread searches the rings in the order of its poll list, lets the type's pop function
 * split the job, and counts it as active until it is finished, which may yield a follow-up job. A
 * thread that finds nothing watches briefly and then sleeps on a semaphore. Fetching relies on
 * s_threadIndex, and work is over when the rings are empty and no job is active.
 */
#include "Common/serialization/JobQueue/hkJobQueue.h"

#include "Common/Base/Memory/Thread/hkThreadMemory.h"
#include "Common/Base/Monitor/hkMonitorStream.h"
#include "Common/Base/System/Error/hkErrStream.h"
#include "Common/Base/System/hkBaseSystem.h"
#include "Common/Base/Thread/Semaphore/hkSemaphore.h"
#include "Common/Base/Thread/Thread/hkThread.h"

#include <bit>
#include <chrono>
#include <cstring>
#include <new>
#include <thread>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace {

// The shared block's memory class; the rings are array storage.
constexpr HK_MEMORY_CLASS JOB_QUEUE_SHARED_MEMORY_CLASS = static_cast<HK_MEMORY_CLASS>(4);
constexpr int SEMAPHORE_MAX_COUNT = 1000;

constexpr int LAYOUT_REFUSED_ID = 0x6A0B0001;
constexpr int JOB_REFUSED_ID = 0x6A0B0002;
constexpr int THREAD_UNASSIGNED_ID = 0x6A0B0003;
constexpr int JOB_FUNCTION_MISSING_ID = 0x6A0B0004;
constexpr int QUEUE_MEMORY_ID = 0x6A0B0005;

// Tells the core that this thread only polls, so that its sibling hyperthread runs on.
void jobQueueCpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#endif
}

} // namespace

hkJobQueueHwSetup::hkJobQueueHwSetup() : m_flag(1), m_numProcessingThreads(hkGetProcessorCount()) {}

hkJobQueueHwSetup::~hkJobQueueHwSetup() {
    clearThreadTypes();
}

// The elements are built by placement new in addThreadType, so they are destroyed by hand before
// the array forgets them.
void hkJobQueueHwSetup::clearThreadTypes() {
    for (ThreadType& type : m_threadTypes)
        type.~ThreadType();
    m_threadTypes.clear();
}

void hkJobQueueHwSetup::addThreadType(const int* threadIndices, int count) {
    m_threadTypes.setSize(m_threadTypes.getSize() + 1);
    ThreadType* type = new (&m_threadTypes.back()) ThreadType();
    for (int i = 0; i < count; ++i)
        type->m_threadIndices.pushBack(threadIndices[i]);
}

void hkJobQueueHwSetup::copyFrom(const hkJobQueueHwSetup& other) {
    // Copying an object onto itself would otherwise destroy the thread types before they were
    // read.
    if (&other == this)
        return;
    m_flag = other.m_flag;
    m_numProcessingThreads = other.m_numProcessingThreads;
    clearThreadTypes();
    for (const ThreadType& type : other.m_threadTypes)
        addThreadType(type.m_threadIndices.begin(), type.m_threadIndices.getSize());
}

const char* hkJobQueue::getJobTypeTimerName(int jobType) {
    static const char* const names[] = {"TtPhysics",       "TtPhysics",     "TtCollision Query",
                                        "TtRayCast Query", "TtAnimation",   "TtBehavior",
                                        "TtCloth",         "TtPathfinding", "TtUserJob"};
    return jobType >= 0 && jobType < static_cast<int>(sizeof(names) / sizeof(names[0])) ? names[jobType]
                                                                                        : "TtUnknownJobs";
}

namespace {

// 0 means that nothing of the job stays behind for other threads, so the fetching thread gets it
// whole.
int jobQueueDefaultPop(hkJobQueue&, hkJobQueue::SharedData&, hkJobQueue::JobQueueEntry&, hkJobQueue::JobQueueEntry&) {
    return 0;
}

// 1 means that there is no follow-up job; finishJobLocked queues one only on 0.
int jobQueueDefaultFinish(hkJobQueue&, hkJobQueue::SharedData&, const hkJobQueue::JobQueueEntry&,
                          hkJobQueue::JobQueueEntry&, hkJobQueue::JobPriority&) {
    return 1;
}

} // namespace

hkJobQueue::hkJobQueue(const Cinfo& cinfo)
    : m_criticalSection(0, true), m_numSemaphores(0), m_usableCores(hkThread::getNumUsableCores()) {
    m_hwSetup.copyFrom(cinfo.m_jobQueueHwSetup);
    // The thread that builds the queue takes index 0, which the fetch treats as the master.
    s_threadIndex = 0;

    bool dropped = false;
    m_numJobTypes = cinfo.m_maxNumJobTypes;
    if (m_numJobTypes > MAX_NUM_JOB_TYPES) {
        m_numJobTypes = MAX_NUM_JOB_TYPES;
        dropped = true;
    }
    if (m_numJobTypes < 1) {
        m_numJobTypes = 1;
        dropped = true;
    }
    // A thread index outside the selector table could never be told its selector.
    for (hkJobQueueHwSetup::ThreadType& type : m_hwSetup.m_threadTypes) {
        hkArray<int>& indices = type.m_threadIndices;
        // Going backwards keeps the indices still to be visited valid when an entry is removed.
        for (int i = indices.getSize() - 1; i >= 0; --i) {
            if (indices[i] < 0 || indices[i] >= MAX_NUM_THREADS) {
                indices.removeAtAndCopy(i);
                dropped = true;
            }
        }
    }
    Layout layout;
    // Gives things up until the layout fits: first thread types from the last one down to a single
    // one, then job types from the top. Jobs of a type given up here are refused later by
    // chooseQueue.
    while (!buildLayout(m_dedicatedQueueRequests, layout)) {
        dropped = true;
        if (m_hwSetup.m_threadTypes.getSize() > 1) {
            m_hwSetup.m_threadTypes.back().~ThreadType();
            m_hwSetup.m_threadTypes.popBack();
        } else {
            --m_numJobTypes;
        }
    }
    if (dropped)
        HK_ERROR(LAYOUT_REFUSED_ID, "The job queue holds "
                                        << MAX_NUM_QUEUES << " queues, " << MAX_NUM_JOB_TYPES << " job types and "
                                        << MAX_NUM_SELECTORS << " semaphores; it runs with "
                                        << m_hwSetup.m_threadTypes.getSize() << " thread types and " << m_numJobTypes
                                        << " job types");

    m_data = static_cast<SharedData*>(
        hkThreadMemory::getInstance().allocateChunk(sizeof(SharedData), JOB_QUEUE_SHARED_MEMORY_CLASS));
    if (!m_data) {
        HK_ERROR(QUEUE_MEMORY_ID, "The job queue's shared block of " << int(sizeof(SharedData))
                                                                     << " bytes could not be allocated; the queue "
                                                                        "holds it itself");
        m_data = &m_reserveData;
    }
    // Zeroed rings have no storage and a capacity of 0, which is the state growQueue expects for a
    // first allocation: it copies nothing and frees nothing.
    std::memset(m_data, 0, sizeof(SharedData));
    // A ring left empty here grows on its first job.
    for (DynamicQueue& queue : m_data->m_queues)
        growQueue(queue, INITIAL_QUEUE_CAPACITY);
    // Handlers are set for the whole table, but the finish mask covers just the types in use. With
    // this mask the master returns only once all of them are done.
    for (int type = 0; type < MAX_NUM_JOB_TYPES; ++type) {
        m_handlers[type] = {nullptr, 0, jobQueueDefaultPop, jobQueueDefaultFinish};
        if (type < m_numJobTypes)
            m_data->m_masterThreadFinishMask |= 1u << type;
    }
    m_data->m_waitPolicy = WAIT_UNTIL_ALL_WORK_COMPLETE;
    for (hkSemaphore*& semaphore : m_semaphores)
        semaphore = nullptr;
    // This comes last because it creates the semaphores and clears the waiting counts inside the
    // shared block.
    applyLayout(layout);
}

hkJobQueue::~hkJobQueue() {
    m_criticalSection.enter();
    // The flag is set under the lock and before the wake, so that a thread coming back from its
    // wait finds it set and returns ALL_JOBS_FINISHED instead of looking for a job again.
    m_closing = true;
    releaseWaitingThreads();
    // Each woken thread takes the lock once more, learns that the queue closes and leaves it for good.
    while (m_threadsParked > 0) {
        // The lock has to be left in each round, or the woken threads could not enter it to take
        // themselves off the count.
        m_criticalSection.leave();
        std::this_thread::yield();
        m_criticalSection.enter();
    }
    m_criticalSection.leave();

    hkThreadMemory& memory = hkThreadMemory::getInstance();
    // The rings go before the shared block, which holds the pointers to them. The semaphores can
    // go last because no thread is parked any more.
    for (DynamicQueue& queue : m_data->m_queues)
        memory.deallocateChunk(queue.m_data, queue.m_capacity * static_cast<int>(sizeof(JobQueueEntry)),
                               HK_MEMORY_CLASS_ARRAY);
    if (m_data != &m_reserveData)
        memory.deallocateChunk(m_data, sizeof(SharedData), JOB_QUEUE_SHARED_MEMORY_CLASS);
    closeSemaphores();
}

// Numbers the queues as thread-type queues, then dedicated queues, then job-type queues, and
// builds the poll lists over them. With 2 thread types, 1 dedicated queue and 9 job types these
// are 0-1, 2 and 3-11. It changes nothing in the object, so a caller can try a layout and drop it;
// out is meaningful only when the result is true.
bool hkJobQueue::buildLayout(const hkArray<DedicatedQueueRequest>& requests, Layout& out) const {
    const int R = m_hwSetup.m_threadTypes.getSize();
    // With no thread types configured, a single implied one serves all threads.
    const int T = R > 0 ? R : 1;
    const int D = requests.getSize();
    const int J = m_numJobTypes;
    const int pollListEntries = T + J + (m_hwSetup.m_flag == 0 ? J : 0) + D;
    // One slot of a poll list stays free for the END_OF_LIST mark, which the search relies on to
    // stop.
    if (T + D + J > MAX_NUM_QUEUES || pollListEntries > POLL_LIST_SIZE - 1 || T + D > MAX_NUM_SELECTORS)
        return false;

    std::memset(&out, 0, sizeof(out));
    out.m_firstThreadTypeQueue = 0;
    out.m_firstDedicatedQueue = T;
    out.m_firstJobTypeQueue = T + D;
    out.m_numQueues = T + D + J;
    out.m_numDedicatedQueues = D;
    out.m_customQueuesBegin = 0;
    out.m_customQueuesEnd = T + D;
    std::memset(out.m_pollLists, END_OF_LIST, sizeof(out.m_pollLists));

    // Once thread types are configured, a thread that none of them names keeps END_OF_LIST and
    // gets no jobs. A thread named by two types ends up with the later one. The fill by memset
    // works because a selector is one byte.
    std::memset(out.m_threadSelector, R > 0 ? END_OF_LIST : 0, sizeof(out.m_threadSelector));
    for (int i = 0; i < R; ++i)
        for (int threadIndex : m_hwSetup.m_threadTypes[i].m_threadIndices)
            out.m_threadSelector[threadIndex] = static_cast<hkUint8>(i);

    // A thread type's list starts with its own queue, then come the other types' queues, the
    // job-type queues and at the end the dedicated ones. Dedicated work can thus still be taken by
    // other threads, but only when they find nothing else.
    for (int t = 0; t < T; ++t) {
        hkUint8* list = out.m_pollLists[t];
        int n = 0;
        list[n++] = static_cast<hkUint8>(t);
        for (int other = 0; other < T; ++other)
            if (other != t)
                list[n++] = static_cast<hkUint8>(other);
        for (int j = 0; j < J; ++j)
            list[n++] = static_cast<hkUint8>(T + D + j);
        if (m_hwSetup.m_flag == 0)
            for (int j = 0; j < J; ++j)
                list[n++] = static_cast<hkUint8>(j);
        for (int c = 0; c < D; ++c)
            list[n++] = static_cast<hkUint8>(T + c);
    }

    for (int c = 0; c < D; ++c) {
        const DedicatedQueueRequest& request = requests[c];
        if (request.m_threadIndex < 0 || request.m_threadIndex >= MAX_NUM_THREADS)
            return false;
        const int previous = out.m_threadSelector[request.m_threadIndex];
        // A thread without a selector has no poll list to start from.
        if (previous == END_OF_LIST)
            return false;
        const int queueIndex = T + c;
        out.m_dedicatedQueues[c] = {request.m_jobType, static_cast<hkUint8>(request.m_jobSubType),
                                    static_cast<hkUint8>(queueIndex)};
        // The dedicated queue goes to the front and the thread's former list follows without that
        // queue. In the example above, a thread of type 0 polls 2, 0, 1, 3-11. A second request
        // for the same thread builds on this list, since the selector is moved to it below.
        hkUint8* list = out.m_pollLists[queueIndex];
        int n = 0;
        list[n++] = static_cast<hkUint8>(queueIndex);
        for (const hkUint8* entry = out.m_pollLists[previous]; *entry != END_OF_LIST; ++entry)
            if (*entry != queueIndex)
                list[n++] = *entry;
        out.m_threadSelector[request.m_threadIndex] = static_cast<hkUint8>(queueIndex);
    }

    // The master's poll list is remembered before its selector may change, because the new
    // selector has no poll list of its own.
    out.m_masterPollListSelector = out.m_threadSelector[0];
    out.m_numSelectors = T + D;
    if (out.m_threadSelector[0] != END_OF_LIST) {
        bool shared = false;
        for (int i = 1; i < MAX_NUM_THREADS; ++i)
            shared |= out.m_threadSelector[i] == out.m_threadSelector[0];
        // If another thread waits on the master's semaphore, a wake meant for the master could go
        // to that thread instead. The master then gets an extra semaphore: with 2 thread types and
        // 1 dedicated queue it is number 3, and there are 4 selectors in all.
        if (shared) {
            out.m_threadSelector[0] = static_cast<hkUint8>(T + D);
            out.m_numSelectors = T + D + 1;
        }
    }
    return out.m_numSelectors <= MAX_NUM_SELECTORS;
}

void hkJobQueue::closeSemaphores() {
    for (int i = 0; i < m_numSemaphores; ++i) {
        m_semaphores[i]->~hkSemaphore();
        // Storage from the reserve is part of the queue object and must not be handed to the
        // allocator.
        if (static_cast<void*>(m_semaphores[i]) != m_reserveSemaphores[i])
            hkThreadMemory::getInstance().deallocateChunk(m_semaphores[i], sizeof(hkSemaphore), HK_MEMORY_CLASS_BASE);
        m_semaphores[i] = nullptr;
    }
    m_numSemaphores = 0;
}

void hkJobQueue::releaseWaitingThreadsAndDrain() {
    // A wake decided under this lock is given only when the lock is left; its thread no longer counts as waiting,
    // so give it now or the drain below would wait for a thread nobody wakes.
    for (int s = 0; s < m_numSemaphores; ++s) {
        if (m_wakesOwed[s] > 0) {
            m_semaphores[s]->release(m_wakesOwed[s]);
            m_wakesOwed[s] = 0;
        }
    }
    m_anyWakesOwed = false;
    releaseWaitingThreads();
    // The woken threads only leave their semaphores; they cannot take the lock this thread holds.
    while (m_threadsInSemaphore.load(std::memory_order_acquire) > 0)
        std::this_thread::yield();
}

// Replaces the semaphores along with the layout, since selectors may mean something else
// afterwards. The caller moves the rings itself, and past construction it must hold the lock.
void hkJobQueue::applyLayout(const Layout& layout) {
    static_assert(sizeof(hkSemaphore) <= RESERVE_SEMAPHORE_BYTES && alignof(hkSemaphore) <= alignof(std::max_align_t));
    // A thread waiting on a semaphore about to close would never be woken: it waits again on the new layout.
    if (m_numSemaphores > 0)
        releaseWaitingThreadsAndDrain();
    closeSemaphores();
    m_layout = layout;
    m_numSemaphores = layout.m_numSelectors;
    for (int i = 0; i < m_numSemaphores; ++i) {
        void* storage = hkThreadMemory::getInstance().allocateChunk(sizeof(hkSemaphore), HK_MEMORY_CLASS_BASE);
        if (!storage)
            storage = m_reserveSemaphores[i];
        m_semaphores[i] = new (storage) hkSemaphore(0, SEMAPHORE_MAX_COUNT);
        // Threads woken from the old semaphores count themselves again when they go back to wait,
        // so the new counts start at zero.
        m_data->m_numThreadsWaiting[i] = 0;
    }
}

void hkJobQueue::registerJobHandler(int jobType, const ProcessJobFunc* functions, int numFunctions,
                                    PopJobFunc popJobFunc, FinishJobFunc finishJobFunc) {
    if (jobType < 0 || jobType >= m_numJobTypes) {
        HK_ERROR(JOB_REFUSED_ID, "Job type " << jobType << " is not one of the queue's " << m_numJobTypes
                                             << " job types; its handler is not registered");
        return;
    }
    // The function table is kept by pointer, so it must stay alive as long as jobs of this type
    // can run. Without a table the count is 0, and processAllJobs reports each subtype as missing.
    m_handlers[jobType] = {functions, functions ? numFunctions : 0, popJobFunc ? popJobFunc : jobQueueDefaultPop,
                           finishJobFunc ? finishJobFunc : jobQueueDefaultFinish};
}

void hkJobQueue::registerDedicatedQueue(int jobType, int jobSubType, int threadIndex) {
    hkCriticalSectionLock lock(&m_criticalSection);
    // The request is added before the layout is tried, because buildLayout works on the full list;
    // a refusal takes it off again.
    m_dedicatedQueueRequests.pushBack({jobType, jobSubType, threadIndex});
    Layout layout;
    if (jobType < 0 || jobType >= m_numJobTypes || jobSubType < 0 || jobSubType > 0xFF ||
        !buildLayout(m_dedicatedQueueRequests, layout)) {
        m_dedicatedQueueRequests.popBack();
        HK_ERROR(LAYOUT_REFUSED_ID, "A dedicated queue for job type " << jobType << ", subtype " << jobSubType
                                                                      << " and thread " << threadIndex
                                                                      << " does not fit the job queue's layout");
        return;
    }
    // The job-type queues move up by one: their rings go with them, so queued jobs stay with their type, and the
    // ring that falls free serves the new dedicated queue.
    DynamicQueue previous[MAX_NUM_QUEUES];
    // The rings are moved from a copy because source and target overlap: the new place of one type
    // is the old place of the next.
    std::memcpy(previous, m_data->m_queues, sizeof(previous));
    bool taken[MAX_NUM_QUEUES] = {};
    bool filled[MAX_NUM_QUEUES] = {};
    for (int q = 0; q < m_layout.m_firstJobTypeQueue; ++q) {
        filled[q] = taken[q] = true;
    }
    for (int type = 0; type < m_numJobTypes; ++type) {
        const int from = m_layout.m_firstJobTypeQueue + type;
        const int to = layout.m_firstJobTypeQueue + type;
        m_data->m_queues[to] = previous[from];
        taken[from] = filled[to] = true;
    }
    // Hands the rings left over to the places left over. Going from 2 thread types with 9 job
    // types to one dedicated queue, types 0-8 move from rings 2-10 to 3-11, and ring 11 becomes
    // queue 2. As many rings are taken as places are filled, so each ring ends up with one owner
    // and is freed once.
    for (int to = 0, from = 0; to < MAX_NUM_QUEUES; ++to) {
        if (filled[to])
            continue;
        while (taken[from])
            ++from;
        m_data->m_queues[to] = previous[from];
        taken[from] = true;
    }
    applyLayout(layout);
}

// Moves a ring into new storage. The new capacity must hold the jobs already queued, and on
// failure the old ring stays as it was.
bool hkJobQueue::growQueue(DynamicQueue& queue, int capacity) {
    if (capacity <= 0 || capacity > MAX_QUEUE_CAPACITY)
        return false;
    auto* data = static_cast<JobQueueEntry*>(hkThreadMemory::getInstance().allocateChunk(
        capacity * static_cast<int>(sizeof(JobQueueEntry)), HK_MEMORY_CLASS_ARRAY));
    if (!data)
        return false;
    // Straightens the ring so that its oldest job is at 0. With capacity 4, head 3 and three jobs,
    // slots 3, 0, 1 become 0, 1, 2, and the tail is 3.
    for (int i = 0; i < queue.m_elementsInUse; ++i)
        data[i] = queue.m_data[(queue.m_head + i) % queue.m_capacity];
    if (queue.m_data)
        hkThreadMemory::getInstance().deallocateChunk(
            queue.m_data, queue.m_capacity * static_cast<int>(sizeof(JobQueueEntry)), HK_MEMORY_CLASS_ARRAY);
    queue.m_data = data;
    queue.m_capacity = capacity;
    queue.m_head = 0;
    // A ring that is full at its new capacity has its tail wrapped to 0, as pushJob leaves it too.
    queue.m_tail = queue.m_elementsInUse == capacity ? 0 : queue.m_elementsInUse;
    return true;
}

void hkJobQueue::setQueueCapacity(int jobType, int capacity) {
    hkCriticalSectionLock lock(&m_criticalSection);
    if (jobType < 0 || jobType >= m_numJobTypes)
        return;
    if (capacity > MAX_QUEUE_CAPACITY) {
        HK_ERROR(QUEUE_MEMORY_ID, "A job queue ring holds at most " << MAX_QUEUE_CAPACITY << " jobs; the capacity "
                                                                    << capacity << " for job type " << jobType
                                                                    << " is refused");
        return;
    }
    auto reserve = [jobType, capacity](DynamicQueue& queue) {
        // A capacity at or below the present one changes nothing; rings do not shrink.
        if (queue.m_capacity < capacity && !growQueue(queue, capacity))
            HK_ERROR(QUEUE_MEMORY_ID, "No memory for a job queue ring of " << capacity << " jobs of type " << jobType
                                                                           << "; the ring keeps its "
                                                                           << queue.m_capacity);
    };
    reserve(m_data->m_queues[m_layout.m_firstJobTypeQueue + jobType]);
    // All dedicated rings are raised as well, whichever type they serve.
    for (int c = 0; c < m_layout.m_numDedicatedQueues; ++c)
        reserve(m_data->m_queues[m_layout.m_firstDedicatedQueue + c]);
}

// Picks the ring for a job from its header, after checking that its size and type fit. The first
// dedicated queue that matches both type and subtype wins over the type's own ring; a thread
// type's queue is not chosen here.
int hkJobQueue::chooseQueue(const JobQueueEntry& entry) const {
    const hkJob& job = entry.job();
    if (job.m_size < sizeof(hkJob) || job.m_size > sizeof(JobQueueEntry) || job.m_jobType >= m_numJobTypes) {
        HK_ERROR(JOB_REFUSED_ID, "A job of type " << int(job.m_jobType) << " and size " << int(job.m_size)
                                                  << " does not fit the job queue (" << m_numJobTypes
                                                  << " job types, records of " << int(sizeof(JobQueueEntry))
                                                  << " bytes); it is not queued");
        return NO_QUEUE;
    }
    for (int c = 0; c < m_layout.m_numDedicatedQueues; ++c) {
        const DedicatedQueueInfo& info = m_layout.m_dedicatedQueues[c];
        if (info.m_jobType == job.m_jobType && info.m_jobSubType == job.m_jobSubType)
            return info.m_queueIndex;
    }
    return m_layout.m_firstJobTypeQueue + job.m_jobType;
}

bool hkJobQueue::pushJob(int queueIndex, const JobQueueEntry& job, JobPriority priority, RefusedJob refused) {
    DynamicQueue& queue = m_data->m_queues[queueIndex];
    if (queue.m_elementsInUse == queue.m_capacity) {
        // A full ring grows from 0 to 8 and then doubles. Above half the limit it goes straight to
        // the limit, and at the limit the size stays the same, which counts as a refusal.
        const int grown = queue.m_capacity == 0                       ? 8
                          : queue.m_capacity > MAX_QUEUE_CAPACITY / 2 ? MAX_QUEUE_CAPACITY
                                                                      : 2 * queue.m_capacity;
        if (grown == queue.m_capacity || !growQueue(queue, grown)) {
            HK_ERROR(QUEUE_MEMORY_ID, "The job queue's ring of "
                                          << queue.m_capacity << " jobs for job type " << int(job.job().m_jobType)
                                          << " is full and cannot grow; "
                                          << (refused == REFUSED_JOB_KEPT ? "the thread that queued the job runs it"
                                                                          : "the job is not queued"));
            return false;
        }
    }
    // A low-priority job goes behind the tail and waits its turn. Any other is put before the head
    // and is the next one taken; from head 0 that place wraps to the last slot.
    if (priority == JOB_LOW_PRIORITY) {
        queue.m_data[queue.m_tail] = job;
        queue.m_tail = queue.m_tail + 1 == queue.m_capacity ? 0 : queue.m_tail + 1;
    } else {
        queue.m_head = (queue.m_head == 0 ? queue.m_capacity : queue.m_head) - 1;
        queue.m_data[queue.m_head] = job;
    }
    queue.m_elementsInUse++;
    announceWork();
    return true;
}

// Chooses one thread to take work and returns false when there is no thread or no work left to
// match. The caller must hold the lock; the semaphore itself is released later, in leaveLock.
bool hkJobQueue::wakeThreadForQueue(int queueIndex) {
    // A watching thread takes the job within a moment, sooner than a sleeping one could wake: it is left to it.
    if (m_threadsWatching > m_jobsLeftToWatchers) {
        ++m_jobsLeftToWatchers;
        return true;
    }
    hkUint16* waiting = m_data->m_numThreadsWaiting;
    auto wake = [&](int selector) {
        // The thread is taken off the waiting count at once, so that a second wake decided under
        // the same lock does not pick it again.
        waiting[selector]--;
        m_wakesOwed[selector]++;
        m_anyWakesOwed = true;
        return true;
    };
    // For these queues the queue number is also the selector of the threads that poll it first, so
    // one of those is preferred.
    if (queueIndex >= m_layout.m_customQueuesBegin && queueIndex < m_layout.m_customQueuesEnd &&
        waiting[queueIndex] > 0)
        return wake(queueIndex);
    // Next come other such queues that hold jobs and have waiting threads of their own. If no ring
    // holds any job, nobody is woken.
    bool anyJobs = false;
    for (int q = m_layout.m_customQueuesBegin; q < m_layout.m_customQueuesEnd; ++q) {
        if (m_data->m_queues[q].m_elementsInUse > 0) {
            if (waiting[q] > 0)
                return wake(q);
            anyJobs = true;
        }
    }
    for (int q = m_layout.m_firstJobTypeQueue; q < m_layout.m_numQueues && !anyJobs; ++q)
        anyJobs = m_data->m_queues[q].m_elementsInUse > 0;
    if (!anyJobs)
        return false;
    // Any sleeping thread will do now, since the thread types' poll lists reach all the rings.
    for (int s = 0; s < m_numSemaphores; ++s)
        if (waiting[s] > 0)
            return wake(s);
    return false;
}

void hkJobQueue::wakeThreadsForQueue(int queueIndex, int count) {
    for (int i = 0; i < count; ++i)
        if (!wakeThreadForQueue(queueIndex))
            return;
}

void hkJobQueue::releaseWaitingThreads() {
    announceWork();
    for (int s = 0; s < m_numSemaphores; ++s) {
        // The count is cleared together with the release, so that a later wake does not count
        // these threads as still asleep. The permits are given directly and not through the owed
        // wakes.
        const int count = m_data->m_numThreadsWaiting[s];
        m_data->m_numThreadsWaiting[s] = 0;
        if (count > 0)
            m_semaphores[s]->release(count);
    }
}

void hkJobQueue::wakeMasterThread() {
    // Announced to the master only: the other watchers would call here again on every look, and keep each other
    // from ever sleeping.
    if (m_masterWatching)
        announceWork();
    const int selector = m_layout.m_threadSelector[0];
    if (selector < m_numSemaphores && m_data->m_numThreadsWaiting[selector] > 0) {
        m_data->m_numThreadsWaiting[selector]--;
        m_wakesOwed[selector]++;
        m_anyWakesOwed = true;
    }
}

// Leaves the lock first and releases the semaphores afterwards, so that a woken thread does not
// run straight into a lock its waker still holds.
void hkJobQueue::leaveLock() {
    if (!m_anyWakesOwed) {
        m_criticalSection.leave();
        return;
    }
    // The semaphores stay while a woken thread is inside one, so they outlive the lock's release here.
    hkSemaphore* owedTo[MAX_NUM_SELECTORS];
    // The owed wakes are copied and cleared under the lock, because another thread may add new
    // ones the moment it is left.
    int owed[MAX_NUM_SELECTORS];
    int n = 0;
    for (int s = 0; s < m_numSemaphores; ++s) {
        if (m_wakesOwed[s] > 0) {
            owedTo[n] = m_semaphores[s];
            owed[n++] = m_wakesOwed[s];
            m_wakesOwed[s] = 0;
        }
    }
    m_anyWakesOwed = false;
    m_criticalSection.leave();
    for (int i = 0; i < n; ++i)
        owedTo[i]->release(owed[i]);
}

void hkJobQueue::enterAfterWaiting() {
    // Tries for the lock a limited number of times before blocking, as the holder is often about
    // to leave it.
    for (int poll = 0; poll < ENTRY_POLLS; ++poll) {
        if (m_criticalSection.tryEnter())
            return;
        jobQueueCpuRelax();
    }
    m_criticalSection.enter();
}

bool hkJobQueue::addJobRecord(const JobQueueEntry& job, JobPriority priority) {
    HeldLock lock(*this);
    return addJobRecordLocked(*m_data, job, priority);
}

bool hkJobQueue::addJobRecordLocked(SharedData& /*data*/, const JobQueueEntry& job, JobPriority priority) {
    // A job that finds its ring full and unable to grow is reported and dropped here; nobody keeps
    // it.
    return queueJobLocked(job, priority, REFUSED_JOB_LOST);
}

bool hkJobQueue::addFollowUpJob(const JobQueueEntry& job, JobPriority priority) {
    HeldLock lock(*this);
    return addFollowUpJobLocked(*m_data, job, priority);
}

bool hkJobQueue::addFollowUpJobLocked(SharedData& /*data*/, const JobQueueEntry& job, JobPriority priority) {
    // The adding thread keeps a follow-up that the ring refuses and runs it itself, so here true
    // means queued or kept.
    return queueJobLocked(job, priority, REFUSED_JOB_KEPT);
}

bool hkJobQueue::queueJobLocked(const JobQueueEntry& job, JobPriority priority, RefusedJob refused) {
    const int queueIndex = chooseQueue(job);
    if (queueIndex == NO_QUEUE)
        return false;
    // Work added to a queue with nothing queued or running starts the queue over: the threads taking part are
    // those that look for a job from now on, not every thread that ever ran on it.
    hkUint32 typesWithWork;
    if (getTypesWithWork(typesWithWork) && typesWithWork == 0)
        m_threadsSeen.store(0, std::memory_order_relaxed);
    if (!pushJob(queueIndex, job, priority, refused))
        return refused == REFUSED_JOB_KEPT && keepJob(job);
    wakeThreadForQueue(queueIndex);
    return true;
}

bool hkJobQueue::keepJob(const JobQueueEntry& job) {
    const int threadIndex = s_threadIndex;
    // A thread that takes no jobs could not take it either.
    if (threadIndex < 0 || threadIndex >= MAX_NUM_THREADS || m_layout.m_threadSelector[threadIndex] == END_OF_LIST ||
        m_kept[threadIndex].m_count == MAX_KEPT_JOBS) {
        HK_ERROR(QUEUE_MEMORY_ID, "Thread " << threadIndex << " cannot keep a job of type " << int(job.job().m_jobType)
                                            << " that the job queue's full ring refused; the job is lost");
        return false;
    }
    KeptJobs& kept = m_kept[threadIndex];
    kept.m_jobs[kept.m_count++] = job;
    // A kept job is in no ring, so it is counted as active. Otherwise the queue could look
    // finished to the other threads while this job still waits.
    m_data->m_numActiveJobs[job.job().m_jobType]++;
    return true;
}

bool hkJobQueue::takeKeptJob(JobQueueEntry& jobOut) {
    KeptJobs& kept = m_kept[s_threadIndex];
    if (kept.m_count == 0)
        return false;
    JobQueueEntry& oldest = kept.m_jobs[0];
    const int type = oldest.job().m_jobType;
    jobOut = oldest;
    // The pop function puts the piece to run into jobOut and leaves the remainder in the kept
    // record. 0 means that nothing remains; otherwise the value tells how many threads the
    // remainder could use.
    const int wanted = m_handlers[type].m_popJobFunc(*this, *m_data, oldest, jobOut);
    m_data->m_numActiveJobs[type]++;
    bool leaves = wanted == 0;
    if (!leaves) {
        // Only into room the ring has: trying to grow it again would report the same refusal on every part.
        const int queueIndex = chooseQueue(oldest);
        const DynamicQueue& ring = m_data->m_queues[queueIndex];
        if (ring.m_elementsInUse < ring.m_capacity && pushJob(queueIndex, oldest, JOB_HIGH_PRIORITY)) {
            wakeThreadsForQueue(queueIndex, wanted);
            leaves = true;
        }
    }
    if (leaves) {
        // The kept record was counted when it was stored, and the piece was counted just above.
        // Once the record leaves the list its own count goes: a job taken whole moves from 1 to 2
        // and back to 1, which stands for the running piece.
        m_data->m_numActiveJobs[type]--;
        // Closing the gap from the front keeps the jobs in the order in which they were kept.
        for (int i = 1; i < kept.m_count; ++i)
            kept.m_jobs[i - 1] = kept.m_jobs[i];
        kept.m_count--;
    }
    return true;
}

void hkJobQueue::addJob(const hkJob& job, JobPriority priority) {
    // The size is checked before anything is copied by it.
    if (job.m_size < sizeof(hkJob) || job.m_size > sizeof(JobQueueEntry)) {
        // Only the header is copied, enough for chooseQueue to report the refusal; its result is
        // not needed because nothing is queued.
        JobQueueEntry header;
        std::memcpy(header.m_data, &job, sizeof(hkJob));
        chooseQueue(header);
        return;
    }
    JobQueueEntry entry;
    std::memcpy(entry.m_data, &job, job.m_size);
    // Records are queued at full length, so the bytes behind a shorter job are cleared instead of
    // carrying leftovers.
    std::memset(entry.m_data + job.m_size, 0, sizeof(entry.m_data) - job.m_size);
    addJobRecord(entry, priority);
}

void hkJobQueue::addJobBatch(const hkArray<JobQueueEntry>& jobs, JobPriority priority) {
    HK_TIMER_BEGIN("AddJobBatch");
    {
        // One lock covers the whole batch, so no other thread fetches between two of its jobs.
        HeldLock lock(*this);
        for (const JobQueueEntry& job : jobs)
            addJobRecordLocked(*m_data, job, priority);
    }
    HK_TIMER_END();
}

// Finishes a job under the lock and returns the queue that received its follow-up, or NO_QUEUE.
// Waking a thread for that queue is left to the caller, who may take the follow-up itself.
int hkJobQueue::finishJobLocked(const JobQueueEntry& job, bool keepRefused) {
    const int type = job.job().m_jobType;
    int followUpQueue = NO_QUEUE;
    if (type >= m_numJobTypes) {
        HK_ERROR(JOB_REFUSED_ID, "A finished job has type " << type << ", which the job queue does not hold");
        return NO_QUEUE;
    }
    JobQueueEntry followUp;
    JobPriority priority = JOB_LOW_PRIORITY;
    if (m_handlers[type].m_finishJobFunc(*this, *m_data, job, followUp, priority) == 0) {
        followUpQueue = chooseQueue(followUp);
        if (followUpQueue != NO_QUEUE &&
            !pushJob(followUpQueue, followUp, priority, keepRefused ? REFUSED_JOB_KEPT : REFUSED_JOB_LOST)) {
            if (keepRefused)
                keepJob(followUp);
            followUpQueue = NO_QUEUE;
        }
    }
    // The count falls only after the finish function has run and the follow-up is stored. Jobs
    // that function adds thus still meet a type with work, and the record of threads taking part
    // is not reset in between.
    m_data->m_numActiveJobs[type]--;
    return followUpQueue;
}

// Returns one bit per job type with active or queued jobs: type 0 running and type 3 queued gives
// binary 1001. It returns false and leaves the result unset while a thread-type or dedicated queue
// holds a job, so callers must not read it then.
bool hkJobQueue::getTypesWithWork(hkUint32& typesWithWork) const {
    for (int q = m_layout.m_customQueuesBegin; q < m_layout.m_customQueuesEnd; ++q)
        if (m_data->m_queues[q].m_elementsInUse > 0)
            return false;
    typesWithWork = 0;
    for (int type = 0; type < m_numJobTypes; ++type)
        if (m_data->m_numActiveJobs[type] > 0 ||
            m_data->m_queues[m_layout.m_firstJobTypeQueue + type].m_elementsInUse > 0)
            typesWithWork |= 1u << type;
    return true;
}

// Makes one attempt to find a job. It is entered with the lock held and has left it on return,
// except for FETCH_WOKEN and FETCH_WATCHED, which come back from a wait with the lock taken again.
// hintQueue names a queue that got a follow-up for which no thread has been woken yet.
int hkJobQueue::findJobInternal(int hintQueue, WaitStatus waitStatus, JobQueueEntry& jobOut, bool watch) {
    const int threadIndex = s_threadIndex;
    int pollSelector = END_OF_LIST;
    int waitSelector = END_OF_LIST;
    if (threadIndex >= 0 && threadIndex < MAX_NUM_THREADS) {
        waitSelector = m_layout.m_threadSelector[threadIndex];
        // The master may wait on a semaphore of its own but still polls by the list it had before.
        pollSelector = threadIndex == 0 ? m_layout.m_masterPollListSelector : waitSelector;
    }
    if (pollSelector == END_OF_LIST || waitSelector == END_OF_LIST) {
        if (hintQueue != NO_QUEUE)
            wakeThreadForQueue(hintQueue);
        leaveLock();
        if (threadIndex == UNSET_THREAD_INDEX)
            HK_ERROR(THREAD_UNASSIGNED_ID, "A thread that did not set its job-queue thread index takes no jobs");
        else
            HK_ERROR(THREAD_UNASSIGNED_ID,
                     "Thread " << threadIndex << " is named in no thread type of the job queue; it takes no jobs");
        return ALL_JOBS_FINISHED;
    }
    m_threadsSeen.fetch_or(1u << threadIndex, std::memory_order_relaxed);

    // A job this thread kept comes first: no other thread can take it.
    if (takeKeptJob(jobOut)) {
        // This thread is busy with its kept job, so the follow-up needs another one.
        if (hintQueue != NO_QUEUE)
            wakeThreadForQueue(hintQueue);
        leaveLock();
        return GOT_NEXT_JOB;
    }

    int jobQueue = NO_QUEUE;
    for (const hkUint8* entry = m_layout.m_pollLists[pollSelector]; *entry != END_OF_LIST; ++entry) {
        DynamicQueue& queue = m_data->m_queues[*entry];
        if (queue.m_elementsInUse == 0)
            continue;
        jobQueue = *entry;
        // The record is copied out before the pop function runs, because a remainder pushed back
        // at the head reuses this very slot.
        JobQueueEntry queued = queue.m_data[queue.m_head];
        queue.m_head = queue.m_head + 1 == queue.m_capacity ? 0 : queue.m_head + 1;
        queue.m_elementsInUse--;
        jobOut = queued;
        const int type = queued.job().m_jobType;
        // The ring just gave up a record, so the remainder always finds room without growing. Every thread it
        // can still go to is woken now: woken one by one, as each takes its piece, they would come a wake apart.
        const int wanted = m_handlers[type].m_popJobFunc(*this, *m_data, queued, jobOut);
        if (wanted > 0 && pushJob(jobQueue, queued, JOB_HIGH_PRIORITY))
            wakeThreadsForQueue(jobQueue, wanted);
        m_data->m_numActiveJobs[type]++;
        break;
    }
    // If this thread took a job from the hinted queue, it has done the work a wake would ask for;
    // otherwise another thread is called for it.
    if (hintQueue != NO_QUEUE && hintQueue != jobQueue)
        wakeThreadForQueue(hintQueue);
    if (jobQueue != NO_QUEUE) {
        leaveLock();
        return GOT_NEXT_JOB;
    }

    hkUint32 typesWithWork;
    if (getTypesWithWork(typesWithWork)) {
        // With a mask of binary 0011 and only type 2 at work (0100), the result is 0: the master
        // may return although others are still busy. Any other thread that notices this wakes the
        // master so that it can look for itself.
        if ((typesWithWork & m_data->m_masterThreadFinishMask) == 0) {
            if (threadIndex == 0) {
                if (typesWithWork == 0)
                    releaseWaitingThreads();
                leaveLock();
                return ALL_JOBS_FINISHED;
            }
            wakeMasterThread();
        }
        // Under WAIT_INDEFINITELY the other threads go on to wait for later jobs instead of
        // returning.
        if (typesWithWork == 0 && m_data->m_waitPolicy != WAIT_INDEFINITELY) {
            releaseWaitingThreads();
            leaveLock();
            return ALL_JOBS_FINISHED;
        }
    }

    if (waitStatus == WAIT_FOR_NEXT_JOB)
        return watch && mayWatch() ? watchForJob() : waitForJob(waitSelector);
    leaveLock();
    return NO_JOB_AVAILABLE;
}

// Compares the number of threads that have looked for a job with the usable cores: bits 0, 1 and 3
// set are three threads, which may watch on four cores.
bool hkJobQueue::mayWatch() const {
    // A thread that watches while others wait for a core would only delay the thread that has the work.
    return std::popcount(m_threadsSeen.load(std::memory_order_relaxed)) <= m_usableCores;
}

int hkJobQueue::watchForJob() {
    // The counter is read while the lock is held, so work announced after the lock is left shows
    // up as a difference and is not missed.
    const hkUint32 seen = m_workCount.load(std::memory_order_relaxed);
    const bool master = s_threadIndex == 0;
    m_masterWatching |= master;
    ++m_threadsWatching;
    // The destructor waits for a watching thread as for a sleeping one.
    m_threadsParked++;
    leaveLock();
    using Clock = std::chrono::steady_clock;
    const Clock::time_point until = Clock::now() + std::chrono::microseconds(WATCH_MICROSECONDS);
    // The loop condition stores its last comparison, so after a timeout changed is false, and the
    // caller then lets this thread sleep instead of watching again.
    bool changed = false;
    // The clock is read once per round of polls: reading it costs more than a poll.
    for (int round = 1; !(changed = m_workCount.load(std::memory_order_acquire) != seen); ++round) {
        if (round % 16 == 0 && Clock::now() >= until)
            break;
        jobQueueCpuRelax();
    }
    enterAfterWaiting();
    m_threadsParked--;
    --m_threadsWatching;
    if (master)
        m_masterWatching = false;
    // Whichever watcher comes back first looks for the job left to the watchers.
    if (m_jobsLeftToWatchers > 0)
        --m_jobsLeftToWatchers;
    if (m_closing) {
        leaveLock();
        return ALL_JOBS_FINISHED;
    }
    return changed ? FETCH_WOKEN : FETCH_WATCHED;
}

int hkJobQueue::fetchJob(int hintQueue, WaitStatus waitStatus, JobQueueEntry& jobOut) {
    // The hint goes only into the first attempt, which deals with it on each of its ways out.
    int result = findJobInternal(hintQueue, waitStatus, jobOut, true);
    // A woken thread comes back with the lock held and looks again; one that watched in vain then sleeps.
    while (result == FETCH_WOKEN || result == FETCH_WATCHED)
        result = findJobInternal(NO_QUEUE, waitStatus, jobOut, result == FETCH_WOKEN);
    return result;
}

int hkJobQueue::waitForJob(int waitSelector) {
    // The thread counts itself as waiting before it leaves the lock. A wake given before it
    // reaches acquire is not lost, because the semaphore keeps the permit. Whoever wakes it lowers
    // this count, so nothing is undone below.
    m_data->m_numThreadsWaiting[waitSelector]++;
    m_threadsParked++;
    m_threadsInSemaphore.fetch_add(1, std::memory_order_relaxed);
    // The pointer is read under the lock, since a new layout replaces the array's entries.
    hkSemaphore* semaphore = m_semaphores[waitSelector];
    leaveLock();
    HK_TIMER_BEGIN("NoJobAvailable");
    semaphore->acquire();
    // This must come before the lock is taken: applyLayout holds the lock while it waits for this
    // count to reach zero, and the other order would block both threads.
    m_threadsInSemaphore.fetch_sub(1, std::memory_order_release);
    HK_TIMER_END();
    enterAfterWaiting();
    m_threadsParked--;
    if (m_closing) {
        leaveLock();
        return ALL_JOBS_FINISHED;
    }
    return FETCH_WOKEN;
}

hkJobQueue::JobStatus hkJobQueue::finishJobAndGetNextJob(const JobQueueEntry* oldJob, JobQueueEntry& jobOut,
                                                         WaitStatus waitStatus) {
    HK_TIMER_BEGIN("GetNextJob");
    m_criticalSection.enter();
    // Finishing and fetching share one hold of the lock, which the fetch leaves. oldJob and jobOut
    // may be the same record, because the old job is read to the end before a new one is written.
    // A refused follow-up can be kept, since this thread looks for work next.
    const int hint = oldJob ? finishJobLocked(*oldJob, true) : NO_QUEUE;
    const int result = fetchJob(hint, waitStatus, jobOut);
    HK_TIMER_END();
    return static_cast<JobStatus>(result);
}

hkJobQueue::JobStatus hkJobQueue::finishAddAndGetNextJob(int finishedJobType, const JobQueueEntry& jobToAdd,
                                                         JobPriority priority, JobQueueEntry& jobOut,
                                                         WaitStatus waitStatus) {
    m_criticalSection.enter();
    int hint = chooseQueue(jobToAdd);
    // The new job is stored before the finished one is taken off the count, so the queue does not
    // pass through a state without work. The type's finish function is not called on this path.
    if (hint != NO_QUEUE && !pushJob(hint, jobToAdd, priority, REFUSED_JOB_KEPT)) {
        keepJob(jobToAdd);
        hint = NO_QUEUE;
    }
    if (finishedJobType >= 0 && finishedJobType < m_numJobTypes)
        m_data->m_numActiveJobs[finishedJobType]--;
    return static_cast<JobStatus>(fetchJob(hint, waitStatus, jobOut));
}

void hkJobQueue::finishJob(const JobQueueEntry* job, bool wakeForFollowUp) {
    HK_TIMER_BEGIN("finishJob");
    {
        HeldLock lock(*this);
        // A follow-up that the ring refuses is not kept here, because this thread may not fetch
        // again and nobody else could take it.
        const int followUpQueue = job ? finishJobLocked(*job, false) : NO_QUEUE;
        if (followUpQueue != NO_QUEUE && wakeForFollowUp)
            wakeThreadForQueue(followUpQueue);
        // No fetch follows: when this was the last job, the waiting threads learn it here or never.
        hkUint32 typesWithWork;
        if (getTypesWithWork(typesWithWork)) {
            if ((typesWithWork & m_data->m_masterThreadFinishMask) == 0)
                wakeMasterThread();
            if (typesWithWork == 0 && m_data->m_waitPolicy != WAIT_INDEFINITELY)
                releaseWaitingThreads();
        }
    }
    HK_TIMER_END();
}

// Runs jobs until a fetch yields none. A job function is expected to finish its own job, to put
// the next one into the same record and to return the status of that fetch, which is what drives
// the loop.
hkJobQueue::JobStatus hkJobQueue::processAllJobs() {
    JobQueueEntry job;
    JobStatus status = finishJobAndGetNextJob(nullptr, job, WAIT_FOR_NEXT_JOB);
    while (status == GOT_NEXT_JOB) {
        const hkJob& header = job.job();
        const JobHandler& handler = m_handlers[header.m_jobType];
        if (header.m_jobSubType >= handler.m_numFunctions || !handler.m_functions[header.m_jobSubType]) {
            HK_ERROR(JOB_FUNCTION_MISSING_ID, "No job function is registered for job type "
                                                  << int(header.m_jobType) << ", subtype " << int(header.m_jobSubType)
                                                  << "; the job is finished without running");
            // A job without a function is still finished, so that its active count falls and the
            // other threads do not wait for it without end.
            status = finishJobAndGetNextJob(&job, job, WAIT_FOR_NEXT_JOB);
            continue;
        }
        // The type is read before the call, because the job function overwrites the record with
        // the next job.
        hkMonitorStream::timerCommand(getJobTypeTimerName(header.m_jobType));
        status = handler.m_functions[header.m_jobSubType](*this, job);
        HK_TIMER_END();
    }
    return status;
}

void hkJobQueue::setWaitPolicy(WaitPolicy policy) {
    hkCriticalSectionLock lock(&m_criticalSection);
    m_data->m_waitPolicy = policy;
    // Threads that went to sleep under the other policy would not learn of the change by
    // themselves. Once woken they look again and return if no work is left.
    if (policy == WAIT_UNTIL_ALL_WORK_COMPLETE)
        releaseWaitingThreads();
}

hkJobQueue::WaitPolicy hkJobQueue::getWaitPolicy() {
    hkCriticalSectionLock lock(&m_criticalSection);
    return static_cast<WaitPolicy>(m_data->m_waitPolicy);
}

void hkJobQueue::setMasterThreadFinishMask(hkUint32 mask) {
    HeldLock lock(*this);
    m_data->m_masterThreadFinishMask = mask;
    // With the new mask the remaining work may no longer concern the master, so it is woken to
    // test its condition again.
    wakeMasterThread();
}

hkUint32 hkJobQueue::getMasterThreadFinishMask() {
    hkCriticalSectionLock lock(&m_criticalSection);
    return m_data->m_masterThreadFinishMask;
}
