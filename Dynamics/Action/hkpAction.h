#pragma once
// An object the world applies once per step to the entities it lists; it lives in the island of those entities.
#include "Common/Base/Container/Array/hkArray.h"
#include "Common/Base/Object/hkReferencedObject.h"

struct hkpStepInfo;
class hkpEntity;
class hkpSimulationIsland;
class hkpWorld;

class hkpAction : public hkReferencedObject {
public:
    virtual void applyAction(const hkpStepInfo& stepInfo) = 0;
    virtual void getEntities(hkArray<hkpEntity*>& entitiesOut) = 0;

    // The world and the island the action is filed in; null outside a world.
    hkpWorld* world = nullptr;
    hkpSimulationIsland* island = nullptr;
};
