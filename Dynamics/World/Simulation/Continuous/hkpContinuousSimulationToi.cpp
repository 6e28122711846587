// What happens at one impact: the simple path, the response and the choice of bodies that must move again, and
// the collisions of bodies an impact moved (at once for continuous pairs, at the frame marker for the rest).
#include "Collide/Dispatch/hkpCollisionDispatcher.h"
#include "Common/Base/Container/PointerMap/hkUint64HashMap.h"
#include "Common/Base/Math/Packing/hkPackRealToUint8.h"
#include "Common/Base/Memory/Memory/hkMemory.h"
#include "Common/Base/Memory/StatisticsCollector/hkStatisticsCollector.h"
#include "Common/Base/Memory/Thread/hkThreadMemory.h"
#include "Common/Base/Monitor/hkMonitorStream.h"
#include "Dynamics/Collide/hkpCollisionEvents.h"
#include "Dynamics/Collide/hkpContactImpulseLimitBreachedListener.h"
#include "Dynamics/Entity/hkpEntity.h"
#include "Dynamics/World/Simulation/Continuous/hkpContinuousSimulation.h"
#include "Dynamics/World/Util/hkpWorldAgentUtil.h"
#include "Dynamics/World/Util/hkpWorldCallbackUtil.h"
#include "Dynamics/World/Util/hkpWorldOperationUtil.h"
#include "Dynamics/World/hkpSimulationIsland.h"
#include "Dynamics/World/hkpWorld.h"
#include "Dynamics/World/hkpWorldCollisionInput.h"
#include "agents/Agent/hkpProcessCollisionOutput.h"
#include "agents/Machine/Nn/hkpAgentNnMachine.h"
#include "constraints/Contact/hkpSimpleConstraintContactMgr.h"
#include "constraints/Data/Contact/hkpSimpleContactConstraintData.h"
#include "constraints/Response/hkpSingleContactResponse.h"

#include <bit>
#include <cstddef>
#include <cstring>

namespace {

// Collidable quality type whose bodies stop at their impact pose on the simple path.
constexpr hkInt8 continuousToiStoppedQuality = 3;
// The quality record that collides agents at a time of impact.
constexpr int continuousToiAgentQuality = 7;

// Only MOTION_FIXED counts here. A keyframed body reads as not fixed, so continuousToiPairIsland
// takes its own island rather than its partner's.
bool continuousToiIsFixed(const hkpEntity* entity) {
    return entity->getMotion()->type == hkpMotion::MOTION_FIXED;
}

// Fixed and keyframed bodies take no response.
bool continuousToiIsStatic(const hkpEntity* entity) {
    const int type = entity->getMotion()->type;
    return type == hkpMotion::MOTION_FIXED || type == hkpMotion::MOTION_KEYFRAMED;
}

// The loops below reuse one output for many pairs, so this runs before each agent call; otherwise
// one pair's points or impact would be handed on as the next pair's. The owner is set again each
// time because pairs may report to different islands.
void continuousToiResetOutput(hkpProcessCollisionOutput& output, hkpConstraintOwner* owner) {
    output.reset();
    output.toi.properties.words[0] = 0;
    output.toi.properties.words[1] = 0;
    output.constraintOwner = owner;
}

// A fixed body's island is passed over in favour of its partner's, the same choice that
// getEventIsland makes for a queued event.
hkpSimulationIsland* continuousToiPairIsland(hkpEntity* entity, const hkpLinkedCollidable* partner) {
    return continuousToiIsFixed(entity) ? hkpWorldAgentUtil::getOwnerEntity(partner)->simulationIsland
                                        : entity->simulationIsland;
}

} // namespace

// Response --------------------------------------------------------------------------------------------------

