#pragma once
// A broad-phase pair list whose first pairs live in the thread's stack area, so a step's usual handful of pairs
// touches no heap; more pairs than that spill to the heap. Lists are released in reverse order of making.
#include "Collide/BroadPhase/hkpBroadPhase.h"
#include "Dynamics/World/Util/hkpScratchList.h"

class hkpScratchPairList : public hkpScratchList<hkpBroadPhasePair> {
public:
    explicit hkpScratchPairList(int capacity) : hkpScratchList(capacity) {}

    hkArray<hkpBroadPhasePair>& pairs = list;
};
