/*
 * Runs one build from primitive records to finished code. compile creates the generator, cost
 * function and assembler, passes the assembler's split directions to the mediator, lays the node
 * pools and primitive records out in one work buffer and lets the splitter build the tree, which
 * the assembler writes. The result is taken from the single generator, or joined from the chunks
 * when chunk info is set. A failed build still yields a code, one that finds nothing.
 */
#include "Collide/Mopp/Builder/hkpMoppCompileContext.h"

#include "Collide/Mopp/Builder/hkpMoppDefaultAssembler.h"
#include "Collide/Mopp/Builder/hkpMoppDefaultSplitter.h"
#include "Common/Base/System/Error/hkErrStream.h"

#include <algorithm>
#include <cstring>

namespace {

// A code of the single end instruction: every query finds nothing.
hkpMoppCode* compileContextEmptyCode() {
    auto* code = new hkpMoppCode();
    code->data.pushBack(0x00);
    return code;
}

} // namespace

hkpMoppCompileContext::hkpMoppCompileContext(int mode) : splitParams(mode) {}

int hkpMoppCompileContext::estimateBufferSize(hkpMoppMediator* mediator) const {
    // A negative number of spare slots counts as none. With 100 primitives and 10 spare slots, the
    // primitive records take 110 * 20 = 2200 bytes on top of the node pools.
    const int n = mediator->getNumPrimitives() + std::max(splitParams.extraPrimitiveSlots, 0);
    const int m = hkpMoppDefaultSplitter::getPoolSize(splitParams, mediator->getNumPrimitives());
    const int nodeBytes = int(sizeof(hkpMoppSplitNode) + sizeof(hkpMoppTerminalNode));
    return nodeBytes * m + int(sizeof(hkpMoppPrimitive)) * n;
}

hkpMoppCode* hkpMoppCompileContext::compile(hkpMoppMediator* mediator, void* buffer, int bufferSize) {
    // A chunk is written whole after its subtree is built: subtrees handed to the assembler while the splitter
    // still needs nodes would be measured with children not yet made.
    if (chunkInfo)
        setInterleavedAssembly(false);
    const int numPrimitives = mediator->getNumPrimitives();
    const int n = numPrimitives + std::max(splitParams.extraPrimitiveSlots, 0);
    // Twelve bytes per primitive slot is only a starting capacity; the generator doubles it when
    // it fills up.
    auto* generator = new hkpMoppCodeGenerator(12 * n);
    auto* costFunction = new hkpMoppCostFunction(costParams);
    auto* assembler = new hkpMoppDefaultAssembler(assemblerParams, generator, mediator);
    assembler->chunkSettings = chunkInfo;
    // The mediator needs the directions before the splitter projects anything; the caching
    // mediator computes its extents in this call.
    mediator->setSplitDirections(assembler->getSplitDirections(), assembler->getNumSplitDirections());

    // Estimated again here because the parameters may have changed since the caller sized its
    // buffer, for example when interleaving was switched off above.
    const int needed = estimateBufferSize(mediator);
    void* allocated = nullptr;
    if (!buffer || bufferSize < needed) {
        allocated = hkThreadMemory::getInstance().allocateChunk(needed, HK_MEMORY_CLASS_MOPP);
        buffer = allocated;
    }
    // Node records hold pointers, so the pools come first at the buffer's alignment; the 20-byte primitive
    // records follow.
    const int m = hkpMoppDefaultSplitter::getPoolSize(splitParams, numPrimitives);
    auto* splitNodes = static_cast<hkpMoppSplitNode*>(buffer);
    auto* terminalNodes = reinterpret_cast<hkpMoppTerminalNode*>(splitNodes + m);
    auto* primitives = reinterpret_cast<hkpMoppPrimitive*>(terminalNodes + m);
    // Only the first numPrimitives records are filled; the spare slots lie behind them.
    mediator->writePrimitives(primitives);

    hkpMoppDefaultSplitter splitter;
    root = splitter.buildTree(mediator, costFunction, assembler, splitParams,
                              {primitives, numPrimitives, splitNodes, terminalNodes, m});

    hkpMoppCode* code;
    // This flag is tested before the root, since a tree may exist although its code could not be
    // written in full.
    if (assembler->codeTooLarge) {
        HK_ERROR(HK_MOPP_CODE_TOO_LARGE_ID, "The MOPP code would need a jump longer than 16 MB; the tree over "
                                                << numPrimitives << " primitives answers no query");
        code = compileContextEmptyCode();
    } else if (!root) {
        // An empty container has no root either, but that is an ordinary result and is not
        // reported.
        if (numPrimitives > 0)
            HK_ERROR(HK_MOPP_CODE_TOO_LARGE_ID,
                     "The MOPP tree over " << numPrimitives << " primitives outgrew its node pools");
        code = compileContextEmptyCode();
    } else {
        code = chunkInfo ? joinChunks() : generator->extractCode();
        // The new code's info is still zero. The root lies in the work buffer, so it has to be
        // read before that buffer is freed, and the root member is of no use once the buffer is
        // gone.
        assembler->computeCodeInfo(root, code->codeInfo);
    }
    if (chunkInfo) {
        // Chunk 0 is the compile's own generator with a reference of the chunk table's.
        for (hkpMoppChunkInfo::ChunkEntry& chunk : chunkInfo->chunks) {
            if (chunk.generator)
                chunk.generator->removeReference();
            // The chunk info belongs to the caller and outlives this compile, so its table must
            // not keep pointers to released generators.
            chunk.generator = nullptr;
        }
    }
    if (allocated)
        hkThreadMemory::getInstance().deallocateChunk(allocated, needed, HK_MEMORY_CLASS_MOPP);
    assembler->removeReference();
    costFunction->removeReference();
    generator->removeReference();
    return code;
}

