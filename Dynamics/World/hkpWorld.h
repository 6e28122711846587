#pragma once
// The container of a physics simulation: broad phase, dispatchers, filters and collision input, the simulation of
// the chosen kind, the islands with the fixed body that stands for the world in constraints, the queue of
// operations deferred while the world is locked, the listener arrays, the time step and the solver settings.
//
// Two locks. lock/unlock bracket a whole step and hold the global reference-count lock. The critical-operation
// count says the world's structure is being walked or changed: while it is above 0, every structure-changing
// operation is queued instead of run, and the queue runs when the outermost holder lets go.
#include "Common/Base/Container/Array/hkArray.h"
#include "Common/Base/Math/SweptTransform/hkpStepInfo.h"
#include "Common/Base/Math/Vector/hkVector4.h"
#include "Common/Base/Object/hkReferencedObject.h"
#include "Common/Base/Thread/MultiThreadCheck/hkMultiThreadCheck.h"
#include "Dynamics/Action/hkpActionAnswerLog.h"
#include "Dynamics/World/Simulation/Multithreaded/hkpMultithreadConfig.h"
#include "Dynamics/World/Simulation/hkpSimulation.h"
#include "Dynamics/World/hkpSolverInfo.h"
#include "Dynamics/World/hkpWorldOperation.h"

#include <atomic>

class hkAabb;
class hkCriticalSection;
class hkpAction;
class hkpActionListener;
class hkpBodyOperation;
class hkpBroadPhase;
class hkpBroadPhaseBorder;
class hkpBroadPhaseBorderListener;
class hkpBroadPhaseDispatcher;
class hkpCollisionDispatcher;
class hkpCollisionFilter;
class hkpCollisionListener;
class hkpConstraintData;
class hkpConstraintInstance;
class hkpConstraintListener;
class hkpContactImpulseLimitBreachedListener;
class hkpConvexListFilter;
class hkpEntity;
class hkpEntityEntityBroadPhaseListener;
class hkpEntityListener;
class hkpIslandActivationListener;
class hkpIslandPostCollideListener;
class hkpIslandPostIntegrateListener;
class hkJobQueue;
class hkThreadPool;
class hkpKdTreeWorldManager;
class hkpMemoryWatchDog;
class hkpPhantom;
class hkpPhantomBroadPhaseListener;
class hkpPhantomListener;
class hkpPhysicsSystem;
class hkpRigidBody;
class hkpSimulationIsland;
class hkpWorldCinfo;
class hkpWorldDeletionListener;
class hkpWorldMaintenanceMgr;
class hkpWorldOperationQueue;
class hkpWorldPostCollideListener;
class hkpWorldPostIntegrateListener;
class hkpWorldPostSimulationListener;
struct hkpWorldCollisionInput;

// Whether an entity added to the world wakes its island.
enum hkpEntityActivation {
    HK_ENTITY_ACTIVATION_DO_NOT_ACTIVATE = 0,
    HK_ENTITY_ACTIVATION_DO_ACTIVATE = 1,
};

// The interface version of the physics world; a caller built against another one is told so at construction.
inline constexpr int HK_PHYSICS_WORLD_VERSION = 60600;

// Reported when an entity is added while it is in a world (or twice in one batch), and when one is removed from a
// world it is not in; nothing changes.
inline constexpr int HK_WORLD_ENTITY_ALREADY_ADDED_ERROR = 0x7A0D3E58;
inline constexpr int HK_WORLD_ENTITY_NOT_IN_WORLD_ERROR = 0x7A0D3E59;
// Reported when an entity that moves has no finite positive mass, or any entity a pose that is not finite: it is not
// added.
inline constexpr int HK_WORLD_ENTITY_UNSOUND_ERROR = 0x7A0D3E5A;

// Reported when an action names no entity, is already in a world or names an entity of no or another world (not
// added), and when an action that is not in the world is removed (nothing changes).
inline constexpr int HK_WORLD_ACTION_WITHOUT_ENTITY_ERROR = 0x3A61D0E5;
inline constexpr int HK_WORLD_ACTION_NOT_ADDED_ERROR = 0x3A61D0E6;
inline constexpr int HK_WORLD_ACTION_NOT_IN_WORLD_ERROR = 0x3A61D0E7;

