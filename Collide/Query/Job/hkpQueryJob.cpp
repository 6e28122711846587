#include "Collide/Query/Job/hkpQueryJob.h"

#include "Common/Base/Thread/Semaphore/hkSemaphore.h"

void hkpSignalQueryJobDone(hkSemaphore* semaphore, int* doneCounter) {
    if (doneCounter)
        hkpQueryJobAtomicAdd(doneCounter, 1);
    if (semaphore)
        semaphore->release();
}
