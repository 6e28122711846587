// A whole step of a toppling pile refused memory at each of its requests in turn, one request alone or every one
// from there on, single-threaded and on 0, 1, 2 and 4 worker threads: no step crashes, the world stays consistent,
// and once memory is back every pair of overlapping boxes has its agent again.
#include "support/GrantedThenRefusedMemory.h"
#include "support/ScratchShortagePile.h"
#include "support/WorkerThreadPool.h"

#include "Common/serialization/JobQueue/hkJobQueue.h"
#include "constraints/Data/BallAndSocket/hkpBallAndSocketConstraintData.h"
#include "constraints/Instance/hkpConstraintInstance.h"

#include <memory>
#include <string>

namespace {

class WholeStepRefusedMemoryTest : public ScratchShortagePile {
protected:
    // Steps the pile, single-threaded when workers is negative, else as jobs on that many workers.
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

    // Neighbouring boxes of the pile joined in twos, so that the step also adds and solves joints.
    void joinPairs() {
        for (size_t i = 1; i + 1 < m_pile.size(); i += 2) {
            hkVector4 pivot = m_pile[i]->getTransform().getTranslation();
            pivot.add4(m_pile[i + 1]->getTransform().getTranslation());
            pivot.mul4(0.5f);
            auto* data = new hkpBallAndSocketConstraintData();
            data->setInWorldSpace(m_pile[i]->getTransform(), m_pile[i + 1]->getTransform(), pivot);
            world->createAndAddConstraintInstance(m_pile[i], m_pile[i + 1], data)->removeReference();
            data->removeReference();
        }
    }
};

TEST_F(WholeStepRefusedMemoryTest, AStepRefusedAtAnyRequestKeepsTheWorldAndGetsItsPairsBack) {
    constexpr int ALL = 1 << 30;
    // Step 20 is while the boxes still fall and first meet; at step 60 they topple into each other, making agents,
    // merging islands and growing contact atoms.
    struct Case {
        int workers;
        int refusals;
        int at;
        bool joints;
    } cases[] = {{-1, 1, 60, false}, {-1, ALL, 60, false}, {-1, 1, 20, false}, {-1, ALL, 20, true},
                 {-1, 1, 60, true},  {0, 1, 60, false},    {0, ALL, 60, false}, {0, 1, 20, true},
                 {1, 1, 60, false},  {1, ALL, 20, false},  {2, 1, 60, true},    {4, ALL, 60, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.workers < 0 ? "single-threaded" : "workers " + std::to_string(c.workers));
        SCOPED_TRACE(c.refusals == 1 ? "one request refused" : "every request from there on refused");
        SCOPED_TRACE("step " + std::to_string(c.at) + (c.joints ? " with joints" : ""));
        bool sawRefusal = false;
        for (int grants = 0;; ++grants) {
            SCOPED_TRACE(grants);
            ASSERT_LT(grants, 5000);
            makePile(c.workers >= 0);
            if (c.joints)
                joinPairs();
            bool refused;
            {
                Stepper stepper(*this, c.workers);
                stepper.run(c.at);
                {
                    GrantedThenRefusedMemory memory(grants, c.refusals);
                    stepper.run(1);
                    refused = memory.refused();
                }
                expectWorldConsistent();
                stepper.run(120);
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
        // With workers the calling thread may leave every request of that step to them, whose memory is not
        // refused; alone it must have met a refusal, or the row showed nothing.
        if (c.workers <= 0) {
            EXPECT_TRUE(sawRefusal);
        }
    }
}

} // namespace