// Reported at construction when the settings name no simulation kind (1 to 3); the world is built discrete.
inline constexpr int HK_WORLD_INVALID_SIMULATION_TYPE_ERROR = 0x1C8E5A23;

// Queries and collision-filter updates.
class hkpCdBodyPairCollector;
class hkpCdPointCollector;
class hkpCollidable;
class hkpRayHitCollector;
struct hkpCollisionInput;
struct hkpWorldLinearCastInput;
struct hkpWorldRayHit;
struct hkpWorldRayInput;

enum hkpUpdateCollisionFilterOnEntityMode {
    // Re-query the broad phase: new pairs get agents, rejected pairs lose theirs.
    HK_UPDATE_FILTER_ON_ENTITY_FULL_CHECK = 0,
    // Only remove the agents that the filter now rejects.
    HK_UPDATE_FILTER_ON_ENTITY_DISABLE_ENTITY_ENTITY_COLLISIONS_ONLY = 1,
};
enum hkpUpdateCollisionFilterOnWorldMode {
    HK_UPDATE_FILTER_ON_WORLD_FULL_CHECK = 0,
    HK_UPDATE_FILTER_ON_WORLD_DISABLE_ENTITY_ENTITY_COLLISIONS_ONLY = 1,
};
enum hkpUpdateCollectionFilterMode {
    HK_UPDATE_COLLECTION_FILTER_IGNORE_SHAPE_COLLECTIONS = 0,
    // Every surviving agent also re-filters the children of its shape collections.
    HK_UPDATE_COLLECTION_FILTER_PROCESS_SHAPE_COLLECTIONS = 1,
};

class hkJobQueue;

class hkpWorld : public hkReferencedObject {
public:
    HK_DECLARE_CLASS_ALLOCATOR(HK_MEMORY_CLASS_WORLD)

    enum ReintegrationRecollideMode {
        RR_MODE_REINTEGRATE = 1,
        RR_MODE_RECOLLIDE_BROADPHASE = 2,
        RR_MODE_RECOLLIDE_NARROWPHASE = 4,
        RR_MODE_ALL = 7,
    };
    enum MtAccessChecking { MT_ACCESS_CHECKING_ENABLED = 0, MT_ACCESS_CHECKING_DISABLED = 1 };
    enum CachedAabbUpdate { SHIFT_BROADPHASE_UPDATE_ENTITY_AABBS = 0, SHIFT_BROADPHASE_IGNORE_ENTITY_AABBS = 1 };

    // version: the interface version the caller was built against (HK_PHYSICS_WORLD_VERSION).
    hkpWorld(const hkpWorldCinfo& info, int version);
    // A world read from a stored stream: only the arrays and the multithread check are made valid.
    explicit hkpWorld(hkFinishLoadedObjectFlag flag);
    ~hkpWorld() override;
    hkpWorld(const hkpWorld&) = delete;
    hkpWorld& operator=(const hkpWorld&) = delete;

    void calcContentStatistics(hkStatisticsCollector* collector, const hkClass* klass) const override;

    // Fills info from the live world, taking references on the filters and watchdog it names.
    void getCinfo(hkpWorldCinfo& info) const;
    // Removes every phantom and entity but the fixed body; while the world is locked it waits in the queue.
    void removeAll();

    // Stepping. The world is locked for each call; the result is the simulation's.
    hkpStepResult stepDeltaTime(hkReal deltaTime);
    // Hands the queue the dynamics job functions (job types 0 and 1) and a dedicated broad-phase queue.
    static void registerWithJobQueue(hkJobQueue* queue);
    // A step of a multithreaded world as jobs: initMtStep, the pool's threads and this one through the queue, the
    // pool's wait, finishMtStep. The pool may be null; the world must be of the multithreaded kind. The calling
    // thread built the queue or named its job-queue thread index; else the step is refused with an Error. A delta
    // longer than the world's longest step is taken as several such steps, as stepDeltaTime takes it.
    void stepMultithreaded(hkJobQueue* jobQueue, hkThreadPool* threadPool, hkReal deltaTime);
    void initMtStep(hkJobQueue* jobQueue, hkReal deltaTime);
    // Ends the step, then the memory watchdog and the kd-tree as stepDeltaTime runs them.
    void finishMtStep(hkJobQueue* jobQueue, hkThreadPool* threadPool);
    // Multithreaded worlds only.
    void getMultithreadConfig(hkpMultithreadConfig& config) const;
    void setMultithreadConfig(const hkpMultithreadConfig& config);
    hkpStepResult integrate(hkReal deltaTime);
    hkpStepResult collide();
    hkpStepResult advanceTime();
    void lock();
    void unlock();
    // The largest solver buffer an active island needs (bytes); 0 without active islands.
    int calcRequiredSolverBufferSize() const;

