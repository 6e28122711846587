/*
 * Sends each pair to one listener, picked from a flat table by its two handle types. Adding first
 * asks the filter about the owning collidables; removing goes straight to the lookup. Both use
 * listenerFor, so addition and removal reach the same listener while types and table stay
 * unchanged.
 */
#include "Collide/BroadPhase/hkpBroadPhaseDispatcher.h"

#include "Collide/Agent/Collidable/hkpCollidable.h"
#include "Collide/Filter/hkpCollidableCollidableFilter.h"

hkpBroadPhaseDispatcher::hkpBroadPhaseDispatcher() {
    for (auto& listener : listeners)
        listener = &nullListener;
}

hkpBroadPhaseListener* hkpBroadPhaseDispatcher::listenerFor(const hkpBroadPhasePair& pair) const {
    const int a = static_cast<const hkpTypedBroadPhaseHandle*>(pair.a)->type;
    const int b = static_cast<const hkpTypedBroadPhaseHandle*>(pair.b)->type;
    // A type outside the table would read past it; such a handle has no listener.
    if (a < 0 || a >= MAX_TYPES || b < 0 || b >= MAX_TYPES)
        return const_cast<hkpNullBroadPhaseListener*>(&nullListener);
    // Order matters: types 1 and 2 select entry 10, types 2 and 1 entry 17.
    return listeners[a * MAX_TYPES + b];
}

void hkpBroadPhaseDispatcher::addPairs(hkpBroadPhasePair* pairs, int numPairs,
                                       const hkpCollidableCollidableFilter* filter) {
    for (int i = 0; i < numPairs; ++i) {
        const auto* a =
            static_cast<const hkpCollidable*>(static_cast<hkpTypedBroadPhaseHandle*>(pairs[i].a)->getOwner());
        const auto* b =
            static_cast<const hkpCollidable*>(static_cast<hkpTypedBroadPhaseHandle*>(pairs[i].b)->getOwner());
        if (filter->isCollisionEnabled(*a, *b))
            listenerFor(pairs[i])->addPair(pairs[i]);
    }
}

void hkpBroadPhaseDispatcher::removePairs(hkpBroadPhasePair* pairs, int numPairs) {
    // A listener can therefore be told to remove a pair whose addition the filter refused.
    for (int i = 0; i < numPairs; ++i)
        listenerFor(pairs[i])->removePair(pairs[i]);
}
