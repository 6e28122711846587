/*
 * Repeats rounds of waiting, calling back and signalling done. The stop flag is tested again after
 * the wait, so the wake-up that ends the thread skips the callback.
 */
#include "framework/Timing/WorkerThread.h"
#include "framework/Timing/SyncWrappers.h"

namespace Game {

DWORD workerThreadProc(LPVOID argument) {
    auto* worker = static_cast<WorkerRecord*>(argument);
    while (!worker->stop) {
        waitForEvent(worker->startEvent);
        // Reset before the callback runs, so a start set during the callback is kept for the next
        // round.
        resetEvent(worker->startEvent);
        if (!worker->stop)
            worker->callback(worker->userValue);
        setEvent(worker->doneEvent);
    }
    return 0;
}

} // namespace Game
