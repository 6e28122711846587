// A whole step of a toppling pile refused memory at each of its requests in turn, one request alone or every one
// from there on, single-threaded and on 0, 1, 2 and 4 worker threads, on the stepping thread, on the workers or on
// all of them: no step crashes, the world stays consistent, and once memory is back every pair of overlapping boxes
// has its agent again.
#include "support/GrantedThenRefusedMemory.h"
#include "support/RefusingMainMemory.h"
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
    // Where the refused step is refused memory.
    enum class Refused { onSteppingThread, onWorkers, onAllThreads };

    // Steps the pile, single-threaded when workers is negative, else as jobs on that many workers. Their memory
    // can be refused, and caches nothing so that a warm cache does not serve their whole step.
    struct Stepper {
        Stepper(WholeStepRefusedMemoryTest& test, int workers)
            : test(test), workers(workers), workerMemory(test.m_pool, 0) {
            hkpWorld::registerWithJobQueue(&queue);
            if (workers > 0)
                pool = std::make_unique<WorkerThreadPool>(&workerMemory, workers);
        }
        // One step, with the `grants + 1`th request for memory refused and the `refusals - 1` after it, counted over
        // the threads the refusal is on. Returns whether a request was refused.
        bool runRefused(Refused where, int grants, int refusals) {
            if (where == Refused::onSteppingThread) {
                GrantedThenRefusedMemory memory(grants, refusals);
                run(1);
                return memory.refused();
            }
            workerMemory.arm(grants, refusals);
            {
                std::unique_ptr<CallingThreadMemoryOver> stepping;
                if (where == Refused::onAllThreads)
                    stepping = std::make_unique<CallingThreadMemoryOver>(&workerMemory);
                run(1);
            }
            workerMemory.disarm();
            return workerMemory.refused();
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
        RefusingMainMemory workerMemory;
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

    struct Case {
        int workers;
        Refused where;
        int refusals;
        int at;
        bool joints;
    };

    // For each grant count in turn until the step meets no refusal: the pile stepped to `at`, one step refused from
    // there, then stepped on with memory back. Returns whether any step met a refusal. Which jobs a worker takes
    // varies from run to run, so a step that refused none of the workers' requests may only have left them none:
    // rows refusing workers go on until several grant counts in a row refused nothing.
    bool sweep(const Case& c) {
        SCOPED_TRACE(c.workers < 0 ? "single-threaded" : "workers " + std::to_string(c.workers));
        SCOPED_TRACE(c.where == Refused::onSteppingThread ? "on the stepping thread"
                     : c.where == Refused::onWorkers      ? "on the workers"
                                                          : "on all threads");
        SCOPED_TRACE(c.refusals == 1 ? "one request refused" : "every request from there on refused");
        SCOPED_TRACE("step " + std::to_string(c.at) + (c.joints ? " with joints" : ""));
        const int patience = c.where == Refused::onSteppingThread ? 1 : 4;
        bool sawRefusal = false;
        for (int grants = 0, unrefused = 0; unrefused < patience && !HasFailure(); ++grants) {
            SCOPED_TRACE(grants);
            if (grants >= 5000) {
                ADD_FAILURE() << "the step never ran out of requests to refuse";
                break;
            }
            makePile(c.workers >= 0);
            if (c.joints)
                joinPairs();
            bool refused;
            {
                Stepper stepper(*this, c.workers);
                stepper.run(c.at);
                refused = stepper.runRefused(c.where, grants, c.refusals);
                expectWorldConsistent();
                stepper.run(120);
            }
            sawRefusal = sawRefusal || refused;
            unrefused = refused ? 0 : unrefused + 1;
            EXPECT_EQ(world->simulation->previousStepResult, HK_STEP_RESULT_SUCCESS);
            expectWorldConsistent();
            expectAgentsOfOverlaps();
            expectPileInPlace();
            m_pile.clear();
        }
        return sawRefusal;
    }
};

constexpr int ALL = RefusingMainMemory::everyLaterRequest;

// Step 20 is while the boxes still fall and first meet; at step 60 they topple into each other, making agents,
// merging islands and growing contact atoms.
TEST_F(WholeStepRefusedMemoryTest, AStepRefusedAtAnyRequestKeepsTheWorldAndGetsItsPairsBack) {
    constexpr Refused STEPPING = Refused::onSteppingThread;
    const Case cases[] = {{-1, STEPPING, 1, 60, false},  {-1, STEPPING, ALL, 60, false}, {-1, STEPPING, 1, 20, false},
                          {-1, STEPPING, ALL, 20, true}, {-1, STEPPING, 1, 60, true},    {0, STEPPING, 1, 60, false},
                          {0, STEPPING, ALL, 60, false}, {0, STEPPING, 1, 20, true},     {1, STEPPING, 1, 60, false},
                          {1, STEPPING, ALL, 20, false}, {2, STEPPING, 1, 60, true},     {4, STEPPING, ALL, 60, false}};
    for (const Case& c : cases) {
        const bool sawRefusal = sweep(c);
        // With workers the stepping thread may leave every request of that step to them; alone it must have met a
        // refusal, or the row showed nothing.
        if (c.workers <= 0) {
            EXPECT_TRUE(sawRefusal);
        }
    }
}

// The workers' requests refused, alone or with the stepping thread's: the jobs a worker runs (integrating an island
// without its task header, colliding, the broad phase) meet the refusal, and the shortage flag is raised off the
// stepping thread. Its own suite, so that the race-checking build times it apart.
class WorkerRefusedMemoryTest : public WholeStepRefusedMemoryTest {};

TEST_F(WorkerRefusedMemoryTest, AStepWhoseWorkersAreRefusedKeepsTheWorldAndGetsItsPairsBack) {
    constexpr Refused WORKERS = Refused::onWorkers, EVERY = Refused::onAllThreads;
    const Case cases[] = {{1, WORKERS, 1, 60, false}, {2, WORKERS, ALL, 60, false}, {4, WORKERS, 1, 20, true},
                          {1, EVERY, ALL, 60, true},  {2, EVERY, 1, 60, false},     {4, EVERY, ALL, 20, false}};
    bool workersRefused = false;
    for (const Case& c : cases) {
        const bool sawRefusal = sweep(c);
        // The stepping thread takes part in every step; a worker, in most.
        if (c.where == EVERY) {
            EXPECT_TRUE(sawRefusal);
        } else {
            workersRefused = workersRefused || sawRefusal;
        }
    }
    EXPECT_TRUE(workersRefused) << "no row refused a worker's request";
}

} // namespace
