#pragma once
// A pool memory and a thread memory installed for the test's thread, over a system allocator that records its
// calls and can be made to fail, with an error handler that records every report.
#include "Common/Base/Memory/Memory/Pool/hkPoolMemory.h"
#include "Common/Base/Memory/Thread/hkThreadMemory.h"
#include "Common/Base/System/Error/hkDebugBreak.h"
#include "Common/Base/System/Error/hkError.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

class RecordingError : public hkError {
public:
    struct Report {
        Message kind;
        hkUint32 id;
        std::string text;
        int line;
    };

    // Worker threads of a job step may warn at once.
    int message(Message kind, int id, const char* text, const char*, int line) override {
        std::lock_guard lock(m_guard);
        reports.push_back({kind, static_cast<hkUint32>(id), text, line});
        return kind == MESSAGE_ASSERT || kind == MESSAGE_ERROR;
    }
    // The memory tests look at what is reported, never at switched-off ids or sections.
    void setEnabled(int, bool) override {}
    bool isEnabled(int) override { return true; }
    void enableAll() override {}
    void sectionBegin(int, const char*) override {}
    void sectionEnd() override {}

    // Read once the threads that report are done.
    std::vector<Report> reports;

private:
    std::mutex m_guard;
};

// The system allocator of the test: records calls; fails the next `failures` calls when told to. Threads of a
// test may call it at once.
struct RecordingSystemAllocator {
    struct Call {
        int nbytes;
        int alignment;
        void* result;
    };
    static inline std::vector<Call> mallocs;
    static inline std::vector<void*> frees;
    static inline int failures = 0;
    static inline std::mutex guard;

    static void* malloc(int nbytes, int alignment) {
        std::lock_guard lock(guard);
        void* p = nullptr;
        if (failures > 0)
            --failures;
        else
            p = hkDefaultSystemMalloc(nbytes, alignment);
        mallocs.push_back({nbytes, alignment, p});
        return p;
    }
    static void free(void* p) {
        std::lock_guard lock(guard);
        if (p)
            frees.push_back(p);
        hkDefaultSystemFree(p);
    }
};

class BaseTestContext : public ::testing::Test {
protected:
    explicit BaseTestContext(int freeListCap = 16) : m_freeListCap(freeListCap) {}

    void SetUp() override {
        RecordingSystemAllocator::mallocs.clear();
        RecordingSystemAllocator::frees.clear();
        RecordingSystemAllocator::failures = 0;
        hkSystemMalloc = RecordingSystemAllocator::malloc;
        hkSystemFree = RecordingSystemAllocator::free;
        s_debugBreaks = 0;
        // Job threads of a step may break at once; the tests read the count once they are done.
        m_previousDebugBreak = hkSetDebugBreakHook([] { std::atomic_ref<int>(s_debugBreaks).fetch_add(1); });

        m_pool = new hkPoolMemory(m_freeListCap);
        m_threadMemory = new hkThreadMemory(m_pool);
        hkMemory::replaceInstance(m_pool);
        hkThreadMemory::replaceInstance(m_threadMemory);
        // The managers themselves come from the system too; the tests look at what the pool takes.
        RecordingSystemAllocator::mallocs.clear();
        // Not from the heap: the handler must not take pool memory that the tests count.
        hkError::replaceInstance(&m_error);
    }

    void TearDown() override {
        hkError::replaceInstance(nullptr);
        hkThreadMemory::replaceInstance(nullptr);
        m_threadMemory->removeReference();
        hkMemory::replaceInstance(nullptr);
        m_pool->removeReference();
        hkSetDebugBreakHook(m_previousDebugBreak);
        hkSystemMalloc = hkDefaultSystemMalloc;
        hkSystemFree = hkDefaultSystemFree;
    }

    // Size-class bytes and large bytes handed out by the pool.
    int poolBytesInUse() {
        hkMemoryInfo info;
        m_pool->calcMemoryInfo(info);
        return info.m_inUse;
    }

    const std::vector<RecordingError::Report>& reports() const { return m_error.reports; }

    static inline int s_debugBreaks = 0;
    int m_freeListCap;
    hkPoolMemory* m_pool = nullptr;
    hkThreadMemory* m_threadMemory = nullptr;
    RecordingError m_error;
    hkDebugBreakHook m_previousDebugBreak = nullptr;
};

// Installs a thread memory of its own over the given main manager for the calling thread, for the scope's life.
class ThreadMemoryScope {
public:
    explicit ThreadMemoryScope(hkMemory* mainMemoryManager) : m_memory(new hkThreadMemory(mainMemoryManager)) {
        hkThreadMemory::replaceInstance(m_memory);
    }
    ~ThreadMemoryScope() {
        m_memory->releaseCachedMemory();
        hkThreadMemory::replaceInstance(nullptr);
        m_memory->removeReference();
    }
    ThreadMemoryScope(const ThreadMemoryScope&) = delete;
    ThreadMemoryScope& operator=(const ThreadMemoryScope&) = delete;

    hkThreadMemory& memory() { return *m_memory; }

private:
    hkThreadMemory* m_memory;
};
