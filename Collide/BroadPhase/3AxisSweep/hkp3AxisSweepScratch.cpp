/*
 * Reports a refused scratch request as a warning naming the sweep's method, then as a state on the
 * memory manager.
 */
#include "Collide/BroadPhase/3AxisSweep/hkp3AxisSweepScratch.h"

#include "Common/Base/Memory/Memory/hkMemory.h"
#include "Common/Base/System/Error/hkError.h"

#include <cstdio>

namespace {
constexpr int AXIS_SWEEP_SCRATCH_REFUSED_ID = 0x3A5E0F20;
}

void hkp3AxisSweepScratchRefused(const char* call) {
    // Formatted in a fixed local buffer, as memory has just been refused; snprintf truncates a
    // longer text.
    char text[192];
    std::snprintf(text, sizeof(text), "hkp3AxisSweep::%s: no scratch memory left in the thread's stack area or heap; "
                  "the broad phase found nothing.", call);
    hkErrorMessage(hkError::MESSAGE_WARNING, AXIS_SWEEP_SCRATCH_REFUSED_ID, text, __FILE__, __LINE__);
    // Without a memory manager only the warning remains.
    if (hkMemory* memory = hkMemory::getInstancePtr())
        memory->memoryState = hkMemory::MEMORY_STATE_OUT_OF_MEMORY;
}
