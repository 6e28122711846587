#pragma once
// Lends each time-of-impact resolution its limits and scratch memory, and decides what happens when the local
// solve runs out of room or leaves forced constraints violated.
#include "Common/Base/Container/Array/hkArray.h"
#include "Common/Base/Object/hkReferencedObject.h"

struct hkpTimeOfImpactEvent;
class hkpConstraintInstance;
class hkContactPoint;
struct hkpContactPointPropertiesEntry;

// Exchanged with requestResources; the simulation pre-fills it with 3, 1000, 1000, 1000, 4, 4, null, 0.
struct hkpToiResourceRequest {
    hkInt32 minPriority;
    hkInt32 maxNumEntities;
    hkInt32 maxNumActivatedEntities;
    hkInt32 maxNumConstraints;
    hkInt32 numSolverPasses;
    hkInt32 numForcedPasses;
    void* scratchBuffer;
    hkInt32 scratchBufferSize; // (bytes)
};

// One forced constraint still violated after the extra passes.
struct hkpToiResourceMgrOffender {
    hkpConstraintInstance* constraint;
    hkContactPoint* contactPoint;               // null for constraints other than contacts
    hkpContactPointPropertiesEntry* properties; // null with the point
};

class hkpToiResourceMgr : public hkReferencedObject {
public:
    // Answer of the two failure hooks that freezes the island at the time of impact.
    static constexpr int FREEZE_ISLAND = 2;

    // 1 refuses the event (it is skipped), 0 accepts it and fills the request.
    virtual int requestResources(const hkpTimeOfImpactEvent& event, hkArray<hkpTimeOfImpactEvent>& events,
                                 hkpToiResourceRequest& request) = 0;
    virtual int onForcedConstraintsUnresolved(hkArray<hkpToiResourceMgrOffender>& offenders) = 0;
    virtual int onSolverOutOfRoom() = 0;
    virtual void releaseResources(const hkpTimeOfImpactEvent& event, hkArray<hkpTimeOfImpactEvent>& events,
                                  hkpToiResourceRequest& request) = 0;
};

class hkpDefaultToiResourceMgr : public hkpToiResourceMgr {
public:
    HK_DECLARE_CLASS_ALLOCATOR(HK_MEMORY_CLASS_BASE)

    void calcContentStatistics(hkStatisticsCollector* collector, const hkClass* klass) const override;
    // The scratch comes from the calling thread's stack area and must be released in reverse order.
    int requestResources(const hkpTimeOfImpactEvent& event, hkArray<hkpTimeOfImpactEvent>& events,
                         hkpToiResourceRequest& request) override;
    int onForcedConstraintsUnresolved(hkArray<hkpToiResourceMgrOffender>&) override { return 0; }
    int onSolverOutOfRoom() override { return 1; }
    void releaseResources(const hkpTimeOfImpactEvent& event, hkArray<hkpTimeOfImpactEvent>& events,
                          hkpToiResourceRequest& request) override;
    // Whether the event is handled at all; every event is.
    bool shouldHandleGivenToi(const hkpTimeOfImpactEvent&) const { return true; }

    hkInt32 scratchSize = 131072; // (bytes)
};
