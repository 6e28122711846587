#pragma once
// Moves a world forward in time. A step is three phases in this order: integrate, collide, advance time. Two
// clocks: currentPsiTime ends the last completed step, currentTime is what callers see (a frame-time marker before
// currentPsiTime holds it back). A step that ran out of memory records the phase it stopped in, and the next step
// resumes there.
#include "Common/Base/Math/SweptTransform/hkpStepInfo.h"
#include "Common/Base/Object/hkReferencedObject.h"

struct hkpAgentNnEntry;
class hkpEntity;
class hkpWorld;

enum hkpStepResult : hkUint32 {
    HK_STEP_RESULT_SUCCESS = 0,
    HK_STEP_RESULT_MEMORY_FAILURE_BEFORE_INTEGRATION = 1,
    HK_STEP_RESULT_MEMORY_FAILURE_DURING_COLLIDE = 2,
    HK_STEP_RESULT_MEMORY_FAILURE_DURING_TOI_SOLVE = 3,
};

class hkpSimulation : public hkReferencedObject {
public:
    HK_DECLARE_CLASS_ALLOCATOR(HK_MEMORY_CLASS_WORLD)

    enum LastProcessingStep : hkUint8 { INTEGRATE = 0, COLLIDE = 1 };
    enum FindContacts { FIND_CONTACTS_DEFAULT = 0, FIND_CONTACTS_EXTRA = 1 };
    enum ResetCollisionInformation { RESET_TOI = 1, RESET_TIM = 2, RESET_AABB = 4, RESET_ALL = 7 };

    // Both clocks at 0 until the world's maintenance manager sets them; no marker.
    explicit hkpSimulation(hkpWorld* world);
    // A loaded simulation keeps its stored fields.
    explicit hkpSimulation(hkFinishLoadedObjectFlag flag) : hkReferencedObject(flag) {}
    ~hkpSimulation() override;

    // Integrate, collide and advance time, each only when the previous step's result lets it run.
    virtual hkpStepResult stepDeltaTime(hkReal deltaTime);
    virtual hkpStepResult integrate(hkReal deltaTime);
    virtual hkpStepResult collide();
    virtual hkpStepResult advanceTime();
    virtual void collideEntities(hkpEntity** entities, int numEntities, hkpWorld* world, const hkpStepInfo& stepInfo,
                                 FindContacts findExtraContacts);
    virtual void resetCollisionInformation(hkpEntity** entities, int numEntities, hkpWorld* world, int resetFlags);
    // Held in the table for subclasses; nothing calls it.
    virtual void reservedEntitiesOperation(hkpEntity** entities, int numEntities, hkpWorld* world);
    // Told before an agent is destroyed; a discrete step keeps no time-of-impact events.
    virtual void removeAgentToiEvents(hkpAgentNnEntry* entry);
    // Held in the table for subclasses; nothing calls it.
    virtual void reservedWorldOperation(hkpWorld* world);
    virtual void reintegrateAndRecollideEntities(hkpEntity** entities, int numEntities, hkpWorld* world, int mode);
    virtual void collideInternal(const hkpStepInfo& stepInfo);
    // Told the shift of a world-time reset; a discrete step keeps no event times.
    virtual void shiftTimes(hkReal deltaTime);

    // The marker lies frameDeltaTime after currentTime.
    void setFrameTimeMarker(hkReal frameDeltaTime);
    bool isSimulationAtMarker() const { return currentTime == simulateUntilTime; }
    bool isSimulationAtPsi() const { return currentTime == currentPsiTime; }
    // currentPsiTime, or the marker when it lies before it; a marker within frameMarkerPsiSnap of currentPsiTime is
    // snapped to it first, so float drift between frame and step times cannot leave a sliver of a frame.
    hkReal getNextFrameTime();

    hkUint32 determinismCheckFrameCounter;
    hkpWorld* world; // not referenced: the world owns the simulation
    hkUint8 lastProcessingStep;
    hkReal currentTime;       // (s)
    hkReal currentPsiTime;    // (s)
    hkReal physicsDeltaTime;  // delta of the step in progress (s)
    hkReal simulateUntilTime; // frame-time marker, -1 for none (s)
    hkReal frameMarkerPsiSnap; // (s)
    hkUint32 previousStepResult; // hkpStepResult
};
