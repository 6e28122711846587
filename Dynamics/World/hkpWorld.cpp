// The world's construction from its settings, the reverse (getCinfo), removeAll, teardown and memory report.
#include "Dynamics/World/hkpWorld.h"

#include "Collide/BroadPhase/3AxisSweep/hkp3AxisSweep.h"
#include "Collide/BroadPhase/hkpBroadPhaseDispatcher.h"
#include "Collide/Dispatch/hkpCollisionDispatcher.h"
#include "Collide/Dispatch/hkpNullAgent.h"
#include "Collide/Dispatch/hkpNullContactMgrFactory.h"
#include "Collide/Filter/DefaultConvexList/hkpDefaultConvexListFilter.h"
#include "Collide/Filter/Null/hkpNullCollisionFilter.h"
#include "Collide/Util/Welding/hkpWeldingSectorTable.h"
#include "Common/Base/Memory/StatisticsCollector/hkStatisticsCollector.h"
#include "Common/Base/Memory/Thread/hkThreadMemory.h"
#include "Common/Base/System/Error/hkErrStream.h"
#include "Common/Base/System/Error/hkError.h"
#include "Common/Base/Thread/CriticalSection/hkCriticalSection.h"
#include "Dynamics/Common/hkpMaterial.h"
#include "Dynamics/Entity/hkpRigidBody.h"
#include "Dynamics/Phantom/hkpPhantom.h"
#include "Dynamics/World/BroadPhaseBorder/hkpBroadPhaseBorder.h"
#include "Dynamics/World/BroadPhaseBorder/hkpWorldBroadPhaseListeners.h"
#include "Dynamics/World/Maintenance/hkpWorldMaintenanceMgr.h"
#include "Dynamics/World/Memory/hkpMemoryWatchDog.h"
#include "Dynamics/World/Simulation/Job/hkpDynamicsJob.h"
#include "Dynamics/World/Simulation/Multithreaded/hkpMultiThreadedSimulation.h"
#include "Dynamics/World/Util/hkpWorldCallbackUtil.h"
#include "Dynamics/World/Util/hkpWorldOperationQueue.h"
#include "Dynamics/World/Util/hkpWorldOperationUtil.h"
#include "Dynamics/World/hkpKdTreeWorldManager.h"
#include "Dynamics/World/hkpSimulationIsland.h"
#include "Dynamics/World/hkpWorldCinfo.h"
#include "Dynamics/World/hkpWorldCollisionInput.h"
#include "constraints/Contact/hkpReportContactMgr.h"
#include "constraints/Contact/hkpSimpleConstraintContactMgr.h"

#include <bit>
#include <cstdio>
#include <initializer_list>
#include <new>
#include <type_traits>

namespace {

// The multithreaded simulation's job data; it is allocated for every world.
constexpr int WORLD_JOB_DATA_BYTES = int(sizeof(hkpMultithreadedJobData));
// Used for each critical section the constructor makes, so the locks of one world spin alike.
constexpr int WORLD_CRITICAL_SECTION_SPIN_COUNT = 4000;
// A world without gravity still deactivates bodies at the rate of earth's.
constexpr hkReal WORLD_DEFAULT_GRAVITY_LENGTH = 9.81f;
constexpr hkUint32 WORLD_VERSION_ERROR_ID = 0x53C94B42u;

// The comparison is with exactly zero, so a very small gravity passes through unchanged. The
// deactivation thresholds divide by multiples of this length, and a zero would turn them into
// infinities.
hkReal worldGravityLength(const hkVector4& gravity) {
    const hkReal length = gravity.length3();
    return length == 0.0f ? WORLD_DEFAULT_GRAVITY_LENGTH : length;
}

// The upper 16 bits of the float, as the deactivation check widens them back.
hkInt16 worldHalfOf(hkReal value) {
    // What is left is the sign, the exponent and the top seven mantissa bits, so the value is cut
    // toward zero and never rounded up. For example 0.1f has the bits 0x3DCCCCCD, is stored as
    // 0x3DCC, and widens back to about 0.0996.
    return static_cast<hkInt16>(std::bit_cast<hkInt32>(value) >> 16);
}

// Fills the thresholds of each deactivation class from gravity and the reference distance. It
// reads info.invNumSteps, so the step count must be set before the call, and gravityLength must
// not be zero because both inverse velocities divide by it.
void worldSetupDeactivationClasses(hkpSolverInfo& info, hkReal gravityLength, hkReal referenceDistance) {
    // Per class: the sleep-velocity factor of g and the relative factor (0: never slowed).
    static constexpr hkReal velocityFactors[hkpSolverInfo::NUM_DEACTIVATION_CLASSES] = {
        1.1920929e-7f, 1.1920929e-7f, 0.01f, 0.017f, 0.02f, 0.025f};
    // Indexed like velocityFactors. A zero here does double duty below: it keeps the velocity
    // scale at exactly 1, and it selects the huge constant instead of a division by zero.
    static constexpr hkReal relativeFactors[hkpSolverInfo::NUM_DEACTIVATION_CLASSES] = {0.0f, 0.0f, 0.08f,
                                                                                        0.2f, 0.3f, 0.4f};
    const hkReal g = gravityLength;
    const hkReal d = referenceDistance;
    for (int i = 0; i < hkpSolverInfo::NUM_DEACTIVATION_CLASSES; ++i) {
        hkpSolverInfo::DeactivationClass& c = info.deactivationClasses[i];
        const hkReal v = velocityFactors[i];
        const hkReal r = relativeFactors[i];
        // The linear threshold grows with g and the angular one with g squared. For class 2 at g =
        // 9.81 the linear sleep velocity is 0.01 * 9.81 = 0.0981, stored inverted as about 10.19;
        // the angular one is 0.0981 * 0.981 = 0.0962, stored as about 10.39.
        const hkReal sleepVelocity = v * g;
        c.invLinearSleepVelocity = 1.0f / sleepVelocity;
        c.invAngularSleepVelocity = 1.0f / (sleepVelocity * 0.1f * g);
        // The slowdown is spread over the solver steps. For class 2 with four steps, r / v is 8,
        // so the scale is 1 - 8 * 0.016 * 0.25 = 0.968; with r = 0 it is exactly 1.
        c.slowObjectVelocityScale = 1.0f - (r / v) * 0.016f * info.invNumSteps;
        // For class 2 with four steps this gives 0.016 * 0.25 / 0.08 = 0.05. Classes whose factor
        // is 0 get a value so large that an ordinary velocity stays below it.
        c.relativeSleepVelocity = r > 0.0f ? 0.016f * info.invNumSteps / r : 2.1267625e37f;
        // Two distances are kept, d and 4d, both squared so that a check needs no square root.
        // With d = 0.02 the entries are 0.0004 and 0.0064.
        c.maxDistanceSquared[0] = d * d;
        c.maxDistanceSquared[1] = (4.0f * d) * (4.0f * d);
        // The 16-bit versions use twice the distances above, so their squares are four times as
        // large: with d = 0.02 they are 0.0016 and 0.0256 before worldHalfOf cuts off the low
        // bits.
        c.maxDistanceSquaredHalf[0] = worldHalfOf((2.0f * d) * (2.0f * d));
        c.maxDistanceSquaredHalf[1] = worldHalfOf((8.0f * d) * (8.0f * d));
    }
}

// The first number in the text is this library's own version, the second the one the caller passed
// in. Nothing is returned, so the constructor carries on with the world when the report comes
// back.
void worldReportVersionMismatch(int version) {
    char text[512];
    // snprintf is bounded by the buffer, so a longer text would be cut off and still end in a
    // zero.
    std::snprintf(text, sizeof(text), "** Physics libs built with version [%d], used with code built with [%d]. **",
                  HK_PHYSICS_WORLD_VERSION, version);
    hkErrorMessage(hkError::MESSAGE_ERROR, static_cast<int>(WORLD_VERSION_ERROR_ID), text, ".\\World\\hkpWorld", 3010);
}

// Reports the storage of the array itself, not what its elements point to; objects behind pointers
// need their own report. The used size comes from the element count and the allocated size from
// the capacity: three 8-byte pointers in room for four are 24 bytes used, with the allocated size
// worked out from 32.
template <typename T>
void worldReportArray(hkStatisticsCollector* collector, const char* name, const hkArray<T>& array) {
    const int elementBytes = static_cast<int>(sizeof(T));
    collector->addChunk(hkStatisticsCollector::MEMORY_ARRAY, name, array.begin(), array.getSize() * elementBytes,
                        hkMemoryGetAllocatedSize(array.getCapacity() * elementBytes));
}

// A block the world owns, at its size in this build.
template <typename T> void worldReportBlock(hkStatisticsCollector* collector, const char* name, const T* block) {
    // The size is that of the pointer's declared type. A more derived object behind a base pointer
    // would count only as its base, and memory the block itself points to is not included.
    collector->addChunk(name, block, static_cast<int>(sizeof(T)));
}

// A removeAll asked for while the world is locked, run whole once the lock goes.
class WorldRemoveAllCall : public hkpDeferredObject {
public:
    HK_DECLARE_CLASS_ALLOCATOR(HK_MEMORY_CLASS_WORLD)

