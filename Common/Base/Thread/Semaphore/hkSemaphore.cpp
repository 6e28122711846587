#include "Common/Base/Thread/Semaphore/hkSemaphore.h"

hkSemaphore::hkSemaphore(int initialCount, int maxCount)
    : m_semaphore(CreateSemaphoreA(nullptr, initialCount, maxCount, nullptr)) {}

hkSemaphore::~hkSemaphore() {
    CloseHandle(m_semaphore);
}

void hkSemaphore::acquire() {
    WaitForSingleObject(m_semaphore, INFINITE);
}

void hkSemaphore::release(int count) {
    ReleaseSemaphore(m_semaphore, count, nullptr);
}
