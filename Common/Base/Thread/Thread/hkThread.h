#pragma once
// A kernel thread started on demand.
#include "Common/Base/Types/hkBaseTypes.h"
#include "platform/win32.h"

class hkThread {
public:
    using StartFunction = hkUint32 (*)(void* argument);

    enum Status { THREAD_TERMINATED = 0, THREAD_RUNNING = 1, THREAD_NOT_STARTED = 2 };

    hkThread() = default;
    // Closes the handle; a thread still running goes on by itself.
    ~hkThread();

    hkThread(const hkThread&) = delete;
    hkThread& operator=(const hkThread&) = delete;

    // Starts function(argument) on a new thread named for debuggers; 0 on success, 1 when no thread could be made.
    hkResult startThread(StartFunction function, void* argument, const char* name, int stackSize);
    Status getStatus();
    hkUint64 getThreadId() const { return m_threadId; }
    HANDLE getHandle() const { return m_thread; }
    // Lets go of the handle (the thread itself is not stopped); does nothing when no thread was started.
    hkResult closeHandle();

    static hkUint64 getMyThreadId();
    // The cores the calling thread's process may run on (its affinity), at least 1.
    static int getNumUsableCores();

private:
    HANDLE m_thread = nullptr;
    // The kernel's 32-bit id in the low half.
    hkUint64 m_threadId = 0;
};
