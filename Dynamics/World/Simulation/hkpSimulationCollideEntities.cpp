// The simulation's work on a set of entities outside the step: their broad phase, a walk over their agents, and
// forgetting what their agents and boxes cached.
#include "Collide/BroadPhase/hkpBroadPhaseDispatcher.h"
#include "Collide/BroadPhase/hkpBroadPhaseRemoveDuplicatePairs.h"
#include "Collide/Filter/hkpCollisionFilter.h"
#include "Common/Base/Container/PointerMap/hkUint64HashMap.h"
#include "Common/Base/Memory/Memory/hkMemory.h"
#include "Common/Base/Monitor/hkMonitorStream.h"
#include "Dynamics/Entity/hkpEntity.h"
#include "Dynamics/World/Simulation/hkpSimulation.h"
#include "Dynamics/World/Util/hkpEntityAabbUtil.h"
#include "Dynamics/World/Util/hkpScratchPairList.h"
#include "Dynamics/World/Util/hkpWorldAgentUtil.h"
#include "Dynamics/World/hkpSimulationIsland.h"
#include "Dynamics/World/hkpWorld.h"
#include "Dynamics/World/hkpWorldCollisionInput.h"
#include "agents/Agent/hkpProcessCollisionOutput.h"
#include "agents/Machine/Nn/hkpAgentNnMachine.h"

namespace {

// What an agent walk of the TIM reset does per pair: the walk already forgot the pair's estimates.
void simulationCollideEntitiesKeepTimInvalid(hkpAgentNnEntry*, const hkpProcessCollisionInput&,
                                             hkpProcessCollisionOutput&) {}

bool simulationCollideEntitiesOutOfMemory() {
    const hkMemory* memory = hkMemory::getInstancePtr();
    return memory && memory->memoryState == hkMemory::MEMORY_STATE_OUT_OF_MEMORY;
}

} // namespace

void hkpSimulation::collideEntitiesBroadPhase(hkpEntity* const* entities, int numEntities, hkpWorld* w) {
    if (numEntities <= 0)
        return;
    hkMonitorStream::timerBeginList("LtBroadPhase", "StInitMem");
    hkThreadMemory& stack = hkThreadMemory::getInstance();
    hkpScratchPairList newPairs(w->broadPhaseUpdateSize);
    hkpScratchPairList delPairs(w->broadPhaseUpdateSize);
    auto* boxes = static_cast<hkAabbUint32*>(stack.allocateStack(numEntities * int(sizeof(hkAabbUint32))));
    auto* handles =
        static_cast<hkpBroadPhaseHandle**>(stack.allocateStack(numEntities * int(sizeof(hkpBroadPhaseHandle*))));

    hkMonitorStream::timerCommand("StCalcAabbs");
    int numBoxes = 0;
    for (int i = 0; i < numEntities; i++) {
        hkpEntity* entity = entities[i];
        hkpLinkedCollidable* collidable = entity->getCollidableRw();
        // A body without a shape was never put into the broad phase.
        if (!collidable->shape)
            continue;
        handles[numBoxes] = &collidable->broadPhaseHandle;
        hkpCollidableBoundingVolumeData& bv = collidable->boundingVolumeData;
        if (!bv.isValid())
            hkpRecalcEntityAabbsBatch(*w->collisionInput, &entity, 1);
        boxes[numBoxes++] = hkpGetIntegerAabb(bv);
    }

    hkMonitorStream::timerCommand("St3AxisSweep");
    w->broadPhase->updateAabbsQuantized(handles, boxes, numBoxes, newPairs.pairs, delPairs.pairs);
    stack.deallocateStack(handles);
    stack.deallocateStack(boxes);

    if (newPairs.pairs.getSize() + delPairs.pairs.getSize() != 0) {
        hkMonitorStream::timerCommand("StRemoveDup");
        hkpBroadPhaseRemoveDuplicatePairs(newPairs.pairs, delPairs.pairs);
        hkMonitorStream::timerCommand("StRemoveAgt");
        w->broadPhaseDispatcher->removePairs(delPairs.pairs.begin(), delPairs.pairs.getSize());
        hkMemory* memory = hkMemory::getInstancePtr();
        // Room for an agent and its manager per pair, asked once for all of them.
        if (!memory || memory->hasMemoryAvailable(640 * newPairs.pairs.getSize())) {
            hkMonitorStream::timerCommand("StAddAgt");
            const hkpCollidableCollidableFilter* filter = w->collisionFilter;
            w->broadPhaseDispatcher->addPairs(newPairs.pairs.begin(), newPairs.pairs.getSize(), filter);
        } else {
            memory->memoryState = hkMemory::MEMORY_STATE_OUT_OF_MEMORY;
        }
    }
    hkMonitorStream::timerCommand("lt");
}

void hkpSimulation::processAgentsOfEntities(hkpEntity* const* entities, int numEntities,
                                            const hkpProcessCollisionInput& input, ProcessAgentFunc func) {
    if (numEntities <= 0)
        return;
    hkpProcessCollisionOutput output(nullptr);
    hkThreadMemory& stack = hkThreadMemory::getInstance();
    const int mapBytes = hkUint64HashMap::getSizeInBytesFor(numEntities);
    void* mapBuffer = stack.allocateStack(mapBytes);
    {
        hkUint64HashMap walked(mapBuffer, mapBytes);
        hkArray<hkpCollisionEntry> entries;
        for (int i = 0; i < numEntities && !simulationCollideEntitiesOutOfMemory(); i++) {
            const hkpLinkedCollidable* collidable = entities[i]->getCollidable();
            walked.insert(reinterpret_cast<hkUint64>(collidable), 1);
            collidable->getCollisionEntriesSorted(entries);
            for (const hkpCollisionEntry& e : entries) {
                // A pair with an entity walked before was processed with it.
                if (walked.findKey(reinterpret_cast<hkUint64>(e.partner)) != walked.getCapacity())
                    continue;
                hkpAgentNnEntry* entry = e.agentEntry;
                hkpEntity* owner = hkpWorldAgentUtil::getOwnerEntity(entry->collidableA);
                if (owner->getMotion()->type == hkpMotion::MOTION_FIXED)
                    owner = hkpWorldAgentUtil::getOwnerEntity(entry->collidableB);
                output.constraintOwner = owner->simulationIsland;
                hkpAgentNnMachineInvalidateTim(entry, input);
                func(entry, input, output);
                if (simulationCollideEntitiesOutOfMemory())
                    break;
            }
        }
    }
    stack.deallocateStack(mapBuffer);
}

void hkpSimulation::resetCollisionInformation(hkpEntity** entities, int numEntities, hkpWorld* w, int resetFlags) {
    if (resetFlags & RESET_TIM)
        processAgentsOfEntities(entities, numEntities, *w->collisionInput, simulationCollideEntitiesKeepTimInvalid);
    if (resetFlags & RESET_AABB)
        hkpInvalidateEntityAabbs(entities, numEntities);
}
