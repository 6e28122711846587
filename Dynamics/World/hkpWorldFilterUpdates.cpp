// Bringing agents and phantom overlaps back in line with the collision filter after it or an object's filter
// information changed, replacing the filter, and re-running collision detection outside a step.
#include "Collide/BroadPhase/hkpBroadPhaseDispatcher.h"
#include "Collide/BroadPhase/hkpBroadPhaseRemoveDuplicatePairs.h"
#include "Collide/Dispatch/hkpCollisionDispatcher.h"
#include "Collide/Filter/Null/hkpNullCollisionFilter.h"
#include "Collide/Query/Caster/hkpWorldRayCaster.h"
#include "Common/Base/Monitor/hkMonitorStream.h"
#include "Dynamics/Entity/hkpEntity.h"
#include "Dynamics/Phantom/hkpPhantom.h"
#include "Dynamics/World/Simulation/hkpSimulation.h"
#include "Dynamics/World/Util/hkpScratchPairList.h"
#include "Dynamics/World/Util/hkpWorldAgentUtil.h"
#include "Dynamics/World/hkpSimulationIsland.h"
#include "Dynamics/World/hkpUpdatePhantomOverlap.h"
#include "Dynamics/World/hkpWorld.h"
#include "Dynamics/World/hkpWorldCollisionInput.h"
#include "agents/Machine/Nn/hkpAgentNnMachine.h"

namespace {

// Broad-phase pairs of one object kept in place before the list spills to the heap.
constexpr int WORLD_FILTER_INPLACE_PAIRS = 128;
// Rejected agents of one island kept in place while the whole world is checked.
constexpr int WORLD_FILTER_INPLACE_AGENTS = 32;

// Whether the dispatcher's quality table lets the two collidables collide at all; a quality type outside the
// table never collides.
bool worldFilterQualityAllows(const hkpCollisionDispatcher& dispatcher, const hkpCollidable& a,
                              const hkpCollidable& b) {
    const int qa = a.broadPhaseHandle.objectQualityType;
    const int qb = b.broadPhaseHandle.objectQualityType;
    constexpr int n = hkpCollisionDispatcher::NUM_QUALITY_TYPES;
    if (qa < 0 || qa >= n || qb < 0 || qb >= n)
        return false;
    return dispatcher.collisionQualityIndex[qa][qb] != 0;
}

bool worldFilterKeepsAgent(const hkpWorld& world, const hkpCollidable& a, const hkpCollidable& b) {
    const hkpCollidableCollidableFilter* filter = world.collisionFilter;
    return (!filter || filter->isCollisionEnabled(a, b)) && worldFilterQualityAllows(*world.collisionDispatcher, a, b);
}

void worldFilterQueue(hkpWorld* world, hkpWorldOperation::Type type, hkReferencedObject* object, int byte0, int byte1) {
    hkpWorldOperation::BaseOperation op = hkpWorldOperation::makeOperation(type);
    op.objects.object = object;
    op.bytes[0] = static_cast<hkUint8>(byte0);
    op.bytes[1] = static_cast<hkUint8>(byte1);
    world->queueOperation(op);
}

int worldFilterTypeOf(const hkpCollidable& collidable) {
    return collidable.broadPhaseHandle.getType();
}

// The phantom (a user's phantom or one of the border's) that owns a handle, or null for an entity.
hkpPhantom* worldFilterPhantomOf(const hkpBroadPhaseHandle* handle) {
    const auto* typed = static_cast<const hkpTypedBroadPhaseHandle*>(handle);
    if (typed->getType() != hkpWorldObject::BROAD_PHASE_PHANTOM &&
        typed->getType() != hkpWorldObject::BROAD_PHASE_BORDER)
        return nullptr;
    auto* collidable = static_cast<char*>(typed->getOwner());
    return static_cast<hkpPhantom*>(
        reinterpret_cast<hkpWorldObject*>(collidable + reinterpret_cast<hkpCollidable*>(collidable)->ownerOffset));
}

// Who keeps whom, as the broad-phase listeners set it up: a phantom or a border phantom keeps the entities and
// phantoms it overlaps, never a border phantom, so no update may list one where the listeners would not.
bool worldFilterKeepsInList(const hkpCollidable& keeper, const hkpCollidable& kept) {
    const int keeperType = worldFilterTypeOf(keeper);
    const int keptType = worldFilterTypeOf(kept);
    return (keeperType == hkpWorldObject::BROAD_PHASE_PHANTOM || keeperType == hkpWorldObject::BROAD_PHASE_BORDER) &&
           (keptType == hkpWorldObject::BROAD_PHASE_ENTITY || keptType == hkpWorldObject::BROAD_PHASE_PHANTOM);
}

// The keeper's list holds the collidable exactly when allowed; asking first keeps a list from taking it twice.
void worldFilterUpdateListing(hkpPhantom* keeper, hkpCollidable* collidable, bool allowed) {
    if (!worldFilterKeepsInList(*keeper->getCollidable(), *collidable))
        return;
    const bool listed = keeper->isOverlappingCollidableAdded(collidable);
    if (allowed && !listed)
        keeper->addOverlappingCollidable(collidable);
    else if (!allowed && listed)
        keeper->removeOverlappingCollidable(collidable);
}

} // namespace

