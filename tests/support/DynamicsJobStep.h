#pragma once
// The integrate phase of a world's step run as dynamics jobs on the calling thread: the step's figures and the job
// data are filled as a multithreaded step's start fills them, one integrate job covers every active island, and the
// queue is processed until it runs dry (the chain goes on through the broad and narrow phase). Also the
// single-threaded island solve with the same figures, to compare.
#include "Common/Base/Thread/Pool/hkThreadPool.h"
#include "Dynamics/World/Simulation/Job/hkpDynamicsJob.h"
#include "Dynamics/World/Simulation/Multithreaded/hkpMultiThreadedSimulation.h"
#include "Dynamics/World/Util/hkpEntityAabbUtil.h"
#include "Dynamics/World/Util/hkpWorldOperationUtil.h"
#include "Dynamics/World/hkpSimulationIsland.h"
#include "Dynamics/World/hkpWorld.h"
#include "constraints/Solver/hkpIslandIntegration.h"
#include "constraints/Solver/hkpSolverSetup.h"

#include <cstring>
#include <new>

class DynamicsJobStep {
public:
    explicit DynamicsJobStep(hkpWorld* world, int multithreadConfig = 70)
        : m_world(world), m_simulation(world), m_queue(hkJobQueue::Cinfo{}) {
        m_simulation.multithreadConfig.m_value = multithreadConfig;
        hkpWorld::registerWithJobQueue(&m_queue);
    }

    // The step's figures for [psi time, psi time + dt] in the world, its collision input and its solver settings.
    static void beginStep(hkpWorld* world, hkReal dt) {
        const hkReal start = world->simulation->currentPsiTime;
        const hkReal end = start + dt;
        hkpStepInfo stepInfo{start, end, end - start, 0.0f};
        stepInfo.invDeltaTime = stepInfo.deltaTime != 0.0f ? 1.0f / stepInfo.deltaTime : 0.0f;
        world->stepInfo = stepInfo;
        world->collisionInput->stepInfo = stepInfo;
        hkpWorldOperationUtil::cleanupDirtyIslands(world);
        hkpSolverInfo& info = world->solverInfo;
        info.subStepDeltaTime = info.invNumSteps * stepInfo.deltaTime;
        info.subStepInvDeltaTime = hkReal(info.numSteps) * stepInfo.invDeltaTime;
        info.gravityPerSubStep.setMul4(info.subStepDeltaTime, world->gravity);
        info.gravityPerStep.setMul4(stepInfo.deltaTime, world->gravity);
    }

    hkpMultithreadedJobData& fillJobData() {
        auto* data = new (m_world->multithreadedSimulationJobData) hkpMultithreadedJobData{};
        data->world = m_world;
        data->solverStepInput.set(m_world->solverInfo, m_world->stepInfo);
        data->collisionInput = *m_world->collisionInput;
        data->simulation = &m_simulation;
        data->stepInfo = &m_world->stepInfo;
        data->collisionTolerance = m_world->collisionInput->tolerance;
        data->jobFunctions = hkpGetDynamicsJobFunctions();
        return *data;
    }

    // One integrate job over every active island, then every job on this thread and the pool's workers.
    void run(hkReal dt, hkThreadPool* pool = nullptr) {
        beginStep(m_world, dt);
        hkpMultithreadedJobData& data = fillJobData();
        const int islands = m_world->activeSimulationIslands.getSize();
        if (islands == 0)
            return;
        const int records = hkpIntegrateJobRecordsToReserve(m_world->activeSimulationIslands);
        m_queue.setQueueCapacity(0, records);
        m_queue.setQueueCapacity(1, records);
        hkpIntegrateJob job{};
        job.setHeader(DYNJOB_INTEGRATE, 2, sizeof(hkpIntegrateJob));
        job.m_islandIndex = 0;
        job.m_jobData = &data;
        job.m_numIslands = islands;
        m_queue.addJob(job, hkJobQueue::JOB_LOW_PRIORITY);
        // The chain ends in the broad and narrow phase: pairs of two islands must not join islands that other
        // threads' jobs work on. This helper ends no step, so such pairs are dropped.
        m_simulation.collectInterIslandPairs = true;
        if (pool)
            pool->processAllJobs(&m_queue, 9);
        m_queue.processAllJobs();
        if (pool)
            pool->waitForCompletion();
        m_simulation.collectInterIslandPairs = false;
        m_simulation.addedInterIslandPairs.clear();
        m_simulation.removedInterIslandPairs.clear();
    }

    // The single-threaded integrate of every active island with the figures run() uses.
    static void runSingleThreaded(hkpWorld* world, hkReal dt) {
        beginStep(world, dt);
        hkpSolverStepInput input{};
        input.set(world->solverInfo, world->stepInfo);
        const hkpSolverInfo& info = world->solverInfo;
        for (hkpSimulationIsland* island : world->activeSimulationIslands) {
            hkpEntity* const* entities = island->entities.begin();
            const int count = island->entities.getSize();
            if (island->constraintInfo.sizeOfSchemas != 0) {
                hkpSolveConstrainedIsland(world->stepInfo, info, input, island, entities, count);
            } else {
                hkpIntegrateUnconstrainedIsland(info, world->stepInfo, info.gravityPerStep, entities, count);
                hkpRecalcEntityAabbsBatch(*world->collisionInput, entities, count);
            }
        }
    }

    hkJobQueue& queue() { return m_queue; }
    hkpMultiThreadedSimulation& simulation() { return m_simulation; }

private:
    hkpWorld* m_world;
    hkpMultiThreadedSimulation m_simulation;
    hkJobQueue m_queue;
};
