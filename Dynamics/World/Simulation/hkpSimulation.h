#pragma once
// Moves a world forward in time. A step is three phases in this order: integrate, collide, advance time. Two
// clocks: currentPsiTime ends the last completed step, currentTime is what callers see (a frame-time marker before
// currentPsiTime holds it back). A step that ran out of memory records the phase it stopped in, and the next step
// resumes there.
#include "Common/Base/Container/Array/hkArray.h"
#include "Common/Base/Math/SweptTransform/hkpStepInfo.h"
#include "Common/Base/Object/hkReferencedObject.h"

struct hkpAgentNnEntry;
struct hkpBroadPhasePair;
struct hkpProcessCollisionInput;
struct hkpProcessCollisionOutput;
struct hkpSolverInfo;
class hkpEntity;
class hkpSimulationIsland;
class hkpWorld;

enum hkpStepResult : hkUint32 {
    HK_STEP_RESULT_SUCCESS = 0,
    HK_STEP_RESULT_MEMORY_FAILURE_BEFORE_INTEGRATION = 1,
    HK_STEP_RESULT_MEMORY_FAILURE_DURING_COLLIDE = 2,
    HK_STEP_RESULT_MEMORY_FAILURE_DURING_TOI_SOLVE = 3,
    // The delta time was NaN, infinite or negative: nothing ran and the world is as it was.
    HK_STEP_RESULT_INVALID_DELTA_TIME = 4,
};

