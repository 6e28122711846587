#pragma once
// The three broad-phase listeners the world enters in its dispatcher: entity pairs become collision agents,
// pairs with a phantom become overlaps, pairs with a border face reach the border's phantoms.
#include "Collide/BroadPhase/hkpBroadPhaseDispatcher.h"

class hkpWorld;

class hkpEntityEntityBroadPhaseListener : public hkReferencedObject, public hkpBroadPhaseListener {
public:
    HK_DECLARE_CLASS_ALLOCATOR(HK_MEMORY_CLASS_WORLD)

    explicit hkpEntityEntityBroadPhaseListener(hkpWorld* w) : world(w) {}
    void addPair(hkpBroadPhasePair& pair) override;
    void removePair(hkpBroadPhasePair& pair) override;

    hkpWorld* world;
};

class hkpPhantomBroadPhaseListener : public hkReferencedObject, public hkpBroadPhaseListener {
public:
    HK_DECLARE_CLASS_ALLOCATOR(HK_MEMORY_CLASS_WORLD)

    void addPair(hkpBroadPhasePair& pair) override;
    void removePair(hkpBroadPhasePair& pair) override;
};

class hkpBroadPhaseBorderListener : public hkReferencedObject, public hkpBroadPhaseListener {
public:
    HK_DECLARE_CLASS_ALLOCATOR(HK_MEMORY_CLASS_WORLD)

    void addPair(hkpBroadPhasePair& pair) override;
    void removePair(hkpBroadPhasePair& pair) override;
};
