// A multithreaded world whose stepping thread runs short of scratch: the step must say so, as the single-threaded
// step does, and once memory is back the agents are those of the boxes that overlap, with workers or without.
#include "support/RefusedScratchFrames.h"
#include "support/ScratchShortagePile.h"
#include "support/WorkerThreadPool.h"

#include "Common/Base/Memory/Memory/hkMemory.h"
#include "Common/serialization/JobQueue/hkJobQueue.h"
#include "Dynamics/World/Simulation/Multithreaded/hkpMultiThreadedSimulation.h"

#include <memory>

namespace {

class MtWorldScratchShortageRecoveryTest : public ScratchShortagePile {};

TEST_F(MtWorldScratchShortageRecoveryTest, PairsMatchTheOverlapsAfterAShortageMidRun) {
    for (const int workers : {0, 1, 3})
        for (const int stackAreaBytes : {0, 64, 256, 1024, 2048}) {
            SCOPED_TRACE(stackAreaBytes);
            SCOPED_TRACE(workers);
            makePile(true);
            hkJobQueue queue(hkJobQueue::Cinfo{});
            hkpWorld::registerWithJobQueue(&queue);
            std::unique_ptr<WorkerThreadPool> pool;
            if (workers > 0)
                pool = std::make_unique<WorkerThreadPool>(m_pool, workers);
            auto run = [&](int steps) {
                for (int s = 0; s < steps; ++s)
                    world->stepMultithreaded(&queue, pool.get(), STEP);
            };
            run(40);
            {
                RefusedScratchFrames refused(stackAreaBytes);
                run(12);
            }
            hkMemory::getInstance().memoryState = hkMemory::MEMORY_STATE_OK;
            run(124);
            EXPECT_EQ(HK_STEP_RESULT_SUCCESS, world->simulation->previousStepResult);
            expectAgentsOfOverlaps();
            expectPileInPlace();
            m_pile.clear();
        }
}

// The step's jobs find no scratch and mark the memory manager out of memory, skipping their work: that step must
// not be reported as a success, nor its time counted as simulated.
TEST_F(MtWorldScratchShortageRecoveryTest, StepWithoutScratchReportsAMemoryFailure) {
    makePile(true);
    hkJobQueue queue(hkJobQueue::Cinfo{});
    hkpWorld::registerWithJobQueue(&queue);
    for (int s = 0; s < 40; ++s)
        world->stepMultithreaded(&queue, nullptr, STEP);
    const hkReal before = world->getCurrentPsiTime();
    {
        RefusedScratchFrames refused;
        world->stepMultithreaded(&queue, nullptr, STEP);
    }
    EXPECT_EQ(hkMemory::MEMORY_STATE_OUT_OF_MEMORY, hkMemory::getInstance().memoryState);
    EXPECT_NE(HK_STEP_RESULT_SUCCESS, world->simulation->previousStepResult)
        << "time went from " << before << " to " << world->getCurrentPsiTime();
    hkMemory::getInstance().memoryState = hkMemory::MEMORY_STATE_OK;
}

} // namespace
