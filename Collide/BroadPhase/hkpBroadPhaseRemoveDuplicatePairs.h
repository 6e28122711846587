#pragma once
// Cancels the pairs that one broad-phase update reports both as new and as removed (a box that jumped over
// another), so that no agent is made and destroyed within one step. Two pairs are the same when they hold the same
// two handles in either order. Both lists keep the order of what stays.
#include "Collide/BroadPhase/hkpBroadPhase.h"

// The handles must be typed handles: the pairs are keyed by their serials.
void hkpBroadPhaseRemoveDuplicatePairs(hkArray<hkpBroadPhasePair>& newPairs, hkArray<hkpBroadPhasePair>& delPairs);
