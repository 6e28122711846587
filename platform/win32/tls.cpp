/*
 * Maps the thread-local storage calls straight onto pthread keys, so a new slot reads as null in
 * every thread.
 */
#include "platform/win32/kernel.h"

// A slot index is the pthread key itself.
DWORD TlsAlloc() {
    pthread_key_t key;
    // No destructor is registered, so stored pointers are not freed when a thread ends.
    if (pthread_key_create(&key, nullptr) != 0)
        return TLS_OUT_OF_INDEXES;
    return static_cast<DWORD>(key);
}

BOOL TlsFree(DWORD index) { return pthread_key_delete(static_cast<pthread_key_t>(index)) == 0 ? TRUE : FALSE; }

LPVOID TlsGetValue(DWORD index) {
    SetLastError(ERROR_SUCCESS);
    return pthread_getspecific(static_cast<pthread_key_t>(index));
}

BOOL TlsSetValue(DWORD index, LPVOID value) {
    return pthread_setspecific(static_cast<pthread_key_t>(index), value) == 0 ? TRUE : FALSE;
}
