#pragma once
// A counting semaphore over the kernel's semaphore object.
#include "platform/win32.h"

class hkSemaphore {
public:
    hkSemaphore(int initialCount, int maxCount);
    ~hkSemaphore();

    hkSemaphore(const hkSemaphore&) = delete;
    hkSemaphore& operator=(const hkSemaphore&) = delete;

    // Waits without a time limit until the count is above 0, then takes one.
    void acquire();
    void release(int count = 1);

    static void acquire(hkSemaphore* semaphore) { semaphore->acquire(); }
    static void release(hkSemaphore* semaphore, int count = 1) { semaphore->release(count); }

private:
    HANDLE m_semaphore;
};
