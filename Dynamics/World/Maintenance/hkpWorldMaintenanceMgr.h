#pragma once
// The housekeeping a world needs around its steps. The default manager starts every world's clocks at resetTime;
// once a step would start at resetThreshold or later, the world's time is moved back to resetTime so float
// precision never runs out over a long session.
#include "Common/Base/Object/hkReferencedObject.h"

class hkpWorld;

class hkpWorldMaintenanceMgr : public hkReferencedObject {
public:
    // Called by the world right after it has made the manager and its simulation.
    virtual void init(hkpWorld* world) = 0;
};

class hkpDefaultWorldMaintenanceMgr : public hkpWorldMaintenanceMgr {
public:
    HK_DECLARE_CLASS_ALLOCATOR(HK_MEMORY_CLASS_WORLD)

    // Sets both of the simulation's clocks to resetTime.
    void init(hkpWorld* world) override;

    hkReal resetTime = 33.0f;      // (s)
    hkReal resetThreshold = 63.0f; // (s)
};
