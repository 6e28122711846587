#pragma once
// What the collision query jobs share: the header after the queue's own (completion fields), the counters and the
// completion signal. A query is started with `pendingJobs` set to the pieces and follow-ups it will produce; the
// finish steps count it down under the queue's lock and the last one signals.
#include "Common/serialization/JobQueue/hkJobQueue.h"

#include <atomic>
#include <cstring>
#include <new>

class hkSemaphore;
struct hkpProcessCollisionInput;

enum hkpQueryJobType { HK_JOB_TYPE_COLLISION_QUERY = 2, HK_JOB_TYPE_RAYCAST_QUERY = 3 };

// Ray-cast queries and kd-tree builds (type 3). Records hold pointers, so they are larger than on 32-bit
// platforms; each subtype's size is its sizeof and fits a queue record.
struct hkpRayCastQueryJobHeader : hkJob {
    hkSemaphore* m_semaphore;
    int* m_pendingJobs;
    int* m_doneCounter;
};

// Collision queries (type 2): the collision input sits between the counter and the done counter.
struct hkpCollisionQueryJobHeader : hkJob {
    hkSemaphore* m_semaphore;
    int* m_pendingJobs;
    const hkpProcessCollisionInput* m_collisionInput;
    int* m_doneCounter;
};

// Sets the queue header as every query job has it: marker byte 1, user field 0xffff.
inline void hkpInitQueryJobHeader(hkJob& job, int jobType, int jobSubType, int size) {
    job.m_jobSubType = hkUint8(jobSubType);
    job.m_jobType = hkUint8(jobType);
    job.m_marker = 1;
    job.m_padding = 0;
    job.m_size = hkUint16(size);
    job.m_userField = 0xffff;
}

// A job record zeroed, built and given its queue header.
template <class JobT>
void hkpInitQueryJob(JobT& job, int jobType, int jobSubType) {
    std::memset(static_cast<void*>(&job), 0, sizeof(JobT));
    new (&job) JobT();
    hkpInitQueryJobHeader(job, jobType, jobSubType, int(sizeof(JobT)));
}

// A piece's share of commands; a share of 0 or less would never shrink the queued job.
inline int hkpQueryJobShare(int share) {
    return share > 0 ? share : 1;
}

// Deals the first share of a batched job's commands to a piece; 1 when the rest goes back to the queue.
template <class JobT>
int hkpQueryJobSplitBatch(JobT& queued, JobT& out) {
    const int share = hkpQueryJobShare(queued.m_numCommandsPerTask);
    if (queued.m_numCommands <= share)
        return 0;
    out.m_numCommands = share;
    queued.m_commands += share;
    queued.m_numCommands -= share;
    return 1;
}

// Adds to a counter shared between threads; returns the previous value.
inline int hkpQueryJobAtomicAdd(int* counter, int value) {
    return std::atomic_ref<int>(*counter).fetch_add(value, std::memory_order_acq_rel);
}

// Reserves count records of a results array of the given capacity shared between threads through counter; returns
// the first reserved record, or -1 (counter untouched) when they do not all fit. A refused reservation never
// raises the counter even for a moment: a later one could otherwise be given records an earlier one holds.
inline int hkpQueryJobReserve(int* counter, int count, int capacity) {
    std::atomic_ref<int> shared(*counter);
    int first = shared.load(std::memory_order_relaxed);
    do {
        if (first + count > capacity)
            return -1;
    } while (!shared.compare_exchange_weak(first, first + count, std::memory_order_acq_rel,
                                           std::memory_order_relaxed));
    return first;
}

// Completion of a whole query: the done counter goes up by one, the semaphore is released once.
void hkpSignalQueryJobDone(hkSemaphore* semaphore, int* doneCounter);

// Ends a query job's work: the finish step runs and the next job, if one is waiting, goes into the record.
hkJobQueue::JobStatus hkpQueryJobFinishAndNext(hkJobQueue& queue, hkJobQueue::JobQueueEntry& entry);

// Where a new result goes in a full-or-not buffer that keeps the nearest: the next free record while there is
// room, else the record with the largest value (the first of equals) when that is strictly larger than the new
// one; -1 drops the result (always so for a capacity of 0). replacedOut is the value of the record overwritten
// (1.0 for a free record).
template <class ValueOf>
int hkpKeepNearestSlot(int& count, int capacity, hkReal newValue, ValueOf valueOf, hkReal& replacedOut) {
    replacedOut = 1.0f;
    if (capacity <= 0)
        return -1;
    if (count < capacity)
        return count++;
    int largest = 0;
    for (int i = 1; i < capacity; ++i)
        if (valueOf(i) > valueOf(largest))
            largest = i;
    if (!(valueOf(largest) > newValue))
        return -1;
    replacedOut = valueOf(largest);
    return largest;
}

// A record of the queue viewed as the job it holds.
template <class JobT>
JobT& hkpQueryJobCast(hkJobQueue::JobQueueEntry& entry) {
    static_assert(sizeof(JobT) <= sizeof(hkJobQueue::JobQueueEntry) && alignof(JobT) <= 16);
    return *reinterpret_cast<JobT*>(entry.m_data);
}
template <class JobT>
const JobT& hkpQueryJobCast(const hkJobQueue::JobQueueEntry& entry) {
    static_assert(sizeof(JobT) <= sizeof(hkJobQueue::JobQueueEntry) && alignof(JobT) <= 16);
    return *reinterpret_cast<const JobT*>(entry.m_data);
}