    explicit WorldRemoveAllCall(hkpWorld* w) : world(w) {}
    // Goes back through removeAll from the top, so if critical operations are locked again by
    // then, the request is queued once more instead of being half done.
    void invoke(int) override { world->removeAll(); }
    hkpWorld* world; // not referenced: a world that goes first drops the call unrun
};

} // namespace

// Keeps the solver's ratios in step with the two values they come from; writing tau or damping
// directly would leave them stale. Both arguments must be nonzero since each is divided by. With
// tau 0.6 and damping 1, frictionTau is 0.3, dampingOverTau about 1.67, dampingOverFrictionTau
// about 3.33 and tauOverDamping 0.6.
void hkpSolverInfo::setTauAndDamping(hkReal newTau, hkReal newDamping) {
    tau = newTau;
    damping = newDamping;
    frictionTau = 0.5f * tau;
    dampingOverTau = damping / tau;
    dampingOverFrictionTau = damping / frictionTau;
    tauOverDamping = tau / damping;
    frictionTauOverDamping = frictionTau / damping;
    tauOverDampingVector = hkVector4(tauOverDamping, tauOverDamping, tauOverDamping, tauOverDamping);
    dampingOverTauVector = hkVector4(dampingOverTau, dampingOverTau, dampingOverTau, dampingOverTau);
}

