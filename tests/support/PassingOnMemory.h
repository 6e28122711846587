#pragma once
// A main memory manager that passes every request on to another. Tests derive from it to refuse the requests they
// choose; everything else is served, and given back, by the inner manager.
#include "Common/Base/Memory/Memory/hkMemory.h"

struct PassingOnMemory : hkMemory {
    explicit PassingOnMemory(hkMemory* inner) : PassingOnMemory(inner, inner->getFreeListCap()) {}
    // Thread memories over this one cache at most freeListCap blocks per size class.
    PassingOnMemory(hkMemory* inner, int freeListCap) : hkMemory(freeListCap), inner(inner) {}

    void allocateChunkBatch(void** blocks, int n, int nbytes, HK_MEMORY_CLASS c) override {
        inner->allocateChunkBatch(blocks, n, nbytes, c);
    }
    void deallocateChunkBatch(void** blocks, int n, int nbytes, HK_MEMORY_CLASS c) override {
        inner->deallocateChunkBatch(blocks, n, nbytes, c);
    }
    int allocateChunkChain(void** head, int n, int nbytes, HK_MEMORY_CLASS c) override {
        return inner->allocateChunkChain(head, n, nbytes, c);
    }
    void deallocateChunkChain(void* head, int n, int nbytes, HK_MEMORY_CLASS c) override {
        inner->deallocateChunkChain(head, n, nbytes, c);
    }
    void* allocateChunk(int nbytes, HK_MEMORY_CLASS c) override { return inner->allocateChunk(nbytes, c); }
    void deallocateChunk(void* p, int nbytes, HK_MEMORY_CLASS c) override { inner->deallocateChunk(p, nbytes, c); }
    void* allocateRuntimeBlock(int nbytes, HK_MEMORY_CLASS c) override {
        return inner->allocateRuntimeBlock(nbytes, c);
    }
    void deallocateRuntimeBlock(void* p, int nbytes, HK_MEMORY_CLASS c) override {
        inner->deallocateRuntimeBlock(p, nbytes, c);
    }
    void preAllocateRuntimeBlock(int nbytes, HK_MEMORY_CLASS c) override { inner->preAllocateRuntimeBlock(nbytes, c); }
    void provideRuntimeBlock(void* p, int nbytes, HK_MEMORY_CLASS c) override {
        inner->provideRuntimeBlock(p, nbytes, c);
    }
    void freeRuntimeBlocks() override { inner->freeRuntimeBlocks(); }
    void printStatistics(hkOstream& out) override { inner->printStatistics(out); }
    void calcMemoryInfo(hkMemoryInfo& info) override { inner->calcMemoryInfo(info); }

    hkMemory* inner;
};
