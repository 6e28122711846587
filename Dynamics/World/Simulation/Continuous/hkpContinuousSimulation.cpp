// The event queue, the collide phase with impact detection, and advancing time through the queued events.
#include "Dynamics/World/Simulation/Continuous/hkpContinuousSimulation.h"

#include "Collide/BroadPhase/hkpBroadPhaseDispatcher.h"
#include "Collide/BroadPhase/hkpBroadPhaseRemoveDuplicatePairs.h"
#include "Collide/Dispatch/hkpCollisionDispatcher.h"
#include "Common/Base/Container/PointerMap/hkUint64HashMap.h"
#include "Common/Base/Memory/Memory/hkMemory.h"
#include "Common/Base/Memory/StatisticsCollector/hkStatisticsCollector.h"
#include "Common/Base/Memory/Thread/hkThreadMemory.h"
#include "Common/Base/Monitor/hkMonitorStream.h"
#include "Common/Base/System/Error/hkErrStream.h"
#include "Dynamics/Entity/hkpEntity.h"
#include "Dynamics/World/Util/hkpEntityAabbUtil.h"
#include "Dynamics/World/Util/hkpScratchList.h"
#include "Dynamics/World/Util/hkpScratchPairList.h"
#include "Dynamics/World/Util/hkpWorldAgentUtil.h"
#include "Dynamics/World/Util/hkpWorldCallbackUtil.h"
#include "Dynamics/World/hkpSimulationIsland.h"
#include "Dynamics/World/hkpWorld.h"
#include "Dynamics/World/hkpWorldCollisionInput.h"
#include "agents/Agent/hkpProcessCollisionOutput.h"
#include "agents/Machine/Nn/hkpAgentNnMachine.h"
#include "constraints/Contact/hkpDynamicsContactMgr.h"
#include "constraints/Solver/hkpIslandIntegration.h"

#include <bit>

// A finite float, 17 representable steps below the largest one (0x7F7FFFFF). processAgentAtQuality
// compares an impact's time with it exactly, so "no impact" must be reported with this very value
// and not with one merely close to it.
const hkReal hkpContinuousSimulation::NO_TOI_TIME = std::bit_cast<hkReal>(0x7F7FFFEEu);

namespace {

// Only reads the state, whereas checkMemory may also set it. With no memory instance the answer is
// false.
bool continuousSimulationOutOfMemory() {
    const hkMemory* memory = hkMemory::getInstancePtr();
    return memory && memory->memoryState == hkMemory::MEMORY_STATE_OUT_OF_MEMORY;
}

// An empty span gets an inverse of 0 instead of a division by zero, which happens when an impact
// lies exactly at the end time. A span from 2.0 to 2.25 has a delta of 0.25 and an inverse of 4.
hkpStepInfo continuousSimulationSpan(hkReal start, hkReal end) {
    const hkReal delta = end - start;
    return hkpStepInfo{start, end, delta, delta != 0.0f ? 1.0f / delta : 0.0f};
}

bool continuousSimulationIsFixed(const hkpEntity* entity) {
    return entity->getMotion()->type == hkpMotion::MOTION_FIXED;
}

} // namespace

hkpContinuousSimulation::hkpContinuousSimulation(hkpWorld* w)
    : hkpSimulation(w), toiResourceManager(new hkpDefaultToiResourceMgr()), toiCounter(0) {
    // Reserved up front because addToiEvent never lets the array grow: the capacity reached here
    // is the number of impacts that can wait at once.
    if (w->sizeOfToiEventQueue > toiEvents.getCapacity())
        toiEvents.reserveExactly(w->sizeOfToiEventQueue);
    lastProcessingStep = COLLIDE;
}

hkpContinuousSimulation::~hkpContinuousSimulation() {
    delete toiResourceManager;
    // The map's references would otherwise keep its bodies alive past the world.
    for (int i = 0; i < entitiesNeedingPsiCollisionDetection.getCapacity(); ++i)
        if (entitiesNeedingPsiCollisionDetection.getKeyAt(i) != hkpPsiCollisionMap::EMPTY_KEY)
            entitiesNeedingPsiCollisionDetection.getValueAt(i)->removeReference();
}