// The order of the steps matters, because several helpers are handed this world while it is still
// being built. The broad phase, dispatcher, filters, collision input, simulation and fixed island
// must all stand before the fixed body is added near the end. The version argument is the one the
// calling code was built with, and a mismatch is reported but does not stop the construction.
hkpWorld::hkpWorld(const hkpWorldCinfo& info, int version) {
    // Lists, checks and counters first: everything below may reach them.
    multiThreadCheck.disableChecks();
    multiThreadCheck.markCount = 0;
    lastEntityUid = 0xFFFFFFFFu;
    lastConstraintUid = 0xFFFFFFFFu;
    isLocked = 0;

    // The queue has to exist before anything can be deferred, and the lock counts below start at
    // zero so that the addEntity at the end of the constructor acts at once.
    pendingOperations = new hkpWorldOperationQueue(this);
    pendingOperationQueues = nullptr;
    pendingOperationsCount = 0;
    pendingBodyOperationsCount = 0;
    criticalOperationsLockCount = 0;
    criticalOperationsLockCountForPhantoms = 0;
    blockExecutingPendingOperations = false;
    criticalOperationsAllowed = true;
    // modifyConstraintCriticalSection and propertyMasterLock stay null unless the world is
    // multithreaded, so code using them must check first. The island dirty list's section is made
    // for every simulation type further down.
    modifyConstraintCriticalSection = nullptr;
    islandDirtyListCriticalSection = nullptr;
    propertyMasterLock = nullptr;
    pendingOperationQueueCount = 1;
    destructionWorld = nullptr;

    broadPhaseExtents[0] = info.broadPhaseExtents[0];
    broadPhaseExtents[1] = info.broadPhaseExtents[1];
    broadPhaseNumMarkers = info.broadPhaseNumMarkers;
    broadPhase = hkpBroadPhaseFactory(broadPhaseExtents[0], broadPhaseExtents[1], broadPhaseNumMarkers);
    broadPhaseQuerySize = info.broadPhaseQuerySize;
    // Derived from the query size, 1024 giving 512 for example, which is why getCinfo hands back
    // only the query size.
    broadPhaseUpdateSize = info.broadPhaseQuerySize / 2;
    sizeOfToiEventQueue = info.sizeOfToiEventQueue;

    if (version != HK_PHYSICS_WORLD_VERSION)
        worldReportVersionMismatch(version);

    gravity = info.gravity;
    // The call receives the two thresholds and no world, so what it sets up does not belong to
    // this object. The thresholds are also stored below because getCinfo has to return them.
    hkpInitWeldingTable(info.snapCollisionToConvexEdgeThreshold, info.snapCollisionToConcaveEdgeThreshold);
    snapCollisionToConvexEdgeThreshold = info.snapCollisionToConvexEdgeThreshold;
    snapCollisionToConcaveEdgeThreshold = info.snapCollisionToConcaveEdgeThreshold;
    enableToiWeldRejection = info.enableToiWeldRejection;
    shouldActivateOnRigidBodyTransformChange = info.shouldActivateOnRigidBodyTransformChange;
    toiCollisionResponseRotateNormal = info.toiCollisionResponseRotateNormal;
    maxSectorsPerCollideTask = info.maxSectorsPerCollideTask;
    maxEntriesPerToiCollideTask = info.maxEntriesPerToiCollideTask;
    deactivationReferenceDistance = info.deactivationReferenceDistance;

    // Clears the whole structure first, so fields not set below start at zero instead of holding
    // leftover memory.
    solverInfo = {};
    solverInfo.one = 1.0f;
    solverInfo.setTauAndDamping(info.solverTau, info.solverDamp);
    solverInfo.restingVelocity = info.restingVelocity;
    solverInfo.numSteps = info.solverIterations;
    // Solver iterations and microsteps must both be nonzero, as their inverses are stored for use
    // as factors: four iterations give 0.25. The deactivation classes set up below read this
    // inverse.
    solverInfo.invNumSteps = 1.0f / static_cast<hkReal>(info.solverIterations);
    solverInfo.numMicroSteps = info.solverMicrosteps;
    solverInfo.invNumMicroSteps = 1.0f / static_cast<hkReal>(info.solverMicrosteps);
    solverInfo.solverFlag = info.solverFlag;
    solverInfo.deactivationSelectFlags[0] = info.deactivationSelectFlags[0];
    solverInfo.deactivationSelectFlags[1] = info.deactivationSelectFlags[1];
    solverInfo.deactivationFrameCounter = info.deactivationFrameCounter;
    solverInfo.subStepDeltaTime = 0.0f;
    solverInfo.subStepInvDeltaTime = 0.0f;
    // Must follow the assignments of gravity, the reference distance and invNumSteps, since the
    // thresholds are computed here from all three.
    worldSetupDeactivationClasses(solverInfo, worldGravityLength(gravity), deactivationReferenceDistance);

    // The watch dog is optional. The world holds one reference while it is set, given up by
    // setMemoryWatchDog or the destructor.
    memoryWatchDog = info.memoryWatchDog;
    if (memoryWatchDog)
        memoryWatchDog->addReference();
    wantSimulationIslands = info.enableSimulationIslands;
    // Deactivation works island by island.
    wantDeactivation = info.enableDeactivation && wantSimulationIslands;
    processActionsInSingleThread = info.processActionsInSingleThread;

    // The dispatcher is a plain object that the destructor deletes, while the three listeners are
    // reference counted and released one by one. The table below receives bare pointers without
    // adding references, so the listeners must live at least as long as the dispatcher.
    broadPhaseDispatcher = new hkpBroadPhaseDispatcher();
    phantomBroadPhaseListener = new hkpPhantomBroadPhaseListener();
    entityEntityBroadPhaseListener = new hkpEntityEntityBroadPhaseListener(this);
    broadPhaseBorderListener = new hkpBroadPhaseBorderListener();
    {
        // The table is a flat square of MAX_TYPES by MAX_TYPES, indexed by first type * N + second
        // type. Each mixed pair is entered both ways round, so the order in which the broad phase
        // names the two objects does not matter.
        constexpr int E = hkpWorldObject::BROAD_PHASE_ENTITY;
        constexpr int P = hkpWorldObject::BROAD_PHASE_PHANTOM;
        constexpr int B = hkpWorldObject::BROAD_PHASE_BORDER;
        constexpr int N = hkpBroadPhaseDispatcher::MAX_TYPES;
        hkpBroadPhaseListener** table = broadPhaseDispatcher->listeners;
        table[E * N + E] = entityEntityBroadPhaseListener;
        table[E * N + P] = phantomBroadPhaseListener;
        table[P * N + E] = phantomBroadPhaseListener;
        table[P * N + P] = phantomBroadPhaseListener;
        // A border wins over whatever it meets, including another border; for that case both
        // assignments write the same slot.
        for (const int other : {E, P, B}) {
            table[other * N + B] = broadPhaseBorderListener;
            table[B * N + other] = broadPhaseBorderListener;
        }
    }

    // The creation reference is dropped right after the hand-over, so from then on the factory
    // lives by the reference the dispatcher holds.
    hkpSimpleConstraintContactMgr::Factory* simpleFactory = new hkpSimpleConstraintContactMgr::Factory(this);
    collisionDispatcher = new hkpCollisionDispatcher(hkpNullAgent::createNullAgent, simpleFactory);
    simpleFactory->removeReference();

    // Either branch leaves the world with exactly one reference to a filter: one added to the
    // caller's, or the creation reference of its own. The pointer is therefore never null here,
    // and the destructor can release it without a check. The convex list filter below follows the
    // same rule.
    if (info.collisionFilter) {
        collisionFilter = info.collisionFilter;
        collisionFilter->addReference();
    } else {
        collisionFilter = new hkpNullCollisionFilter();
    }
    if (info.convexListFilter) {
        convexListFilter = info.convexListFilter;
        convexListFilter->addReference();
    } else {
        convexListFilter = new hkpDefaultConvexListFilter();
    }

    // The input copies the pointers to the dispatcher and filters without taking references. A
    // later change of the world's filter has to be made here as well, or collision code would go
    // on using the old one.
    collisionInput = new hkpWorldCollisionInput();
    collisionInput->dispatcher = collisionDispatcher;
    collisionInput->tolerance = info.collisionTolerance;
    collisionInput->filter = collisionFilter;
    collisionInput->convexListFilter = convexListFilter;
    contactPointGeneration = info.contactPointGeneration;
    collisionInput->contactMgrOption = info.contactManagerFlag;
    // Owned through collisionInput: the destructor deletes the config first and then the input, as
    // the pointer to it would be lost the other way round.
    hkpCollisionAgentConfig* agentConfig = new hkpCollisionAgentConfig();
    agentConfig->linearCastEarlyOutDistance = info.linearCastEarlyOutDistance;
    agentConfig->linearCastMaxIterations = info.linearCastMaxIterations;
    collisionInput->collisionAgentConfig = agentConfig;
    collisionInput->qualityInfoTable = collisionDispatcher->collisionQualities;
    collisionInput->deferNonFaceContacts = info.collisionAgentFlag;
    collisionInput->collisionQualityInfo = nullptr;
    collisionInput->stepInfo = {};
    {
        // The broad phase's integer boxes span [0, 2^31 - 2^17] over the box, leaving headroom below 2^31.
        hkReal low[3], high[3], scale[3];
        // The low offset moves the box's minimum corner to 0, and the scale maps its width onto
        // 2147352576 units. With an axis from -500 to 500, the offset is 500 and the scale
        // 2147352.576, so the coordinate 0 becomes 1073676288. Each axis must have a nonzero
        // width, or the scale is infinite.
        for (int i = 0; i < 3; ++i) {
            const hkReal extent = broadPhaseExtents[1](i) - broadPhaseExtents[0](i);
            low[i] = -broadPhaseExtents[0](i);
            scale[i] = (1.0f / extent) * 2147352576.0f;
            // The constant is 1 / 2147352576, so the high offset is the low one plus the width of
            // a single integer unit.
            high[i] = low[i] + extent * 4.656897e-10f;
        }
        collisionInput->aabb32Info[0] = hkVector4(low[0], low[1], low[2], 0.0f);
        collisionInput->aabb32Info[1] = hkVector4(high[0], high[1], high[2], 0.0f);
        collisionInput->aabb32Info[2] = hkVector4(scale[0], scale[1], scale[2], 0.0f);
        // The broad phase gets the same three vectors as the collision input, so integer boxes
        // computed on either side can be compared with each other.
        broadPhase->setQuantization32(collisionInput->aabb32Info[0], collisionInput->aabb32Info[1],
                                      collisionInput->aabb32Info[2]);
    }

    {
        // The material's response type chooses among these three factories. Each is released once
        // registered, like the factory given to the dispatcher's constructor above.
        hkpSimpleConstraintContactMgr::Factory* simple = new hkpSimpleConstraintContactMgr::Factory(this);
        hkpReportContactMgr::Factory* report = new hkpReportContactMgr::Factory(this);
        hkpNullContactMgrFactory* none = new hkpNullContactMgrFactory();
        collisionDispatcher->registerContactMgrFactory(simple, hkpMaterial::RESPONSE_SIMPLE_CONTACT);
        collisionDispatcher->registerContactMgrFactory(report, hkpMaterial::RESPONSE_REPORTING);
        collisionDispatcher->registerContactMgrFactory(none, hkpMaterial::RESPONSE_NONE);
        simple->removeReference();
        report->removeReference();
        none->removeReference();
    }

    // Stays 0 unless the world is multithreaded, so for the other simulation types getCinfo
    // returns 0 whatever value the settings asked for.
    minDesiredIslandSize = 0;
    simulationType = info.simulationType;
    // The range test relies on the three types being consecutive, and the quality setup below
    // relies on their order too. The corrected value is stored, so a world asked for type 0 or 4
    // reports itself as discrete in getCinfo.
    if (simulationType < hkpWorldCinfo::SIMULATION_DISCRETE ||
        simulationType > hkpWorldCinfo::SIMULATION_MULTITHREADED) {
        // Every step, clock and removal reaches the simulation: a world without one could not be used at all.
        HK_ERROR(HK_WORLD_INVALID_SIMULATION_TYPE_ERROR,
                 "Simulation type " << int(simulationType) << " is not 1, 2 or 3; the world simulates discretely");
        simulationType = hkpWorldCinfo::SIMULATION_DISCRETE;
    }
    switch (simulationType) {
    case hkpWorldCinfo::SIMULATION_DISCRETE:
        simulation = new hkpSimulation(this);
        break;
    case hkpWorldCinfo::SIMULATION_CONTINUOUS:
        simulation = new hkpContinuousSimulation(this);
        break;
    case hkpWorldCinfo::SIMULATION_MULTITHREADED:
        // Both sections are made before the simulation, which receives this world in its
        // constructor and could already look at them.
        modifyConstraintCriticalSection = new hkCriticalSection(WORLD_CRITICAL_SECTION_SPIN_COUNT, true);
        propertyMasterLock = new hkCriticalSection(WORLD_CRITICAL_SECTION_SPIN_COUNT, true);
        simulation = new hkpMultiThreadedSimulation(this);
        minDesiredIslandSize = info.minDesiredIslandSize;
        break;
    }

    islandDirtyListCriticalSection = new hkCriticalSection(WORLD_CRITICAL_SECTION_SPIN_COUNT, true);
    if (simulation)
        simulation->frameMarkerPsiSnap = info.frameMarkerPsiSnap;

    numToisTillAllowedPenetrationSimplifiedToi = info.numToisTillAllowedPenetrationSimplifiedToi;
    numToisTillAllowedPenetrationToi = info.numToisTillAllowedPenetrationToi;
    numToisTillAllowedPenetrationToiHigher = info.numToisTillAllowedPenetrationToiHigher;
    numToisTillAllowedPenetrationToiForced = info.numToisTillAllowedPenetrationToiForced;
    {
        // Comes after the simulation type has been corrected and the penetration counts have been
        // stored, because both feed into the qualities.
        hkpCollisionDispatcher::InitCollisionQualityInfo quality{};
        quality.gravityLength = worldGravityLength(gravity);
        quality.tolerance = info.collisionTolerance;
        quality.minDeltaTime = info.expectedMinPsiDeltaTime;
        quality.maxLinearVelocity = info.expectedMaxLinearVelocity;
        quality.numToisTillAllowedPenetration[0] = numToisTillAllowedPenetrationSimplifiedToi;
        quality.numToisTillAllowedPenetration[1] = numToisTillAllowedPenetrationToi;
        quality.numToisTillAllowedPenetration[2] = numToisTillAllowedPenetrationToiHigher;
        quality.numToisTillAllowedPenetration[3] = numToisTillAllowedPenetrationToiForced;
        // The priorities of PSI, TOI, TOI_HIGHER and TOI_FORCED.
        quality.constraintPriority[0] = 1;
        quality.constraintPriority[1] = 3;
        quality.constraintPriority[2] = 4;
        quality.constraintPriority[3] = 5;
        quality.continuousSimulation = simulationType >= hkpWorldCinfo::SIMULATION_CONTINUOUS;
        // The levels build on each other: a setting of 2 turns on both flags, 1 only the lower
        // one, and 0 neither.
        quality.generationLevel2 = contactPointGeneration == 2;
        quality.generationLevel1 = contactPointGeneration >= 1;
        quality.weldRejection = enableToiWeldRejection;
        collisionDispatcher->initCollisionQualities(quality);
    }

    // The fixed island is in neither the active nor the inactive list, which its storage index
    // marks, so loops over those lists do not meet it. It has to exist before the fixed body is
    // added below.
    fixedIsland = new hkpSimulationIsland(this);
    fixedIsland->storageIndex = HK_ISLAND_NOT_LISTED;
    fixedIsland->isInActiveList = 0;
    fixedIsland->wantsActive = 0;
    // Without islands, one island at index 0 of the active list serves the whole world. Its
    // creation reference belongs to the list and is given up in the destructor, and removeAll
    // counts on the island being there.
    if (!wantSimulationIslands) {
        hkpSimulationIsland* single = new hkpSimulationIsland(this);
        single->storageIndex = 0;
        activeSimulationIslands.pushBack(single);
    }

    {
        // Zero mass together with fixed motion makes a body that does not move. It is added in the
        // normal way, so it lives in the world like any other entity and is taken out with
        // removeEntity.
        hkpRigidBodyCinfo fixedInfo;
        fixedInfo.mass = 0.0f;
        fixedInfo.motionType = hkpMotion::MOTION_FIXED;
        hkpRigidBody* body = new hkpRigidBody(fixedInfo);
        fixedRigidBody = body;
        addEntity(body, HK_ENTITY_ACTIVATION_DO_ACTIVATE);
        // The world keeps the reference its add took.
        body->removeReference();
    }

    // Starts with a nominal step of a sixtieth of a second from time 0, so the delta and its
    // inverse, 60, are already usable before the first real step.
    const hkReal frameDelta = 0.016666668f;
    stepInfo = {0.0f, frameDelta, frameDelta, 1.0f / frameDelta};
    // Points at the member instead of copying it, so later changes to stepInfo are seen by
    // collision code without another assignment.
    collisionInput->worldStepInfo = &stepInfo;

    // The creation reference of a border made here is the world's own. setBroadPhaseBorder, by
    // contrast, adds a reference because there the caller keeps one.
    broadPhaseBorder = info.borderReaction == hkpWorldCinfo::BORDER_NONE
                           ? nullptr
                           : new hkpBroadPhaseBorder(this, info.borderReaction, info.borderPostponeCallbacks != 0);

    maintenanceMgr = new hkpDefaultWorldMaintenanceMgr();
    maintenanceMgr->init(this);

    // The world's own flag decides when the tree is rebuilt; the manager never blanks entries itself here.
    kdTreeManager = info.useKdTree ? new hkpKdTreeWorldManager(this, false) : nullptr;
    autoUpdateKdTree = info.autoUpdateKdTree;

    if (simulationType != hkpWorldCinfo::SIMULATION_MULTITHREADED)
        multiThreadCheck.disableChecks();
    // The destructor must free this block with the same byte count and memory class, since
    // deallocateChunk is told the size.
    multithreadedSimulationJobData =
        hkThreadMemory::getInstance().allocateChunk(WORLD_JOB_DATA_BYTES, HK_MEMORY_CLASS_WORLD);
}