    // The kd-tree of a world built with one: queries use it while it is up to date. Without a kd-tree manager
    // neither call does anything. The job queue and the thread pool may be null.
    void markKdTreeDirty();
    void updateKdTree(hkJobQueue* jobQueue, hkThreadPool* threadPool);
    bool isKdTreeUpToDate() const;
    hkpKdTreeWorldManager* getKdTreeManager() const { return kdTreeManager; }

    // Critical operations.
    // Callbacks on the job threads of a multithreaded step take and test the lock at once (a response modifier set
    // from a contact callback does), so these count atomically.
    bool areCriticalOperationsLocked() const { return criticalOperationsLockDepth().load() != 0; }
    bool areCriticalOperationsLockedForPhantoms() const {
        return criticalOperationsLockDepth().load() + criticalOperationsLockCountForPhantoms != 0;
    }
    void lockCriticalOperations() { criticalOperationsLockDepth().fetch_add(1); }
    // Lowers the count; at 0, unless execution is blocked, runs the pending operations and then, outside any run
    // of the queue, the pending body operations.
    void unlockAndAttemptToExecutePendingOperations();
    void unlockCriticalOperations() { criticalOperationsLockDepth().fetch_sub(1); }
    std::atomic_ref<hkInt32> criticalOperationsLockDepth() const {
        return std::atomic_ref<hkInt32>(const_cast<hkInt32&>(criticalOperationsLockCount));
    }
    // While set, letting go of the lock runs nothing.
    void setBlockExecutingPendingOperations(bool block) { blockExecutingPendingOperations = block; }
    void attemptToExecutePendingOperations();
    void executePendingOperations();
    void executePendingBodyOperations();
    void queueOperation(const hkpWorldOperation::BaseOperation& operation);
    void queueBodyOperation(hkpEntity* entity, hkpBodyOperation* operation, hkUint32 priority, hkUint32 hint);
    // Multithreaded worlds only; nothing otherwise.
    void enterModifyConstraintSection();
    void leaveModifyConstraintSection();

    // Entities. While the world is locked these are queued: addEntity returns null, removeEntity false.
    hkpEntity* addEntity(hkpEntity* entity, hkpEntityActivation activation = HK_ENTITY_ACTIVATION_DO_ACTIVATE);
    bool removeEntity(hkpEntity* entity);
    void addEntityBatch(hkpEntity* const* entities, int numEntities,
                        hkpEntityActivation activation = HK_ENTITY_ACTIVATION_DO_ACTIVATE);
    void removeEntityBatch(hkpEntity* const* entities, int numEntities);
    // Phantoms; queued while the world is locked for phantoms.
    hkpPhantom* addPhantom(hkpPhantom* phantom);
    void removePhantom(hkpPhantom* phantom);
    void addPhantomBatch(hkpPhantom* const* phantoms, int numPhantoms);
    void removePhantomBatch(hkpPhantom* const* phantoms, int numPhantoms);
    // Wakes every entity whose broad-phase box meets the box; queued while the world is locked.
    void activateRegion(const hkAabb& aabb);
    // Runs the object's deferred call with the argument, now or when the world unlocks.
    hkReferencedObject* applyDeferredObjectOperation(hkReferencedObject* object, hkInt32 argument);

