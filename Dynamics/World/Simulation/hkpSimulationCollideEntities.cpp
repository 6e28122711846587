// The simulation's work on a set of entities outside the step: their broad phase, a walk over their agents, and
// forgetting what their agents and boxes cached.
#include "Collide/BroadPhase/hkpBroadPhaseDispatcher.h"
#include "Collide/BroadPhase/hkpBroadPhaseRemoveDuplicatePairs.h"
#include "Collide/Dispatch/hkpCollisionDispatcher.h"
#include "Collide/Filter/hkpCollisionFilter.h"
#include "Common/Base/Container/PointerMap/hkUint64HashMap.h"
#include "Common/Base/Math/Functions/hkFloatFunctions.h"
#include "Common/Base/Memory/Memory/hkMemory.h"
#include "Common/Base/Monitor/hkMonitorStream.h"
#include "Dynamics/Entity/hkpEntity.h"
#include "Dynamics/World/Simulation/hkpSimulation.h"
#include "Dynamics/World/Util/hkpEntityAabbUtil.h"
#include "Dynamics/World/Util/hkpBroadPhaseAabbScratch.h"
#include "Dynamics/World/Util/hkpScratchPairList.h"
#include "Dynamics/World/Util/hkpWorldAgentUtil.h"
#include "Dynamics/World/hkpSimulationIsland.h"
#include "Dynamics/World/hkpWorld.h"
#include "Dynamics/World/hkpWorldCollisionInput.h"
#include "agents/Agent/hkpProcessCollisionOutput.h"
#include "agents/Machine/Nn/hkpAgentNnMachine.h"

#include <cmath>
#include <utility>

namespace {

// What an agent walk of the TIM reset does per pair: the walk already forgot the pair's estimates.
void simulationCollideEntitiesKeepTimInvalid(hkpAgentNnEntry*, const hkpProcessCollisionInput&,
                                             hkpProcessCollisionOutput&) {}

bool simulationCollideEntitiesOutOfMemory() {
    const hkMemory* memory = hkMemory::getInstancePtr();
    return memory && memory->memoryState == hkMemory::MEMORY_STATE_OUT_OF_MEMORY;
}

// A scratch block was refused: what the step's other refused requests do, so the step stops.
void simulationCollideEntitiesMarkOutOfMemory() {
    if (hkMemory* memory = hkMemory::getInstancePtr())
        memory->memoryState = hkMemory::MEMORY_STATE_OUT_OF_MEMORY;
}

// asin with the argument clamped to [-1, 1]: a ratio of lengths may pass 1 by rounding, where asin gives NaN.
hkReal simulationCollideEntitiesAsin(hkReal x) {
    constexpr hkReal halfPi = 1.5707964f;
    if (x >= 1.0f)
        return halfPi;
    if (x <= -1.0f)
        return -halfPi;
    return std::asin(x);
}

// Turns the entity by angle about the unit axis through its end-of-step centre of mass, from the given end
// rotation; the end pose and the transform stay one pose.
void simulationCollideEntitiesTip(hkpEntity* entity, const hkQuaternion& endRotation, const hkVector4& axis,
                                  hkReal angle) {
    hkQuaternion turn;
    turn.setAxisAngle(axis, angle);
    hkQuaternion rotation;
    rotation.setMul(turn, endRotation);
    hkMotionState& ms = entity->getMotion()->motionState;
    ms.sweptTransform.rotation1 = rotation;
    hkVector4 centre = ms.sweptTransform.centerOfMass1;
    hkSweptTransformInterpolation::transformFromCentre(rotation, centre, ms.sweptTransform.centerOfMassLocal,
                                                       ms.transform);
}

// A body that touches at one spot (an edge or corner, a freshly placed body) holds only the points of that spot,
// and the solver lets it tip until the next steps find the rest. Here the pair is run again with the entity turned
// about its centre of mass so that the touching spot rises by the input's tolerance and the side across from
// it sinks: once about n x r, then both ways about the axis across it, with the tolerances raised twentyfold so
// that the lifted spot still reports. Every run hands its points to the pair's contact manager. Then the entity's
// pose and the tolerances are put back and the pair is run a last time in place.
void simulationCollideEntitiesFindExtraContacts(hkpEntity* entity, hkpAgentNnEntry* entry,
                                                const hkpProcessCollisionInput& input,
                                                hkpProcessCollisionOutput& output,
                                                hkpSimulation::ProcessAgentFunc func) {
    const hkContactPoint& first = output.contactPoints[0].contact;
    hkVector4 normal = first.getNormal();
    // The normal points towards the pair's first collidable; here it must point towards the entity.
    if (entry->collidableA != entity->getCollidable())
        normal.setNeg4(normal);
    hkMotionState& ms = entity->getMotion()->motionState;
    hkVector4 r;
    r.setSub4(ms.sweptTransform.centerOfMass1, first.getPosition());
    hkVector4 axis;
    axis.setCross(normal, r);
    // A centre straight above the point: the entity already rests on it.
    const hkReal rn = r.dot3(normal);
    if (axis.length3() <= 1e-5f || rn / r.length3() >= 0.9999f)
        return;

    auto& runInput = const_cast<hkpProcessCollisionInput&>(input);
    hkpCollisionDispatcher* dispatcher = input.dispatcher;
    // The walk's per-pair function has pointed the input at one of the dispatcher's records.
    hkpCollisionQualityRecord& quality =
        dispatcher->collisionQualities[input.collisionQualityInfo - dispatcher->collisionQualities];
    const hkReal tolerance = input.tolerance;
    const hkReal qualityTolerances[2] = {quality.distances[0], quality.distances[1]};
    const hkTransform savedTransform = ms.transform;
    const hkQuaternion endRotation = ms.sweptTransform.rotation1;
    const hkReal raised = 20.0f * tolerance;
    runInput.tolerance = raised;
    quality.distances[0] = raised;
    quality.distances[1] = raised;

    const hkReal length = r.length3();
    const hkReal angle = simulationCollideEntitiesAsin(rn / length) -
                         simulationCollideEntitiesAsin(hkRealMax(0.0f, (rn - 0.05f * raised) / length));
    axis.normalize3();
    hkVector4 across;
    across.setCross(axis, normal);
    across.normalize3();
    const struct {
        const hkVector4* axis;
        hkReal angle;
    } turns[3] = {{&axis, angle}, {&across, angle}, {&across, -angle}};
    for (const auto& turn : turns) {
        simulationCollideEntitiesTip(entity, endRotation, *turn.axis, turn.angle);
        hkpAgentNnMachineInvalidateTim(entry, input);
        func(entry, input, output);
    }

    runInput.tolerance = tolerance;
    quality.distances[0] = qualityTolerances[0];
    quality.distances[1] = qualityTolerances[1];
    entity->getMotion()->setTransform(savedTransform);
    hkpAgentNnMachineInvalidateTim(entry, input);
    func(entry, input, output);
}

} // namespace

