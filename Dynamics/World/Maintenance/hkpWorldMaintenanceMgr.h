#pragma once
// The housekeeping a world needs around its steps. The default manager starts every world's clocks at resetTime,
// splits the islands that asked for it, and once a step would start at resetThreshold or later moves the world's
// time back to resetTime so float precision never runs out over a long session.
#include "Common/Base/Object/hkReferencedObject.h"

class hkpWorld;
struct hkpStepInfo;

class hkpWorldMaintenanceMgr : public hkReferencedObject {
public:
    // Called by the world right after it has made the manager and its simulation.
    virtual void init(hkpWorld* world) = 0;
    // Before each integrate, with the step info it is about to use; stepInfo may be rewritten.
    virtual void performMaintenance(hkpWorld* world, hkpStepInfo& stepInfo) = 0;
    // The same without splitting islands.
    virtual void performMaintenanceNoSplit(hkpWorld* world, hkpStepInfo& stepInfo) = 0;
};

class hkpDefaultWorldMaintenanceMgr : public hkpWorldMaintenanceMgr {
public:
    HK_DECLARE_CLASS_ALLOCATOR(HK_MEMORY_CLASS_WORLD)

    // Sets both of the simulation's clocks to resetTime.
    void init(hkpWorld* world) override;
    void performMaintenance(hkpWorld* world, hkpStepInfo& stepInfo) override;
    void performMaintenanceNoSplit(hkpWorld* world, hkpStepInfo& stepInfo) override;

    hkReal resetTime = 33.0f;      // (s)
    hkReal resetThreshold = 63.0f; // (s)

private:
    // Moves every clock of the world so that the step starts at resetTime; its length is kept.
    void resetWorldTime(hkpWorld* world, hkpStepInfo& stepInfo);
};
