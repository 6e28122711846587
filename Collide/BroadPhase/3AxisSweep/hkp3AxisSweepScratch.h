#pragma once
// Scratch for the sweep's queries and casts, taken from the calling thread's stack area and given back in reverse
// order, so that a query allocates nothing from the heap.
#include "Common/Base/Memory/Thread/hkThreadMemory.h"

template <class T> class hkp3AxisSweepScratch {
public:
    explicit hkp3AxisSweepScratch(int count)
        : m_data(static_cast<T*>(hkThreadMemory::getInstance().allocateStack(count * int(sizeof(T))))) {}
    ~hkp3AxisSweepScratch() { hkThreadMemory::getInstance().deallocateStack(m_data); }
    hkp3AxisSweepScratch(const hkp3AxisSweepScratch&) = delete;
    hkp3AxisSweepScratch& operator=(const hkp3AxisSweepScratch&) = delete;

    T* get() const { return m_data; }
    T& operator[](int i) const { return m_data[i]; }

private:
    T* m_data;
};