void hkpResolveToiContact(hkpWorld* world, hkpTimeOfImpactEvent& event, hkReal rotateNormal,
                          hkArray<hkpEntity*>& entitiesOut) {
    // The block has the layout of a contact point's properties entry.
    auto* properties = static_cast<hkpContactPointPropertiesEntry*>(static_cast<void*>(&event.properties));
    hkContactPointMaterial material;
    // The material is copied out by its offset in the properties entry, which works only while the
    // event's block keeps that entry's layout.
    std::memcpy(&material,
                reinterpret_cast<const char*>(&event.properties) + offsetof(hkpContactPointPropertiesEntry, material),
                sizeof(material));
    hkpSingleContactParams params;
    params.friction = hkUint8ToRealTable[material.friction];
    // Restitution is stored in steps of 1/128, so a stored 64 gives 0.5 and 128 gives 1.0.
    // Friction and the impulse limit are table indices instead.
    params.restitution = material.restitution * (1.0f / 128.0f);
    // A stored limit of 0 means no limit: it becomes a value close to the largest finite float
    // rather than the table's entry 0.
    params.maxImpulse =
        material.maxImpulse ? hkUint8ToRealTable[material.maxImpulse] : std::bit_cast<hkReal>(0x7F7FFFEEu);
    params.approachVelocity = event.projectedVelocity;
    // Leaves the pair separating a little, so the re-collision does not find the same impact again.
    params.extraSeparatingVelocity = 0.1f;
    params.rotateNormal = rotateNormal;

    hkpEntity* a = event.entityA;
    hkpEntity* b = event.entityB;
    hkReal out[3];
    hkpApplyToiContactResponse(event.contactPoint, event.time, params, a->getMotion(), b->getMotion(), event.contactMgr,
                               out);
    // Returning with entitiesOut untouched is the signal to the callers: resolveToiLocally finds
    // no responded body, moves the pair back to its step's end and returns 1. The breach record
    // points into the event itself, so those pointers hold only as long as the event does.
    if (params.maxImpulseReached) {
        hkpContactImpulseLimitBreachedListenerInfo breach{};
        breach.source = hkpImpulseLimitBreachedElem::SOURCE_TOI;
        breach.kind = hkpImpulseLimitBreachedElem::KIND_CONTACT_POINT;
        breach.constraintInstance = event.contactMgr->getConstraintInstance();
        breach.properties = properties;
        breach.contactPoint = &event.contactPoint;
        hkpFireContactImpulseLimitBreached(world, &breach, 1);
        return;
    }
    // A negative relative velocity means that body, still on its swept path, would run into the other's new
    // motion before the step ends: it must be moved again.
    const hkReal va = out[1];
    const hkReal vb = out[2];
    const bool staticA = continuousToiIsStatic(a);
    const bool staticB = continuousToiIsStatic(b);
    // As long as one body is not static, this chain lists one or two bodies and never a static
    // one. With va = -0.2 and vb = 0.3, a is listed, or b if a is static. With va = 0.1 and vb =
    // 0.4 and neither static, the lower value wins, so a is listed; a tie also gives a.
    if (va < 0.0f && vb < 0.0f) {
        if (!staticA)
            entitiesOut.pushBack(a);
        if (!staticB)
            entitiesOut.pushBack(b);
    } else if (va < 0.0f) {
        entitiesOut.pushBack(staticA ? b : a);
    } else if (vb < 0.0f) {
        entitiesOut.pushBack(staticB ? a : b);
    } else if (staticA) {
        entitiesOut.pushBack(b);
    } else if (staticB) {
        entitiesOut.pushBack(a);
    } else {
        entitiesOut.pushBack(vb < va ? b : a);
    }
}

