#pragma once
// The default simulation kind: the discrete step, plus time-of-impact handling. Its narrow phase lets pairs of
// continuous quality report the earliest time within the step at which they touch; advancing time handles those
// events one by one in time order before the clock moves; and at the frame marker the bodies that an event moved
// are collided again.
#include "Collide/Agent/hkContactPoint.h"
#include "Common/Base/Container/Array/hkArray.h"
#include "Common/Base/Container/PointerMap/hkOpenHashMap.h"
#include "Dynamics/World/Simulation/Continuous/hkpToiResourceMgr.h"
#include "Dynamics/World/Simulation/hkpSimulation.h"
#include "agents/Agent/hkpContactPointProperties.h"

class hkpDynamicsContactMgr;
struct hkpCollisionQualityRecord;
class hkpSimulationIsland;
struct hkpBroadPhasePair;
struct hkpToiSolver;
class hkpToiEntityStates;

// One queued impact. Three pointers on 64-bit, so its size comes from sizeof.
struct hkpTimeOfImpactEvent {
    hkReal time;              // within the current step (s)
    hkReal projectedVelocity; // normal velocity the agent reported with the impact (m/s)
    hkUint8 simpleHandling;   // from the pair's quality record: the impact takes the simple path
    hkpEntity* entityA;
    hkpEntity* entityB;
    hkpDynamicsContactMgr* contactMgr;
    hkpContactPointProperties properties; // the output's block, copied as is
    hkContactPoint contactPoint;          // at the time of impact; separating normal, distance in w
};

// Bodies to collide again at the frame marker, by entity uid; each entry holds one reference on its entity.
using hkpPsiCollisionMap = hkOpenHashMap<hkUint32, hkpEntity*>;

class hkpContinuousSimulation : public hkpSimulation {
public:
    HK_DECLARE_CLASS_ALLOCATOR(HK_MEMORY_CLASS_WORLD)

    // The "no impact" time of an output (float bits 0x7F7FFFEE).
    static const hkReal NO_TOI_TIME;
    // Warning sent when an impact finds the queue full.
    static constexpr int TOI_QUEUE_FULL_WARNING = static_cast<int>(0xF0323454u);

    explicit hkpContinuousSimulation(hkpWorld* world);
    ~hkpContinuousSimulation() override;
    hkpContinuousSimulation(const hkpContinuousSimulation&) = delete;
    hkpContinuousSimulation& operator=(const hkpContinuousSimulation&) = delete;

    void calcContentStatistics(hkStatisticsCollector* collector, const hkClass* klass) const override;
    hkpStepResult advanceTime() override;
    // Then, with RESET_TOI, the entities' queued events go (their managers told).
    void resetCollisionInformation(hkpEntity** entities, int numEntities, hkpWorld* world, int resetFlags) override;
    // Drops the events of the entry's manager without telling it: the manager goes with the agent.
    void removeAgentToiEvents(hkpAgentNnEntry* entry) override;
    void reintegrateAndRecollideEntities(hkpEntity** entities, int numEntities, hkpWorld* world, int mode) override;
    void collideInternal(const hkpStepInfo& stepInfo) override;
    void shiftTimes(hkReal deltaTime) override;

    // Narrow phase of bodies moved by an impact: pairs of continuous quality are collided now (and may queue
    // events), the others wait for the frame marker in psiMap.
    virtual void collideEntitiesNarrowPhaseToi(hkpEntity** entities, int numEntities,
                                               const hkpProcessCollisionInput& input, hkpPsiCollisionMap& psiMap);
    // The frame-marker collision of the map's bodies; empties the map and releases its references.
    virtual void recollideEntitiesAtPsi(const hkpProcessCollisionInput& input, hkpPsiCollisionMap& psiMap);
    // The full resolution of one event.
    virtual void handleToiEvent(hkpWorld* world, hkpTimeOfImpactEvent& event, hkReal physicsDeltaTime);
    // The event's response and local solve: 1 when nothing was solved, else 0 with the bodies to collide again.
    int resolveToiLocally(hkpWorld* world, hkpTimeOfImpactEvent& event, const hkpToiResourceRequest& request,
                          hkpToiSolver& solver, hkpToiEntityStates& states, hkArray<hkpEntity*>& recollide);
    // Collides the given agents at a time of impact; queues nothing. This class ignores qualityOverride.
    virtual void collideAgentsNarrowPhaseToi(hkpAgentNnEntry** entries, int numEntries,
                                             const hkpProcessCollisionInput& input, hkpSimulationIsland* island,
                                             bool qualityOverride);

