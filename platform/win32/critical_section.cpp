#include "platform/win32/kernel.h"

void InitializeCriticalSection(LPCRITICAL_SECTION section) { InitializeCriticalSectionAndSpinCount(section, 0); }

BOOL InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION section, DWORD spinCount) {
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
    const int error = pthread_mutex_init(&section->mutex, &attributes);
    pthread_mutexattr_destroy(&attributes);
    section->spinCount = spinCount;
    return error == 0 ? TRUE : FALSE;
}

namespace {

// Whether the lock looks held, read without writing; glibc keeps the word in its public mutex layout.
bool looksHeld(pthread_mutex_t& mutex) {
#ifdef __GLIBC__
    return __atomic_load_n(&mutex.__data.__lock, __ATOMIC_RELAXED) != 0;
#else
    (void)mutex;
    return false;
#endif
}

} // namespace

// While spinning, the lock is only read until it looks free, and tried then: a try is a locked write, and cores
// trying in a loop pass the lock's cache line between them, which slows the holder's own release.
void EnterCriticalSection(LPCRITICAL_SECTION section) {
    if (pthread_mutex_trylock(&section->mutex) == 0)
        return;
    for (DWORD spin = 0; spin < section->spinCount; ++spin) {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
        if (!looksHeld(section->mutex) && pthread_mutex_trylock(&section->mutex) == 0)
            return;
    }
    pthread_mutex_lock(&section->mutex);
}

BOOL TryEnterCriticalSection(LPCRITICAL_SECTION section) {
    return pthread_mutex_trylock(&section->mutex) == 0 ? TRUE : FALSE;
}

void LeaveCriticalSection(LPCRITICAL_SECTION section) { pthread_mutex_unlock(&section->mutex); }

void DeleteCriticalSection(LPCRITICAL_SECTION section) { pthread_mutex_destroy(&section->mutex); }
