/*
 * Builds the default chain calls out of batch calls, through a stack array of at most 64 entries,
 * and keeps the reference counts when the process-wide manager is switched.
 */
#include "Common/Base/Memory/Memory/hkMemory.h"

#include <algorithm>

namespace {

// Entries a batch call is given at a time.
constexpr int CHAIN_BATCH_SIZE = 64;

} // namespace

int hkMemory::allocateChunkChain(void** head, int nblocks, int nbytes, HK_MEMORY_CLASS memoryClass) {
    void* first = nullptr;
    void** link = &first;
    int count = 0;
    for (int done = 0; done < nblocks; done += CHAIN_BATCH_SIZE) {
        void* batch[CHAIN_BATCH_SIZE];
        const int n = std::min(CHAIN_BATCH_SIZE, nblocks - done);
        allocateChunkBatch(batch, n, nbytes, memoryClass);
        for (int i = 0; i < n; ++i) {
            // A null entry is skipped and not counted, so link stays on the last block obtained
            // and the chain has no gap.
            if (batch[i]) {
                *link = batch[i];
                link = static_cast<void**>(batch[i]);
                ++count;
            }
        }
    }
    *link = nullptr;
    *head = first;
    return count;
}

void hkMemory::deallocateChunkChain(void* head, int nblocks, int nbytes, HK_MEMORY_CLASS memoryClass) {
    void* block = head;
    for (int done = 0; done < nblocks; done += CHAIN_BATCH_SIZE) {
        void* batch[CHAIN_BATCH_SIZE];
        const int n = std::min(CHAIN_BATCH_SIZE, nblocks - done);
        for (int i = 0; i < n; ++i) {
            batch[i] = block;
            // The link has to be read before the batch call, since a block given back may have its
            // first word overwritten.
            block = *static_cast<void**>(block);
        }
        deallocateChunkBatch(batch, n, nbytes, memoryClass);
    }
}

int hkMemory::getAllocatedSize(int nbytes) {
    if (nbytes <= 16)
        return nbytes + 8;
    // 20 bytes round up to 32 and give 48.
    return ((nbytes + 15) & ~15) + 16;
}

void hkMemory::removeReference() {
    if (--m_referenceCount == 0)
        delete this;
}

void hkMemory::replaceInstance(hkMemory* m) {
    if (m)
        m->addReference();
    // The new manager is referenced first, so that installing the current one again cannot delete
    // it.
    hkMemory* previous = s_instance;
    s_instance = m;
    if (previous)
        previous->removeReference();
}
