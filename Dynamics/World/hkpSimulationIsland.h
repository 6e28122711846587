#pragma once
// The part of a simulation island that its entities read: whether it wants to be active, its split marks and its
// entities.
#include "Common/Base/Container/Array/hkArray.h"

class hkpEntity;

class hkpSimulationIsland {
public:
    hkArray<hkpEntity*> entities;
    hkUint16 dirtyListIndex = 0xFFFF;
    hkUint8 wantsActive = 0;
    hkUint8 splitRequested = 0;
    hkUint8 sparse = 0;
};
