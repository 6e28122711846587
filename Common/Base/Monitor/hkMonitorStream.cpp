/*
 * Creates, sizes and frees the calling thread's stream record and its byte buffer, and supplies
 * the time stamps. Record and buffer are separate, so init comes first and resize or
 * setStaticBuffer then gives the record its buffer. Both replace an old buffer through freeBuffer,
 * where the ownership flag decides whether it is released.
 */
#include "Common/Base/Monitor/hkMonitorStream.h"

#include "Common/Base/Memory/Thread/hkThreadMemory.h"

#include <new>
#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#else
#include <chrono>
#endif

hkUint32 hkMonitorStream::getTimerValue() {
#if defined(__x86_64__) || defined(__i386__)
    return static_cast<hkUint32>(__rdtsc());
#else
    return static_cast<hkUint32>(std::chrono::steady_clock::now().time_since_epoch().count());
#endif
}

void hkMonitorStream::init() {
    void* p = hkThreadMemory::getInstance().allocateChunk(sizeof(hkMonitorStream), HK_MEMORY_CLASS_MONITOR);
    if (!p)
        return;
    s_instance = new (p) hkMonitorStream{nullptr, nullptr, nullptr, nullptr, false};
}

void hkMonitorStream::quit() {
    hkMonitorStream* s = s_instance;
    if (!s)
        return;
    s->freeBuffer();
    hkThreadMemory::getInstance().deallocateChunk(s, sizeof(hkMonitorStream), HK_MEMORY_CLASS_MONITOR);
    s_instance = nullptr;
}

void hkMonitorStream::freeBuffer() {
    if (m_isBufferAllocatedOnTheHeap && m_start)
        hkThreadMemory::getInstance().deallocateWithHeader(m_start);
    m_start = m_current = m_end = m_limit = nullptr;
    m_isBufferAllocatedOnTheHeap = false;
}

void hkMonitorStream::resize(int n) {
    if (n == m_end - m_start)
        return;
    if (n <= 0) {
        // Frees this record too: nothing may touch it afterwards.
        quit();
        return;
    }
    freeBuffer();
    auto* buffer = static_cast<char*>(hkThreadMemory::getInstance().allocateWithHeader(n, HK_MEMORY_CLASS_MONITOR));
    if (!buffer)
        return;
    setStaticBuffer(buffer, n);
    // Set after setStaticBuffer, which clears the flag; in the other order the buffer would count
    // as the caller's and never be freed.
    m_isBufferAllocatedOnTheHeap = true;
}

void hkMonitorStream::setStaticBuffer(char* buffer, int size) {
    freeBuffer();
    m_start = m_current = buffer;
    // With 1024 bytes the limit lies at 992. Entry sizes are multiples of 8, so the last entry
    // starts at 984 at the latest, and even a 24-byte one ends at 1008.
    m_end = buffer + size;
    // A buffer no larger than the reserve takes no entry at all.
    m_limit = size > END_RESERVE ? m_end - END_RESERVE : buffer;
    m_isBufferAllocatedOnTheHeap = false;
}
