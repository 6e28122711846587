// The collisions of the time-of-impact phase as jobs: the pairs of the bodies an impact moved, and at the frame marker
// the pairs that waited for it, go to the job queue as one narrow-phase job per island, cut into tasks, and the
// tasks' constraint changes are brought into the island once the jobs are done.
#include "Collide/Agent/Collidable/hkpLinkedCollidable.h"
#include "Collide/Dispatch/hkpCollisionDispatcher.h"
#include "Common/Base/Container/PointerMap/hkUint64HashMap.h"
#include "Common/Base/Memory/Memory/hkMemory.h"
#include "Common/Base/Memory/Thread/hkThreadMemory.h"
#include "Common/Base/Monitor/hkMonitorStream.h"
#include "Common/serialization/JobQueue/hkJobQueue.h"
#include "Dynamics/Entity/hkpEntity.h"
#include "Dynamics/Motion/hkpMotion.h"
#include "Dynamics/World/Simulation/Job/hkpDeferredConstraintOwner.h"
#include "Dynamics/World/Simulation/Job/hkpDynamicsJob.h"
#include "Dynamics/World/Simulation/Multithreaded/hkpMultiThreadedSimulation.h"
#include "Dynamics/World/Util/hkpWorldAgentUtil.h"
#include "Dynamics/World/Util/hkpWorldOperationUtil.h"
#include "Dynamics/World/hkpSimulationIsland.h"
#include "Dynamics/World/hkpWorld.h"
#include "Dynamics/World/hkpWorldCollisionInput.h"

#include <algorithm>
#include <cstring>

namespace {

using Entry = hkJobQueue::JobQueueEntry;

// A job finds its island by the island's index in the active list, so only an island standing there can be collided
// as jobs.
bool mtToiIslandIsListed(const hkpWorld* world, const hkpSimulationIsland* island) {
    const hkArray<hkpSimulationIsland*>& active = world->activeSimulationIslands;
    return island && island->isInActiveList && island->storageIndex < hkUint32(active.getSize()) &&
           active[island->storageIndex] == island;
}

} // namespace

void hkpMultiThreadedSimulation::collideEntitiesNarrowPhaseToi(hkpEntity** entities, int numEntities,
                                                               const hkpProcessCollisionInput& input,
                                                               hkpPsiCollisionMap& psiMap) {
    if (!jobQueue) {
        hkpContinuousSimulation::collideEntitiesNarrowPhaseToi(entities, numEntities, input, psiMap);
        return;
    }
    if (numEntities <= 0)
        return;
    hkpRunHeldIslandMerges(world);
    hkpSimulationIsland* island = entities[0]->simulationIsland;
    const int numIslandEntities = island->entities.getSize();
    hkThreadMemory& stack = hkThreadMemory::getInstance();
    auto* walked = static_cast<hkUint8*>(stack.allocateStack(numIslandEntities > 0 ? numIslandEntities : 1));
    if (!walked) {
        // As an agent that fails for memory: the step stops.
        hkMemory::getInstance().memoryState = hkMemory::MEMORY_STATE_OUT_OF_MEMORY;
        return;
    }
    std::memset(walked, 0, size_t(numIslandEntities > 0 ? numIslandEntities : 1));
    // A stored place is trusted only where it names the entity itself (the fixed island's places may not).
    const auto placeOf = [&](const hkpEntity* e) {
        return e->simulationIsland == island && e->storageIndex < numIslandEntities &&
                       island->entities[e->storageIndex] == e
                   ? int(e->storageIndex)
                   : -1;
    };
    const auto isWalked = [&](const hkpEntity* e) {
        const int place = placeOf(e);
        return place >= 0 && walked[place];
    };

    const hkpCollisionQualityRecord* qualities = input.dispatcher->collisionQualities;
    hkArray<hkpAgentNnEntry*> collected;
    hkArray<hkpCollisionEntry> entries;
    for (int i = 0; i < numEntities; ++i) {
        hkpEntity* entity = entities[i];
        if (const int place = placeOf(entity); place >= 0)
            walked[place] = 1;
        entity->getCollidable()->getCollisionEntriesSorted(entries);
        for (const hkpCollisionEntry& e : entries) {
            const hkpEntity* partner = hkpWorldAgentUtil::getOwnerEntity(e.partner);
            // A pair of two given bodies is taken once, in the turn of the earlier one.
            if (isWalked(partner))
                continue;
            // A pair whose islands still wait for their merge would merge them when its first contact reaches the
            // island, deleting an island the collision still writes to: it is left to the next step's collision.
            if (partner->simulationIsland != entity->simulationIsland &&
                partner->getMotion()->type != hkpMotion::MOTION_FIXED)
                continue;
            const hkpCollisionQualityRecord& quality = qualities[e.agentEntry->qualityIndex];
            if (quality.continuousEnabled == 0 || quality.flag) {
                // Not collided continuously: the pair catches up at the frame marker.
                if (psiMap.findKey(entity->uid) == psiMap.getCapacity()) {
                    entity->addReference();
                    psiMap.insert(entity->uid, entity);
                }
                continue;
            }
            collected.pushBack(e.agentEntry);
        }
    }
    stack.deallocateStack(walked);
    collideAgentsNarrowPhaseToi(collected.begin(), collected.getSize(), input, island, false);
}

