// Moving the world's broad-phase box, for worlds that follow their content far from the origin: the broad phase
// keeps its objects where they are in world space and moves its box by whole quanta.
#include "Collide/BroadPhase/hkpBroadPhaseDispatcher.h"
#include "Collide/Filter/hkpCollisionFilter.h"
#include "Dynamics/Entity/hkpEntity.h"
#include "Dynamics/Phantom/hkpAabbPhantom.h"
#include "Dynamics/Phantom/hkpShapePhantom.h"
#include "Dynamics/World/BroadPhaseBorder/hkpBroadPhaseBorder.h"
#include "Dynamics/World/Util/hkpEntityAabbUtil.h"
#include "Dynamics/World/Util/hkpScratchPairList.h"
#include "Dynamics/World/hkpSimulationIsland.h"
#include "Dynamics/World/hkpWorld.h"
#include "Dynamics/World/hkpWorldCollisionInput.h"

namespace {

// The border's phantoms lie on the box's faces and go with it.
void worldShiftBorderPhantom(hkpPhantom* phantom, const hkVector4& shift) {
    if (!phantom)
        return;
    if (phantom->getPhantomType() == HK_PHANTOM_AABB) {
        hkAabb& box = static_cast<hkpAabbPhantom*>(phantom)->aabb;
        box.min.add4(shift);
        box.max.add4(shift);
    } else {
        static_cast<hkpShapePhantom*>(phantom)->motionState.transform.getTranslation().add4(shift);
    }
}

void worldShiftRecalcIslandAabbs(const hkpWorld& world, hkpSimulationIsland* island) {
    hkpRecalcEntityAabbsBatch(*world.collisionInput, island->entities.begin(), island->entities.getSize());
}

} // namespace

void hkpWorld::shiftBroadPhase(const hkVector4& shift, hkVector4& effectiveShiftOut, CachedAabbUpdate mode) {
    hkpScratchPairList newPairs(broadPhaseQuerySize);
    broadPhase->shiftBox(shift, effectiveShiftOut, newPairs.pairs);
    // Entity boxes are stored in the broad phase's integer space, whose offsets moved with the box.
    broadPhase->getQuantOffsets32(collisionInput->aabb32Info[0], collisionInput->aabb32Info[1]);
    broadPhaseExtents[0].add4(effectiveShiftOut);
    broadPhaseExtents[1].add4(effectiveShiftOut);

    lockCriticalOperations();
    if (newPairs.pairs.getSize() != 0)
        broadPhaseDispatcher->addPairs(newPairs.pairs.begin(), newPairs.pairs.getSize(), collisionFilter);
    if (broadPhaseBorder) {
        for (hkpPhantom* phantom : broadPhaseBorder->phantoms)
            worldShiftBorderPhantom(phantom, effectiveShiftOut);
    }
    if (mode == SHIFT_BROADPHASE_UPDATE_ENTITY_AABBS) {
        worldShiftRecalcIslandAabbs(*this, fixedIsland);
        for (hkpSimulationIsland* island : inactiveSimulationIslands)
            worldShiftRecalcIslandAabbs(*this, island);
        for (hkpSimulationIsland* island : activeSimulationIslands)
            worldShiftRecalcIslandAabbs(*this, island);
    }
    unlockAndAttemptToExecutePendingOperations();
}