void hkpUpdatePhantomOverlap(const hkpCollidableCollidableFilter* filter, hkpCollidable* collidable,
                             hkpPhantom* phantom) {
    hkpCollidable* own = phantom->getCollidableRw();
    const bool allowed = !filter || filter->isCollisionEnabled(*own, *collidable);
    worldFilterUpdateListing(phantom, collidable, allowed);
    if (hkpPhantom* other = worldFilterPhantomOf(&collidable->broadPhaseHandle))
        worldFilterUpdateListing(other, own, allowed);
}

void hkpWorld::updateCollisionFilterOnEntity(hkpEntity* entity, hkpUpdateCollisionFilterOnEntityMode mode,
                                             hkpUpdateCollectionFilterMode collectionMode) {
    if (areCriticalOperationsLocked()) {
        worldFilterQueue(this, hkpWorldOperation::WORLD_OP_UPDATE_FILTER_ON_ENTITY, entity, mode, collectionMode);
        return;
    }
    // An entity of no world, or of another, has no pairs here to bring in line.
    if (entity->world != this)
        return;
    hkMonitorStream::timerBeginList("LtUpdateFilterOnEntity", "Stinit");
    lockCriticalOperations();
    hkpLinkedCollidable* collidable = entity->getCollidableRw();
    if (entity->getMotion()->type == hkpMotion::MOTION_FIXED)
        collidable->sortEntries();

    hkpBroadPhasePair inplace[WORLD_FILTER_INPLACE_PAIRS];
    hkArray<hkpBroadPhasePair> newPairs(inplace, 0, WORLD_FILTER_INPLACE_PAIRS);
    if (mode == HK_UPDATE_FILTER_ON_ENTITY_FULL_CHECK && collidable->shape) {
        hkMonitorStream::timerCommand("Stbroadphase");
        broadPhase->queryObjectOverlaps(&collidable->broadPhaseHandle, newPairs);
        hkMonitorStream::timerCommand("Stphantom");
        for (int i = 0; i < newPairs.getSize();) {
            hkpPhantom* phantom = worldFilterPhantomOf(newPairs[i].b);
            if (!phantom) {
                ++i;
                continue;
            }
            hkpUpdatePhantomOverlap(collisionFilter, collidable, phantom);
            if (collectionMode == HK_UPDATE_COLLECTION_FILTER_PROCESS_SHAPE_COLLECTIONS)
                phantom->updateShapeCollectionFilter();
            // The last pair moves into the gap and is looked at next.
            newPairs.removeAt(i);
        }
        // Pairs that already have an agent need no new one.
        const hkArray<hkpCollisionEntry>& entries = collidable->getCollisionEntriesReadOnly();
        hkpBroadPhasePair inplaceExisting[WORLD_FILTER_INPLACE_PAIRS];
        hkArray<hkpBroadPhasePair> existing(inplaceExisting, 0, WORLD_FILTER_INPLACE_PAIRS);
        for (const hkpCollisionEntry& e : entries)
            existing.pushBack({&collidable->broadPhaseHandle, &e.partner->broadPhaseHandle});
        if (newPairs.getSize() != 0 && existing.getSize() != 0)
            hkpBroadPhaseRemoveDuplicatePairs(newPairs, existing);
    }

    hkMonitorStream::timerCommand("StcheckAgts");
    hkArray<hkpCollisionEntry>& entries = collidable->getCollisionEntries();
    // From the end: a removal only moves entries that were already checked.
    for (int i = entries.getSize() - 1; i >= 0; --i) {
        hkpAgentNnEntry* entry = entries[i].agentEntry;
        const hkpLinkedCollidable* partner = entries[i].partner;
        if (!worldFilterKeepsAgent(*this, *collidable, *partner)) {
            hkpRemoveCollisionAgentAndToiEvents(entry);
            entity->simulationIsland->splitRequested = 1;
        } else if (collectionMode == HK_UPDATE_COLLECTION_FILTER_PROCESS_SHAPE_COLLECTIONS) {
            hkpSimulationIsland* owner = entity->simulationIsland;
            if (entity->getMotion()->type == hkpMotion::MOTION_FIXED)
                owner = hkpWorldAgentUtil::getOwnerEntity(partner)->simulationIsland;
            hkpAgentNnMachineUpdateShapeCollectionFilter(entry, *collisionInput, *owner);
        }
    }

    if (newPairs.getSize() != 0) {
        hkMonitorStream::timerCommand("StaddAgts");
        broadPhaseDispatcher->addPairs(newPairs.begin(), newPairs.getSize(), collisionFilter);
    }
    unlockAndAttemptToExecutePendingOperations();
    hkMonitorStream::timerCommand("lt");
}