void hkpSimulation::sweepEntitiesBroadPhase(hkpEntity* const* entities, int numEntities, hkpWorld* w, bool swept,
                                            const char* gatherTimer, hkArray<hkpBroadPhasePair>& newPairs,
                                            hkArray<hkpBroadPhasePair>& delPairs) {
    const hkpBroadPhaseAabbScratch scratch(numEntities);
    if (!scratch.valid())
        return;
    if (gatherTimer)
        hkMonitorStream::timerCommand(gatherTimer);
    const int numBoxes =
        hkpGatherBroadPhaseAabbs(*w->collisionInput, entities, numEntities, swept, scratch.handles, scratch.boxes);
    hkMonitorStream::timerCommand("St3AxisSweep");
    w->broadPhase->updateAabbsQuantized(scratch.handles, scratch.boxes, numBoxes, newPairs, delPairs);
}

void hkpSimulation::collideEntitiesBroadPhase(hkpEntity* const* entities, int numEntities, hkpWorld* w) {
    if (numEntities <= 0)
        return;
    hkMonitorStream::timerBeginList("LtBroadPhase", "StInitMem");
    hkpScratchPairList newPairs(w->broadPhaseUpdateSize);
    hkpScratchPairList delPairs(w->broadPhaseUpdateSize);
    sweepEntitiesBroadPhase(entities, numEntities, w, false, "StCalcAabbs", newPairs.pairs, delPairs.pairs);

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
                                            const hkpProcessCollisionInput& input, ProcessAgentFunc func,
                                            FindContacts findExtraContacts) {
    if (numEntities <= 0)
        return;
    hkpProcessCollisionOutput output(nullptr);
    hkThreadMemory& stack = hkThreadMemory::getInstance();
    const int mapBytes = hkUint64HashMap::getSizeInBytesFor(numEntities);
    void* mapBuffer = stack.allocateStack(mapBytes);
    if (!mapBuffer) {
        // The agents keep their points of the last step; the step stops.
        simulationCollideEntitiesMarkOutOfMemory();
        return;
    }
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
                hkpEntity* other = hkpWorldAgentUtil::getOwnerEntity(entry->collidableB);
                if (owner->getMotion()->type == hkpMotion::MOTION_FIXED)
                    std::swap(owner, other);
                output.constraintOwner = owner->simulationIsland;
                hkpAgentNnMachineInvalidateTim(entry, input);
                // A pair whose islands still wait for their merge (the world is locked above this walk) would merge
                // them at its first contact and write that contact to the island merged away: it is left to the
                // next collision, after the merge.
                if (other->simulationIsland != owner->simulationIsland &&
                    other->getMotion()->type != hkpMotion::MOTION_FIXED)
                    continue;
                func(entry, input, output);
                if (findExtraContacts == FIND_CONTACTS_EXTRA && !output.isEmpty())
                    simulationCollideEntitiesFindExtraContacts(entities[i], entry, input, output, func);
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