    // Queues the output's impact of the entry's pair; a full queue drops it with a Warning.
    void addToiEvent(const hkpProcessCollisionOutput& output, const hkpAgentNnEntry& entry);
    // Drops the entity's (entities') events, telling each event's manager.
    void removeToiEventsOfEntity(hkpEntity* entity);
    void removeToiEventsOfEntities(hkpEntity** entities, int numEntities);

    // Handles the queued events before time in time order; a memory failure returns 3 and leaves the rest.
    hkpStepResult handleToisUntil(hkReal time);
    hkpStepResult simulateToisToFrameTime();
    // The simple path: the impact's response, then bodies of quality type 3 stand at their impact pose until the
    // end of the step.
    void handleSimpleToi(hkpWorld* world, hkpTimeOfImpactEvent& event, hkReal physicsDeltaTime);

    void collideIslandNarrowPhaseWithToi(hkpSimulationIsland* island, hkpProcessCollisionInput& input);
    // One pair with impact detection; the walks of processAgentsOfEntities call it.
    static void processAgentWithToi(hkpAgentNnEntry* entry, const hkpProcessCollisionInput& input,
                                    hkpProcessCollisionOutput& output);
    // Asks the memory system for no bytes; a refusal marks it out of memory. True when it is (now or before).
    static bool checkMemory();
    // One pair at the given quality, the output already reset: the agent run, then (unless the memory ran short,
    // which returns false) its points handed to the pair's contact manager and an impact it found queued.
    bool processAgentAtQuality(hkpAgentNnEntry* entry, const hkpProcessCollisionInput& input,
                               const hkpCollisionQualityRecord& quality, hkpProcessCollisionOutput& output);
    void collideEntitiesNarrowPhaseWithToi(hkpEntity* const* entities, int numEntities,
                                           const hkpProcessCollisionInput& input);
    // The broad phase of a set of entities, agents removed and created inside the modify-constraint section. A
    // given export flag that reads 0 is waited on until it reads 1 or 2.
    void collideEntitiesBroadPhaseContinuous(hkpEntity* const* entities, int numEntities, hkpWorld* world,
                                             volatile hkUint8* exportFlag);
    // The broad phase only: the pairs that began and ended go to the caller, no agent changes.
    void updateEntitiesBroadPhase(hkpEntity* const* entities, int numEntities, hkpWorld* world,
                                  hkArray<hkpBroadPhasePair>& newPairs, hkArray<hkpBroadPhasePair>& delPairs);

    hkArray<hkpTimeOfImpactEvent> toiEvents; // unordered; capacity fixed at construction
    hkpPsiCollisionMap entitiesNeedingPsiCollisionDetection;
    hkpToiResourceMgr* toiResourceManager; // owned
    hkInt32 toiCounter;                    // events handled since construction

protected:
    // The island an event's manager reports to: entityA's, or entityB's when entityA is fixed.
    static hkpSimulationIsland* getEventIsland(const hkpTimeOfImpactEvent& event);
    // Removes queued event i, telling its manager; the last event moves into the hole.
    void removeToiEventAt(int index);
    // A pair to collide at the frame marker, with the island its manager reports to.
    struct PsiAgent {
        hkpAgentNnEntry* entry;
        hkpSimulationIsland* island;
    };
    // Empties the map, giving back its references: of the listed bodies still in the world, every pair whose
    // quality has no continuous collision, or collides a standing body at the marker, once.
    void takePsiAgents(hkpPsiCollisionMap& psiMap, hkArray<PsiAgent>& agents);
};

// The response at an impact's contact point; appends the bodies that must move again (none when the impulse
// limit was exceeded, which the breach listeners are told).
void hkpResolveToiContact(hkpWorld* world, hkpTimeOfImpactEvent& event, hkReal rotateNormal,
                          hkArray<hkpEntity*>& entitiesOut);
// The manager's confirmation of an impact about to be resolved: the confirmed event, then, for a contact
// constraint manager with a body that is neither fixed nor keyframed, the response.
void hkpConfirmToiEvent(hkpDynamicsContactMgr* contactMgr, hkpTimeOfImpactEvent& event, hkReal rotateNormal,
                        hkArray<hkpEntity*>& entitiesOut);