// Runs over memory that already holds a loaded world. The flag passed to each array only gets it
// through the initializer list; the forget calls in the body then replace it with an empty array.
// A new array member needs both an entry in the list and a forget line.
hkpWorld::hkpWorld(hkFinishLoadedObjectFlag flag)
    : hkReferencedObject(flag), activeSimulationIslands(flag), inactiveSimulationIslands(flag),
      dirtySimulationIslands(flag), phantoms(flag), actionListeners(flag), entityListeners(flag),
      phantomListeners(flag), constraintListeners(flag), worldDeletionListeners(flag), islandActivationListeners(flag),
      worldPostSimulationListeners(flag), worldPostIntegrateListeners(flag), worldPostCollideListeners(flag),
      islandPostIntegrateListeners(flag), islandPostCollideListeners(flag), collisionListeners(flag),
      contactImpulseLimitBreachedListeners(flag) {
    // A stored world's arrays point into the image it came from: they start empty and own nothing.
    auto forget = [](auto& array) { new (&array) std::remove_reference_t<decltype(array)>(); };
    // Placement new builds the empty array without running the old one's destructor, so the
    // storage inside the loaded image is not freed through a pointer this world never allocated.
    forget(activeSimulationIslands);
    forget(inactiveSimulationIslands);
    forget(dirtySimulationIslands);
    forget(phantoms);
    forget(actionListeners);
    forget(entityListeners);
    forget(phantomListeners);
    forget(constraintListeners);
    forget(worldDeletionListeners);
    forget(islandActivationListeners);
    forget(worldPostSimulationListeners);
    forget(worldPostIntegrateListeners);
    forget(worldPostCollideListeners);
    forget(islandPostIntegrateListeners);
    forget(islandPostCollideListeners);
    forget(collisionListeners);
    forget(contactImpulseLimitBreachedListeners);
    // One reference for whoever loaded the world, the same as for a newly created one.
    referenceCount = 1;
    multiThreadCheck.disableChecks();
}

