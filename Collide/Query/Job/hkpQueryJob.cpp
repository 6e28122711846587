/*
 * Closes a query job and signals a finished query, counting up before the semaphore is released so
 * that a woken thread already sees the new count.
 */
#include "Collide/Query/Job/hkpQueryJob.h"

#include "Common/Base/Monitor/hkMonitorStream.h"
#include "Common/Base/Thread/Semaphore/hkSemaphore.h"

void hkpSignalQueryJobDone(hkSemaphore* semaphore, int* doneCounter) {
    if (doneCounter)
        hkpQueryJobAtomicAdd(doneCounter, 1);
    if (semaphore)
        semaphore->release();
}

hkJobQueue::JobStatus hkpQueryJobFinishAndNext(hkJobQueue& queue, hkJobQueue::JobQueueEntry& entry) {
    const hkJobQueue::JobStatus status =
        queue.finishJobAndGetNextJob(&entry, entry, hkJobQueue::DO_NOT_WAIT_FOR_NEXT_JOB);
    // Ends the timer that the job function began.
    HK_TIMER_END();
    return status;
}