    // Actions, constraints and physics systems. The world holds a reference on every action and constraint in it.
    // While the world is locked the first four are queued: addAction and addConstraint return null, removeConstraint
    // false. An action must name an entity; one that names none is refused with an Error report and null.
    hkpAction* addAction(hkpAction* action);
    void removeAction(hkpAction* action);
    // Null entity slots take the fixed body while the constraint is in the world; the next uid is its own.
    // Null when the constraint does not fit its entities' records.
    hkpConstraintInstance* addConstraint(hkpConstraintInstance* constraint);
    bool removeConstraint(hkpConstraintInstance* constraint);
    // A new instance of priority PSI, added; the caller owns its creation reference.
    hkpConstraintInstance* createAndAddConstraintInstance(hkpRigidBody* bodyA, hkpRigidBody* bodyB,
                                                          hkpConstraintData* data);
    void attachActionToEntity(hkpAction* action, hkpEntity* entity);
    void detachActionFromEntity(hkpAction* action, hkpEntity* entity);
    void addPhysicsSystem(const hkpPhysicsSystem* system);
    void removePhysicsSystem(const hkpPhysicsSystem* system);
    // The caller owns the new system(s).
    hkpPhysicsSystem* getWorldAsOneSystem() const;
    void getWorldAsSystems(hkArray<hkpPhysicsSystem*>& systemsOut) const;

    // Listeners: not referenced. Removing writes null into the first matching slot; the next firing compacts.
    void addActionListener(hkpActionListener* listener);
    void removeActionListener(hkpActionListener* listener);
    void addEntityListener(hkpEntityListener* listener);
    void removeEntityListener(hkpEntityListener* listener);
    void addPhantomListener(hkpPhantomListener* listener);
    void removePhantomListener(hkpPhantomListener* listener);
    void addConstraintListener(hkpConstraintListener* listener);
    void removeConstraintListener(hkpConstraintListener* listener);
    void addWorldDeletionListener(hkpWorldDeletionListener* listener);
    void removeWorldDeletionListener(hkpWorldDeletionListener* listener);
    void addIslandActivationListener(hkpIslandActivationListener* listener);
    void removeIslandActivationListener(hkpIslandActivationListener* listener);
    void addWorldPostSimulationListener(hkpWorldPostSimulationListener* listener);
    void removeWorldPostSimulationListener(hkpWorldPostSimulationListener* listener);
    void addWorldPostIntegrateListener(hkpWorldPostIntegrateListener* listener);
    void removeWorldPostIntegrateListener(hkpWorldPostIntegrateListener* listener);
    void addWorldPostCollideListener(hkpWorldPostCollideListener* listener);
    void removeWorldPostCollideListener(hkpWorldPostCollideListener* listener);
    void addIslandPostIntegrateListener(hkpIslandPostIntegrateListener* listener);
    void removeIslandPostIntegrateListener(hkpIslandPostIntegrateListener* listener);
    void addIslandPostCollideListener(hkpIslandPostCollideListener* listener);
    void removeIslandPostCollideListener(hkpIslandPostCollideListener* listener);
    void addCollisionListener(hkpCollisionListener* listener);
    void removeCollisionListener(hkpCollisionListener* listener);
    void addContactImpulseLimitBreachedListener(hkpContactImpulseLimitBreachedListener* listener);
    void removeContactImpulseLimitBreachedListener(hkpContactImpulseLimitBreachedListener* listener);

    // Queries. They only read the world and take no lock. Rays and linear casts walk the kd-tree while it is up to
    // date, otherwise the broad phase with a caster on the stack; the closest-point and penetration queries always
    // take the broad phase and keep up to 128 of its hits in place.
    void castRay(const hkpWorldRayInput& input, hkpRayHitCollector& collector) const;
    // The output keeps what it held unless a nearer hit is found.
    void castRayClosest(const hkpWorldRayInput& input, hkpWorldRayHit& output) const;
    // startCollector may be null.
    void linearCast(const hkpCollidable* collidable, const hkpWorldLinearCastInput& input,
                    hkpCdPointCollector& castCollector, hkpCdPointCollector* startCollector) const;
    void getClosestPoints(const hkpCollidable* collidable, const hkpCollisionInput& input,
                          hkpCdPointCollector& collector) const;
    // Stops as soon as the collector asks for an early out.
    void getPenetrations(const hkpCollidable* collidable, const hkpCollisionInput& input,
                         hkpCdBodyPairCollector& collector) const;

