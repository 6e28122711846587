#pragma once
// A thread that runs a callback each time its start event is set, and sets its done event after each round.
#include "platform/win32/types.h"

#include <atomic>

namespace Game {

struct WorkerRecord {
    void (*callback)(DWORD userValue) = nullptr;
    HANDLE startEvent = nullptr; // auto- or manual-reset; reset by the worker after each wait
    HANDLE doneEvent = nullptr;
    std::atomic<bool> stop = false;
    DWORD userValue = 0;
};

// The thread procedure; its argument is the WorkerRecord. To stop the worker set the stop flag, then the start
// event: the done event is still set once more. Returns 0.
DWORD workerThreadProc(LPVOID record);

} // namespace Game
