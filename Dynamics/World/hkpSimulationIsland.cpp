#include "Dynamics/World/hkpSimulationIsland.h"

#include "Common/Base/Memory/StatisticsCollector/hkStatisticsCollector.h"
#include "Dynamics/Action/hkpAction.h"
#include "Dynamics/Constraint/hkpConstraintInternal.h"
#include "Dynamics/Entity/hkpEntity.h"
#include "Dynamics/World/hkpWorld.h"
#include "Dynamics/World/hkpWorldCollisionInput.h"
#include "agents/Machine/Nn/hkpAgentNnMachine.h"

#include <algorithm>

hkpSimulationIsland::hkpSimulationIsland(hkpWorld* w)
    : world(w), numConstraints(0), storageIndex(0xFFFF), dirtyListIndex(0xFFFF), splitCheckCounter(0),
      splitRequested(0), sparse(0), actionsNeedCompaction(0), unusedFlags1(0), isInActiveList(1), wantsActive(1),
      unusedFlags2(0),
      timeSinceLastHighFrequencyCheck(0.0f), timeSinceLastLowFrequencyCheck(0.0f), deactivationTime(-10.0f),
      entities(m_inPlaceEntities, 0, 1) {
    multiThreadCheck.disableChecks();
}

hkpSimulationIsland::~hkpSimulationIsland() = default;

void hkpSimulationIsland::addEntity(hkpEntity* entity) {
    entity->simulationIsland = this;
    entity->storageIndex = static_cast<hkUint16>(entities.getSize());
    entities.pushBack(entity);
}

void hkpSimulationIsland::removeEntity(hkpEntity* entity) {
    int index = entity->storageIndex;
    // The stored index keeps 16 bits; in an island of more entities it may name another slot.
    if (index >= entities.getSize() || entities[index] != entity) {
        hkpEntity** slot = std::find(entities.begin(), entities.end(), entity);
        if (slot == entities.end())
            return;
        index = static_cast<int>(slot - entities.begin());
    }
    hkpEntity* last = entities[entities.getSize() - 1];
    entities[index] = last;
    last->storageIndex = static_cast<hkUint16>(index);
    entities.popBack();
    entity->simulationIsland = nullptr;
    entity->storageIndex = 0xFFFF;
    splitRequested = 1;
}

void hkpSimulationIsland::addAction(hkpAction* action) {
    actions.pushBack(action);
    action->island = this;
}

void hkpSimulationIsland::removeAction(hkpAction* action) {
    for (hkpAction*& slot : actions) {
        if (slot == action) {
            slot = nullptr;
            break;
        }
    }
    action->island = nullptr;
    splitRequested = 1;
    actionsNeedCompaction = 1;
}

void hkpSimulationIsland::mergeConstraintInfo(const hkpSimulationIsland& other) {
    const hkpConstraintOwnerInfo& o = other.constraintInfo;
    if (o.maxSizeOfSchema > constraintInfo.maxSizeOfSchema)
        constraintInfo.maxSizeOfSchema = o.maxSizeOfSchema;
    constraintInfo.sizeOfSchemas += o.sizeOfSchemas;
    constraintInfo.numSolverResults += o.numSolverResults;
    constraintInfo.numSolverElemTemps += o.numSolverElemTemps;
}

void hkpSimulationIsland::calcContentStatistics(hkStatisticsCollector* collector, const hkClass*) const {
    const int pointerBytes = static_cast<int>(sizeof(void*));
    if (entities.ownsStorage())
        collector->addChunk(hkStatisticsCollector::MEMORY_ARRAY, "EntityPtrs", entities.begin(),
                            entities.getSize() * pointerBytes, entities.getCapacity() * pointerBytes);
    for (const hkpEntity* entity : entities) {
        collector->addReferencedObject("Entity", entity, false);
        collector->pushDir("Constraints");
        const int masterBytes = static_cast<int>(sizeof(hkpConstraintInternal));
        const hkSmallArray<hkpConstraintInternal>& masters = entity->getConstraintMasters();
        if (masters.getCapacity() != 0)
            collector->addChunk(hkStatisticsCollector::MEMORY_ARRAY, "ConMstPtr", masters.begin(),
                                masters.getSize() * masterBytes, masters.getCapacity() * masterBytes);
        const hkArray<hkpConstraintInstance*>& slaves = entity->getConstraintSlaves();
        if (slaves.ownsStorage())
            collector->addChunk(hkStatisticsCollector::MEMORY_ARRAY, "ConSlvPtr", slaves.begin(),
                                slaves.getSize() * pointerBytes, slaves.getCapacity() * pointerBytes);
        const hkArray<hkUint8>& runtime = entity->constraintRuntime;
        if (runtime.ownsStorage())
            collector->addChunk(hkStatisticsCollector::MEMORY_ARRAY, "Runtime", runtime.begin(), runtime.getSize(),
                                runtime.getCapacity());
        collector->popDir();
    }
    collector->addChunk(hkStatisticsCollector::MEMORY_ARRAY, "ActionPtrs", actions.begin(),
                        actions.getSize() * pointerBytes, actions.getCapacity() * pointerBytes);
    for (const hkpAction* action : actions)
        if (action)
            collector->addReferencedObject("Actions", action, false);
    hkpAgentNnMachineCalcTrackStatistics(agentTrack, collector);
    if (world && world->collisionInput) {
        collector->pushDir("CollAgents");
        hkpAgentNnMachineCalcSectorStatistics(agentTrack, *world->collisionInput, collector);
        collector->popDir();
    }
}
