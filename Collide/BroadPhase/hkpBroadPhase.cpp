/*
 * Manages the lifetime of the optional critical section and forwards lock and unlock to it.
 */
#include "Collide/BroadPhase/hkpBroadPhase.h"

#include "Common/Base/Thread/CriticalSection/hkCriticalSection.h"

hkpBroadPhase::~hkpBroadPhase() {
    delete criticalSection;
    criticalSection = nullptr;
}

void hkpBroadPhase::enableMultiThreading(int spinCount) {
    // A repeated call keeps the first section and ignores the new spin count.
    if (!criticalSection)
        criticalSection = new hkCriticalSection(spinCount, true);
    multiThreadCheck.enableChecks();
}

void hkpBroadPhase::lock() {
    criticalSection->enter();
}

void hkpBroadPhase::unlock() {
    criticalSection->leave();
}