void hkpMultiThreadedSimulation::collideAgentsNarrowPhaseToi(hkpAgentNnEntry** entries, int numEntries,
                                                             const hkpProcessCollisionInput& input,
                                                             hkpSimulationIsland* island, bool qualityOverride) {
    // A job's entry count is 16 bits wide.
    if (!jobQueue || numEntries > 0xFFFF || !mtToiIslandIsListed(world, island)) {
        if (qualityOverride) {
            hkpContinuousSimulation::collideAgentsNarrowPhaseToi(entries, numEntries, input, island, true);
            return;
        }
        // The continuous version runs every pair at the impact quality and drops the impacts it finds; without the
        // override each pair keeps its own quality and its impacts, as the jobs give them.
        HK_TIMER_BEGIN("NarrowPhaseTOI");
        const hkpCollisionQualityRecord* qualities = input.dispatcher->collisionQualities;
        hkpProcessCollisionOutput output(island);
        for (int i = 0; i < numEntries; ++i) {
            output.reset();
            output.toi.properties.words[0] = 0;
            output.toi.properties.words[1] = 0;
            if (!processAgentAtQuality(entries[i], input, qualities[entries[i]->qualityIndex], output))
                break;
        }
        HK_TIMER_END();
        return;
    }
    if (numEntries <= 0)
        return;
    const int perTask =
        world->maxEntriesPerToiCollideTask > 0 ? std::min(world->maxEntriesPerToiCollideTask, 0xFFFF) : 1;
    const int numTasks = (numEntries - 1) / perTask + 1;

    // The jobs and the post-collide read this record, not the step's: the input is the impact's.
    hkpMultithreadedJobData data{};
    data.world = world;
    data.solverStepInput.set(world->solverInfo, world->stepInfo);
    data.collisionInput = *world->collisionInput;
    static_cast<hkpProcessCollisionInput&>(data.collisionInput) = input;
    data.simulation = this;
    data.stepInfo = &world->stepInfo;
    data.collisionTolerance = input.tolerance;
    data.jobFunctions = hkpGetDynamicsJobFunctions();

    // Without records each task brings its changes in itself, inside the modify-constraint section.
    hkpNarrowPhaseTaskResults* results = allocateNarrowPhaseTaskResults(numTasks);
    Entry record;
    std::memset(record.m_data, 0, sizeof(record.m_data));
    auto& job = hkpJobAs<hkpNarrowPhaseToiJob>(record);
    job.setHeader(DYNJOB_NARROW_PHASE_TOI, 2, sizeof(hkpNarrowPhaseToiJob));
    job.m_islandIndex = island->storageIndex;
    job.m_island = island;
    job.m_taskHeader = nullptr;
    job.m_jobData = &data;
    job.m_taskResults = results;
    job.m_taskIndex = 0;
    job.m_numEntries = static_cast<hkUint16>(numEntries);
    job.m_entriesPerTask = static_cast<hkUint16>(perTask);
    job.m_entries = entries;
    static_assert(sizeof(job.m_stepInfo) == sizeof(hkpStepInfo));
    std::memcpy(job.m_stepInfo, &input.stepInfo, sizeof(job.m_stepInfo));
    job.m_qualityOverride = qualityOverride ? 1 : 0;
    // This thread processes the queue next, so it can take the job itself when the ring cannot.
    jobQueue->addFollowUpJob(record, hkJobQueue::JOB_LOW_PRIORITY);
    jobQueue->processAllJobs();

    if (!results)
        return;
    Entry post;
    std::memset(post.m_data, 0, sizeof(post.m_data));
    auto& postJob = hkpJobAs<hkpPostCollideJob>(post);
    postJob.setHeader(DYNJOB_POST_COLLIDE, 2, sizeof(hkpPostCollideJob));
    postJob.m_islandIndex = island->storageIndex;
    postJob.m_island = island;
    postJob.m_jobData = &data;
    postJob.m_taskResults = results;
    postCollideJob(data, nullptr, post);
}

