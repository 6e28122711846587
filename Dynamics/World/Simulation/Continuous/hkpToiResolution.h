#pragma once
// The pieces of one full time-of-impact resolution: the per-body state bytes, scratch lists in the thread's stack
// area, the search for bodies whose constraints would be violated before the step ends, their activation at the
// time of impact, the checks of forced constraints, freezing an island and writing the local solve back.
#include "Common/Base/Container/Array/hkArray.h"
#include "Common/Base/Math/Matrix/hkRotation.h"
#include "Dynamics/World/Util/hkpScratchList.h"
#include "constraints/Solver/hkpToiSolver.h"

class hkpConstraintInstance;
class hkpContinuousSimulation;
class hkpEntity;
class hkpSimulationIsland;
class hkpVelocityAccumulator;
struct hkpAgentNnEntry;
struct hkpProcessCollisionInput;
struct hkpToiResourceMgrOffender;

// What a body went through in the current resolution.
enum hkpToiEntityState : hkUint8 {
    HK_TOI_UNTOUCHED = 0,
    HK_TOI_AT_TIME_OF_IMPACT = 1, // its transform shows its pose at the time of impact; not solved
    HK_TOI_IN_SOLVE = 2,          // has a record in the local solve, not activated; at the time of impact
    HK_TOI_LISTED = 4,            // ored in by the activation search for a body it has listed
    HK_TOI_TO_ACTIVATE = 8,       // its agents were collided at the time of impact (or the solve ran out of room)
    HK_TOI_ACTIVATED = 16,        // its constraints are in the local solve, or it is frozen
};

// One byte per body of the island, by storage index, from the thread's stack area and zeroed. A body outside the
// island (only reachable through a pair whose islands were not merged yet) reads as activated and ignores writes,
// so the search and the activation pass it by; the resolution writes back the event's own pair body by hand.
class hkpToiEntityStates {
public:
    explicit hkpToiEntityStates(hkpSimulationIsland* island);
    ~hkpToiEntityStates();
    hkpToiEntityStates(const hkpToiEntityStates&) = delete;
    hkpToiEntityStates& operator=(const hkpToiEntityStates&) = delete;

    bool isInIsland(const hkpEntity* entity) const;
    hkUint8& of(const hkpEntity* entity);
    // Gives the bytes back to the stack area now, before what the caller took after them.
    void release();

    hkpSimulationIsland* island;
    int count;
    hkUint8* bytes; // null when the stack area and the heap behind it refused them

private:
    hkUint8 m_foreign = HK_TOI_ACTIVATED;
};

// Inline capacities of the resolution's lists.
inline constexpr int HK_TOI_LIST_CAPACITY = 64;
inline constexpr int HK_TOI_OFFENDER_CAPACITY = 32;
inline constexpr int HK_TOI_AGENT_CAPACITY = 1000;
// Rows of one constraint that the search evaluates.
inline constexpr int HK_TOI_MAX_ROWS = 256;

// The body's record in the local solve, and the rotation into the record's frame.
hkpVelocityAccumulator& hkpToiRecordOf(const hkpToiSolver& solver, const hkpEntity* body);
hkRotation hkpToiRecordRotation(const hkpToiSolver& solver, const hkpEntity* body);

// Moves the body's transform to its pose at the time (the swept motion stays).
void hkpToiMoveToTime(hkpEntity* body, hkReal time);
// Puts the body's transform back to the end of its swept motion.
void hkpToiMoveToEnd(hkpEntity* body);

bool compareEntityUids(const hkpEntity* a, const hkpEntity* b);
bool compareConstraintMasterUids(const hkpConstraintInstance* a, const hkpConstraintInstance* b);

// The row of the entry's constraint whose velocity would carry it furthest over the step, if that is more than the
// fraction of its allowed penetration that its priority's quality record tolerates; else -1.
int findFastestRow(hkReal deltaTime, const hkpToiConstraintEntry& entry, const hkReal* rowVelocities, int numRows,
                   const hkpProcessCollisionInput& input);

// Lists (into out) the non-activated body of each unprocessed entry whose rows are too fast while its bodies outside
// the activated set keep their swept motion; such entries become processed (swapped before processedPosition).
void findEntitiesToActivate(const hkpToiSolver& solver, hkArray<hkpToiConstraintEntry>& entries, int& processedPosition,
                            int minPriority, hkpToiEntityStates& states, const hkArray<hkpEntity*>& frontier,
                            const hkpProcessCollisionInput& input, hkArray<hkpEntity*>& out);

// Appends the agents of the body's collision entries of at least minPriority quality whose partner is fixed or not
// yet collided at the time of impact; such partners are moved there.
void collectAgentsForToi(hkpEntity* body, int minPriority, hkReal time, hkpToiEntityStates& states,
                         hkArray<hkpAgentNnEntry*>& agents);

// Collides the bodies' agents at the time of impact, marks them activated and collects their constraints of at
// least minPriority, with the partners that must join the solve.
void activateEntitiesAtToi(hkpContinuousSimulation& simulation, hkpProcessCollisionInput& input, int minPriority,
                           hkReal time, const hkArray<hkpEntity*>& toActivate, hkpToiEntityStates& states,
                           hkArray<hkpEntity*>& newBodies, hkArray<hkpConstraintInstance*>& newConstraints);

// Of the last count entries, those with a fixed or keyframed body become processed.
void markConstraintsToFixedProcessed(hkArray<hkpToiConstraintEntry>& entries, int& processedPosition, int count);
// Unprocessed entries whose two bodies are both activated become processed.
void markConstraintsOfActivatedProcessed(hkArray<hkpToiConstraintEntry>& entries, int& processedPosition,
                                         hkpToiEntityStates& states);

// The bodies' records take their motions' velocities again.
void loadMotionVelocitiesIntoRecords(hkpToiSolver& solver, const hkArray<hkpEntity*>& bodies);
// False when a PRIORITY_TOI_FORCED constraint has a row that is too fast; with a list, every offender is listed.
bool checkForcedConstraints(const hkpToiSolver& solver, const hkArray<hkpToiConstraintEntry>& entries,
                            const hkpProcessCollisionInput& input, hkArray<hkpToiResourceMgrOffender>* offenders);

// The bodies stand still at their pose at the time until the step's end (psiTime); those not yet activated are
// listed and marked activated.
void freezeEntitiesAtToi(hkReal time, hkReal psiTime, hkpEntity* const* bodies, int count, hkpToiEntityStates& states,
                         hkArray<hkpEntity*>& listed);
// Every body of the island, as above.
void freezeIslandAtToi(hkReal time, hkReal psiTime, hkpToiEntityStates& states, hkArray<hkpEntity*>& listed);
// Bodies moved to the time of impact but not integrated go back to their step's end; bodies solved but not
// integrated take their solved velocities.
void writeBackToiResults(hkpToiEntityStates& states, const hkpToiSolver& solver);
// The same for one body in the given state.
void writeBackToiBody(hkpEntity* body, hkUint8 state, const hkpToiSolver& solver);
