#pragma once
// Scratch for the sweep's queries and casts, taken from the calling thread's stack area and given back in reverse
// order, so that a query allocates nothing from the heap. When the stack area and the heap frame behind it are
// refused, the scratch is not valid: the query reports it (hkp3AxisSweepScratchRefused) and finds nothing.
#include "Common/Base/Memory/Thread/hkThreadMemory.h"

template <class T> class hkp3AxisSweepScratch {
public:
    explicit hkp3AxisSweepScratch(int count)
        : m_data(static_cast<T*>(hkThreadMemory::getInstance().allocateStack(count * int(sizeof(T))))) {}
    ~hkp3AxisSweepScratch() {
        if (m_data)
            hkThreadMemory::getInstance().deallocateStack(m_data);
    }
    hkp3AxisSweepScratch(const hkp3AxisSweepScratch&) = delete;
    hkp3AxisSweepScratch& operator=(const hkp3AxisSweepScratch&) = delete;

    bool valid() const { return m_data != nullptr; }
    T* get() const { return m_data; }
    T& operator[](int i) const { return m_data[i]; }

private:
    T* m_data;
};

// Warns that `call` found no scratch and did nothing, and marks the memory manager out of memory as other refused
// requests do, so the step that asked stops.
void hkp3AxisSweepScratchRefused(const char* call);
