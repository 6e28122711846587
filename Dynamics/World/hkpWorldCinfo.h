#pragma once
// The settings a world is built from. The world copies what it needs at construction and never reads the record
// again; hkpWorld::getCinfo fills one back from a live world.
#include "Common/Base/Math/Vector/hkVector4.h"
#include "Common/Base/Object/hkReferencedObject.h"

class hkpCollisionFilter;
class hkpConvexListFilter;
class hkpMemoryWatchDog;

class hkpWorldCinfo : public hkReferencedObject {
public:
    HK_DECLARE_CLASS_ALLOCATOR(HK_MEMORY_CLASS_WORLD)

    enum SolverPreset {
        SOLVER_TYPE_INVALID = 0,
        SOLVER_TYPE_2ITERS_SOFT,
        SOLVER_TYPE_2ITERS_MEDIUM,
        SOLVER_TYPE_2ITERS_HARD,
        SOLVER_TYPE_4ITERS_SOFT,
        SOLVER_TYPE_4ITERS_MEDIUM,
        SOLVER_TYPE_4ITERS_HARD,
        SOLVER_TYPE_8ITERS_SOFT,
        SOLVER_TYPE_8ITERS_MEDIUM,
        SOLVER_TYPE_8ITERS_HARD,
        SOLVER_TYPE_MAX_ID
    };

    enum hkpSimulationType {
        SIMULATION_TYPE_INVALID = 0,
        SIMULATION_DISCRETE = 1,
        SIMULATION_CONTINUOUS = 2,
        SIMULATION_MULTITHREADED = 3,
    };

    // What happens to an entity that leaves the broad-phase box.
    enum BorderReaction {
        BORDER_DEFAULT = 0,       // it becomes fixed
        BORDER_FIX_ENTITY = 1,    // it becomes fixed
        BORDER_REMOVE_ENTITY = 2, // it leaves the world
        BORDER_NONE = 3,          // no border is built
    };

    hkpWorldCinfo();
    // Releases the filters and the watchdog it holds.
    ~hkpWorldCinfo() override;
    hkpWorldCinfo(const hkpWorldCinfo&) = delete;
    hkpWorldCinfo& operator=(const hkpWorldCinfo&) = delete;

    // Iterations, tau and damping of a preset; a value outside 1 to 9 changes nothing.
    void setupSolverInfo(SolverPreset preset);
    // A cube of the given edge (m) centred on the origin, in all four lanes of both corners.
    void setBroadPhaseWorldSize(hkReal size);
    // A record read from a stored stream: an older writer stored 0 for the resting velocity it meant as 1.
    void finishLoading(hkInt32 flag);

    // The three referenced members, each taking a reference and releasing the one it held.
    void setCollisionFilter(hkpCollisionFilter* filter);
    void setConvexListFilter(hkpConvexListFilter* filter);
    void setMemoryWatchDog(hkpMemoryWatchDog* watchDog);

    hkVector4 gravity;          // (m/s^2)
    hkInt32 broadPhaseQuerySize; // pair capacity of a broad-phase query
    hkReal restingVelocity;     // (m/s)
    hkInt8 borderReaction;      // BorderReaction
    hkUint8 borderPostponeCallbacks;
    hkVector4 broadPhaseExtents[2]; // minimum and maximum corner (m)
    hkBool useKdTree;
    hkBool autoUpdateKdTree;
    hkReal collisionTolerance; // (m)
    hkpCollisionFilter* collisionFilter;
    hkpConvexListFilter* convexListFilter;
    hkReal expectedMaxLinearVelocity; // (m/s)
    hkInt32 sizeOfToiEventQueue;
    hkReal expectedMinPsiDeltaTime; // (s)
    hkpMemoryWatchDog* memoryWatchDog;
    hkInt32 broadPhaseNumMarkers;
    hkInt8 contactPointGeneration; // 0 to 2
    hkUint8 contactManagerFlag;
    hkReal solverTau;
    hkReal solverDamp;
    hkInt32 solverIterations;
    hkInt32 solverMicrosteps;
    hkUint8 solverFlag;
    hkReal snapCollisionToConvexEdgeThreshold;  // (rad)
    hkReal snapCollisionToConcaveEdgeThreshold; // (rad)
    hkBool enableToiWeldRejection;
    hkUint8 collisionAgentFlag;
    hkReal linearCastEarlyOutDistance;
    hkInt32 linearCastMaxIterations;
    // Transient: a saved world resumes its deactivation rhythm from these.
    hkUint8 deactivationSelectFlags[2];
    hkUint8 deactivationFrameCounter;
    hkBool shouldActivateOnRigidBodyTransformChange;
    hkReal deactivationReferenceDistance; // (m)
    hkReal toiCollisionResponseRotateNormal;
    hkInt32 maxSectorsPerCollideTask;
    hkInt32 maxEntriesPerToiCollideTask;
    hkReal numToisTillAllowedPenetrationSimplifiedToi;
    hkReal numToisTillAllowedPenetrationToi;
    hkReal numToisTillAllowedPenetrationToiHigher;
    hkReal numToisTillAllowedPenetrationToiForced;
    hkBool enableDeactivation;
    hkInt8 simulationType; // hkpSimulationType
    hkBool enableSimulationIslands;
    hkUint32 minDesiredIslandSize;
    hkBool processActionsInSingleThread;
    hkReal frameMarkerPsiSnap; // (s)
};
