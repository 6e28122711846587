#pragma once
// The pool memory and a thread memory of a benchmark program, installed for the calling thread while it lives.
#include "Common/Base/Memory/Memory/Pool/hkPoolMemory.h"
#include "Common/Base/Memory/Thread/hkThreadMemory.h"

class BenchMemory {
public:
    BenchMemory() : m_pool(new hkPoolMemory(16)), m_threadMemory(new hkThreadMemory(m_pool)) {
        hkThreadMemory::replaceInstance(m_threadMemory);
    }
    ~BenchMemory() {
        hkThreadMemory::replaceInstance(nullptr);
        m_threadMemory->removeReference();
        m_pool->removeReference();
    }
    BenchMemory(const BenchMemory&) = delete;
    BenchMemory& operator=(const BenchMemory&) = delete;

private:
    hkPoolMemory* m_pool;
    hkThreadMemory* m_threadMemory;
};
