#pragma once
// Routes each pair the broad phase reports to the listener responsible for the pair's two handle types (entity,
// phantom, border); new pairs pass the world's collision filter first. The world installs its listeners; every
// other combination goes to a listener that does nothing.
#include "Collide/BroadPhase/hkpBroadPhase.h"

class hkpCollidableCollidableFilter;

class hkpBroadPhaseListener {
public:
    virtual ~hkpBroadPhaseListener() = default;
    virtual void addPair(hkpBroadPhasePair& pair) = 0;
    virtual void removePair(hkpBroadPhasePair& pair) = 0;
};

class hkpNullBroadPhaseListener : public hkReferencedObject, public hkpBroadPhaseListener {
public:
    HK_DECLARE_CLASS_ALLOCATOR(HK_MEMORY_CLASS_SHAPE)

    void addPair(hkpBroadPhasePair&) override {}
    void removePair(hkpBroadPhasePair&) override {}
};

class hkpBroadPhaseDispatcher {
public:
    // Handle types 0 to 7; the table is typeA * 8 + typeB.
    static constexpr int MAX_TYPES = 8;

    // Every entry is the null listener.
    hkpBroadPhaseDispatcher();
    hkpBroadPhaseDispatcher(const hkpBroadPhaseDispatcher&) = delete;
    hkpBroadPhaseDispatcher& operator=(const hkpBroadPhaseDispatcher&) = delete;

    // The pairs hold typed handles whose owners are collidables. A pair the filter refuses is dropped silently.
    void addPairs(hkpBroadPhasePair* pairs, int numPairs, const hkpCollidableCollidableFilter* filter);
    // The filter is not asked: a pair that exists must be removed even when the filter would refuse it now.
    void removePairs(hkpBroadPhasePair* pairs, int numPairs);

    // Not referenced: the world owns its listeners.
    hkpBroadPhaseListener* listeners[MAX_TYPES * MAX_TYPES];
    hkpNullBroadPhaseListener nullListener;

private:
    hkpBroadPhaseListener* listenerFor(const hkpBroadPhasePair& pair) const;
};
