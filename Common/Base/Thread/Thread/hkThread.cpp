/*
 * Wraps a kernel thread behind a handle and an id. Starting one hands the new thread a heap record
 * with its function, argument and name; runNamed copies and frees that record, names the thread
 * and runs the function. Status is read from the handle, so it is known only while the handle is
 * open.
 */
#include "Common/Base/Thread/Thread/hkThread.h"

#include <cstring>
#include <pthread.h>
#include <sched.h>

namespace {

// What the new thread needs before it calls the user's function; owned by the new thread once it runs.
struct NamedStart {
    hkThread::StartFunction function;
    void* argument;
    // Linux keeps at most 15 characters of a thread's name.
    char name[16];
};

DWORD WINAPI runNamed(LPVOID parameter) {
    // The record is copied and freed before the user's function runs, so it does not stay
    // allocated for the thread's lifetime.
    NamedStart start = *static_cast<NamedStart*>(parameter);
    delete static_cast<NamedStart*>(parameter);
    if (start.name[0])
        pthread_setname_np(pthread_self(), start.name);
    return start.function(start.argument);
}

} // namespace

hkThread::~hkThread() {
    closeHandle();
}

hkResult hkThread::startThread(StartFunction function, void* argument, const char* name, int stackSize) {
    auto* start = new NamedStart{function, argument, {}};
    if (name)
        std::strncpy(start->name, name, sizeof(start->name) - 1);
    DWORD id = 0;
    HANDLE thread = CreateThread(nullptr, static_cast<SIZE_T>(stackSize), runNamed, start, 0, &id);
    // No thread took the record over, so it is freed here; a handle from an earlier start stays
    // untouched.
    if (!thread) {
        delete start;
        return HK_FAILURE;
    }
    closeHandle();
    m_thread = thread;
    m_threadId = id;
    return HK_SUCCESS;
}

hkThread::Status hkThread::getStatus() {
    if (!m_thread)
        return THREAD_NOT_STARTED;
    DWORD code = 0;
    GetExitCodeThread(m_thread, &code);
    return code == STILL_ACTIVE ? THREAD_RUNNING : THREAD_TERMINATED;
}

hkResult hkThread::closeHandle() {
    if (m_thread) {
        CloseHandle(m_thread);
        m_thread = nullptr;
    }
    return HK_SUCCESS;
}

hkUint64 hkThread::getMyThreadId() {
    return GetCurrentThreadId();
}

int hkThread::getNumUsableCores() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    // A pid of 0 asks for the calling thread's own mask; a failed call counts as 0 cores and so
    // returns 1.
    const int count = sched_getaffinity(0, sizeof(allowed), &allowed) == 0 ? CPU_COUNT(&allowed) : 0;
    return count > 0 ? count : 1;
}