void hkpConfirmToiEvent(hkpDynamicsContactMgr* contactMgr, hkpTimeOfImpactEvent& event, hkReal rotateNormal,
                        hkArray<hkpEntity*>& entitiesOut) {
    // This test also guards the downcasts: only a manager of this type has contactConstraintData
    // to hand to the listeners, and only such a manager gets a response below.
    const bool simple = contactMgr->getManagerType() == hkpDynamicsContactMgr::TYPE_SIMPLE_CONSTRAINT_CONTACT_MGR;
    hkpContactPointConfirmedEvent confirmed{};
    confirmed.collidableA = event.entityA->getCollidable();
    confirmed.collidableB = event.entityB->getCollidable();
    // The listeners get pointers to the event's own contact point and properties, so whatever a
    // callback writes there is what the response reads afterwards. The velocity and rotateNormal
    // are passed as values, and the response takes its own from the event and the parameter.
    confirmed.contactPoint = &event.contactPoint;
    confirmed.contactPointProperties =
        static_cast<hkpContactPointPropertiesEntry*>(static_cast<void*>(&event.properties));
    confirmed.rotateNormal = rotateNormal;
    confirmed.projectedVelocity = event.projectedVelocity;
    confirmed.type = HK_CONTACT_POINT_TOI;
    confirmed.contactData =
        simple ? &static_cast<hkpSimpleConstraintContactMgr*>(contactMgr)->contactConstraintData : nullptr;
    hkpFireContactPointConfirmed(contactMgr->world, confirmed, event.entityA, event.entityB);
    // The listeners have been told by now even if no response follows. An empty entitiesOut then
    // means that there is nothing to solve.
    if (!simple || (continuousToiIsStatic(event.entityA) && continuousToiIsStatic(event.entityB)))
        return;
    hkpResolveToiContact(contactMgr->world, event, rotateNormal, entitiesOut);
}

// Simple path -----------------------------------------------------------------------------------------------

void hkpContinuousSimulation::handleSimpleToi(hkpWorld* w, hkpTimeOfImpactEvent& event, hkReal) {
    // The event must not be an element of toiEvents: the removals below move queue entries around
    // while the event is still read afterwards.
    HK_TIMER_BEGIN("SimpleTOI");
    // Operations that callbacks ask for are held until the unlock at the end, so the two bodies
    // and the manager stay in place while they are used here.
    w->lockCriticalOperations();
    {
        // The list of bodies to move again is dropped on purpose: this path does no local solve,
        // so only the effect of the response on the motions is kept.
        hkArray<hkpEntity*> responded;
        hkpConfirmToiEvent(event.contactMgr, event, w->toiCollisionResponseRotateNormal, responded);
    }
    hkpEntity* stopped[2];
    int numStopped = 0;
    for (hkpEntity* entity : {event.entityA, event.entityB}) {
        if (entity->getCollidable()->broadPhaseHandle.objectQualityType != continuousToiStoppedQuality)
            continue;
        // The swept path ends at the impact pose, so whatever the body's pairs stored about the
        // old path has to be invalidated before they are collided again.
        hkMotionStateCollapseToTime(event.time, entity->getMotion()->motionState);
        hkpWorldAgentUtil::invalidateTims(entity, *w->collisionInput);
        // Its other impacts were found on the path it no longer takes.
        for (int i = toiEvents.getSize() - 1; i >= 0; --i)
            if (toiEvents[i].entityA == entity || toiEvents[i].entityB == entity)
                removeToiEventAt(i);
        stopped[numStopped++] = entity;
    }
    // The manager is told that the impact is over before the stopped bodies collide, since that
    // collision may report new contacts to the same manager.
    event.contactMgr->removeToi(*getEventIsland(event), event.properties);
    // Only stopped bodies need this, as the others are still on the path they were already
    // collided for. Their pairs without continuous collision go into the map for the frame marker.
    if (numStopped != 0)
        collideEntitiesNarrowPhaseToi(stopped, numStopped, *w->collisionInput, entitiesNeedingPsiCollisionDetection);
    w->unlockAndAttemptToExecutePendingOperations();
    HK_TIMER_END();
}

// Collisions of moved bodies --------------------------------------------------------------------------------

