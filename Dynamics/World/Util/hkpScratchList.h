#pragma once
// An array whose first `capacity` elements live in the thread's stack area, so the usual handful of entries touches
// no heap; beyond that it grows into the thread memory. Lists are made and released in reverse order, as the stack
// area requires. When the stack area (and the heap frame behind it) is refused, the list starts empty and grows into
// the thread memory from its first entry.
#include "Common/Base/Container/Array/hkArray.h"
#include "Common/Base/Memory/Thread/hkThreadMemory.h"

#include <algorithm>

template <typename T> class hkpScratchList {
public:
    explicit hkpScratchList(int capacity)
        : m_capacity(std::max(capacity, 1)),
          m_buffer(hkThreadMemory::getInstance().allocateStack(m_capacity * int(sizeof(T)))),
          list(static_cast<T*>(m_buffer), 0, m_buffer ? m_capacity : 0) {}
    // A grown list's own storage goes with the array, which never frees the stack buffer.
    ~hkpScratchList() {
        if (m_buffer)
            hkThreadMemory::getInstance().deallocateStack(m_buffer);
    }
    hkpScratchList(const hkpScratchList&) = delete;
    hkpScratchList& operator=(const hkpScratchList&) = delete;

private:
    int m_capacity;
    void* m_buffer;

public:
    hkArray<T> list;
};
