/*
 * Sorts broad-phase pairs into work for the rest of the world. An entity pair goes through the
 * dispatcher's quality table, and the record found there sets up the shared collision input before
 * an agent is made; removal looks that agent up again by its two collidables. Phantom and border
 * pairs take one common path that tests each side's handle type and hands the opposite collidable
 * to the phantom on that side.
 */
#include "Dynamics/World/BroadPhaseBorder/hkpWorldBroadPhaseListeners.h"

#include "Collide/Agent/Collidable/hkpLinkedCollidable.h"
#include "Collide/Dispatch/hkpCollisionDispatcher.h"
#include "Dynamics/Phantom/hkpPhantom.h"
#include "Dynamics/World/Util/hkpWorldAgentUtil.h"
#include "Dynamics/World/hkpWorld.h"
#include "Dynamics/World/hkpWorldCollisionInput.h"

namespace {

hkpTypedBroadPhaseHandle* broadPhaseListenerTyped(hkpBroadPhaseHandle* handle) {
    return static_cast<hkpTypedBroadPhaseHandle*>(handle);
}

// The casts are unchecked: the handle must be a typed one whose owner is an hkpLinkedCollidable.
hkpLinkedCollidable* broadPhaseListenerCollidable(hkpBroadPhaseHandle* handle) {
    return static_cast<hkpLinkedCollidable*>(static_cast<hkpCollidable*>(broadPhaseListenerTyped(handle)->getOwner()));
}

// ownerOffset is the byte distance from the collidable to its world object. The final cast is
// valid only for phantoms, so test the handle's type first, as broadPhaseListenerOverlap does.
hkpPhantom* broadPhaseListenerPhantom(hkpBroadPhaseHandle* handle) {
    hkpCollidable* c = broadPhaseListenerCollidable(handle);
    return static_cast<hkpPhantom*>(reinterpret_cast<hkpWorldObject*>(reinterpret_cast<char*>(c) + c->ownerOffset));
}

bool broadPhaseListenerIs(hkpBroadPhaseHandle* handle, int type) {
    return broadPhaseListenerTyped(handle)->getType() == type;
}

// Each side of the given type takes the other side's collidable as an overlap (or loses it).
void broadPhaseListenerOverlap(hkpBroadPhasePair& pair, int type, bool add) {
    // The two sides are tested independently, so when both have the type each one takes the other.
    if (broadPhaseListenerIs(pair.a, type)) {
        hkpPhantom* p = broadPhaseListenerPhantom(pair.a);
        add ? p->addOverlappingCollidable(broadPhaseListenerCollidable(pair.b))
            : p->removeOverlappingCollidable(broadPhaseListenerCollidable(pair.b));
    }
    if (broadPhaseListenerIs(pair.b, type)) {
        hkpPhantom* p = broadPhaseListenerPhantom(pair.b);
        add ? p->addOverlappingCollidable(broadPhaseListenerCollidable(pair.a))
            : p->removeOverlappingCollidable(broadPhaseListenerCollidable(pair.a));
    }
}

} // namespace

void hkpEntityEntityBroadPhaseListener::addPair(hkpBroadPhasePair& pair) {
    hkpLinkedCollidable* a = broadPhaseListenerCollidable(pair.a);
    hkpLinkedCollidable* b = broadPhaseListenerCollidable(pair.b);
    hkpCollisionDispatcher* dispatcher = world->collisionDispatcher;
    constexpr int N = hkpCollisionDispatcher::NUM_QUALITY_TYPES;
    const int qa = a->broadPhaseHandle.objectQualityType;
    const int qb = b->broadPhaseHandle.objectQualityType;
    // A body that never had a quality type set (-1) would read outside the table; it collides with nothing.
    if (qa < 0 || qa >= N || qb < 0 || qb >= N)
        return;
    // Entry 0 of the table means the two qualities never collide, so no agent is made.
    const int index = dispatcher->collisionQualityIndex[qa][qb];
    if (index == 0)
        return;
    // The collision input is shared by the world's pairs, so both quality fields must be set
    // before addAgent receives it.
    world->collisionInput->collisionQualityInfo = &dispatcher->collisionQualities[index];
    // A pair of continuous quality gets the agents that find times of impact.
    world->collisionInput->createPredictiveAgents = dispatcher->collisionQualities[index].continuousEnabled;
    hkpWorldAgentUtil::addAgent(a, b, *world->collisionInput);
}

void hkpEntityEntityBroadPhaseListener::removePair(hkpBroadPhasePair& pair) {
    // No entry is a normal result: addPair makes no agent for a pair whose quality index is 0 or
    // whose quality type is out of range.
    hkpAgentNnEntry* entry =
        hkpAgentNnMachineFindAgent(broadPhaseListenerCollidable(pair.a), broadPhaseListenerCollidable(pair.b));
    // The continuous simulation may still hold time-of-impact events of this agent; they must not outlive it.
    if (entry)
        hkpRemoveCollisionAgentAndToiEvents(entry);
}

void hkpPhantomPairOverlaps(hkpBroadPhasePair& pair, bool add) {
    broadPhaseListenerOverlap(pair, hkpWorldObject::BROAD_PHASE_PHANTOM, add);
}

void hkpBorderPairOverlaps(hkpBroadPhasePair& pair, bool add) {
    // Without this test both faces would match the border type below and each would record the
    // other as an overlap.
    if (broadPhaseListenerIs(pair.a, hkpWorldObject::BROAD_PHASE_BORDER) &&
        broadPhaseListenerIs(pair.b, hkpWorldObject::BROAD_PHASE_BORDER))
        return;
    broadPhaseListenerOverlap(pair, hkpWorldObject::BROAD_PHASE_BORDER, add);
}

void hkpPhantomBroadPhaseListener::addPair(hkpBroadPhasePair& pair) {
    hkpPhantomPairOverlaps(pair, true);
}

void hkpPhantomBroadPhaseListener::removePair(hkpBroadPhasePair& pair) {
    hkpPhantomPairOverlaps(pair, false);
}

void hkpBroadPhaseBorderListener::addPair(hkpBroadPhasePair& pair) {
    hkpBorderPairOverlaps(pair, true);
}

void hkpBroadPhaseBorderListener::removePair(hkpBroadPhasePair& pair) {
    hkpBorderPairOverlaps(pair, false);
}