void hkpContinuousSimulation::collideEntitiesNarrowPhaseToi(hkpEntity** entities, int numEntities,
                                                            const hkpProcessCollisionInput& input,
                                                            hkpPsiCollisionMap& psiMap) {
    // The first entity supplies the island below, so an empty list has to leave here.
    if (numEntities <= 0)
        return;
    // Pairs whose islands wait for their merge are passed over below: with the queue held back they would go
    // through each other.
    hkpRunHeldIslandMerges(world);
    // Read after the merges have run, because a merge can change the island an entity belongs to.
    hkpSimulationIsland* island = entities[0]->simulationIsland;
    const int numIslandEntities = island->entities.getSize();
    hkThreadMemory& stack = hkThreadMemory::getInstance();
    // One byte per body of the island, set once that body's pairs have been walked. At least one
    // byte is requested, so that a null result can only mean a refusal.
    auto* walked = static_cast<hkUint8*>(stack.allocateStack(numIslandEntities > 0 ? numIslandEntities : 1));
    if (!walked) {
        // As an agent that fails for memory: the step stops.
        hkMemory::getInstance().memoryState = hkMemory::MEMORY_STATE_OUT_OF_MEMORY;
        return;
    }
    for (int i = 0; i < numIslandEntities; ++i)
        walked[i] = 0;
    // A stored place is trusted only where it names the entity itself (the fixed island's places may not).
    const auto placeOf = [&](const hkpEntity* e) {
        // The checks run in this order so that the index is known to be in range before it is
        // used. A body of another island gets -1 and so never reads as walked.
        return e->simulationIsland == island && e->storageIndex < numIslandEntities &&
                       island->entities[e->storageIndex] == e
                   ? int(e->storageIndex)
                   : -1;
    };
    const auto isWalked = [&](const hkpEntity* e) {
        const int place = placeOf(e);
        return place >= 0 && walked[place];
    };

    HK_TIMER_BEGIN("NarrowPhaseTOI");
    const hkpCollisionQualityRecord* qualities = input.dispatcher->collisionQualities;
    hkpProcessCollisionOutput output(island);
    hkArray<hkpCollisionEntry> entries;
    bool failed = false;
    for (int i = 0; i < numEntities && !failed; ++i) {
        hkpEntity* entity = entities[i];
        // Marking the body before its pairs are walked makes a pair of two listed bodies collide
        // once. For the list A, B, the pair is processed under A while B is unmarked; under B it
        // is skipped because A is marked.
        if (const int place = placeOf(entity); place >= 0)
            walked[place] = 1;
        entity->getCollidable()->getCollisionEntriesSorted(entries);
        for (const hkpCollisionEntry& e : entries) {
            const hkpEntity* partner = hkpWorldAgentUtil::getOwnerEntity(e.partner);
            if (isWalked(partner))
                continue;
            hkpAgentNnEntry* entry = e.agentEntry;
            const hkpCollisionQualityRecord& quality = qualities[entry->qualityIndex];
            // A pair whose islands still wait for their merge (one refused for the island's size; the others ran
            // above) would merge them at its first contact, in the middle of its processing, and could take the
            // island the output writes to: it is left to the next step's collision.
            if (partner->simulationIsland != entity->simulationIsland && !continuousToiIsFixed(partner))
                continue;
            // The body is listed, not the pair: takePsiAgents later goes through all its pairs
            // again and picks those that qualify.
            if (quality.continuousEnabled == 0 || quality.flag) {
                // Not collided continuously: the pair catches up at the frame marker.
                if (psiMap.findKey(entity->uid) == psiMap.getCapacity()) {
                    // findKey returns the capacity for a missing key. The reference is taken only
                    // with a new entry, so the single release in takePsiAgents balances it however
                    // many pairs lead here.
                    entity->addReference();
                    psiMap.insert(entity->uid, entity);
                }
                continue;
            }
            continuousToiResetOutput(output, entity->simulationIsland);
            // False means that memory ran short. Both loops are left by the flag instead of a
            // return, so that the timer is closed and the stack block given back.
            if (!processAgentAtQuality(entry, input, quality, output)) {
                failed = true;
                break;
            }
        }
    }
    HK_TIMER_END();
    stack.deallocateStack(walked);
}