void hkpMultiThreadedSimulation::recollideEntitiesAtPsi(const hkpProcessCollisionInput&, hkpPsiCollisionMap& psiMap) {
    HK_TIMER_BEGIN("Recollide PSI");
    world->lockCriticalOperations();
    hkArray<PsiAgent> listed;
    takePsiAgents(psiMap, listed);

    // Each island's entries together, the islands in the order they first came up.
    hkArray<hkpSimulationIsland*> islands;
    hkArray<int> firstOfIsland;
    hkUint64HashMap islandIndex;
    hkArray<int> islandOf;
    islandOf.setSize(listed.getSize());
    for (int i = 0; i < listed.getSize(); ++i) {
        const hkUint64 key = reinterpret_cast<hkUint64>(listed[i].island);
        int index = int(islandIndex.getWithDefault(key, hkUint64(islands.getSize())));
        if (index == islands.getSize()) {
            islandIndex.insert(key, hkUint64(index));
            islands.pushBack(listed[i].island);
            firstOfIsland.pushBack(0);
        }
        ++firstOfIsland[index];
        islandOf[i] = index;
    }
    int start = 0;
    for (int k = 0; k < islands.getSize(); ++k) {
        const int count = firstOfIsland[k];
        firstOfIsland[k] = start;
        start += count;
    }
    hkArray<hkpAgentNnEntry*> grouped;
    grouped.setSize(listed.getSize());
    {
        hkArray<int> next;
        next.setSize(islands.getSize());
        for (int k = 0; k < islands.getSize(); ++k)
            next[k] = firstOfIsland[k];
        for (int i = 0; i < listed.getSize(); ++i)
            grouped[next[islandOf[i]]++] = listed[i].entry;
    }

    const hkpWorldCollisionInput& worldInput = *world->collisionInput;
    for (int k = 0; k < islands.getSize(); ++k) {
        const int end = k + 1 < islands.getSize() ? firstOfIsland[k + 1] : grouped.getSize();
        hkpAgentNnEntry** first = grouped.begin() + firstOfIsland[k];
        const int count = end - firstOfIsland[k];
        // The fixed island is no job's island: its pairs are collided here, each at its own quality.
        collideAgentsNarrowPhaseToi(first, count, worldInput, islands[k], false);
    }
    hkpRunMergesHeldAtWalkEnd(world);
    world->unlockAndAttemptToExecutePendingOperations();
    HK_TIMER_END();
}
