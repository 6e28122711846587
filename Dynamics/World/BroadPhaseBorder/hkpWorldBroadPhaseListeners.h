#pragma once
// The three broad-phase listeners the world enters in its dispatcher: entity pairs become collision agents,
// pairs with a phantom become overlaps, pairs with a border face reach the border's phantoms.
#include "Collide/BroadPhase/hkpBroadPhaseDispatcher.h"

class hkpWorld;

class hkpEntityEntityBroadPhaseListener : public hkReferencedObject, public hkpBroadPhaseListener {
public:
    HK_DECLARE_CLASS_ALLOCATOR(HK_MEMORY_CLASS_WORLD)

    explicit hkpEntityEntityBroadPhaseListener(hkpWorld* w) : world(w) {}
    // An agent with the collision quality of the two bodies' quality types; none when those never collide.
    void addPair(hkpBroadPhasePair& pair) override;
    // The pair's agent goes with its pending time-of-impact events.
    void removePair(hkpBroadPhasePair& pair) override;

    hkpWorld* world;
};

class hkpPhantomBroadPhaseListener : public hkReferencedObject, public hkpBroadPhaseListener {
public:
    HK_DECLARE_CLASS_ALLOCATOR(HK_MEMORY_CLASS_WORLD)

    // Each phantom side of the pair takes the other collidable as an overlap.
    void addPair(hkpBroadPhasePair& pair) override;
    void removePair(hkpBroadPhasePair& pair) override;
};

class hkpBroadPhaseBorderListener : public hkReferencedObject, public hkpBroadPhaseListener {
public:
    HK_DECLARE_CLASS_ALLOCATOR(HK_MEMORY_CLASS_WORLD)

    // Each border side takes the other collidable as an overlap; two border faces meeting at an edge do nothing.
    void addPair(hkpBroadPhasePair& pair) override;
    void removePair(hkpBroadPhasePair& pair) override;
};

// The work of the phantom and border listeners, shared with the multithreaded simulation's listeners, which do it
// under a lock of their own. Each phantom side of the pair takes (add) or loses the other collidable as an overlap.
void hkpPhantomPairOverlaps(hkpBroadPhasePair& pair, bool add);
// The same for each border side; a pair of two border faces meeting at an edge does nothing.
void hkpBorderPairOverlaps(hkpBroadPhasePair& pair, bool add);