void hkpContinuousSimulation::takePsiAgents(hkpPsiCollisionMap& psiMap, hkArray<PsiAgent>& listed) {
    // Keyed by the agent entry's address, since a pair of two listed bodies turns up under each of
    // them.
    hkUint64HashMap seen;
    hkArray<hkpCollisionEntry> entries;
    const hkpCollisionQualityRecord* qualities = world->collisionDispatcher->collisionQualities;
    for (int slot = 0; slot < psiMap.getCapacity(); ++slot) {
        if (psiMap.getKeyAt(slot) == hkpPsiCollisionMap::EMPTY_KEY)
            continue;
        hkpEntity* entity = psiMap.getValueAt(slot);
        // A body that left the world meanwhile has no pairs to collide.
        if (entity->world) {
            // An inverse delta time of zero marks a body that has no sweep left in this step, such
            // as one stopped at an impact.
            const bool standing = entity->getMotion()->motionState.sweptTransform.getInvDeltaTime() == 0.0f;
            entity->getCollidable()->getCollisionEntriesSorted(entries);
            for (const hkpCollisionEntry& e : entries) {
                hkpAgentNnEntry* entry = e.agentEntry;
                const hkUint64 key = reinterpret_cast<hkUint64>(entry);
                if (seen.findKey(key) != seen.getCapacity())
                    continue;
                const hkpCollisionQualityRecord& quality = qualities[entry->qualityIndex];
                // A pair is marked as seen only when it is listed. A flagged pair met first under
                // a moving body can therefore still be listed when its standing partner's turn
                // comes.
                if (quality.continuousEnabled == 0 || (quality.flag && standing)) {
                    seen.insert(key, 1);
                    listed.pushBack({entry, continuousToiPairIsland(entity, e.partner)});
                }
            }
        }
        // Done for every entry, also for a body that has left the world, and last in the loop
        // because the body may be destroyed by it.
        entity->removeReference();
    }
    // Cleared only after the walk, so the slots do not shift under the loop.
    psiMap.clear();
}

void hkpContinuousSimulation::recollideEntitiesAtPsi(const hkpProcessCollisionInput& input,
                                                     hkpPsiCollisionMap& psiMap) {
    HK_TIMER_BEGIN("Recollide PSI");
    // The lock comes before the pairs are listed: the list holds bare agent pointers, which a
    // removal carried out midway would leave dangling.
    world->lockCriticalOperations();
    hkArray<PsiAgent> listed;
    takePsiAgents(psiMap, listed);
    const hkpCollisionQualityRecord* qualities = input.dispatcher->collisionQualities;

    // The quality fields are set anew for each pair in the caller's own input, which keeps the
    // last pair's values afterwards.
    auto& pairInput = const_cast<hkpProcessCollisionInput&>(input);
    hkpProcessCollisionOutput output(nullptr);
    for (const PsiAgent& l : listed) {
        continuousToiResetOutput(output, l.island);
        const hkpCollisionQualityRecord& quality = qualities[l.entry->qualityIndex];
        pairInput.collisionQualityInfo = &quality;
        pairInput.createPredictiveAgents = quality.continuousEnabled;
        hkpAgentNnMachineProcessAgent(l.entry, input, output);
        // Tested before the output is used, because an agent that ran short of memory may have
        // left it incomplete. The remaining pairs are dropped, but the merges and the unlock below
        // still run.
        if (checkMemory())
            break;
        if (!output.isEmpty())
            l.entry->contactMgr->processContact(*l.entry->collidableA, *l.entry->collidableB, input, output);
    }
    // Each listed pair carries the island read before the loop, so merges have to wait until no
    // pair writes to those islands any more.
    hkpRunMergesHeldAtWalkEnd(world);
    world->unlockAndAttemptToExecutePendingOperations();
    HK_TIMER_END();
}

