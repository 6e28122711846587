#pragma once

#include "Common/Base/Types/hkBaseTypes.h"

// The time span of one simulation step. The world and its collision input each keep one; it lives with
// the motion state here because advancing a motion state reads it, and the dynamics build on this layer.
struct hkpStepInfo {
    hkReal startTime;    // (s)
    hkReal endTime;      // (s)
    hkReal deltaTime;    // endTime - startTime (s)
    hkReal invDeltaTime; // 1 / deltaTime, 0 for a step of no duration (1/s)
};

static_assert(sizeof(hkpStepInfo) == 16);
