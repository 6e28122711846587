// A whole step of a toppling pile refused memory at each of its requests in turn, one request alone or every one
// from there on, single-threaded and on 0, 1, 2 and 4 worker threads: no step crashes, the world stays consistent,
// and once memory is back every pair of overlapping boxes has its agent again.
#include "support/GrantedThenRefusedMemory.h"
#include "support/ScratchShortagePile.h"
#include "support/WorkerThreadPool.h"

#include "Common/serialization/JobQueue/hkJobQueue.h"

#include <memory>

namespace {

class WholeStepRefusedMemoryTest : public ScratchShortagePile {
protected:
    // Steps the pile `steps` times, single-threaded when workers is negative, else as jobs on that many workers.
    struct Stepper {
        Stepper(WholeStepRefusedMemoryTest& test, int workers) : test(test), workers(workers) {
            hkpWorld::registerWithJobQueue(&queue);
            if (workers > 0)
                pool = std::make_unique<WorkerThreadPool>(test.m_pool, workers);
        }
        void run(int steps) {
            for (int s = 0; s < steps; ++s) {
                if (workers >= 0)
                    test.world->stepMultithreaded(&queue, pool.get(), STEP);
                else
                    test.world->stepDeltaTime(STEP);
            }
        }
        WholeStepRefusedMemoryTest& test;
        int workers;
        hkJobQueue queue{hkJobQueue::Cinfo{}};
        std::unique_ptr<WorkerThreadPool> pool;
    };
};

TEST_F(WholeStepRefusedMemoryTest, AStepRefusedAtAnyRequestKeepsTheWorldAndGetsItsPairsBack) {
    // The step at 60 is one where boxes meet and part: it makes agents, merges islands and grows contact atoms.
    constexpr int before = 60, after = 120;
    struct Case {
        int workers;
        int refusals;
    } cases[] = {{-1, 1}, {-1, 1 << 30}, {0, 1}, {0, 1 << 30}, {1, 1}, {1, 1 << 30}, {2, 1}, {4, 1 << 30}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.workers < 0 ? "single-threaded" : "workers " + std::to_string(c.workers));
        SCOPED_TRACE(c.refusals == 1 ? "one request refused" : "every request from there on refused");
        bool sawRefusal = false;
        for (int grants = 0;; ++grants) {
            SCOPED_TRACE(grants);
            ASSERT_LT(grants, 5000);
            makePile(c.workers >= 0);
            bool refused;
            {
                Stepper stepper(*this, c.workers);
                stepper.run(before);
                {
                    GrantedThenRefusedMemory memory(grants, c.refusals);
                    stepper.run(1);
                    refused = memory.refused();
                }
                expectWorldConsistent();
                stepper.run(after);
            }
            sawRefusal = sawRefusal || refused;
            EXPECT_EQ(world->simulation->previousStepResult, HK_STEP_RESULT_SUCCESS);
            expectWorldConsistent();
            expectAgentsOfOverlaps();
            expectPileInPlace();
            m_pile.clear();
            if (!refused || HasFailure())
                break;
        }
        EXPECT_TRUE(sawRefusal);
    }
}

} // namespace