void hkpWorld::updateCollisionFilterOnEntityPair(hkpEntity* entityA, hkpEntity* entityB) {
    if (areCriticalOperationsLocked()) {
        hkpWorldOperation::BaseOperation op =
            hkpWorldOperation::makeOperation(hkpWorldOperation::WORLD_OP_UPDATE_FILTER_ON_ENTITY_PAIR);
        op.objects.object = entityA;
        op.objects.second = entityB;
        queueOperation(op);
        return;
    }
    if (entityA->world != this || entityB->world != this || entityA == entityB)
        return;
    hkpLinkedCollidable* a = entityA->getCollidableRw();
    hkpLinkedCollidable* b = entityB->getCollidableRw();
    if (!a->shape || !b->shape || !broadPhase->testOverlap(&a->broadPhaseHandle, &b->broadPhaseHandle))
        return;
    if (!collisionFilter->isCollisionEnabled(*a, *b) || hkpAgentNnMachineFindAgent(a, b))
        return;
    hkpBroadPhasePair pair{&a->broadPhaseHandle, &b->broadPhaseHandle};
    broadPhaseDispatcher->addPairs(&pair, 1, collisionFilter);
}

void hkpWorld::updateCollisionFilterOnPhantom(hkpPhantom* phantom, hkpUpdateCollectionFilterMode collectionMode) {
    if (areCriticalOperationsLocked()) {
        worldFilterQueue(this, hkpWorldOperation::WORLD_OP_UPDATE_FILTER_ON_PHANTOM, phantom, collectionMode, 0);
        return;
    }
    if (phantom->world != this)
        return;
    criticalOperationsLockCount = 1;
    hkMonitorStream::timerBeginList("LtUpdateFilterOnPhantom", "Stbroadphase");
    hkpScratchPairList pairs(broadPhaseQuerySize);
    hkpCollidable* own = phantom->getCollidableRw();
    broadPhase->queryObjectOverlaps(&own->broadPhaseHandle, pairs.pairs);
    hkMonitorStream::timerCommand("StUpdateOverlaps");
    for (const hkpBroadPhasePair& pair : pairs.pairs) {
        // Either side of a pair may be the phantom's own handle.
        const hkpBroadPhaseHandle* otherHandle = pair.a == &own->broadPhaseHandle ? pair.b : pair.a;
        hkpCollidable* other = const_cast<hkpCollidable*>(hkpGetHandleCollidable(otherHandle));
        if (other != own)
            hkpUpdatePhantomOverlap(collisionFilter, other, phantom);
    }
    if (collectionMode == HK_UPDATE_COLLECTION_FILTER_PROCESS_SHAPE_COLLECTIONS) {
        hkMonitorStream::timerCommand("StcollectionFilter");
        phantom->updateShapeCollectionFilter();
    }
    unlockAndAttemptToExecutePendingOperations();
    hkMonitorStream::timerCommand("lt");
}

