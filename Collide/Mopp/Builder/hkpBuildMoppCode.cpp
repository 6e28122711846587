/*
 * Turns the child shapes of a container into MOPP code in two layers. The outer function picks the
 * mediator that measures the children and stamps the build type on the result; the inner one
 * translates the settings into the parameter records of a compile context, lends it a stack buffer
 * and runs it. The records must be complete before the buffer is sized, because the split
 * parameters decide how many records and nodes it holds.
 */
#include "Collide/Mopp/Builder/hkpBuildMoppCode.h"

#include "Collide/Mopp/Builder/hkpMoppCachedShapeMediator.h"
#include "Collide/Mopp/Builder/hkpMoppCompileContext.h"
#include "Collide/Mopp/Builder/hkpMoppShapeMediator.h"
#include "Common/Base/System/Error/hkErrStream.h"

// The struct gives its members no initialisers, so a settings object has to pass through here, or
// have its fields set by hand, before a build reads it.
void hkpInitMoppBuildSettings(hkpMoppBuildSettings& settings) {
    settings.assemblerAxisValues.set(0.05f, 0.05f, 0.05f, 0.0f);
    settings.assemblerValue0 = 0.4f;
    settings.assemblerValue1 = 0.1f;
    settings.assemblerValue2 = 0.3f;
    settings.useSplitCostTerm = true;
    settings.useExtraPrimitiveSlots = true;
    settings.buildChunked = false;
    settings.interleavedAssembly = true;
    settings.cacheChildExtents = false;
}

hkpMoppCode* hkpRunMoppCompile(hkpMoppMediator* mediator, const hkpShapeContainer*,
                               const hkpMoppBuildSettings& settings, hkArray<hkpMoppChunkInfo::RemapEntry>* remapOut) {
    hkpMoppCompileContext context(0);

    hkpMoppCostParams costParams;
    costParams.straddleWeight = 1.0f;
    // A weight of zero takes the key-spread term out of the split cost; a chunked build does so
    // whatever the setting says.
    if (!settings.useSplitCostTerm || settings.buildChunked)
        costParams.keySpreadWeight = 0.0f;
    context.setCostParams(costParams);

    // Splitter and assembler must get the same flag. A chunked build clears it here already, as
    // compile would, so that the size estimated below fits the parameters the compile ends up
    // using.
    const hkBool interleaved = settings.interleavedAssembly && !settings.buildChunked;
    hkpMoppAssemblerParams assemblerParams;
    assemblerParams.value0 = settings.getAssemblerValue0();
    assemblerParams.value1 = settings.getAssemblerValue1();
    assemblerParams.cutThreshold = settings.getAssemblerValue2();
    settings.getAssemblerAxisValues(assemblerParams.axisCutExtents);
    assemblerParams.depthPeriod = 5;
    assemblerParams.interleavedAssembly = interleaved;
    context.setAssemblerParams(assemblerParams);

    hkpMoppSplitParams splitParams(0);
    if (settings.useExtraPrimitiveSlots) {
        splitParams.workListLength = 50;
    } else {
        // Without spare records no primitive can go to both children, and the buffer holds one
        // record per primitive.
        splitParams.extraPrimitiveSlots = 0;
        splitParams.workListLength = 0;
    }
    splitParams.searchWindow = 5;
    splitParams.interleavedAssembly = interleaved;
    context.setSplitParams(splitParams);

    hkThreadMemory& memory = hkThreadMemory::getInstance();
    const int size = context.estimateBufferSize(mediator);
    void* buffer = memory.allocateStack(size);

    hkpMoppChunkInfo chunkInfo;
    if (settings.buildChunked)
        context.chunkInfo = &chunkInfo;

    // The handler is looked up only if it exists, so that a build does not create one; its earlier
    // setting for this id is put back after the compile.
    hkError* handler = hkError::isInstanceCreated() ? &hkError::getInstance() : nullptr;
    const bool wasEnabled = handler && handler->isEnabled(HK_MOPP_COMPILE_SILENCED_ID);
    if (handler)
        handler->setEnabled(HK_MOPP_COMPILE_SILENCED_ID, false);
    hkpMoppCode* code = context.compile(mediator, buffer, (size + 16) & ~15);
    if (handler)
        handler->setEnabled(HK_MOPP_COMPILE_SILENCED_ID, wasEnabled);

    // New entries go in front of those already there: 3 new ones take positions 0 to 2 and an old
    // entry 0 moves to 3.
    if (remapOut && !chunkInfo.remapEntries.isEmpty())
        remapOut->insertRangeAt(0, chunkInfo.remapEntries.begin(), chunkInfo.remapEntries.getSize());
    // A refused buffer was null: the compile took its own from the heap.
    if (buffer)
        memory.deallocateStack(buffer);
    return code;
}

hkpMoppCode* hkpBuildMoppCode(const hkpShapeContainer* container, const hkpMoppBuildSettings& settings,
                              hkArray<hkpMoppChunkInfo::RemapEntry>* remapOut) {
    bool cached = settings.cacheChildExtents;
    if (cached && !hkpMoppCachedShapeMediator::canCache(container)) {
        HK_WARN(HK_MOPP_CACHE_NOT_CONVEX_ID, "Child extents can be cached only when every child is convex; "
                                             "building without the cache");
        cached = false;
    }
    hkpMoppCode* code;
    if (cached) {
        hkpMoppCachedShapeMediator mediator(container);
        code = hkpRunMoppCompile(&mediator, container, settings, remapOut);
    } else {
        hkpMoppShapeMediator mediator(container, hkpMoppShapeMediator::CompiledAtOnce{});
        code = hkpRunMoppCompile(&mediator, container, settings, remapOut);
    }
    // The compile leaves the build type unset, and it returns a code object even when the build
    // fails, so the stamp is made here for every outcome.
    code->buildType = settings.buildChunked ? CODE_CHUNKED : CODE_UNCHUNKED;
    return code;
}
