#pragma once
// A physics scene with every body put into one island, larger than a batch of records, stepped by the single-threaded
// step (threads 0) or as jobs on the calling thread and threads - 1 workers: the runs that must end bit for bit alike.
#include "Dynamics/World/hkpWorld.h"
#include "scenes/PhysicsSceneWorld.h"
#include "support/WorkerThreadPool.h"

#include <memory>

class OneIslandSceneRun {
public:
    OneIslandSceneRun(const PhysicsScene& description, hkMemory* mainMemory, int threads)
        : scene(description, nullptr,
                threads == 0 ? PhysicsSceneWorldKind::Discrete : PhysicsSceneWorldKind::Multithreaded),
          m_queue(hkJobQueue::Cinfo{}), m_threads(threads) {
        scene.world->minDesiredIslandSize = 1u << 20;
        for (std::size_t i = 1; i < scene.bodies.size(); ++i) {
            scene.world->removeEntity(scene.bodies[i]);
            scene.world->addEntity(scene.bodies[i]);
        }
        hkpWorld::registerWithJobQueue(&m_queue);
        // One thread is a pool of no workers, so that its run takes the pool's path through the step as well.
        if (threads > 0)
            m_pool = std::make_unique<WorkerThreadPool>(mainMemory, threads - 1);
    }

    // One step of the scene's length; false when the single-threaded step did not succeed.
    bool step() {
        if (m_threads == 0)
            return scene.step();
        scene.world->stepMultithreaded(&m_queue, m_pool.get(), scene.stepLength);
        return true;
    }

    PhysicsSceneWorld scene;

private:
    hkJobQueue m_queue;
    int m_threads;
    std::unique_ptr<WorkerThreadPool> m_pool; // goes first: its workers may hold the queue
};
