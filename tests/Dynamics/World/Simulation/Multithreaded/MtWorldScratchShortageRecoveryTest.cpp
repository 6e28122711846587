// A multithreaded world whose stepping thread runs short of scratch: the step must say so, as the single-threaded
// step does, and once memory is back the agents are those of the boxes that overlap, with workers or without.
#include "support/RefusedScratchFrames.h"
#include "support/ScratchShortagePile.h"
#include "support/WorkerThreadPool.h"

#include "Common/Base/Memory/Memory/hkMemory.h"
#include "Common/serialization/JobQueue/hkJobQueue.h"
#include "Dynamics/World/Simulation/Multithreaded/hkpMultiThreadedSimulation.h"

#include <memory>
#include <vector>

namespace {

class MtWorldScratchShortageRecoveryTest : public ScratchShortagePile {};

struct StepTrace {
    std::vector<int> results;
    std::vector<hkReal> psiTimes;
};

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

// Steps refused their scratch: both step modes report each of them as a memory failure and count no time for it,
// then run on, with the time of a run that never asked for those steps and the agents of the boxes that overlap.
TEST_F(MtWorldScratchShortageRecoveryTest, RefusedStepsAreReportedAndUncountedInBothStepModes) {
    auto run = [&](bool multithreaded, int steps, bool shortage) {
        makePile(multithreaded);
        hkJobQueue queue(hkJobQueue::Cinfo{});
        hkpWorld::registerWithJobQueue(&queue);
        auto step = [&] {
            if (multithreaded) {
                world->stepMultithreaded(&queue, nullptr, STEP);
                return int(world->simulation->previousStepResult);
            }
            return int(world->stepDeltaTime(STEP));
        };
        StepTrace trace;
        for (int s = 0; s < steps; ++s) {
            int result;
            if (shortage && s >= 40 && s < 43) {
                RefusedScratchFrames refused;
                result = step();
            } else {
                result = step();
            }
            trace.results.push_back(result);
            trace.psiTimes.push_back(world->getCurrentPsiTime());
        }
        expectAgentsOfOverlaps();
        expectPileInPlace();
        m_pile.clear();
        return trace;
    };
    std::vector<int> resultsOf[2];
    for (const bool multithreaded : {false, true}) {
        SCOPED_TRACE(multithreaded ? "multithreaded" : "single-threaded");
        const StepTrace refused = run(multithreaded, 100, true);
        const StepTrace plain = run(multithreaded, 97, false);
        for (int s = 0; s < 100; ++s)
            EXPECT_EQ(s >= 40 && s < 43, refused.results[size_t(s)] != HK_STEP_RESULT_SUCCESS) << s;
        EXPECT_EQ(refused.psiTimes[39], refused.psiTimes[42]);
        EXPECT_EQ(refused.psiTimes.back(), plain.psiTimes.back());
        EXPECT_EQ(hkMemory::MEMORY_STATE_OK, hkMemory::getInstance().memoryState);
        hkMemory::getInstance().memoryState = hkMemory::MEMORY_STATE_OK;
        resultsOf[multithreaded] = refused.results;
    }
    EXPECT_EQ(resultsOf[0], resultsOf[1]);
}

} // namespace
