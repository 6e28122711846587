#include "platform/win32/kernel.h"
#include "platform/win32/kernel_object.h"

#include <atomic>
#include <condition_variable>
#include <limits.h>
#include <mutex>
#include <sched.h>

namespace {
// Thread ids are our own small numbers (never 0), known before the thread runs, as on Windows.
std::atomic<DWORD> nextThreadId{1};
thread_local DWORD currentThreadId = 0;
} // namespace

namespace platform {
namespace {

class Thread final : public KernelObject {
public:
    Thread(LPTHREAD_START_ROUTINE start, LPVOID parameter, bool suspended)
        : start(start), parameter(parameter), suspended(suspended) {}

    DWORD wait(DWORD milliseconds) override {
        std::unique_lock lock(guard);
        auto done = [&] { return finished; };
        if (milliseconds == INFINITE)
            changed.wait(lock, done);
        else if (!changed.wait_for(lock, std::chrono::milliseconds(milliseconds), done))
            return WAIT_TIMEOUT;
        return WAIT_OBJECT_0;
    }

    // Returns the previous suspend count, as ResumeThread does.
    DWORD resume() {
        std::lock_guard lock(guard);
        const DWORD previous = suspended ? 1 : 0;
        suspended = false;
        changed.notify_all();
        return previous;
    }

    // Sets the affinity and gives the previous mask, 0 on failure. Runs under the guard while the thread has
    // not finished, so the native thread is still alive: once a detached thread has ended, its pthread_t may
    // name a reused thread or, with its kernel id cleared, the calling thread itself.
    DWORD_PTR setAffinity(DWORD_PTR mask) {
        std::lock_guard lock(guard);
        if (finished)
            return 0;
        cpu_set_t previous;
        CPU_ZERO(&previous);
        if (pthread_getaffinity_np(native, sizeof previous, &previous) != 0)
            return 0;
        cpu_set_t wanted;
        CPU_ZERO(&wanted);
        for (unsigned cpu = 0; cpu < sizeof(DWORD_PTR) * 8; ++cpu)
            if (mask & (DWORD_PTR{1} << cpu))
                CPU_SET(cpu, &wanted);
        if (pthread_setaffinity_np(native, sizeof wanted, &wanted) != 0)
            return 0;
        DWORD_PTR previousMask = 0;
        for (unsigned cpu = 0; cpu < sizeof(DWORD_PTR) * 8; ++cpu)
            if (CPU_ISSET(cpu, &previous))
                previousMask |= DWORD_PTR{1} << cpu;
        return previousMask;
    }

    bool exitCode(DWORD* code) {
        std::lock_guard lock(guard);
        *code = finished ? result : STILL_ACTIVE;
        return true;
    }

    pthread_t native{};
    DWORD id = 0;

    static void* run(void* self) {
        auto* thread = static_cast<Thread*>(self);
        currentThreadId = thread->id;
        {
            std::unique_lock lock(thread->guard);
            thread->changed.wait(lock, [&] { return !thread->suspended; });
        }
        const DWORD code = thread->start(thread->parameter);
        {
            std::lock_guard lock(thread->guard);
            thread->result = code;
            thread->finished = true;
            thread->changed.notify_all();
        }
        thread->release(); // the running thread's own reference
        return nullptr;
    }

private:
    std::mutex guard;
    std::condition_variable changed;
    LPTHREAD_START_ROUTINE start;
    LPVOID parameter;
    bool suspended;
    bool finished = false;
    DWORD result = 0;
};

} // namespace
} // namespace platform

DWORD GetCurrentThreadId() {
    if (currentThreadId == 0)
        currentThreadId = nextThreadId.fetch_add(1, std::memory_order_relaxed);
    return currentThreadId;
}

HANDLE CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T stackSize, LPTHREAD_START_ROUTINE start, LPVOID parameter,
                    DWORD creationFlags, LPDWORD threadId) {
    if (!start) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto* thread = new platform::Thread(start, parameter, (creationFlags & CREATE_SUSPENDED) != 0);
    thread->id = nextThreadId.fetch_add(1, std::memory_order_relaxed);
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    if (stackSize != 0) {
        // Windows rounds tiny stacks up to its own minimum; Linux needs at least PTHREAD_STACK_MIN.
        const SIZE_T minimum = static_cast<SIZE_T>(PTHREAD_STACK_MIN) + 64 * 1024;
        pthread_attr_setstacksize(&attributes, stackSize < minimum ? minimum : stackSize);
    }
    thread->addReference(); // held by the running thread until it ends
    const int error = pthread_create(&thread->native, &attributes, &platform::Thread::run, thread);
    pthread_attr_destroy(&attributes);
    if (error != 0) {
        thread->release();
        thread->release();
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    if (threadId)
        *threadId = thread->id;
    return platform::toHandle(thread);
}

DWORD ResumeThread(HANDLE handle) {
    auto* thread = platform::handleAs<platform::Thread>(handle);
    if (!thread) {
        SetLastError(ERROR_INVALID_HANDLE);
        return static_cast<DWORD>(-1);
    }
    return thread->resume();
}

DWORD_PTR SetThreadAffinityMask(HANDLE handle, DWORD_PTR mask) {
    auto* thread = platform::handleAs<platform::Thread>(handle);
    const DWORD_PTR previous = thread && mask != 0 ? thread->setAffinity(mask) : 0;
    if (previous == 0)
        SetLastError(ERROR_INVALID_PARAMETER);
    return previous;
}

BOOL GetExitCodeThread(HANDLE handle, LPDWORD exitCode) {
    auto* thread = platform::handleAs<platform::Thread>(handle);
    if (!thread || !exitCode) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return thread->exitCode(exitCode) ? TRUE : FALSE;
}