// Empties the world while its machinery still works, then tells the deletion listeners, and only
// then takes the machinery apart. The broad phase, dispatcher, filters and simulation are needed
// by the removals and must not go earlier.
hkpWorld::~hkpWorld() {
    // Whoever held the critical-operation lock will never let go of this world: release it here and run what
    // waited, as the unlock would have, so that the teardown below empties the world at once.
    criticalOperationsLockCount = 0;
    criticalOperationsLockCountForPhantoms = 0;
    attemptToExecutePendingOperations();

    hkThreadMemory::getInstance().deallocateChunk(multithreadedSimulationJobData, WORLD_JOB_DATA_BYTES,
                                                  HK_MEMORY_CLASS_WORLD);
    multithreadedSimulationJobData = nullptr;
    maintenanceMgr->removeReference();
    maintenanceMgr = nullptr;
    // Deleting a null section does nothing, so this holds for every simulation type. The pointers
    // are cleared at once because removeAll runs below and must find null there, not a deleted
    // lock.
    delete modifyConstraintCriticalSection;
    delete propertyMasterLock;
    delete islandDirtyListCriticalSection;
    modifyConstraintCriticalSection = nullptr;
    propertyMasterLock = nullptr;
    islandDirtyListCriticalSection = nullptr;
    if (memoryWatchDog)
        memoryWatchDog->removeReference();
    memoryWatchDog = nullptr;

    // Leaves the fixed body in its island, because removeAll adds it back, so that body and island
    // are dealt with separately below.
    removeAll();
    // The single island of a world without islands outlives removeAll; it goes with the world.
    while (activeSimulationIslands.getSize() != 0) {
        hkpSimulationIsland* island = activeSimulationIslands.back();
        // The dirty list may still hold a bare pointer to the island, which has to be taken out
        // before the release can destroy it.
        hkpWorldOperationUtil::removeIslandFromDirtyList(this, island);
        activeSimulationIslands.popBack();
        island->removeReference();
    }
    // Gives up the reference taken when the body was added, and must come before the release of
    // the fixed island the body lives in.
    removeEntity(fixedRigidBody);
    fixedRigidBody = nullptr;
    hkpWorldOperationUtil::removeIslandFromDirtyList(this, fixedIsland);
    fixedIsland->removeReference();
    fixedIsland = nullptr;

    // Listeners are told once the world holds no bodies, but while the broad phase, dispatcher and
    // filters are still there.
    hkpFireWorldDeleted(this);

    broadPhase->removeReference();
    broadPhase = nullptr;
    collisionDispatcher->removeReference();
    collisionDispatcher = nullptr;
    // Goes before the listeners its table points to are released.
    delete broadPhaseDispatcher;
    broadPhaseDispatcher = nullptr;
    if (broadPhaseBorder)
        broadPhaseBorder->removeReference();
    broadPhaseBorder = nullptr;
    entityEntityBroadPhaseListener->removeReference();
    phantomBroadPhaseListener->removeReference();
    broadPhaseBorderListener->removeReference();
    collisionFilter->removeReference();
    convexListFilter->removeReference();
    delete collisionInput->collisionAgentConfig;
    delete collisionInput;
    collisionInput = nullptr;
    if (simulation)
        simulation->removeReference();
    simulation = nullptr;
    delete pendingOperations;
    pendingOperations = nullptr;
    if (kdTreeManager)
        kdTreeManager->removeReference();
    kdTreeManager = nullptr;
}