// Reported when a step is asked for with a NaN, infinite or negative delta time.
inline constexpr int HK_SIMULATION_INVALID_DELTA_TIME_ERROR = 0x4F2B91C6;
// Warned when a delta time is so long that even the most steps one call takes are longer than the world's longest
// step: resting bodies may sink.
inline constexpr int HK_SIMULATION_LONG_STEPS_WARNING = 0x4F2B91C7;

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

    // True for a finite delta time of 0 or more; otherwise reports the error and answers false.
    static bool isValidDeltaTime(hkReal deltaTime);

    // Integrate, collide and advance time, each only when the previous step's result lets it run. An invalid delta
    // time is refused and a delta of 0 does nothing at all. A delta longer than longestStep is taken as
    // stepsForDeltaTime equal steps, each a whole step; the first that fails ends the call with its result.
    virtual hkpStepResult stepDeltaTime(hkReal deltaTime);
    virtual hkpStepResult integrate(hkReal deltaTime);
    virtual hkpStepResult collide();
    virtual hkpStepResult advanceTime();
    // The broad and narrow phase of a set of entities now, over stepInfo's span; with FIND_CONTACTS_EXTRA a pair
    // that touches also gets the points its entity would rest on (see processAgentsOfEntities).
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

    // Broad phase of a set of entities: each box (recomputed first where it is empty) moves in the world's broad
    // phase, and the pairs that ended and began go to the broad-phase dispatcher, which destroys and creates their
    // agents. No agent is made when the memory system lacks room for the new pairs; it is then marked out of
    // memory.
    void collideEntitiesBroadPhase(hkpEntity* const* entities, int numEntities, hkpWorld* world);
    // The entities' boxes (swept or not) moved in the world's broad phase, the pairs that began and ended appended;
    // gatherTimer, when given, names the monitor stream's section that gathers the boxes.
    static void sweepEntitiesBroadPhase(hkpEntity* const* entities, int numEntities, hkpWorld* world, bool swept,
                                        const char* gatherTimer, hkArray<hkpBroadPhasePair>& newPairs,
                                        hkArray<hkpBroadPhasePair>& delPairs);
    // Per-agent work of a walk over a set of entities' agents.
    using ProcessAgentFunc = void (*)(hkpAgentNnEntry* entry, const hkpProcessCollisionInput& input,
                                      hkpProcessCollisionOutput& output);
    // Calls func once for every pair of the entities' agents (a pair of two listed entities once), in entity
    // order and each entity's sorted entry order, with the output's constraint owner at the pair's island and the
    // pair's time-of-impact estimates forgotten first; stops when the memory system runs out. With
    // FIND_CONTACTS_EXTRA a pair that touches is run four more times with the walked entity tipped about its first
    // contact point and once back in place, so that a body standing on an edge or a corner gets the points it
    // would rest on.
    void processAgentsOfEntities(hkpEntity* const* entities, int numEntities, const hkpProcessCollisionInput& input,
                                 ProcessAgentFunc func, FindContacts findExtraContacts = FIND_CONTACTS_DEFAULT);

    // The integrate phase's work over the step: solver figures, dirty islands, actions, then every active island
    // solved (or, without constraints, integrated alone), last island first, and the integrate listeners.
    void integrateInternal(const hkpStepInfo& stepInfo);
    // True when the largest island's solver buffer neither fits the thread's stack area nor can be had elsewhere.
    static bool lacksSolverMemory(const hkpWorld* world);
    // A shortage stays marked on the memory manager until memory is back: then the mark is cleared, the collision
    // filter run over the whole world (so that agents the shortage refused come back) and true returned. False
    // while memory is still short; true at once without a mark.
    bool recoverFromShortage();
    // The collide that follows a failed one: the collision filter over the whole world (so that agents a shortage
    // refused come back), then the same span collided again; 0 once it succeeds.
    hkpStepResult recollideAfterFailure();

    // Between a broad and a narrow phase under the world's lock: every queued operation runs (among them the merges
    // of the islands of pairs just made), unless a caller further up holds the lock or the queue; the lock is taken
    // again. Those operations
    // may take entities out of the world (a border's removal): keptOut gets the ones still in it, for the narrow phase.
    static void runPendingOperationsBetweenPhases(hkpWorld* world, hkpEntity* const* entities, int numEntities,
                                    hkArray<hkpEntity*>& keptOut);
    // The narrow phase of a set of entities: every pair of their agents processed once with the discrete rule.
    void collideEntitiesNarrowPhase(hkpEntity* const* entities, int numEntities, const hkpProcessCollisionInput& input,
                                    FindContacts findExtraContacts = FIND_CONTACTS_DEFAULT);
    // One pair: the agent run at the discrete quality, its points handed to the pair's contact manager; a shortage
    // met on the way is recorded and the points are not handed on.
    static void processAgentDiscrete(hkpAgentNnEntry* entry, const hkpProcessCollisionInput& input,
                                     hkpProcessCollisionOutput& output);

    // One island's phase of the collide.
    using IslandPhaseFunc = void (*)(hkpSimulation& simulation, hkpSimulationIsland* island);
    // The collide's work over every active island, as the simulations share it: the step's span set, each island's
    // broad phase, pending operations run (islands that new agents joined merge), then each island's narrow phase
    // and its post-collide listeners. A memory shortage after a phase stops it; the world is unlocked on return.
    void collideActiveIslands(const hkpStepInfo& stepInfo, IslandPhaseFunc broadPhase, IslandPhaseFunc narrowPhase);

    // The entities' transforms integrated again over stepInfo, each movable one's path first cut to end at time, and
    // their boxes recomputed.
    static void reintegrateEntities(hkReal time, const hkpStepInfo& stepInfo, hkpEntity** entities, int numEntities,
                                    hkpWorld* world);

    // Element 0 of the select flags runs 0, 1, 3, 2 changing every 4 integrates, element 1 flips every 16, so that a
    // motion's inactive-frame counters can tell whether they were updated in the current window. Every way of
    // stepping advances them alike, so a world's deactivation does not depend on how it is stepped.
    static void advanceDeactivationTags(hkpSolverInfo& info);

    // The longest step (s) the world takes at once: one in which gravity moves a body from rest (g dt^2) by at most
    // half the collision tolerance. A solver step leaves a stack a share of gravity's impulse that it has not carried
    // to the ground, and that share, ~g dt in speed, moves the bodies over the whole step: a 2 s step sinks a stack of
    // five by over 100 m, where steps of this length keep it within centimetres. Never shorter than the step the
    // world was built for (its expected minimum step), which is the bound without a tolerance; no bound (infinity)
    // without gravity.
    static hkReal longestStep(const hkpWorld* world);
    // Where the step-th (from 1) of `steps` equal steps of deltaTime from start ends: the last ends where a single
    // step of deltaTime would, so a divided frame leaves the clock where the whole frame would have.
    static hkReal dividedStepEnd(hkReal start, hkReal deltaTime, int step, int steps);
    // How many equal steps a delta time is taken as: enough that none is longer than longestStep, but never more than
    // MAX_STEPS_PER_CALL, which bounds the work a single call can ask for (a delta that needs more is warned of).
    static int stepsForDeltaTime(const hkpWorld* world, hkReal deltaTime);
    static constexpr int MAX_STEPS_PER_CALL = 1024;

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
    hkReal currentTime;          // (s)
    hkReal currentPsiTime;       // (s)
    hkReal physicsDeltaTime;     // delta of the step in progress (s)
    hkReal simulateUntilTime;    // frame-time marker, -1 for none (s)
    hkReal frameMarkerPsiSnap;   // (s)
    hkUint32 previousStepResult; // hkpStepResult
};
