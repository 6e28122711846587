#include "Dynamics/World/BroadPhaseBorder/hkpBroadPhaseBorder.h"

#include "Collide/Agent/Collidable/hkpCollidable.h"
#include "Dynamics/Entity/hkpRigidBody.h"
#include "Dynamics/Phantom/hkpAabbPhantom.h"
#include "Dynamics/World/hkpWorld.h"
#include "Dynamics/World/hkpWorldCinfo.h"

#include <algorithm>

namespace {

// The full check of the body's pairs after it became fixed.
constexpr int BORDER_FILTER_UPDATE_FULL_CHECK = 0;

} // namespace

hkpBroadPhaseBorder::hkpBroadPhaseBorder(hkpWorld* w, int t, bool postpone)
    : world(w), phantoms{}, type(t), postponeAndSortCallbacks(postpone) {
    // Released by worldDeletedCallback, so the border lives as long as its world needs it.
    addReference();
    w->addWorldDeletionListener(this);
    w->addWorldPostSimulationListener(this);

    const hkVector4& lo = w->broadPhaseExtents[0];
    const hkVector4& hi = w->broadPhaseExtents[1];
    for (int i = 0; i < 6; ++i) {
        const int axis = i / 2;
        // Even faces lie on the maximum, odd ones on the minimum; each spans the box in the other two axes.
        const hkReal plane = (i % 2 == 0) ? hi(axis) : lo(axis);
        hkAabb box(lo, hi);
        box.min(axis) = plane;
        box.max(axis) = plane;
        box.min(3) = 0.0f;
        box.max(3) = 0.0f;
        hkpAabbPhantom* phantom = new hkpAabbPhantom(box, 0);
        phantom->getCollidableRw()->broadPhaseHandle.setType(hkpWorldObject::BROAD_PHASE_BORDER);
        phantom->addOverlapListener(this);
        phantoms[i] = phantom;
        w->addPhantom(phantom);
    }
}

hkpBroadPhaseBorder::~hkpBroadPhaseBorder() {
    for (hkpAabbPhantom*& phantom : phantoms) {
        if (phantom)
            phantom->removeReference();
        phantom = nullptr;
    }
    for (hkpEntity* entity : entitiesCrossingBorder)
        entity->removeReference();
    hkArrayFreeStorage(entitiesCrossingBorder, int(sizeof(hkpEntity*)));
}

void hkpBroadPhaseBorder::collidableAddedCallback(hkpPhantomOverlapAddedEvent& event) {
    const hkpCollidable* c = event.collidable;
    if (c->broadPhaseHandle.getType() != hkpWorldObject::BROAD_PHASE_ENTITY)
        return;
    hkpEntity* entity = static_cast<hkpEntity*>(
        reinterpret_cast<hkpWorldObject*>(const_cast<char*>(reinterpret_cast<const char*>(c)) + c->ownerOffset));
    if (postponeAndSortCallbacks) {
        // A body at an edge or corner meets several faces at once; it is still one crossing.
        if (std::find(entitiesCrossingBorder.begin(), entitiesCrossingBorder.end(), entity) !=
            entitiesCrossingBorder.end())
            return;
        entity->addReference();
        entitiesCrossingBorder.pushBack(entity);
        return;
    }
    maxPositionExceededCallback(entity);
}

void hkpBroadPhaseBorder::collidableRemovedCallback(const hkpPhantomOverlapRemovedEvent&) {}

void hkpBroadPhaseBorder::postSimulationCallback(hkpWorld*) {
    if (entitiesCrossingBorder.getSize() == 0)
        return;
    // Reactions may report new crossings; they go into the emptied list for the next step, not into the one
    // being walked.
    hkArray<hkpEntity*> crossing;
    crossing.swap(entitiesCrossingBorder);
    std::sort(crossing.begin(), crossing.end(),
              [](const hkpEntity* a, const hkpEntity* b) { return a->getUid() < b->getUid(); });
    for (hkpEntity* entity : crossing)
        maxPositionExceededCallback(entity);
    for (hkpEntity* entity : crossing)
        entity->removeReference();
}

void hkpBroadPhaseBorder::maxPositionExceededCallback(hkpEntity* entity) {
    switch (type) {
    case hkpWorldCinfo::BORDER_DEFAULT:
    case hkpWorldCinfo::BORDER_FIX_ENTITY:
        static_cast<hkpRigidBody*>(entity)->setMotionType(hkpMotion::MOTION_FIXED, HK_ENTITY_ACTIVATION_DO_ACTIVATE,
                                                          BORDER_FILTER_UPDATE_FULL_CHECK);
        break;
    case hkpWorldCinfo::BORDER_REMOVE_ENTITY:
        if (entity->world == world)
            world->removeEntity(entity);
        break;
    default:
        break;
    }
}

void hkpBroadPhaseBorder::deactivate() {
    if (!world)
        return;
    // Phantoms a removeAll already took out are not removed twice.
    hkpPhantom* inWorld[6] = {};
    int n = 0;
    for (hkpAabbPhantom* phantom : phantoms) {
        if (phantom && phantom->world == world)
            inWorld[n++] = phantom;
    }
    world->removePhantomBatch(inWorld, n);
    for (hkpAabbPhantom*& phantom : phantoms) {
        if (!phantom)
            continue;
        phantom->removeOverlapListener(this);
        phantom->removeReference();
        phantom = nullptr;
    }
    // The world pointer goes first: letting go of the border's own reference may delete it.
    hkpWorld* w = world;
    world = nullptr;
    worldDeletedCallback(w);
}

void hkpBroadPhaseBorder::worldDeletedCallback(hkpWorld* w) {
    w->removeWorldDeletionListener(this);
    w->removeWorldPostSimulationListener(this);
    removeReference();
}