    // Collision-filter updates: bring agents and phantom overlaps back in line with the filter after it or an
    // object's filter information changed. Queued while the world is locked.
    void updateCollisionFilterOnEntity(hkpEntity* entity, hkpUpdateCollisionFilterOnEntityMode mode,
                                       hkpUpdateCollectionFilterMode collectionMode);
    void updateCollisionFilterOnEntityPair(hkpEntity* entityA, hkpEntity* entityB);
    void updateCollisionFilterOnPhantom(hkpPhantom* phantom, hkpUpdateCollectionFilterMode collectionMode);
    void updateCollisionFilterOnWorld(hkpUpdateCollisionFilterOnWorldMode mode,
                                      hkpUpdateCollectionFilterMode collectionMode);
    // A null filter installs one that accepts everything; with runUpdate the whole world is brought in line.
    void setCollisionFilter(
        hkpCollisionFilter* filter, bool runUpdate = true,
        hkpUpdateCollisionFilterOnWorldMode mode = HK_UPDATE_FILTER_ON_WORLD_FULL_CHECK,
        hkpUpdateCollectionFilterMode collectionMode = HK_UPDATE_COLLECTION_FILTER_PROCESS_SHAPE_COLLECTIONS);
    hkpCollisionFilter* getCollisionFilter() const { return collisionFilter; }
    void reintegrateAndRecollideEntities(hkpEntity** entities, int numEntities,
                                         ReintegrationRecollideMode mode = RR_MODE_ALL);
    // Runs collision detection for the entities now, at the simulation's current time, without stepping.
    void recollideEntities(hkpEntity** entities, int numEntities);
    // recollideEntities for every entity of the active and then the inactive islands.
    void findInitialContactPoints();
    // Moves the broad phase's box (and the border) by about shift; effectiveShiftOut receives the shift the broad
    // phase could apply, a whole number of its quanta. With SHIFT_BROADPHASE_UPDATE_ENTITY_AABBS every entity's
    // box is recomputed against the moved box.
    void shiftBroadPhase(const hkVector4& shift, hkVector4& effectiveShiftOut, CachedAabbUpdate mode);

    // Accessors.
    const hkVector4& getGravity() const { return gravity; }
    // Stores the vector only; no body is woken.
    void setGravity(const hkVector4& g) { gravity = g; }
    hkReal getCurrentTime() const;
    hkReal getCurrentPsiTime() const;
    // The simulation stops showing time beyond currentTime + frameDeltaTime.
    void setFrameTimeMarker(hkReal frameDeltaTime);
    bool isSimulationAtMarker() const;
    bool isSimulationAtPsi() const;
    hkpMemoryWatchDog* getMemoryWatchDog() const { return memoryWatchDog; }
    void setMemoryWatchDog(hkpMemoryWatchDog* watchDog);
    hkpBroadPhaseBorder* getBroadPhaseBorder() const { return broadPhaseBorder; }
    // The old border is taken out of the world and released first.
    void setBroadPhaseBorder(hkpBroadPhaseBorder* border);
    void islandMergedHook(hkpSimulationIsland*) {}
    hkpSimulationIsland* getFixedIsland() const { return fixedIsland; }
    const hkArray<hkpSimulationIsland*>& getActiveSimulationIslands() const { return activeSimulationIslands; }
    const hkArray<hkpSimulationIsland*>& getInactiveSimulationIslands() const { return inactiveSimulationIslands; }
    const hkArray<hkpPhantom*>& getPhantoms() const { return phantoms; }
    const hkpSolverInfo& getSolverInfo() const { return solverInfo; }
    const hkpWorldCollisionInput* getCollisionInput() const { return collisionInput; }
    hkpCollisionDispatcher* getCollisionDispatcher() const { return collisionDispatcher; }
    hkpBroadPhase* getBroadPhase() const { return broadPhase; }