// Works in two passes: all chunk offsets are computed first, because a jump may lead to a chunk
// that is laid out later than its own.
hkpMoppCode* hkpMoppCompileContext::joinChunks() const {
    const hkArray<hkpMoppChunkInfo::ChunkEntry>& chunks = chunkInfo->chunks;
    const int numChunks = chunks.getSize();
    hkArray<int> offsets;
    offsets.setSize(numChunks + 1);
    offsets[0] = 0;
    for (int i = 0; i < numChunks; i++) {
        const int size = chunks[i].generator ? chunks[i].generator->getSize() : 0;
        const int rounded = (size + 15) & ~15;
        // Chunks of 500 and 130 bytes round up to 512 and 144, giving offsets 0, 512 and 656. With
        // a fixed size and a maximum of 512 they are 0, 512 and 1024. A chunk above the maximum is
        // rounded even then.
        const bool fixed = chunkInfo->fixedChunkSize && size <= chunkInfo->maxChunkSize;
        offsets[i + 1] = offsets[i] + (fixed ? chunkInfo->maxChunkSize : rounded);
    }
    auto* code = new hkpMoppCode();
    code->data.setSize(offsets[numChunks]);
    // Fills the gaps behind chunks that are shorter than their slot.
    std::memset(code->data.begin(), 0xCD, offsets[numChunks]);
    for (int i = 0; i < numChunks; i++) {
        const hkpMoppCodeGenerator* chunk = chunks[i].generator;
        if (!chunk)
            continue;
        std::memcpy(code->data.begin() + offsets[i], chunk->getCode(), chunk->getSize());
        for (const hkpMoppCodeGenerator::ChunkRelocation& relocation : chunk->chunkRelocations) {
            // Relocations count from the chunk's end, so they are turned into offsets from the
            // front of the joined code: a chunk of 130 bytes at offset 512 with codePosition 40
            // has its jump at 512 + 130 - 40 = 602.
            const int position = offsets[i] + chunk->getSize() - relocation.codePosition;
            const hkUint32 target = code->readChunkOperand(position);
            // Until this write the operand is a chunk index. An index outside the table is left as
            // it stands.
            if (target < hkUint32(numChunks))
                code->writeChunkOperand(hkUint32(offsets[int(target)]), position);
        }
    }
    return code;
}