void hkpContinuousSimulation::calcContentStatistics(hkStatisticsCollector* collector, const hkClass* klass) const {
    const int eventBytes = static_cast<int>(sizeof(hkpTimeOfImpactEvent));
    collector->addChunk(hkStatisticsCollector::MEMORY_ARRAY, "toiEvents", toiEvents.begin(),
                        toiEvents.getSize() * eventBytes, toiEvents.getCapacity() * eventBytes);
    if (toiResourceManager)
        collector->addReferencedObject("toiResourceManager", toiResourceManager, false);
    if (entitiesNeedingPsiCollisionDetection.ownsSlots()) {
        const int slotBytes = static_cast<int>(sizeof(hkpPsiCollisionMap::Slot));
        collector->addChunk(hkStatisticsCollector::MEMORY_ARRAY, "entitiesNeedingPsiCollisionDetection",
                            &entitiesNeedingPsiCollisionDetection,
                            entitiesNeedingPsiCollisionDetection.getSize() * slotBytes,
                            entitiesNeedingPsiCollisionDetection.getCapacity() * slotBytes);
    }
    hkReferencedObject::calcContentStatistics(collector, klass);
}

// Queue -------------------------------------------------------------------------------------------------------

void hkpContinuousSimulation::addToiEvent(const hkpProcessCollisionOutput& output, const hkpAgentNnEntry& entry) {
    if (toiEvents.getSize() == toiEvents.getCapacity()) {
        // The pair's points already reached its manager; only the impact is lost.
        HK_WARN(TOI_QUEUE_FULL_WARNING, "Toi event queue full, consider using HK_COLLIDABLE_QUALITY_DEBRIS for some "
                                        "objects or increase hkpWorldCinfo::m_sizeOfToiEventQueue");
        return;
    }
    // A manager that keeps no contacts (a pair with no response) has nothing to resolve.
    auto* contactMgr = dynamic_cast<hkpDynamicsContactMgr*>(entry.contactMgr);
    if (!contactMgr)
        return;
    hkpTimeOfImpactEvent event;
    event.time = output.toi.time;
    event.projectedVelocity = output.toi.separatingVelocity;
    event.properties = output.toi.properties;
    event.contactPoint = output.toi.contactPoint;
    // Copied now so that handleToisUntil can choose between its two handlers from the event alone,
    // without going back to the agent entry.
    event.simpleHandling = world->collisionDispatcher->collisionQualities[entry.qualityIndex].flag;
    event.entityA = hkpWorldAgentUtil::getOwnerEntity(entry.collidableA);
    event.entityB = hkpWorldAgentUtil::getOwnerEntity(entry.collidableB);
    event.contactMgr = contactMgr;
    toiEvents.pushBack(event);
}

// A fixed body's island is not the one the impact belongs to, so the other body supplies it. When
// neither body is fixed, entityA's island is taken.
hkpSimulationIsland* hkpContinuousSimulation::getEventIsland(const hkpTimeOfImpactEvent& event) {
    return continuousSimulationIsFixed(event.entityA) ? event.entityB->simulationIsland
                                                      : event.entityA->simulationIsland;
}

// The manager has to be told first: event is a reference into the array, and removeAt puts another
// event in its place.
void hkpContinuousSimulation::removeToiEventAt(int index) {
    hkpTimeOfImpactEvent& event = toiEvents[index];
    event.contactMgr->removeToi(*getEventIsland(event), event.properties);
    toiEvents.removeAt(index);
}

// Events carry no agent pointer, so they are matched by contact manager. Walking down from the end
// is right for a removeAt that fills the hole with the last event: with five events and a match at
// index 1, event 4 moves there and has already been tested. The manager's removeToi is not called
// on this path.
void hkpContinuousSimulation::removeAgentToiEvents(hkpAgentNnEntry* entry) {
    const hkpContactMgr* contactMgr = entry->contactMgr;
    for (int i = toiEvents.getSize() - 1; i >= 0; --i)
        if (static_cast<const hkpContactMgr*>(toiEvents[i].contactMgr) == contactMgr)
            toiEvents.removeAt(i);
}

void hkpContinuousSimulation::removeToiEventsOfEntity(hkpEntity* entity) {
    // The event moved into a hole is examined next.
    for (int i = 0; i < toiEvents.getSize();) {
        if (toiEvents[i].entityA == entity || toiEvents[i].entityB == entity)
            removeToiEventAt(i);
        else
            ++i;
    }
}

