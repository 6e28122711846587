#include "framework/Timing/WorkerThread.h"
#include "framework/Timing/SyncWrappers.h"

namespace Game {

DWORD workerThreadProc(LPVOID argument) {
    auto* worker = static_cast<WorkerRecord*>(argument);
    // The stop flag is only looked at after a start: a worker that checked it before waiting could end
    // without the done event that the stopping thread waits for.
    for (;;) {
        waitForEvent(worker->startEvent);
        resetEvent(worker->startEvent);
        const bool stopping = worker->stop;
        if (!stopping)
            worker->callback(worker->userValue);
        setEvent(worker->doneEvent);
        if (stopping)
            return 0;
    }
}

} // namespace Game