void hkpContinuousSimulation::collideAgentsNarrowPhaseToi(hkpAgentNnEntry** entries, int numEntries,
                                                          const hkpProcessCollisionInput& input,
                                                          hkpSimulationIsland* island, bool) {
    HK_TIMER_BEGIN("NarrowPhaseTOI");
    auto& pairInput = const_cast<hkpProcessCollisionInput&>(input);
    const hkpCollisionQualityRecord* qualities = input.dispatcher->collisionQualities;
    // All contacts go to the one island the caller names; unlike the frame-marker collision, none
    // is looked up per pair.
    hkpProcessCollisionOutput output(island);
    for (int i = 0; i < numEntries; ++i) {
        hkpAgentNnEntry* entry = entries[i];
        continuousToiResetOutput(output, island);
        // Every pair runs under the same quality record here, while the choice to create
        // predictive agents still follows the pair's own quality.
        pairInput.collisionQualityInfo = &qualities[continuousToiAgentQuality];
        pairInput.createPredictiveAgents = qualities[entry->qualityIndex].continuousEnabled;
        hkpAgentNnMachineProcessAgent(entry, input, output);
        if (!output.isEmpty())
            entry->contactMgr->processContact(*entry->collidableA, *entry->collidableB, input, output);
    }
    HK_TIMER_END();
}

// Resource manager ------------------------------------------------------------------------------------------

void hkpDefaultToiResourceMgr::calcContentStatistics(hkStatisticsCollector* collector, const hkClass* klass) const {
    // Used and allocated size are the same, as the object owns no further block: the scratch
    // buffer belongs to a request and lasts only for one event.
    collector->addChunk(hkStatisticsCollector::MEMORY_OBJECT, "hkpDefaultToiResourceMgr", this,
                        static_cast<int>(sizeof(*this)), static_cast<int>(sizeof(*this)));
    hkReferencedObject::calcContentStatistics(collector, klass);
}

int hkpDefaultToiResourceMgr::requestResources(const hkpTimeOfImpactEvent& event, hkArray<hkpTimeOfImpactEvent>&,
                                               hkpToiResourceRequest& request) {
    // With 1, handleToiEvent returns at once without calling releaseResources, so no exit with 1
    // may leave a buffer allocated.
    if (!shouldHandleGivenToi(event))
        return 1;
    request.scratchBufferSize = scratchSize;
    // Stack memory has to be given back in reverse order. That is why handleToiEvent makes its
    // recollide list before this request and lets it outlive the buffer.
    request.scratchBuffer = hkThreadMemory::getInstance().allocateStack(scratchSize);
    if (!request.scratchBuffer) {
        // The impact is not solved and the step stops, as for any request the memory refuses.
        hkMemory::getInstance().memoryState = hkMemory::MEMORY_STATE_OUT_OF_MEMORY;
        return 1;
    }
    // resolveToiLocally checks these three limits before each growth of the solve. Going over one
    // undoes that growth and asks onSolverOutOfRoom what to do.
    request.maxNumEntities = 1000;
    request.maxNumActivatedEntities = 1000;
    request.maxNumConstraints = 1000;
    // Only passes that add no body or constraint count against the 3, so a growing solve can run
    // more often than that.
    request.numSolverPasses = 3;
    // The forced constraints are checked once first, then solved and checked again up to 4 times,
    // stopping as soon as they hold.
    request.numForcedPasses = 4;
    request.minPriority = 3;
    return 0;
}

void hkpDefaultToiResourceMgr::releaseResources(const hkpTimeOfImpactEvent&, hkArray<hkpTimeOfImpactEvent>&,
                                                hkpToiResourceRequest& request) {
    if (request.scratchBuffer)
        hkThreadMemory::getInstance().deallocateStack(request.scratchBuffer);
    // Cleared so that a second release of the same request frees nothing.
    request.scratchBuffer = nullptr;
}