// The bodies go into a hash set first, so each event costs two lookups rather than a walk over the
// whole list. An empty queue or list returns before the set is built.
void hkpContinuousSimulation::removeToiEventsOfEntities(hkpEntity** entities, int numEntities) {
    if ((toiEvents.getSize() == 0) || numEntities <= 0)
        return;
    hkUint64HashMap set;
    for (int i = 0; i < numEntities; ++i)
        set.insert(reinterpret_cast<hkUint64>(entities[i]), 1);
    // findKey answers with the capacity when a key is absent, so any other result means the body
    // is listed.
    const auto listed = [&set](const hkpEntity* e) {
        return set.findKey(reinterpret_cast<hkUint64>(e)) != set.getCapacity();
    };
    for (int i = 0; i < toiEvents.getSize();) {
        if (listed(toiEvents[i].entityA) || listed(toiEvents[i].entityB))
            removeToiEventAt(i);
        else
            ++i;
    }
}

void hkpContinuousSimulation::resetCollisionInformation(hkpEntity** entities, int numEntities, hkpWorld* w,
                                                        int resetFlags) {
    hkpSimulation::resetCollisionInformation(entities, numEntities, w, resetFlags);
    // Queued impacts go only when RESET_TOI is asked for. A single body is compared directly,
    // which spares building the hash set.
    if (resetFlags & RESET_TOI) {
        if (numEntities == 1)
            removeToiEventsOfEntity(entities[0]);
        else
            removeToiEventsOfEntities(entities, numEntities);
    }
}

// Keeps queued impacts at the same distance from the clocks when those are moved by the same
// amount: with a deltaTime of -30, an event at 63.5 becomes 33.5. Adding one value to all of them
// leaves their order as it was.
void hkpContinuousSimulation::shiftTimes(hkReal deltaTime) {
    for (hkpTimeOfImpactEvent& event : toiEvents)
        event.time += deltaTime;
}

// Collide -----------------------------------------------------------------------------------------------------

void hkpContinuousSimulation::collideInternal(const hkpStepInfo& stepInfo) {
    HK_TIMER_BEGIN("Collide");
    // A collide that repeats a failed one finds every impact again.
    if (previousStepResult != HK_STEP_RESULT_SUCCESS) {
        // Each manager is told while its event is still in the queue; the array is then emptied in
        // one go, so no holes need filling during the walk.
        for (int i = toiEvents.getSize() - 1; i >= 0; --i) {
            hkpTimeOfImpactEvent& event = toiEvents[i];
            event.contactMgr->removeToi(*getEventIsland(event), event.properties);
        }
        toiEvents.clear();
    }
    // Both callbacks capture nothing and reach this object through their simulation parameter,
    // hence the casts. The null export flag means the broad phase never waits here.
    collideActiveIslands(
        stepInfo,
        [](hkpSimulation& simulation, hkpSimulationIsland* island) {
            static_cast<hkpContinuousSimulation&>(simulation).collideEntitiesBroadPhaseContinuous(
                island->entities.begin(), island->entities.getSize(), simulation.world, nullptr);
        },
        [](hkpSimulation& simulation, hkpSimulationIsland* island) {
            static_cast<hkpContinuousSimulation&>(simulation).collideIslandNarrowPhaseWithToi(
                island, *simulation.world->collisionInput);
        });
    HK_TIMER_END();
}

void hkpContinuousSimulation::collideEntitiesBroadPhaseContinuous(hkpEntity* const* entities, int numEntities,
                                                                  hkpWorld* w, volatile hkUint8* exportFlag) {
    if (numEntities <= 0)
        return;
    hkMonitorStream::timerBeginList("LtBroadPhase", "StInitMem");
    hkpScratchPairList newPairs(w->broadPhaseUpdateSize);
    hkpScratchPairList delPairs(w->broadPhaseUpdateSize);
    sweepEntitiesBroadPhase(entities, numEntities, w, true, "StGatherAabbs", newPairs.pairs, delPairs.pairs);

    if (newPairs.pairs.getSize() + delPairs.pairs.getSize() != 0) {
        hkMonitorStream::timerCommand("StRemoveDup");
        hkpBroadPhaseRemoveDuplicatePairs(newPairs.pairs, delPairs.pairs);
        // Spins until another thread makes the flag nonzero, and only when there are pairs to
        // dispatch. It must come before the constraint section, since the dispatch below adds and
        // removes agents.
        if (exportFlag && *exportFlag == 0) {
            HK_TIMER_BEGIN("WaitForExport");
            while (*exportFlag == 0) {
            }
            HK_TIMER_END();
        }
        w->enterModifyConstraintSection();
        hkMonitorStream::timerCommand("StRemoveAgt");
        // Removals come first and need no memory check, so agents that are no longer wanted are
        // gone before room is asked for new ones. Ten new pairs ask for 10240 bytes.
        w->broadPhaseDispatcher->removePairs(delPairs.pairs.begin(), delPairs.pairs.getSize());
        hkMemory* memory = hkMemory::getInstancePtr();
        // Room for an agent, its manager and a predictive agent's caches per pair, asked once for all of them.
        if (!memory || memory->hasMemoryAvailable(1024 * newPairs.pairs.getSize())) {
            hkMonitorStream::timerCommand("StAddAgt");
            w->broadPhaseDispatcher->addPairs(newPairs.pairs.begin(), newPairs.pairs.getSize(), w->collisionFilter);
        } else {
            // None of the new pairs gets an agent in this case. The state set here is what
            // checkMemory later reports, which makes the narrow phase stop at its first agent.
            memory->memoryState = hkMemory::MEMORY_STATE_OUT_OF_MEMORY;
        }
        w->leaveModifyConstraintSection();
    }
    hkMonitorStream::timerCommand("lt");
}

