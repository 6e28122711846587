#pragma once
// A main memory manager that passes every request on to another, except the blocks a job queue's rings grow into:
// array chunks of as many queue records as a ring reserved for `reservedRecords` holds, or as a full ring doubles
// to. For the scope's life the calling thread's memory requests go through it; blocks go back to the inner manager,
// whoever took them. The calling thread gets a stack area of its own, as the test context's thread memory has.
#include "Common/Base/Math/Vector/hkVector4.h"
#include "Common/Base/Memory/Thread/hkThreadMemory.h"
#include "Common/serialization/JobQueue/hkJobQueue.h"
#include "PassingOnMemory.h"

#include <atomic>
#include <bit>
#include <vector>

class JobRingsThatCannotGrow {
public:
    explicit JobRingsThatCannotGrow(int reservedRecords)
        : m_previous(hkThreadMemory::getInstancePtr()), m_manager(m_previous->getMainMemoryManager(), reservedRecords),
          m_memory(new hkThreadMemory(&m_manager)), m_stackArea(STACK_AREA_BYTES / sizeof(hkVector4)) {
        m_memory->setStackArea(m_stackArea.data(), STACK_AREA_BYTES);
        m_previous->addReference();
        hkThreadMemory::replaceInstance(m_memory);
    }
    ~JobRingsThatCannotGrow() {
        hkThreadMemory::replaceInstance(m_previous);
        m_previous->removeReference();
        m_memory->releaseCachedMemory();
        m_memory->removeReference();
    }
    JobRingsThatCannotGrow(const JobRingsThatCannotGrow&) = delete;
    JobRingsThatCannotGrow& operator=(const JobRingsThatCannotGrow&) = delete;

    int refusals() const { return m_manager.refusals.load(); }

private:
    static constexpr int STACK_AREA_BYTES = 1 << 20;

    struct Manager : PassingOnMemory {
        Manager(hkMemory* inner, int reservedRecords) : PassingOnMemory(inner), reservedRecords(reservedRecords) {}
        bool isRingGrowth(int nbytes, HK_MEMORY_CLASS c) const {
            constexpr int record = int(sizeof(hkJobQueue::JobQueueEntry));
            if (c != HK_MEMORY_CLASS_ARRAY || nbytes % record != 0)
                return false;
            const int records = nbytes / record;
            return records == reservedRecords ||
                   (records > hkJobQueue::INITIAL_QUEUE_CAPACITY && std::has_single_bit(unsigned(records)));
        }
        void* allocateChunk(int nbytes, HK_MEMORY_CLASS c) override {
            if (isRingGrowth(nbytes, c)) {
                refusals.fetch_add(1);
                return nullptr;
            }
            return inner->allocateChunk(nbytes, c);
        }

        int reservedRecords;
        std::atomic<int> refusals{0};
    };

    hkThreadMemory* m_previous;
    Manager m_manager;
    hkThreadMemory* m_memory;
    std::vector<hkVector4> m_stackArea;
};
