#pragma once
// An object the world applies once per step to the entities it lists; it lives in the island of those entities.
#include "Common/Base/Container/Array/hkArray.h"
#include "Common/Base/Object/hkReferencedObject.h"
#include "Dynamics/Action/hkpActionAnswerLog.h"

struct hkpStepInfo;
class hkpEntity;
class hkpPhantom;
class hkpSimulationIsland;
class hkpWorld;

class hkpAction : public hkReferencedObject {
public:
    virtual void applyAction(const hkpStepInfo& stepInfo) = 0;
    virtual void getEntities(hkArray<hkpEntity*>& entitiesOut) = 0;
    // The phantoms the action works on; none unless the kind says so.
    virtual void getPhantoms(hkArray<hkpPhantom*>& phantomsOut) { (void)phantomsOut; }
    // One of the action's entities is leaving the world, which is locked meanwhile. The action must stop naming
    // the entity: by default it leaves the world at once, since it can no longer act on all of its bodies. An
    // override may instead let go of the entity alone (hkpWorld::detachActionFromEntity) and go on with the rest.
    virtual void entityRemovedCallback(hkpEntity* entity);
    // A new action of the same kind over the given entities and phantoms, in the order getEntities and getPhantoms
    // gave theirs, with one reference for the caller. A kind that cannot be copied answers null, and a cloned
    // physics system then lists null in its place.
    virtual hkpAction* clone(const hkArray<hkpEntity*>& newEntities, const hkArray<hkpPhantom*>& newPhantoms) const {
        (void)newEntities;
        (void)newPhantoms;
        return nullptr;
    }

    // The world and the island the action is filed in; null outside a world.
    hkpWorld* world = nullptr;
    hkpSimulationIsland* island = nullptr;
    // The entities whose action lists the world put the action in, once per entry; empty outside a world. The
    // action's own answer may change while it is in the world (a body made fixed or keyframed drops out of some
    // actions' lists), so leaving takes the action out of exactly these.
    hkArray<hkpEntity*> attachedEntities;
    // Those of attachedEntities that the world attached on its own, when the action named them as they started to
    // move: a caller's attachActionToEntity of one of them takes it over instead of listing it twice.
    hkArray<hkpEntity*> adoptedEntities;
    // The world's record of the action's last answer; empty outside a world.
    hkpActionAnswerRecord answer;
};
