/*
 * Builds the Win32 mutex, semaphore and event calls on standard C++ locks and condition variables.
 * A handle is a pointer to a KernelObject: waiting goes through its virtual wait, while releasing
 * and setting first ask handleAs for the matching type. Each object keeps its state under its own
 * lock. A wait tests and takes that state in one locked step, and a change that can let a waiter
 * go notifies the condition. Object names and security attributes are ignored.
 */
#include "platform/win32/kernel.h"
#include "platform/win32/kernel_object.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace platform {

// Serves the kinds of object that do not override it and so cannot be waited on.
DWORD KernelObject::wait(DWORD) { return WAIT_FAILED; }

// Only the two values that stand for "no handle" are caught. Any other value is cast as it is, so
// it must come from toHandle.
KernelObject* fromHandle(HANDLE handle) {
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE)
        return nullptr;
    return static_cast<KernelObject*>(handle);
}

namespace {

// Waits on the condition until ready() holds or the time-out passes; INFINITE never times out.
template <class Ready>
bool waitFor(std::condition_variable& condition, std::unique_lock<std::mutex>& lock, DWORD milliseconds, Ready ready) {
    // Taken as a number, INFINITE would be 4294967295 ms and end after about 49.7 days.
    if (milliseconds == INFINITE) {
        condition.wait(lock, ready);
        return true;
    }
    // A time of 0 only polls: the answer is whatever ready() says now.
    return condition.wait_for(lock, std::chrono::milliseconds(milliseconds), ready);
}

// The owner is the holding thread's id, or 0 while the mutex is free. The holder may wait again
// without blocking, but after three waits it takes three releases to let another thread in.
class Mutex final : public KernelObject {
public:
    DWORD wait(DWORD milliseconds) override {
        const DWORD self = GetCurrentThreadId();
        std::unique_lock lock(guard);
        if (!waitFor(changed, lock, milliseconds, [&] { return owner == 0 || owner == self; }))
            return WAIT_TIMEOUT;
        owner = self;
        ++recursion;
        return WAIT_OBJECT_0;
    }

    bool release() {
        std::lock_guard lock(guard);
        if (owner != GetCurrentThreadId())
            return false;
        if (--recursion == 0) {
            owner = 0;
            // Only one thread can become the owner, so waking one is enough.
            changed.notify_one();
        }
        return true;
    }

private:
    std::mutex guard;
    std::condition_variable changed;
    DWORD owner = 0;
    unsigned recursion = 0;
};

// The count stays between 0 and the maximum: waits take one each when it is above 0, and a release
// that would pass the maximum changes nothing.
class Semaphore final : public KernelObject {
public:
    Semaphore(LONG initial, LONG maximum) : count(initial), maximum(maximum) {}

    DWORD wait(DWORD milliseconds) override {
        std::unique_lock lock(guard);
        if (!waitFor(changed, lock, milliseconds, [&] { return count > 0; }))
            return WAIT_TIMEOUT;
        --count;
        return WAIT_OBJECT_0;
    }

    bool release(LONG amount, LONG* previous) {
        std::lock_guard lock(guard);
        // Subtracting cannot overflow, as count + amount could. With count 3 and maximum 5, an
        // amount of 2 passes and 3 is refused whole.
        if (amount <= 0 || amount > maximum - count) {
            SetLastError(ERROR_TOO_MANY_POSTS);
            return false;
        }
        if (previous)
            *previous = count;
        count += amount;
        // One release may free several waiters, so all wake, and those that find the count back at
        // 0 sleep again.
        changed.notify_all();
        return true;
    }

private:
    std::mutex guard;
    std::condition_variable changed;
    LONG count;
    LONG maximum;
};

class Event final : public KernelObject {
public:
    Event(bool manualReset, bool signalled) : manualReset(manualReset), signalled(signalled) {}

    DWORD wait(DWORD milliseconds) override {
        std::unique_lock lock(guard);
        if (!waitFor(changed, lock, milliseconds, [&] { return signalled; }))
            return WAIT_TIMEOUT;
        // An auto-reset event lets one wait through per signal. The flag is cleared under the
        // lock, so other woken threads find it false and go on waiting.
        if (!manualReset)
            signalled = false;
        return WAIT_OBJECT_0;
    }

    void set(bool value) {
        std::lock_guard lock(guard);
        signalled = value;
        // A manual-reset event stays signalled and has to free every waiter, so waking one would
        // not do.
        if (value)
            changed.notify_all();
    }

private:
    std::mutex guard;
    std::condition_variable changed;
    const bool manualReset;
    bool signalled;
};

} // namespace
} // namespace platform

using platform::fromHandle;
using platform::handleAs;

BOOL CloseHandle(HANDLE handle) {
    platform::KernelObject* object = fromHandle(handle);
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    object->release();
    return TRUE;
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
    platform::KernelObject* object = fromHandle(handle);
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return WAIT_FAILED;
    }
    return object->wait(milliseconds);
}

HANDLE CreateMutexA(LPSECURITY_ATTRIBUTES, BOOL initialOwner, LPCSTR) {
    auto* mutex = new platform::Mutex();
    // No other thread knows the mutex yet, so this returns at once with the creator as owner.
    if (initialOwner)
        mutex->wait(INFINITE);
    return platform::toHandle(mutex);
}

BOOL ReleaseMutex(HANDLE handle) {
    auto* mutex = handleAs<platform::Mutex>(handle);
    if (!mutex) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!mutex->release()) {
        SetLastError(ERROR_NOT_OWNER);
        return FALSE;
    }
    return TRUE;
}

HANDLE CreateSemaphoreA(LPSECURITY_ATTRIBUTES, LONG initialCount, LONG maximumCount, LPCSTR) {
    // Semaphore relies on these bounds and does not check them itself.
    if (maximumCount <= 0 || initialCount < 0 || initialCount > maximumCount) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return platform::toHandle(new platform::Semaphore(initialCount, maximumCount));
}

BOOL ReleaseSemaphore(HANDLE handle, LONG releaseCount, LPLONG previousCount) {
    auto* semaphore = handleAs<platform::Semaphore>(handle);
    if (!semaphore) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // A refused release has already set the last error.
    return semaphore->release(releaseCount, previousCount) ? TRUE : FALSE;
}

HANDLE CreateEventA(LPSECURITY_ATTRIBUTES, BOOL manualReset, BOOL initialState, LPCSTR) {
    return platform::toHandle(new platform::Event(manualReset != FALSE, initialState != FALSE));
}

static BOOL setEventState(HANDLE handle, bool signalled) {
    auto* event = handleAs<platform::Event>(handle);
    if (!event) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    event->set(signalled);
    return TRUE;
}

BOOL SetEvent(HANDLE handle) { return setEventState(handle, true); }
BOOL ResetEvent(HANDLE handle) { return setEventState(handle, false); }