    hkpSimulation* simulation;
    hkVector4 gravity; // (m/s^2)
    hkpSimulationIsland* fixedIsland;
    hkpRigidBody* fixedRigidBody; // referenced
    hkArray<hkpSimulationIsland*> activeSimulationIslands;
    hkArray<hkpSimulationIsland*> inactiveSimulationIslands;
    hkArray<hkpSimulationIsland*> dirtySimulationIslands;
    hkpWorldMaintenanceMgr* maintenanceMgr;
    hkpMemoryWatchDog* memoryWatchDog;
    hkpBroadPhase* broadPhase;
    hkpKdTreeWorldManager* kdTreeManager;
    hkBool autoUpdateKdTree;
    hkpBroadPhaseDispatcher* broadPhaseDispatcher;
    hkpPhantomBroadPhaseListener* phantomBroadPhaseListener;
    hkpEntityEntityBroadPhaseListener* entityEntityBroadPhaseListener;
    hkpBroadPhaseBorderListener* broadPhaseBorderListener;
    void* multithreadedSimulationJobData;
    hkpWorldCollisionInput* collisionInput;
    hkpCollisionFilter* collisionFilter;
    hkpCollisionDispatcher* collisionDispatcher;
    hkpConvexListFilter* convexListFilter;
    hkpWorldOperationQueue* pendingOperations;
    hkInt32 pendingOperationsCount;
    hkInt32 pendingBodyOperationsCount;
    hkInt32 criticalOperationsLockCount;
    hkInt32 criticalOperationsLockCountForPhantoms;
    hkBool blockExecutingPendingOperations;
    hkBool criticalOperationsAllowed;
    void* pendingOperationQueues;
    hkInt32 pendingOperationQueueCount;
    hkMultiThreadCheck multiThreadCheck;
    hkBool processActionsInSingleThread;
    hkUint32 minDesiredIslandSize;
    hkCriticalSection* modifyConstraintCriticalSection;
    hkInt32 isLocked;
    hkCriticalSection* islandDirtyListCriticalSection;
    hkCriticalSection* propertyMasterLock;
    hkBool wantSimulationIslands;
    hkReal snapCollisionToConvexEdgeThreshold;  // (rad)
    hkReal snapCollisionToConcaveEdgeThreshold; // (rad)
    hkBool enableToiWeldRejection;
    hkBool wantDeactivation;
    hkBool shouldActivateOnRigidBodyTransformChange;
    hkReal deactivationReferenceDistance; // (m)
    hkReal toiCollisionResponseRotateNormal;
    hkInt32 maxSectorsPerCollideTask;
    hkInt32 maxEntriesPerToiCollideTask;
    hkInt32 simulationType;
    hkReal numToisTillAllowedPenetrationSimplifiedToi;
    hkReal numToisTillAllowedPenetrationToi;
    hkReal numToisTillAllowedPenetrationToiHigher;
    hkReal numToisTillAllowedPenetrationToiForced;
    hkUint32 lastEntityUid;
    hkUint32 lastConstraintUid;
    hkArray<hkpPhantom*> phantoms;
    hkArray<hkpActionListener*> actionListeners;
    // The actions' last answers, to find those that may name a body that starts to move here.
    hkpActionAnswerLog actionAnswers{this};
    hkArray<hkpEntityListener*> entityListeners;
    hkArray<hkpPhantomListener*> phantomListeners;
    hkArray<hkpConstraintListener*> constraintListeners;
    hkArray<hkpWorldDeletionListener*> worldDeletionListeners;
    hkArray<hkpIslandActivationListener*> islandActivationListeners;
    hkArray<hkpWorldPostSimulationListener*> worldPostSimulationListeners;
    hkArray<hkpWorldPostIntegrateListener*> worldPostIntegrateListeners;
    hkArray<hkpWorldPostCollideListener*> worldPostCollideListeners;
    hkArray<hkpIslandPostIntegrateListener*> islandPostIntegrateListeners;
    hkArray<hkpIslandPostCollideListener*> islandPostCollideListeners;
    hkArray<hkpCollisionListener*> collisionListeners;
    hkArray<hkpContactImpulseLimitBreachedListener*> contactImpulseLimitBreachedListeners;
    hkpBroadPhaseBorder* broadPhaseBorder;
    void* destructionWorld; // not used
    hkpStepInfo stepInfo;
    hkpSolverInfo solverInfo;
    hkVector4 broadPhaseExtents[2]; // minimum and maximum corner (m)
    hkInt32 broadPhaseNumMarkers;
    hkInt32 sizeOfToiEventQueue;
    hkInt32 broadPhaseQuerySize;
    hkInt32 broadPhaseUpdateSize;
    hkInt8 contactPointGeneration;
};