void hkpContinuousSimulation::updateEntitiesBroadPhase(hkpEntity* const* entities, int numEntities, hkpWorld* w,
                                                       hkArray<hkpBroadPhasePair>& newPairs,
                                                       hkArray<hkpBroadPhasePair>& delPairs) {
    // Does the sweep and the clean-up of duplicates only. The pairs are left in the caller's
    // arrays, and dispatching them is the caller's task.
    if (numEntities <= 0)
        return;
    hkMonitorStream::timerBeginList("LtBroadPhase", "StGatherAabbs");
    sweepEntitiesBroadPhase(entities, numEntities, w, true, nullptr, newPairs, delPairs);
    if (newPairs.getSize() + delPairs.getSize() != 0) {
        hkMonitorStream::timerCommand("StRemoveDup");
        hkpBroadPhaseRemoveDuplicatePairs(newPairs, delPairs);
    }
    hkMonitorStream::timerCommand("lt");
}

void hkpContinuousSimulation::collideIslandNarrowPhaseWithToi(hkpSimulationIsland* island,
                                                              hkpProcessCollisionInput& input) {
    HK_TIMER_BEGIN("NarrowPhase");
    hkpProcessCollisionOutput output(island);
    const hkpCollisionQualityRecord* qualities = world->collisionDispatcher->collisionQualities;
    hkpAgentNnTrack& track = island->agentTrack;
    for (int s = 0; s < track.sectors.getSize(); s++) {
        // Read each time: an event's manager may not change the track, but the sector list is the track's own.
        const int used = track.getSectorSize(s);
        // Offsets are in bytes: a sector's used size is walked in strides of one entry.
        for (int offset = 0; offset < used; offset += hkpAgentNnEntry::ENTRY_SIZE) {
            hkpAgentNnEntry* entry = track.sectors[s]->getEntryAt(offset);
            // One output object serves the whole island, so it is reset for each agent; the
            // impact's property words are cleared separately, or an earlier pair's values could
            // end up in this pair's event.
            output.reset();
            output.toi.properties.words[0] = 0;
            output.toi.properties.words[1] = 0;
            // False means memory ran out. The remaining agents are left unprocessed, and the timer
            // has to be closed on this early exit too.
            if (!processAgentAtQuality(entry, input, qualities[entry->qualityIndex], output)) {
                HK_TIMER_END();
                return;
            }
        }
    }
    HK_TIMER_END();
}

// True means out of memory. A state set elsewhere, such as by the broad phase, is reported even if
// memory is available again, because nothing here clears it. Without a memory instance the answer
// is false.
bool hkpContinuousSimulation::checkMemory() {
    hkMemory* memory = hkMemory::getInstancePtr();
    if (!memory)
        return false;
    if (!memory->hasMemoryAvailable(0))
        memory->memoryState = hkMemory::MEMORY_STATE_OUT_OF_MEMORY;
    return memory->memoryState == hkMemory::MEMORY_STATE_OUT_OF_MEMORY;
}