// Takes out phantoms first, then the entities of active, inactive and fixed islands, and puts the
// world's own fixed body back at the end. When critical operations are locked it only queues
// itself, so a caller holding the lock still sees a full world on return.
void hkpWorld::removeAll() {
    // Each removal below would only be queued, and the loops would never see the world empty.
    if (areCriticalOperationsLocked()) {
        WorldRemoveAllCall* call = new WorldRemoveAllCall(this);
        applyDeferredObjectOperation(call, 0);
        // Drops the creation reference; the queued operation has to keep the call alive until it
        // runs.
        call->removeReference();
        return;
    }
    // The first element is read afresh on each pass because every removal changes the array.
    while (phantoms.getSize() != 0)
        removePhantom(phantoms[0]);
    // Relies on an active island leaving the list with its last entity. The single island of a
    // world without islands stays, so its entity count is what ends the loop there; the list size
    // alone would never reach zero.
    while (activeSimulationIslands.getSize() != 0 && activeSimulationIslands[0]->entities.getSize() != 0)
        removeEntity(activeSimulationIslands[0]->entities[0]);
    // No entity count is tested here: an inactive island is expected to hold at least one entity
    // and to disappear with its last one.
    while (inactiveSimulationIslands.getSize() != 0)
        removeEntity(inactiveSimulationIslands[0]->entities[0]);

    // The fixed body leaves with the other fixed entities and comes back alone.
    hkpRigidBody* fixedBody = fixedRigidBody;
    // Keeps the body alive between removeEntity, which gives up the world's reference, and
    // addEntity, which takes a new one. The extra reference is dropped at the end.
    fixedBody->addReference();
    removeEntity(fixedBody);
    // With the fixed body already out, this loop can run until the island is empty without a
    // special case for it.
    while (fixedIsland->entities.getSize() != 0)
        removeEntity(fixedIsland->entities[0]);
    // An action that let go of all of its entities is reached by no removal above; it would keep a world that is gone.
    hkpWorldOperationUtil::removeActionsLeftInIsland(this, fixedIsland);
    // Index 0 is valid because the loop above leaves the single island in the active list.
    if (!wantSimulationIslands)
        hkpWorldOperationUtil::removeActionsLeftInIsland(this, activeSimulationIslands[0]);
    addEntity(fixedBody, HK_ENTITY_ACTIVATION_DO_ACTIVATE);
    fixedBody->removeReference();

    // A world without islands keeps its single island, emptied, so a later add still finds it.
    hkpFireWorldRemoveAll(this);
}