void hkpWorld::updateCollisionFilterOnWorld(hkpUpdateCollisionFilterOnWorldMode mode,
                                            hkpUpdateCollectionFilterMode collectionMode) {
    if (areCriticalOperationsLocked()) {
        worldFilterQueue(this, hkpWorldOperation::WORLD_OP_UPDATE_FILTER_ON_WORLD, nullptr, mode, collectionMode);
        return;
    }
    // Every update below lets go of the lock; what they queue waits until the whole world is done, or as long as
    // the caller holds the queue back.
    const bool heldByCaller = blockExecutingPendingOperations;
    blockExecutingPendingOperations = true;
    HK_TIMER_BEGIN("UpdateFilterOnWorld");
    if (mode == HK_UPDATE_FILTER_ON_WORLD_DISABLE_ENTITY_ENTITY_COLLISIONS_ONLY) {
        lockCriticalOperations();
        for (const hkArray<hkpSimulationIsland*>* list : {&activeSimulationIslands, &inactiveSimulationIslands}) {
            for (hkpSimulationIsland* island : *list) {
                hkpAgentNnEntry* inplace[WORLD_FILTER_INPLACE_AGENTS];
                hkArray<hkpAgentNnEntry*> rejected(inplace, 0, WORLD_FILTER_INPLACE_AGENTS);
                hkpAgentNnMachineForEachEntry(island->agentTrack, [&](hkpAgentNnEntry* entry) {
                    if (!worldFilterKeepsAgent(*this, *entry->collidableA, *entry->collidableB)) {
                        rejected.pushBack(entry);
                        island->splitRequested = 1;
                    } else if (collectionMode == HK_UPDATE_COLLECTION_FILTER_PROCESS_SHAPE_COLLECTIONS) {
                        hkpAgentNnMachineUpdateShapeCollectionFilter(entry, *collisionInput, *island);
                    }
                });
                // Last first: removing an entry moves the track's last entry into its place, and a later entry
                // of the list may be that one.
                for (int i = rejected.getSize() - 1; i >= 0; --i)
                    hkpRemoveCollisionAgentAndToiEvents(rejected[i]);
            }
        }
        unlockCriticalOperations();
    } else {
        for (const hkArray<hkpSimulationIsland*>* list : {&activeSimulationIslands, &inactiveSimulationIslands}) {
            for (hkpSimulationIsland* island : *list) {
                for (int i = 0; i < island->entities.getSize(); ++i)
                    updateCollisionFilterOnEntity(island->entities[i], HK_UPDATE_FILTER_ON_ENTITY_FULL_CHECK,
                                                  collectionMode);
            }
        }
        for (int i = 0; i < phantoms.getSize(); ++i)
            updateCollisionFilterOnPhantom(phantoms[i], collectionMode);
    }
    HK_TIMER_END();
    blockExecutingPendingOperations = heldByCaller;
    attemptToExecutePendingOperations();
}

void hkpWorld::setCollisionFilter(hkpCollisionFilter* filter, bool runUpdate, hkpUpdateCollisionFilterOnWorldMode mode,
                                  hkpUpdateCollectionFilterMode collectionMode) {
    if (filter)
        filter->addReference();
    else
        filter = new hkpNullCollisionFilter();
    collisionFilter->removeReference();
    collisionFilter = filter;
    collisionInput->filter = filter;
    if (runUpdate)
        updateCollisionFilterOnWorld(mode, collectionMode);
}

void hkpWorld::reintegrateAndRecollideEntities(hkpEntity** entities, int numEntities, ReintegrationRecollideMode mode) {
    if (areCriticalOperationsLocked()) {
        hkpWorldOperation::BaseOperation op =
            hkpWorldOperation::makeOperation(hkpWorldOperation::WORLD_OP_REINTEGRATE_AND_RECOLLIDE);
        op.batch.entities = entities;
        op.batch.count = static_cast<hkUint32>(numEntities);
        op.batch.mode = static_cast<hkUint8>(mode);
        queueOperation(op);
        return;
    }
    simulation->reintegrateAndRecollideEntities(entities, numEntities, this, mode);
}

void hkpWorld::recollideEntities(hkpEntity** entities, int numEntities) {
    const hkReal now = simulation->currentPsiTime;
    hkpStepInfo step = {now, now, 0.0f, 0.0f};
    simulation->collideEntities(entities, numEntities, this, step, hkpSimulation::FIND_CONTACTS_EXTRA);
}

void hkpWorld::findInitialContactPoints() {
    // New agents may merge islands; held here, the merges wait until every island was walked, so the lists and
    // entity arrays below stay as they are.
    lockCriticalOperations();
    for (const hkArray<hkpSimulationIsland*>* list : {&activeSimulationIslands, &inactiveSimulationIslands}) {
        for (hkpSimulationIsland* island : *list)
            recollideEntities(island->entities.begin(), island->entities.getSize());
    }
    unlockAndAttemptToExecutePendingOperations();
}