bool hkpContinuousSimulation::processAgentAtQuality(hkpAgentNnEntry* entry, const hkpProcessCollisionInput& input,
                                                    const hkpCollisionQualityRecord& quality,
                                                    hkpProcessCollisionOutput& output) {
    // The walks hand the world's input as read-only; the quality in force is part of the pair's processing.
    auto& pairInput = const_cast<hkpProcessCollisionInput&>(input);
    // This writes to the caller's input, and the values stay there after the return. Each pair
    // therefore sets both fields for itself before its agent runs.
    pairInput.collisionQualityInfo = &quality;
    pairInput.createPredictiveAgents = quality.continuousEnabled;
    hkpAgentNnMachineProcessAgent(entry, input, output);
    // Checked before the output is used, so a pair whose processing ran out of memory passes on
    // neither contacts nor an impact.
    if (checkMemory())
        return false;
    // The contacts go to the manager before the impact is queued, so an impact dropped by a full
    // queue does not cost the pair its contact points.
    if (!output.isEmpty())
        entry->contactMgr->processContact(*entry->collidableA, *entry->collidableB, input, output);
    if (output.toi.time != NO_TOI_TIME)
        addToiEvent(output, *entry);
    return true;
}

// The per-agent callback of collideEntitiesNarrowPhaseWithToi. It has no simulation parameter and
// finds one through collidableA's world, so that world must be running a continuous simulation. It
// clears the output itself, as the island walk does for its own agents.
void hkpContinuousSimulation::processAgentWithToi(hkpAgentNnEntry* entry, const hkpProcessCollisionInput& input,
                                                  hkpProcessCollisionOutput& output) {
    hkpWorld* w = hkpWorldAgentUtil::getOwnerEntity(entry->collidableA)->world;
    output.reset();
    output.toi.properties.words[0] = 0;
    output.toi.properties.words[1] = 0;
    static_cast<hkpContinuousSimulation*>(w->simulation)
        ->processAgentAtQuality(entry, input, w->collisionDispatcher->collisionQualities[entry->qualityIndex], output);
}

void hkpContinuousSimulation::collideEntitiesNarrowPhaseWithToi(hkpEntity* const* entities, int numEntities,
                                                                const hkpProcessCollisionInput& input) {
    processAgentsOfEntities(entities, numEntities, input, processAgentWithToi, FIND_CONTACTS_DEFAULT);
}

void hkpContinuousSimulation::reintegrateAndRecollideEntities(hkpEntity** entities, int numEntities, hkpWorld* w,
                                                              int mode) {
    // Critical operations requested from here on are held back, so the entity list stays valid
    // while the bodies are moved and collided again.
    w->lockCriticalOperations();
    const hkpStepInfo saved = w->collisionInput->stepInfo;
    // The work covers only what is left of the step: with currentTime at 0.5 and currentPsiTime at
    // 0.75, the span is 0.25 long. The caller's step info is put back at the end.
    const hkpStepInfo stepInfo = continuousSimulationSpan(currentTime, currentPsiTime);
    w->collisionInput->stepInfo = stepInfo;
    const bool reintegrate = (mode & hkpWorld::RR_MODE_REINTEGRATE) != 0;
    if (reintegrate)
        reintegrateEntities(currentTime, stepInfo, entities, numEntities, w);
    // Their impacts were found on the paths they had; those paths are gone.
    resetCollisionInformation(entities, numEntities, w, RESET_TOI);
    if (mode & hkpWorld::RR_MODE_RECOLLIDE_BROADPHASE)
        collideEntitiesBroadPhaseContinuous(entities, numEntities, w, nullptr);
    // Operations pending after the broad phase may take bodies out, so the narrow phase runs on
    // the list that remains and not on the caller's. If bodies were reintegrated but get no narrow
    // phase, their RESET_TIM information is reset instead, as it was gathered for the old motion.
    if (mode & hkpWorld::RR_MODE_RECOLLIDE_NARROWPHASE) {
        hkpScratchList<hkpEntity*> kept(numEntities);
        runPendingOperationsBetweenPhases(w, entities, numEntities, kept.list);
        collideEntitiesNarrowPhaseWithToi(kept.list.begin(), kept.list.getSize(), *w->collisionInput);
    }
    else if (reintegrate)
        resetCollisionInformation(entities, numEntities, w, RESET_TIM);
    // The held-back operations run while the input still carries the shortened span; the saved
    // step info returns only after them.
    w->unlockAndAttemptToExecutePendingOperations();
    w->collisionInput->stepInfo = saved;
}

// Advancing time ----------------------------------------------------------------------------------------------