// Returns the settings in effect, which can differ from those the world was built with. A missing
// filter comes back as the default object the world made, a simulation type out of range as
// discrete, and deactivation as off if islands were off.
void hkpWorld::getCinfo(hkpWorldCinfo& info) const {
    info.gravity = gravity;
    info.broadPhaseQuerySize = broadPhaseQuerySize;
    info.broadPhaseExtents[0] = broadPhaseExtents[0];
    info.broadPhaseExtents[1] = broadPhaseExtents[1];
    info.collisionTolerance = collisionInput->tolerance;
    info.setCollisionFilter(collisionFilter);
    info.setConvexListFilter(convexListFilter);
    info.setMemoryWatchDog(memoryWatchDog);
    // No border is written as BORDER_NONE, the value for which the constructor makes none, so a
    // world built from the result also starts without one.
    info.borderReaction = static_cast<hkInt8>(broadPhaseBorder ? broadPhaseBorder->type : hkpWorldCinfo::BORDER_NONE);
    info.borderPostponeCallbacks = broadPhaseBorder ? broadPhaseBorder->postponeAndSortCallbacks : 0;
    info.useKdTree = kdTreeManager != nullptr;
    info.autoUpdateKdTree = autoUpdateKdTree;
    // The world keeps no copy of these two; the constructor passed them to the dispatcher along
    // with the collision qualities.
    info.expectedMaxLinearVelocity = collisionDispatcher->expectedMaxLinearVelocity;
    info.expectedMinPsiDeltaTime = collisionDispatcher->expectedMinDeltaTime;
    info.snapCollisionToConvexEdgeThreshold = snapCollisionToConvexEdgeThreshold;
    info.snapCollisionToConcaveEdgeThreshold = snapCollisionToConcaveEdgeThreshold;
    info.enableToiWeldRejection = enableToiWeldRejection;
    info.broadPhaseNumMarkers = broadPhaseNumMarkers;
    info.sizeOfToiEventQueue = sizeOfToiEventQueue;
    info.contactPointGeneration = contactPointGeneration;
    info.contactManagerFlag = collisionInput->contactMgrOption;
    // The tau and damping ratios and the inverse step counts are left out, as the constructor
    // derives them again from these values.
    info.restingVelocity = solverInfo.restingVelocity;
    info.solverTau = solverInfo.tau;
    info.solverDamp = solverInfo.damping;
    info.solverIterations = solverInfo.numSteps;
    info.solverMicrosteps = solverInfo.numMicroSteps;
    info.solverFlag = solverInfo.solverFlag;
    info.deactivationSelectFlags[0] = solverInfo.deactivationSelectFlags[0];
    info.deactivationSelectFlags[1] = solverInfo.deactivationSelectFlags[1];
    info.deactivationFrameCounter = solverInfo.deactivationFrameCounter;
    // The linear cast limits live only in the agent config, so the collision input must still
    // exist when this is called.
    info.linearCastEarlyOutDistance = collisionInput->collisionAgentConfig->linearCastEarlyOutDistance;
    info.linearCastMaxIterations = collisionInput->collisionAgentConfig->linearCastMaxIterations;
    info.collisionAgentFlag = collisionInput->deferNonFaceContacts;
    info.shouldActivateOnRigidBodyTransformChange = shouldActivateOnRigidBodyTransformChange;
    info.toiCollisionResponseRotateNormal = toiCollisionResponseRotateNormal;
    info.maxSectorsPerCollideTask = maxSectorsPerCollideTask;
    info.maxEntriesPerToiCollideTask = maxEntriesPerToiCollideTask;
    info.deactivationReferenceDistance = deactivationReferenceDistance;
    info.numToisTillAllowedPenetrationSimplifiedToi = numToisTillAllowedPenetrationSimplifiedToi;
    info.numToisTillAllowedPenetrationToi = numToisTillAllowedPenetrationToi;
    info.numToisTillAllowedPenetrationToiHigher = numToisTillAllowedPenetrationToiHigher;
    info.numToisTillAllowedPenetrationToiForced = numToisTillAllowedPenetrationToiForced;
    info.enableDeactivation = wantDeactivation;
    info.simulationType = static_cast<hkInt8>(simulationType);
    if (simulation)
        info.frameMarkerPsiSnap = simulation->frameMarkerPsiSnap;
    info.enableSimulationIslands = wantSimulationIslands;
    info.processActionsInSingleThread = processActionsInSingleThread;
    info.minDesiredIslandSize = minDesiredIslandSize;
}

