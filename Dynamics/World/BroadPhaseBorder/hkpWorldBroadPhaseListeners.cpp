#include "Dynamics/World/BroadPhaseBorder/hkpWorldBroadPhaseListeners.h"

// Entities reach the broad phase only with their islands' broad-phase work, and phantoms only with their overlap
// handling; until then no pair can reach these listeners, and none is acted on.
void hkpEntityEntityBroadPhaseListener::addPair(hkpBroadPhasePair&) {}
void hkpEntityEntityBroadPhaseListener::removePair(hkpBroadPhasePair&) {}
void hkpPhantomBroadPhaseListener::addPair(hkpBroadPhasePair&) {}
void hkpPhantomBroadPhaseListener::removePair(hkpBroadPhasePair&) {}
void hkpBroadPhaseBorderListener::addPair(hkpBroadPhasePair&) {}
void hkpBroadPhaseBorderListener::removePair(hkpBroadPhasePair&) {}
