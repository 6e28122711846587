// A multithreaded world whose stepping thread runs short of scratch: the step must say so, as the single-threaded
// step does, and once memory is back the agents are those of the boxes that overlap, with workers or without.
#include "support/BodyStateImage.h"
#include "support/RefusedScratchFrames.h"
#include "support/ScratchShortagePile.h"
#include "support/WorkerThreadPool.h"

#include "Common/Base/Memory/Memory/hkMemory.h"
#include "Dynamics/Entity/hkpEntityListener.h"
#include "Common/serialization/JobQueue/hkJobQueue.h"
#include "Dynamics/World/Simulation/Multithreaded/hkpMultiThreadedSimulation.h"

#include <memory>
#include <vector>

namespace {

class MtWorldScratchShortageRecoveryTest : public ScratchShortagePile {};

// Marks the memory manager out of memory from inside the narrow phase once armed, as an allocation refused there
// would; memory itself stays available, so the next step may recover.
class ShortageInNarrowPhase : public hkpCollisionListener {
public:
    void contactProcessCallback(hkpContactProcessEvent&) override {
        if (!armed)
            return;
        armed = false;
        hkMemory::getInstance().memoryState = hkMemory::MEMORY_STATE_OUT_OF_MEMORY;
    }
    bool armed = false;
};

enum class Shortage { SCRATCH_REFUSED, MARKED_IN_NARROW_PHASE };

struct StepTrace {
    std::vector<int> results;
    std::vector<hkReal> psiTimes;
    std::vector<hkUint8> image;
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

// A shortage met before the integrate or inside the collide: the multithreaded step reports each step as the
// single-threaded step does, counts the same time, and once memory is back the two worlds agree bit for bit.
TEST_F(MtWorldScratchShortageRecoveryTest, ShortageLeavesTheWorldAsTheSingleThreadedStepDoes) {
    for (const Shortage shortage : {Shortage::SCRATCH_REFUSED, Shortage::MARKED_IN_NARROW_PHASE}) {
        SCOPED_TRACE(int(shortage));
        auto run = [&](bool multithreaded) {
            makePile(multithreaded);
            ShortageInNarrowPhase marker;
            world->addCollisionListener(&marker);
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
            for (int s = 0; s < 100; ++s) {
                const bool short_ = s >= 40 && s < 43;
                int result;
                if (short_ && shortage == Shortage::SCRATCH_REFUSED) {
                    RefusedScratchFrames refused;
                    result = step();
                } else {
                    marker.armed = short_ && shortage == Shortage::MARKED_IN_NARROW_PHASE;
                    result = step();
                }
                trace.results.push_back(result);
                trace.psiTimes.push_back(world->getCurrentPsiTime());
            }
            world->removeCollisionListener(&marker);
            appendBodyStateImage(trace.image, m_pile);
            m_pile.clear();
            return trace;
        };
        const StepTrace single = run(false);
        const StepTrace multi = run(true);
        EXPECT_NE(HK_STEP_RESULT_SUCCESS, single.results[40]);
        EXPECT_EQ(HK_STEP_RESULT_SUCCESS, single.results.back());
        EXPECT_EQ(single.results, multi.results);
        EXPECT_EQ(single.psiTimes, multi.psiTimes);
        EXPECT_TRUE(single.image == multi.image);
        EXPECT_EQ(hkMemory::MEMORY_STATE_OK, hkMemory::getInstance().memoryState);
        hkMemory::getInstance().memoryState = hkMemory::MEMORY_STATE_OK;
    }
}

} // namespace