// Reports pointer arrays and the objects behind them separately, so the islands and phantoms do
// not count toward the size of the lists. The class argument is not used. Each pushDir needs its
// popDir, or later entries land in the wrong directory.
void hkpWorld::calcContentStatistics(hkStatisticsCollector* collector, const hkClass*) const {
    worldReportArray(collector, "activeIslands", activeSimulationIslands);
    for (const hkpSimulationIsland* island : activeSimulationIslands)
        collector->addReferencedObject("Active", island, false);
    worldReportArray(collector, "inactiveIslands", inactiveSimulationIslands);
    for (const hkpSimulationIsland* island : inactiveSimulationIslands)
        collector->addReferencedObject("Inactive", island, false);
    // Needs its own entry because the fixed island is in neither of the two lists above.
    collector->addReferencedObject("Fixed", fixedIsland, false);
    worldReportArray(collector, "PhantomPtrs", phantoms);
    for (const hkpPhantom* phantom : phantoms)
        collector->addReferencedObject("Phantoms", phantom, false);
    constexpr int criticalSectionBytes = static_cast<int>(sizeof(hkCriticalSection));
    if (modifyConstraintCriticalSection)
        collector->addChunk("modifyConstraintCriticalSection", modifyConstraintCriticalSection, criticalSectionBytes);
    if (islandDirtyListCriticalSection)
        collector->addChunk("islandDirtyListCriticalSection", islandDirtyListCriticalSection, criticalSectionBytes);
    if (propertyMasterLock)
        collector->addChunk("propertyMasterLock", propertyMasterLock, criticalSectionBytes);
    if (multithreadedSimulationJobData)
        collector->addChunk("multithreadedSimulationJobData", multithreadedSimulationJobData, WORLD_JOB_DATA_BYTES);

    collector->pushDir("Internal");
    if (simulation)
        collector->addReferencedObject("Simulation", simulation, false);
    worldReportArray(collector, "DirtyIslPtr", dirtySimulationIslands);
    collector->addReferencedObject("MaintnceMgr", maintenanceMgr, false);
    // The queue object is reported first as a block, then its arrays in a directory of the same
    // name, since their storage is allocated apart from it.
    collector->addChunk("OpQueue", pendingOperations, static_cast<int>(sizeof(hkpWorldOperationQueue)));
    collector->pushDir("OpQueue");
    worldReportArray(collector, "Operations", pendingOperations->operations);
    worldReportArray(collector, "IslandMerges", pendingOperations->islandMerges);
    worldReportArray(collector, "BodyOperations", pendingOperations->bodyOperations);
    collector->popDir();
    collector->popDir();

    if (broadPhaseBorder)
        collector->addReferencedObject("broadPhaseBorder", broadPhaseBorder, false);

    collector->pushDir("Collide");
    collector->addReferencedObject("Broadphase", broadPhase, false);
    worldReportBlock(collector, "BpDispatch", broadPhaseDispatcher);
    worldReportBlock(collector, "BpDispatch", entityEntityBroadPhaseListener);
    worldReportBlock(collector, "BpDispatch", phantomBroadPhaseListener);
    worldReportBlock(collector, "BpDispatch", broadPhaseBorderListener);
    worldReportBlock(collector, "CollInput", collisionInput);
    worldReportBlock(collector, "collisionAgentConfig", collisionInput->collisionAgentConfig);
    collector->addReferencedObject("Filter", collisionFilter, false);
    collector->addReferencedObject("convexListFilter", convexListFilter, false);
    collector->addReferencedObject("Dispatcher", collisionDispatcher, false);
    collector->popDir();

    collector->pushDir("Listeners");
    worldReportArray(collector, "EntLisPtr", entityListeners);
    worldReportArray(collector, "PhantLisPtr", phantomListeners);
    worldReportArray(collector, "ConstrLisPtr", constraintListeners);
    worldReportArray(collector, "WldDelLisPtr", worldDeletionListeners);
    worldReportArray(collector, "IslActLisPtr", islandActivationListeners);
    worldReportArray(collector, "PstSimLisPtr", worldPostSimulationListeners);
    worldReportArray(collector, "PstIntLisPtr", worldPostIntegrateListeners);
    worldReportArray(collector, "PstColLisPtr", worldPostCollideListeners);
    worldReportArray(collector, "PstIntLisPtr", islandPostIntegrateListeners);
    worldReportArray(collector, "CollLisPtr", collisionListeners);
    collector->popDir();
}

// The world has no clock of its own. This and the four methods below go straight to the simulation
// without a null check, which is why the constructor replaces an invalid simulation type instead
// of leaving the world without one.
hkReal hkpWorld::getCurrentTime() const {
    return simulation->currentTime;
}

hkReal hkpWorld::getCurrentPsiTime() const {
    return simulation->currentPsiTime;
}

void hkpWorld::setFrameTimeMarker(hkReal frameDeltaTime) {
    simulation->setFrameTimeMarker(frameDeltaTime);
}

bool hkpWorld::isSimulationAtMarker() const {
    return simulation->isSimulationAtMarker();
}

bool hkpWorld::isSimulationAtPsi() const {
    return simulation->isSimulationAtPsi();
}

// The new reference is taken before the old one is dropped, so setting the same watch dog again
// cannot destroy it in between. Null is accepted and leaves the world without one.
void hkpWorld::setMemoryWatchDog(hkpMemoryWatchDog* watchDog) {
    if (watchDog)
        watchDog->addReference();
    if (memoryWatchDog)
        memoryWatchDog->removeReference();
    memoryWatchDog = watchDog;
}

// Null is accepted and removes the current border. The caller keeps its own reference to the
// border it passes in, and the world adds one.
void hkpWorld::setBroadPhaseBorder(hkpBroadPhaseBorder* border) {
    // The new reference first, and the border already set stays active: given again, it must neither go at its
    // last reference nor stop guarding the world.
    if (border)
        border->addReference();
    if (broadPhaseBorder) {
        // A border being replaced is deactivated while the world still holds it, since dropping
        // the reference afterwards may destroy it.
        if (broadPhaseBorder != border)
            broadPhaseBorder->deactivate();
        broadPhaseBorder->removeReference();
    }
    broadPhaseBorder = border;
}