hkpStepResult hkpContinuousSimulation::advanceTime() {
    const hkpStepResult result = simulateToisToFrameTime();
    // Reached only once the clock has arrived at simulateUntilTime; a call that ends at an earlier
    // frame skips both parts. Bodies waiting for collision detection are handled before the
    // listeners are told, so the listeners see its results.
    if (simulateUntilTime <= currentTime) {
        if (entitiesNeedingPsiCollisionDetection.getSize() != 0)
            recollideEntitiesAtPsi(*world->collisionInput, entitiesNeedingPsiCollisionDetection);
        if (world->worldPostSimulationListeners.getSize() != 0) {
            HK_TIMER_BEGIN("PostSimCb");
            hkpFirePostSimulation(world);
            HK_TIMER_END();
        }
    }
    return result;
}

hkpStepResult hkpContinuousSimulation::simulateToisToFrameTime() {
    HK_TIMER_BEGIN("Physics");
    // After a failed step the collision results are incomplete, so they are rebuilt before any
    // impact is handled. If that fails as well, the function returns without handling impacts or
    // moving on to the frame time.
    if (previousStepResult != HK_STEP_RESULT_SUCCESS) {
        HK_TIMER_BEGIN("reCollideAfterStepFailure");
        const hkpStepResult result = recollideAfterFailure();
        HK_TIMER_END();
        if (result != HK_STEP_RESULT_SUCCESS) {
            HK_TIMER_END();
            return result;
        }
    }
    const hkReal frameTime = getNextFrameTime();
    if (!(toiEvents.getSize() == 0)) {
        HK_TIMER_BEGIN("TOIs");
        const hkpStepResult result = handleToisUntil(frameTime);
        HK_TIMER_END();
        if (result != HK_STEP_RESULT_SUCCESS) {
            // Remembered so that the next call starts with recollideAfterFailure, or the next
            // collideInternal empties the queue and finds the impacts again.
            previousStepResult = result;
            HK_TIMER_END();
            return result;
        }
    }
    previousStepResult = HK_STEP_RESULT_SUCCESS;
    // handleToisUntil leaves the clock at the last impact it handled. With a frame time of 1.0 and
    // a last impact at 0.9, this line covers the remaining 0.1; after a failure the clock stays at
    // the impact's time.
    currentTime = frameTime;
    HK_TIMER_END();
    return HK_STEP_RESULT_SUCCESS;
}

hkpStepResult hkpContinuousSimulation::handleToisUntil(hkReal limit) {
    for (;;) {
        // Earliest first; equal times by entityA's uid, then entityB's, so the order does not depend on the
        // queue's. Events at exactly the limit are never taken: they belong to a later frame.
        hkReal bestTime = limit;
        // While best is -1 the tie branch is closed, which is what keeps out events at exactly the
        // limit. With a limit of 1.0 and events at 1.0, 0.6, 0.4 and 0.4, the first is skipped,
        // 0.6 and then 0.4 are taken, and the uids decide between the last two.
        int best = -1;
        for (int i = 0; i < toiEvents.getSize(); ++i) {
            const hkpTimeOfImpactEvent& e = toiEvents[i];
            if (bestTime > e.time) {
                bestTime = e.time;
                best = i;
            } else if (e.time == bestTime && best >= 0) {
                const hkpTimeOfImpactEvent& b = toiEvents[best];
                const hkUint32 ua = e.entityA->uid, ub = b.entityA->uid;
                if (ua < ub || (ua == ub && e.entityB->uid < b.entityB->uid))
                    best = i;
            }
        }
        if (best < 0)
            return HK_STEP_RESULT_SUCCESS;

        // Copied and taken out before it is handled, because handling may add or remove events and
        // a reference into the array would not survive that. For the same reason the whole queue
        // is searched again on each round.
        hkpTimeOfImpactEvent event = toiEvents[best];
        toiEvents.removeAt(best);
        // The clock moves to the impact first, so a reintegration during handling starts there.
        // World and collision input both get the span from the impact to currentPsiTime.
        currentTime = event.time;
        const hkpStepInfo stepInfo = continuousSimulationSpan(event.time, currentPsiTime);
        world->stepInfo = stepInfo;
        world->collisionInput->stepInfo = stepInfo;
        if (event.simpleHandling)
            handleSimpleToi(world, event, physicsDeltaTime);
        else
            handleToiEvent(world, event, physicsDeltaTime);
        ++toiCounter;
        // Checked after each event, which has already left the queue by then. The failure goes
        // back to simulateToisToFrameTime, and the events still queued stay there.
        if (continuousSimulationOutOfMemory())
            return HK_STEP_RESULT_MEMORY_FAILURE_DURING_TOI_SOLVE;
    }
}
