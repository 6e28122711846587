/*
 * Fills a world's settings record with defaults and changes related settings together. The
 * constructor leaves the three referenced pointers null, so the setters, which release whatever a
 * slot holds, can run on a fresh record. The destructor passes null through those same setters to
 * give the references back. The solver and broad-phase setters overwrite plain values, so the last
 * write wins.
 */
#include "Dynamics/World/hkpWorldCinfo.h"

#include "Collide/Filter/hkpCollisionFilter.h"
#include "Collide/Filter/hkpConvexListFilter.h"
#include "Dynamics/World/Memory/hkpMemoryWatchDog.h"

hkpWorldCinfo::hkpWorldCinfo()
    : gravity(0.0f, -9.8f, 0.0f, 0.0f), broadPhaseQuerySize(1024), restingVelocity(1.0f),
      borderReaction(BORDER_DEFAULT), borderPostponeCallbacks(0), useKdTree(false), autoUpdateKdTree(true),
      collisionTolerance(0.1f), collisionFilter(nullptr), convexListFilter(nullptr), expectedMaxLinearVelocity(200.0f),
      sizeOfToiEventQueue(250), expectedMinPsiDeltaTime(1.0f / 30.0f), memoryWatchDog(nullptr),
      broadPhaseNumMarkers(0), contactPointGeneration(2), contactManagerFlag(0), solverTau(0.6f), solverDamp(1.0f),
      solverIterations(4), solverMicrosteps(1), solverFlag(0), snapCollisionToConvexEdgeThreshold(0.524f),
      snapCollisionToConcaveEdgeThreshold(0.698f), enableToiWeldRejection(false), collisionAgentFlag(0),
      linearCastEarlyOutDistance(0.01f), linearCastMaxIterations(20), deactivationSelectFlags{0, 0},
      deactivationFrameCounter(0), shouldActivateOnRigidBodyTransformChange(true),
      deactivationReferenceDistance(0.02f), toiCollisionResponseRotateNormal(0.2f), maxSectorsPerCollideTask(4),
      maxEntriesPerToiCollideTask(1), numToisTillAllowedPenetrationSimplifiedToi(3.0f),
      numToisTillAllowedPenetrationToi(3.0f), numToisTillAllowedPenetrationToiHigher(4.0f),
      numToisTillAllowedPenetrationToiForced(20.0f), enableDeactivation(true), simulationType(SIMULATION_CONTINUOUS),
      enableSimulationIslands(true), minDesiredIslandSize(64), processActionsInSingleThread(true),
      frameMarkerPsiSnap(0.0001f) {
    // Same x, y and z as setBroadPhaseWorldSize(1000.0f) gives, but the fourth lane is 0 here.
    broadPhaseExtents[0] = hkVector4(-500.0f, -500.0f, -500.0f, 0.0f);
    broadPhaseExtents[1] = hkVector4(500.0f, 500.0f, 500.0f, 0.0f);
}

hkpWorldCinfo::~hkpWorldCinfo() {
    // A pointer written straight into one of these fields, without a reference taken for it, would
    // be released here all the same.
    setCollisionFilter(nullptr);
    setConvexListFilter(nullptr);
    setMemoryWatchDog(nullptr);
}

namespace {

template <typename T> void worldCinfoReplaceReferenced(T*& slot, T* value) {
    // The new reference comes first: if value is already in the slot and the slot holds its last
    // reference, releasing first would destroy it.
    if (value)
        value->addReference();
    if (slot)
        slot->removeReference();
    slot = value;
}

} // namespace

void hkpWorldCinfo::setCollisionFilter(hkpCollisionFilter* filter) {
    worldCinfoReplaceReferenced(collisionFilter, filter);
}

void hkpWorldCinfo::setConvexListFilter(hkpConvexListFilter* filter) {
    worldCinfoReplaceReferenced(convexListFilter, filter);
}

void hkpWorldCinfo::setMemoryWatchDog(hkpMemoryWatchDog* watchDog) {
    worldCinfoReplaceReferenced(memoryWatchDog, watchDog);
}

void hkpWorldCinfo::setupSolverInfo(SolverPreset preset) {
    if (preset <= SOLVER_TYPE_INVALID || preset >= SOLVER_TYPE_MAX_ID)
        return;
    // Presets run soft, medium, hard within each of 2, 4 and 8 iterations.
    static constexpr hkInt32 iterations[3] = {2, 4, 8};
    static constexpr hkReal taus[3] = {0.3f, 0.6f, 0.9f};
    static constexpr hkReal damps[3] = {0.9f, 1.0f, 1.1f};
    // The quotient picks the iterations, the remainder the stiffness: SOLVER_TYPE_4ITERS_HARD is
    // 6, so index 5 gives 4 iterations, tau 0.9 and damping 1.1.
    const int index = preset - 1;
    solverIterations = iterations[index / 3];
    solverTau = taus[index % 3];
    solverDamp = damps[index % 3];
}

void hkpWorldCinfo::setBroadPhaseWorldSize(hkReal size) {
    // A negative size would put the minimum corner above the maximum.
    const hkReal half = size * 0.5f;
    broadPhaseExtents[0] = hkVector4(-half, -half, -half, -half);
    broadPhaseExtents[1] = hkVector4(half, half, half, half);
}

void hkpWorldCinfo::finishLoading(hkInt32 flag) {
    // With flag 0 a stored 0 stands; nonzero velocities are kept either way.
    if (flag && restingVelocity == 0.0f)
        restingVelocity = 1.0f;
}
