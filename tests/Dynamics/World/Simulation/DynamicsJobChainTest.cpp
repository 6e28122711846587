// Islands stepped through their chains of dynamics jobs on the calling thread, against the single-threaded island
// solve, and the Jacobian tasks and batch sets a large island is cut into.
#include "Dynamics/Collide/hkpContactImpulseLimitBreachedListener.h"
#include "Dynamics/Constraint/hkpConstraintInternal.h"
#include "Dynamics/Motion/hkpMotion.h"
#include "Dynamics/World/Simulation/Job/hkpDynamicsJob.h"
#include "constraints/Data/Breakable/hkpBreakableConstraintData.h"
#include "constraints/Data/Malleable/hkpMalleableConstraintData.h"
#include "constraints/Data/Prismatic/hkpPrismaticConstraintData.h"
#include "constraints/Data/Ragdoll/hkpRagdollConstraintData.h"
#include "constraints/Data/StiffSpring/hkpStiffSpringConstraintData.h"
#include "constraints/Motor/hkpSpringDamperConstraintMotor.h"
#include "constraints/Solver/hkpJacobianRecord.h"
#include "constraints/Solver/hkpSolverResult.h"
#include "constraints/Solver/hkpVelocityAccumulator.h"
#include "scenes/JointScenes.h"
#include "support/DynamicsJobStep.h"
#include "support/PhysicsTestContext.h"
#include "support/ResultDigest.h"
#include "support/RefusedScratchFrames.h"
#include "support/WorkerThreadPool.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

using Entry = hkJobQueue::JobQueueEntry;

// Called with every job before it runs; the test's table forwards to the dynamics dispatcher.
std::function<void(Entry&)> g_dynamicsJobChainHook;

// While an integrate job runs, its thread's stack area holds this many bytes and refuses the rest; negative: the
// thread's own stack area.
int g_integrateStackAreaBytes = -1;

hkJobQueue::JobStatus dynamicsJobChainObserved(hkJobQueue& queue, Entry& job) {
    if (g_dynamicsJobChainHook)
        g_dynamicsJobChainHook(job);
    if (g_integrateStackAreaBytes >= 0 && hkpJobAs<hkpDynamicsJob>(job).m_jobSubType == DYNJOB_INTEGRATE) {
        const RefusedScratchFrames refused(g_integrateStackAreaBytes);
        return processDynamicsJob(queue, job);
    }
    return processDynamicsJob(queue, job);
}

constexpr hkReal CHAIN_STEP = 1.0f / 60.0f; // (s)

JointSceneDescription dynamicsJobChainHanging(int links) {
    return jointSceneChain(JointSceneKind::BALL_AND_SOCKET, links, hkVector4(0.0f, 0.0f, 0.0f), true);
}

// Bodies on a 10 x 30 grid joined at midpoints: each to the next, then random pairs up to `joints`, a tenth of
// those to the world.
JointSceneDescription dynamicsJobChainRandomIsland(int bodies, int joints, unsigned seed) {
    JointSceneDescription scene;
    for (int i = 0; i < bodies; ++i)
        scene.bodies.push_back(
            jointSceneBox(hkVector4(0.2f, 0.2f, 0.2f), 1.0f, hkVector4(hkReal(i % 10), 0.0f, hkReal(i / 10))));
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> pick(0, bodies - 1);
    for (int j = 0; j < joints; ++j) {
        const int a = j < bodies - 1 ? j : pick(random);
        int b = j < bodies - 1 ? j + 1 : random() % 10 == 0 ? -1 : pick(random);
        if (b == a)
            b = (a + 1) % bodies;
        hkVector4 pivot = scene.bodies[a].position;
        if (b >= 0) {
            pivot.add4(scene.bodies[b].position);
            pivot.mul4(0.5f);
        }
        scene.joints.push_back({JointSceneKind::BALL_AND_SOCKET, a, b, pivot, hkVector4(0.0f, 0.0f, 1.0f), 0, 0});
    }
    return scene;
}

bool dynamicsJobChainSameBits(const hkVector4& a, const hkVector4& b) {
    for (int i = 0; i < 3; ++i)
        if (std::bit_cast<hkUint32>(a(i)) != std::bit_cast<hkUint32>(b(i)))
            return false;
    return true;
}

class DynamicsJobChainTest : public PhysicsTestContext {
protected:
    void TearDown() override {
        g_dynamicsJobChainHook = nullptr;
        g_integrateStackAreaBytes = -1;
        release();
        PhysicsTestContext::TearDown();
    }

    // Lets go of the scene pair, its job step and the extra joints, so that a table of cases can build the next.
    void release() {
        step.reset();
        for (hkpConstraintInstance* c : extra)
            c->removeReference();
        extra.clear();
        jobs.reset();
        reference.reset();
    }

    // The same scene twice: one stepped by jobs, one by the single-threaded solve.
    void build(const JointSceneDescription& scene, bool chainInstance, int multithreadConfig) {
        jobs = std::make_unique<JointSceneInWorld>(scene);
        reference = std::make_unique<JointSceneInWorld>(scene);
        if (chainInstance) {
            // A second joint at the first link's top, whose record says it is not of the normal type (as a chain's
            // does), so the island is solved as one stream; the single-threaded solve does not look at it.
            for (JointSceneInWorld* s : {jobs.get(), reference.get()}) {
                auto* data = new hkpBallAndSocketConstraintData();
                data->setInWorldSpace(s->transformOf(0), s->transformOf(-1), hkVector4(0.0f, 0.0f, 0.0f));
                auto* instance =
                    new hkpConstraintInstance(s->bodies[0], nullptr, data, hkpConstraintInstance::PRIORITY_PSI);
                data->removeReference();
                s->world->addConstraint(instance);
                instance->internal->isNormalType = 0;
                extra.push_back(instance);
            }
        }
        step = std::make_unique<DynamicsJobStep>(jobs->world, multithreadConfig);
        static const hkJobQueue::ProcessJobFunc observed[DYNJOB_END] = {
            dynamicsJobChainObserved, dynamicsJobChainObserved, dynamicsJobChainObserved, dynamicsJobChainObserved,
            dynamicsJobChainObserved, dynamicsJobChainObserved, dynamicsJobChainObserved, dynamicsJobChainObserved,
            dynamicsJobChainObserved, dynamicsJobChainObserved, dynamicsJobChainObserved, dynamicsJobChainObserved,
            dynamicsJobChainObserved, dynamicsJobChainObserved, dynamicsJobChainObserved, dynamicsJobChainObserved};
        for (int type = 0; type < 2; ++type)
            step->queue().registerJobHandler(type, observed, DYNJOB_END, popDynamicsJob, finishDynamicsJob);
        g_dynamicsJobChainHook = [this](Entry& e) { seen.push_back(hkpJobAs<hkpDynamicsJob>(e).m_jobSubType); };
    }

    void stepBoth() {
        step->run(CHAIN_STEP);
        DynamicsJobStep::runSingleThreaded(reference->world, CHAIN_STEP);
    }

    void expectSameBodyStates() {
        ASSERT_EQ(jobs->bodies.size(), reference->bodies.size());
        for (size_t i = 0; i < jobs->bodies.size(); ++i) {
            SCOPED_TRACE(i);
            const hkpRigidBody* a = jobs->bodies[i];
            const hkpRigidBody* b = reference->bodies[i];
            EXPECT_TRUE(
                dynamicsJobChainSameBits(a->getTransform().getTranslation(), b->getTransform().getTranslation()));
            for (int c = 0; c < 3; ++c)
                EXPECT_TRUE(dynamicsJobChainSameBits(a->getTransform().getRotation().getColumn(c),
                                                     b->getTransform().getRotation().getColumn(c)));
            EXPECT_TRUE(dynamicsJobChainSameBits(a->getLinearVelocity(), b->getLinearVelocity()));
            EXPECT_TRUE(dynamicsJobChainSameBits(a->getAngularVelocity(), b->getAngularVelocity()));
        }
    }

    int count(hkpDynamicsJobType type) const { return int(std::count(seen.begin(), seen.end(), type)); }

    // Steps the job-stepped scene `frames` frames with `workers` threads beside the caller; gives its state's bits.
    std::vector<hkUint32> runOnWorkers(int workers, int frames);

    std::unique_ptr<JointSceneInWorld> jobs;
    std::unique_ptr<JointSceneInWorld> reference;
    std::unique_ptr<DynamicsJobStep> step;
    std::vector<hkpConstraintInstance*> extra;
    std::vector<int> seen;
};

TEST_F(DynamicsJobChainTest, IslandBelowTheConfigIsSolvedInsideItsIntegrateJob) {
    // 144 links and a free body beside them: a constrained and an unconstrained island.
    JointSceneDescription scene = dynamicsJobChainHanging(144);
    scene.bodies.push_back(jointSceneBox(hkVector4(0.5f, 0.5f, 0.5f), 2.0f, hkVector4(50.0f, 0.0f, 0.0f)));
    build(scene, false, 1000);
    ASSERT_EQ(2, jobs->world->getActiveSimulationIslands().getSize());
    for (int i = 0; i < 3; ++i)
        stepBoth();
    expectSameBodyStates();
    EXPECT_EQ(0, count(DYNJOB_BUILD_ACCUMULATORS));
    EXPECT_EQ(3 * 2, count(DYNJOB_INTEGRATE));
    EXPECT_EQ(3 * 2, count(DYNJOB_BROAD_PHASE));
}

// Checks of the one-stream Jacobian blocks, taken while the chain runs.
struct DynamicsJobChainBlocks {
    int numTasks = 0;
    std::vector<int> constraintsPerTask;
    bool firstEndsInJump = false;
    bool secondEndsInEndRecord = false;
};

TEST_F(DynamicsJobChainTest, OneStreamIslandOfTwoTasksGivesTheSingleThreadedSolve) {
    build(dynamicsJobChainHanging(144), true, 70);
    const hkUint8 FILL = 0xCD;
    DynamicsJobChainBlocks blocks;
    bool filled = false;
    g_dynamicsJobChainHook = [&](Entry& e) {
        const auto& job = hkpJobAs<hkpDynamicsJob>(e);
        seen.push_back(job.m_jobSubType);
        hkpIslandTaskHeader* header = job.m_taskHeader;
        if (job.m_jobSubType == DYNJOB_BUILD_JACOBIANS && !filled) {
            filled = true;
            std::memset(header->jacobians, FILL,
                        size_t(static_cast<hkUint8*>(header->results) - static_cast<hkUint8*>(header->jacobians)));
        }
        if (job.m_jobSubType != DYNJOB_SOLVE)
            return;
        blocks.numTasks = header->numJacobianTasks;
        for (hkpJacobianTask* t = header->jacobianTasks; t; t = t->m_next)
            blocks.constraintsPerTask.push_back(t->m_numConstraints);
        // The closing record is the last thing written in its block: only fill follows it.
        auto closing = [&](const hkpJacobianTask* t, int recordBytes) -> const hkUint8* {
            for (const hkUint8* p = t->m_jacobiansEnd - recordBytes; p >= t->m_jacobians; p -= 4) {
                bool rest = true;
                for (const hkUint8* q = p + recordBytes; q < t->m_jacobiansEnd && rest; ++q)
                    rest = *q == FILL;
                if (rest && p[0] != FILL)
                    return p;
            }
            return nullptr;
        };
        const hkpJacobianTask* first = header->jacobianTasks;
        if (const hkUint8* jump = closing(first, int(sizeof(hkpJacobianJumpRecord)))) {
            hkInt32 offset;
            std::memcpy(&offset, jump + offsetof(hkpJacobianJumpRecord, offset), sizeof(offset));
            blocks.firstEndsInJump =
                jump[0] == hkpJacobianRecord::JACOBIAN_JUMP && jump + offset == first->m_jacobiansEnd;
        }
        if (const hkpJacobianTask* second = first->m_next) {
            const hkUint8* end = closing(second, 4);
            blocks.secondEndsInEndRecord = end && end[0] == 0 && end[1] == 0 && end[2] == 0 && end[3] == 0;
        }
    };
    ASSERT_EQ(1, jobs->world->getActiveSimulationIslands().getSize());
    ASSERT_EQ(145, jobs->world->getActiveSimulationIslands()[0]->numConstraints);
    stepBoth();
    expectSameBodyStates();
    EXPECT_EQ(2, blocks.numTasks);
    EXPECT_EQ((std::vector<int>{144, 1}), blocks.constraintsPerTask);
    EXPECT_TRUE(blocks.firstEndsInJump);
    EXPECT_TRUE(blocks.secondEndsInEndRecord);
    EXPECT_EQ(1, count(DYNJOB_SOLVE));
    EXPECT_EQ(0, count(DYNJOB_APPLY_GRAVITY));
    EXPECT_EQ(2, count(DYNJOB_BUILD_JACOBIANS));
    EXPECT_EQ(2, count(DYNJOB_INTEGRATE_MOTIONS));
    EXPECT_EQ(1, count(DYNJOB_BROAD_PHASE));
    // Steps after the first, with the solver results of the one before in the runtimes.
    for (int i = 0; i < 3; ++i)
        stepBoth();
    expectSameBodyStates();
}

// Two chains 1 m apart, joined at their ends and cut apart again: one island that asks for a split, which this
// step's integrate job grants. Solved as one stream the split runs as a job beside the solve; an island of one
// Jacobian task runs its whole chain in its integrate job and splits after it. Either way the new island joins the
// broad phase.
TEST_F(DynamicsJobChainTest, SplitRunsBesideTheSolveAndItsNewIslandJoinsTheBroadPhase) {
    struct Case {
        const char* name;
        int links; // per chain
        bool oneStream;
    };
    const Case cases[] = {{"one stream", 75, true}, {"one task", 60, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        build(jointSceneChains(JointSceneKind::BALL_AND_SOCKET, 2, c.links), c.oneStream, 70);
        const int last = c.links - 1;
        for (JointSceneInWorld* s : {jobs.get(), reference.get()}) {
            auto* data = new hkpBallAndSocketConstraintData();
            data->setInWorldSpace(s->transformOf(last), s->transformOf(last + c.links),
                                  hkVector4(hkReal(c.links), 0.0f, 0.5f));
            hkpConstraintInstance* bridge = s->addConstraint(last, last + c.links, data);
            data->removeReference();
            ASSERT_TRUE(s->world->removeConstraint(bridge));
        }
        ASSERT_EQ(1, jobs->world->getActiveSimulationIslands().getSize());
        hkpSimulationIsland* island = jobs->world->getActiveSimulationIslands()[0];
        ASSERT_TRUE(island->splitRequested);
        island->splitCheckCounter = 7;
        seen.clear();
        stepBoth();
        // The integrate jobs read the island's entities as they were before the split.
        expectSameBodyStates();
        EXPECT_EQ(c.oneStream ? 1 : 0, count(DYNJOB_SPLIT_ISLAND));
        EXPECT_EQ(2, count(DYNJOB_BROAD_PHASE));
        const hkArray<hkpSimulationIsland*>& active = jobs->world->getActiveSimulationIslands();
        ASSERT_EQ(2, active.getSize());
        EXPECT_EQ(c.links, active[0]->entities.getSize());
        EXPECT_EQ(c.links, active[1]->entities.getSize());
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(i, active[i]->storageIndex);
            EXPECT_EQ(1, active[i]->isInActiveList);
        }
        for (const hkpRigidBody* body : jobs->bodies)
            ASSERT_TRUE(std::isfinite(body->getTransform().getTranslation()(1)));
        // The next step runs each island along its own chain.
        seen.clear();
        step->run(CHAIN_STEP);
        EXPECT_EQ(2, count(DYNJOB_INTEGRATE));
        EXPECT_EQ(2, count(DYNJOB_BROAD_PHASE));
        release();
    }
}

// Records the constraints named in the breaches the single-threaded solve fires.
class DynamicsJobChainBreaches : public hkpContactImpulseLimitBreachedListener {
public:
    void contactImpulseLimitBreachedCallback(const hkpContactImpulseLimitBreachedListenerInfo* breached,
                                             int count) override {
        ++calls;
        for (int i = 0; i < count; ++i)
            instances.push_back(breached[i].constraintInstance);
    }
    std::vector<const hkpConstraintInstance*> instances;
    int calls = 0;
};

TEST_F(DynamicsJobChainTest, BatchedIslandExportsEveryResultAfterClearingItsResultsAtStepZero) {
    const JointSceneDescription scene = dynamicsJobChainRandomIsland(300, 1000, 7);
    build(scene, false, 70);
    ASSERT_EQ(1, jobs->world->getActiveSimulationIslands().getSize());
    // The joints to the world hold the island up: with a tiny impulse limit each of them breaches in every solve.
    std::set<int> limited;
    for (JointSceneInWorld* s : {jobs.get(), reference.get()})
        for (size_t j = 0; j < scene.joints.size(); ++j)
            if (scene.joints[j].bodyB < 0) {
                static_cast<hkpBallAndSocketConstraintData*>(s->constraints[j]->getData())
                    ->setMaximumLinearImpulse(1e-3f);
                limited.insert(int(j));
            }
    ASSERT_FALSE(limited.empty());
    DynamicsJobChainBreaches referenceBreaches;
    reference->world->addContactImpulseLimitBreachedListener(&referenceBreaches);
    DynamicsJobChainBreaches firedByJobs;
    jobs->world->addContactImpulseLimitBreachedListener(&firedByJobs);
    // Every solver result starts as a NaN the export must overwrite.
    const hkUint32 sentinel = 0x7FC0DEADu;
    for (hkpRigidBody* body : jobs->bodies)
        for (const hkpConstraintInternal& c : body->getConstraintMasters()) {
            auto* results = static_cast<hkUint32*>(c.runtime);
            for (int r = 0; r < 2 * c.numSolverResults; ++r)
                results[r] = sentinel;
        }
    int exportState = -1;
    std::vector<const hkpConstraintInstance*> jobBreaches;
    g_dynamicsJobChainHook = [&](Entry& e) {
        const auto& job = hkpJobAs<hkpDynamicsJob>(e);
        seen.push_back(job.m_jobSubType);
        hkpIslandTaskHeader* header = job.m_taskHeader;
        // Garbage where the batches keep their temporaries: solving on it without clearing would blow up.
        if (job.m_jobSubType == DYNJOB_SOLVE_BATCH && count(DYNJOB_SOLVE_BATCH) == 1)
            std::memset(header->results, 0x7E,
                        size_t(static_cast<char*>(header->solverBuffer) + header->solverBufferSize -
                               static_cast<char*>(header->results)));
        if (job.m_jobSubType == DYNJOB_BROAD_PHASE) {
            exportState = header->exportState;
            for (hkpImpulseLimitList* l = header->impulseLimitLists; l; l = l->m_next)
                for (const hkpImpulseLimitBreachedElem& b : l->m_breaches)
                    jobBreaches.push_back(b.constraintInstance);
        }
    };
    stepBoth();
    reference->world->removeContactImpulseLimitBreachedListener(&referenceBreaches);
    jobs->world->removeContactImpulseLimitBreachedListener(&firedByJobs);
    EXPECT_EQ(1, exportState);
    EXPECT_GT(count(DYNJOB_SOLVE_BATCH), 0);
    EXPECT_EQ(0, count(DYNJOB_SOLVE));

    // The same breaches as the single-threaded export, as a set of joints: the limited ones.
    auto jointsOf = [](const JointSceneInWorld& s, const std::vector<const hkpConstraintInstance*>& instances) {
        std::multiset<int> joints;
        for (const hkpConstraintInstance* c : instances)
            joints.insert(int(std::find(s.constraints.begin(), s.constraints.end(), c) - s.constraints.begin()));
        return joints;
    };
    const std::multiset<int> fromJobs = jointsOf(*jobs, jobBreaches);
    EXPECT_EQ(jointsOf(*reference, referenceBreaches.instances), fromJobs);
    EXPECT_EQ(std::multiset<int>(limited.begin(), limited.end()), fromJobs);
    // The island's broad-phase job fires them all at once, after the export.
    EXPECT_EQ(1, firedByJobs.calls);
    EXPECT_EQ(fromJobs, jointsOf(*jobs, firedByJobs.instances));

    for (hkpRigidBody* body : jobs->bodies)
        for (const hkpConstraintInternal& c : body->getConstraintMasters()) {
            const auto* results = static_cast<const hkUint32*>(c.runtime);
            for (int r = 0; r < 2 * c.numSolverResults; ++r)
                ASSERT_NE(sentinel, results[r]);
        }
    // Another order of the same rows: close to the single-threaded solve, not equal.
    for (size_t i = 0; i < jobs->bodies.size(); ++i) {
        hkVector4 d;
        d.setSub4(jobs->bodies[i]->getTransform().getTranslation(),
                  reference->bodies[i]->getTransform().getTranslation());
        ASSERT_LT(d.length3(), 1e-2f) << i;
    }
}

// Islands at the edges of the job path, stepped several times: one body, bodies filling one part of body work, one
// task full to the last entry and one spilling into a second, every set one batch. One-stream islands match the single-threaded solve bit for bit.
TEST_F(DynamicsJobChainTest, EdgeIslandsFollowTheSingleThreadedSolveOverSeveralSteps) {
    struct Case {
        const char* name;
        JointSceneDescription scene;
        bool chainInstance;
        int multithreadConfig;
        int solverFlag;
        bool oneTask; // the island's chain runs inside its integrate job
    };
    const Case cases[] = {
        {"one body, batched", dynamicsJobChainHanging(1), false, 0, 0, true},
        {"one body, one stream", dynamicsJobChainHanging(1), true, 0, 0, false},
        {"144 in one stream", dynamicsJobChainHanging(143), true, 70, 0, false},
        {"128 bodies batched", dynamicsJobChainHanging(128), false, 70, 0, true},
        {"144 batched, bodies over one part", dynamicsJobChainHanging(144), false, 70, 0, false},
        {"145 batched", dynamicsJobChainHanging(145), false, 70, 0, false},
        {"one batch per set", dynamicsJobChainRandomIsland(300, 1000, 3), false, 70, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        build(c.scene, c.chainInstance, c.multithreadConfig);
        jobs->world->solverInfo.solverFlag = c.solverFlag;
        reference->world->solverInfo.solverFlag = c.solverFlag;
        for (int s = 0; s < 4; ++s) {
            seen.clear();
            stepBoth();
            if (c.oneTask)
                ASSERT_EQ(0, count(DYNJOB_SOLVE_BATCH) + count(DYNJOB_INTEGRATE_MOTIONS)) << "step " << s;
            else
                ASSERT_GT(count(DYNJOB_BUILD_ACCUMULATORS), 0) << "step " << s;
            if (c.chainInstance) {
                expectSameBodyStates();
                continue;
            }
            for (size_t i = 0; i < jobs->bodies.size(); ++i) {
                hkVector4 d;
                d.setSub4(jobs->bodies[i]->getTransform().getTranslation(),
                          reference->bodies[i]->getTransform().getTranslation());
                ASSERT_LT(d.length3(), 1e-2f) << "step " << s << " body " << i;
            }
        }
        release();
    }
}

// Worker threads take the batches of a set, the record chunks and the integrate parts in any order; every one of
// them writes only its own bodies and results, so the step is the calling thread's bit for bit.
TEST_F(DynamicsJobChainTest, WorkerThreadsGiveTheCallingThreadsStep) {
    const JointSceneDescription scene = dynamicsJobChainRandomIsland(300, 1000, 9);
    build(scene, false, 70);
    JointSceneInWorld threaded(scene);
    {
        DynamicsJobStep threadedStep(threaded.world);
        WorkerThreadPool pool(m_pool, 3);
        for (int s = 0; s < 5; ++s) {
            step->run(CHAIN_STEP);
            threadedStep.run(CHAIN_STEP, &pool);
        }
    }
    for (size_t i = 0; i < jobs->bodies.size(); ++i) {
        SCOPED_TRACE(i);
        const hkpRigidBody* a = jobs->bodies[i];
        const hkpRigidBody* b = threaded.bodies[i];
        ASSERT_TRUE(dynamicsJobChainSameBits(a->getTransform().getTranslation(), b->getTransform().getTranslation()));
        ASSERT_TRUE(dynamicsJobChainSameBits(a->getLinearVelocity(), b->getLinearVelocity()));
        ASSERT_TRUE(dynamicsJobChainSameBits(a->getAngularVelocity(), b->getAngularVelocity()));
    }
}

// A one-stream island of three Jacobian tasks on 2 and 4 threads: the tasks are built on whichever threads take them,
// each noting where its joints' records start, and the solve rebuilds those joints' rows between its steps from what
// every task noted. The step is the single-threaded solve's bit for bit.
TEST_F(DynamicsJobChainTest, OneStreamIslandOnWorkerThreadsGivesTheSingleThreadedSolve) {
    for (int workers : {1, 3}) {
        SCOPED_TRACE(workers);
        build(dynamicsJobChainHanging(300), true, 70);
        // The observing hook would record from every thread at once.
        g_dynamicsJobChainHook = nullptr;
        {
            WorkerThreadPool pool(m_pool, workers);
            for (int s = 0; s < 4; ++s) {
                step->run(CHAIN_STEP, &pool);
                DynamicsJobStep::runSingleThreaded(reference->world, CHAIN_STEP);
            }
        }
        ASSERT_EQ(1, jobs->world->getActiveSimulationIslands().getSize());
        expectSameBodyStates();
        release();
    }
}

// Cuts the island of a random scene into tasks on a scratch buffer.
class JacobianTasksTest : public DynamicsJobChainTest {
protected:
    void cut(int solverFlag) {
        hkpSimulationIsland* island = jobs->world->getActiveSimulationIslands()[0];
        buffer.assign(size_t(4 * 1024 * 1024), 0);
        header = std::make_unique<hkpIslandTaskHeader>();
        header->bodyRecords = reinterpret_cast<hkpVelocityAccumulator*>(buffer.data());
        header->jacobians = buffer.data() + 1024 * 1024;
        header->results = buffer.data() + 3 * 1024 * 1024;
        ASSERT_TRUE(createJacobianTasks(island, *header, solverFlag));
    }
    void TearDown() override {
        if (header) {
            hkpFreeJacobianTasks(*header);
            header->newIslands.~hkArray();
            new (&header->newIslands) hkArray<hkpSimulationIsland*>();
        }
        DynamicsJobChainTest::TearDown();
    }
    std::vector<hkUint8> buffer;
    std::unique_ptr<hkpIslandTaskHeader> header;
};

TEST_F(JacobianTasksTest, BatchSetsNeverShareABodyAndLateConstraintsComeLast) {
    build(dynamicsJobChainRandomIsland(300, 1000, 11), false, 70);
    ASSERT_EQ(1, jobs->world->getActiveSimulationIslands().getSize());
    std::set<const hkpConstraintInternal*> callbacks;
    int k = 0;
    for (hkpRigidBody* body : jobs->bodies)
        for (hkpConstraintInternal& c : body->constraintsMaster) {
            if (k % 7 == 0)
                c.constraint->setPriority(hkpConstraintInstance::PRIORITY_TOI_HIGHER);
            // Bits 1 and 2 ask for the callback job; 4 alone does not.
            c.callbackRequest = hkUint8(k % 5 == 1 ? 1 : k % 5 == 2 ? 2 : k % 5 == 3 ? 4 : 0);
            if (k % 5 == 1 || k % 5 == 2)
                callbacks.insert(&c);
            ++k;
        }
    for (int solverFlag : {0, 1}) {
        SCOPED_TRACE(solverFlag);
        cut(solverFlag);
        EXPECT_EQ(0, header->solveAsOneStream);
        std::map<const hkpConstraintInstance*, int> taken;
        bool late = false;
        int tasks = 0;
        for (const hkpJacobianTask* t = header->jacobianTasks; t; t = t->m_next, ++tasks) {
            ASSERT_LE(t->m_numConstraints, HK_JACOBIAN_TASK_MAX_CONSTRAINTS);
            for (int i = 0; i < t->m_numConstraints; ++i) {
                const hkpConstraintInstance* c = t->m_entries[i].m_instance;
                taken[c]++;
                const bool isLate = c->priority > hkpConstraintInstance::PRIORITY_TOI;
                ASSERT_FALSE(late && !isLate) << "a constraint of normal priority after a late one";
                late |= isLate;
            }
        }
        EXPECT_EQ(tasks, header->numJacobianTasks);
        ASSERT_EQ(1000u, taken.size());
        for (const auto& [c, n] : taken)
            ASSERT_EQ(1, n);

        // Walk the sets: inside a set, a moving body belongs to one batch only.
        const hkpSolverBatchTask* b = header->firstBatchSet;
        const hkpJacobianTask* t = header->jacobianTasks;
        int sets = 0;
        int setSize = header->numTasksInFirstSet;
        while (b) {
            ++sets;
            std::map<int, int> batchOf;
            int inSet = 0;
            const hkpSolverBatchTask* first = b;
            for (;; b = b->m_next, t = t->m_next) {
                ASSERT_NE(nullptr, t);
                EXPECT_EQ(b->m_jacobians, t->m_jacobians);
                EXPECT_EQ(t, b->m_jacobianTask);
                for (int i = 0; i < t->m_numConstraints; ++i)
                    for (int body : {t->m_entries[i].m_bodyRecordA, t->m_entries[i].m_bodyRecordB}) {
                        if (body == 0)
                            continue;
                        auto [it, fresh] = batchOf.emplace(body, inSet);
                        ASSERT_TRUE(fresh || it->second == inSet) << "body " << body << " in two batches of a set";
                    }
                ++inSet;
                if (b->m_lastInSet)
                    break;
            }
            EXPECT_EQ(setSize, inSet);
            if (solverFlag) {
                EXPECT_EQ(1, inSet);
            }
            for (const hkpSolverBatchTask* s = first; s != b->m_next; s = s->m_next)
                EXPECT_EQ(b->m_next, s->m_nextSetFirst);
            setSize = b->m_numTasksInNextSet;
            b = b->m_next;
            t = t->m_next;
        }
        EXPECT_EQ(nullptr, t);
        EXPECT_GT(sets, 1);

        std::set<const hkpConstraintInternal*> listed(header->callbackConstraints,
                                                      header->callbackConstraints + header->numCallbackConstraints);
        EXPECT_EQ(callbacks, listed);
        EXPECT_EQ(header->bodyRecords + 301, header->bodyRecordsEnd);
        EXPECT_EQ(3, header->numGravityChunks);
        hkpFreeJacobianTasks(*header);
    }
}

// A solver pass lets a task start as soon as the earlier tasks it depends on are solved, not the whole set before
// it: each body must still meet its rows in task order. So every task waits for exactly the last earlier task that
// touched each of its moving bodies (none for the fixed world, of which each task has a copy), found here by
// walking every earlier task, with and without the one-batch-per-set flag and with late constraints cut last.
TEST_F(JacobianTasksTest, EachBatchWaitsForTheLastEarlierBatchOfEachOfItsBodies) {
    build(dynamicsJobChainRandomIsland(300, 1000, 11), false, 70);
    int k = 0;
    for (hkpRigidBody* body : jobs->bodies)
        for (hkpConstraintInternal& c : body->constraintsMaster)
            if (k++ % 7 == 0)
                c.constraint->setPriority(hkpConstraintInstance::PRIORITY_TOI_HIGHER);
    for (int solverFlag : {0, 1}) {
        SCOPED_TRACE(solverFlag);
        cut(solverFlag);
        ASSERT_EQ(0, header->solveAsOneStream);
        std::vector<const hkpSolverBatchTask*> earlier;
        int waits = 0;
        for (const hkpSolverBatchTask* b = header->batchTasks; b; b = b->m_next) {
            std::set<int> bodies;
            const hkpJacobianTask& t = *b->m_jacobianTask;
            for (int i = 0; i < t.m_numConstraints; ++i)
                for (int body : {t.m_entries[i].m_bodyRecordA, t.m_entries[i].m_bodyRecordB})
                    if (body >= 1 && body <= 300)
                        bodies.insert(body);
            std::set<const hkpSolverBatchTask*> expected;
            for (int body : bodies)
                for (auto e = earlier.rbegin(); e != earlier.rend(); ++e) {
                    const hkpJacobianTask& et = *(*e)->m_jacobianTask;
                    bool touches = false;
                    for (int i = 0; i < et.m_numConstraints && !touches; ++i)
                        touches = et.m_entries[i].m_bodyRecordA == body || et.m_entries[i].m_bodyRecordB == body;
                    if (touches) {
                        expected.insert(*e);
                        break;
                    }
                }
            const std::set<const hkpSolverBatchTask*> after(b->m_after, b->m_after + b->m_numAfter);
            EXPECT_EQ(size_t(b->m_numAfter), after.size()) << "a task listed twice";
            EXPECT_EQ(expected, after) << "batch " << earlier.size();
            waits += b->m_numAfter;
            earlier.push_back(b);
        }
        EXPECT_EQ(header->numJacobianTasks, int(earlier.size()));
        EXPECT_GT(waits, 0);
        hkpFreeJacobianTasks(*header);
    }
}

// Memory running out while the tasks are cut: creation reports failure and leaves the header empty for the
// integrate job to solve the island itself. The cutter's scratch (the entity map, then each body's batch) comes
// from the thread's stack area; either one refused is the same failure, never a write through null.
TEST_F(JacobianTasksTest, FailedAllocationLeavesNoTasks) {
    // Over 1,024 constraints, so the callback list is a large block straight from the system.
    build(dynamicsJobChainRandomIsland(300, 1100, 5), false, 70);
    for (hkpRigidBody* body : jobs->bodies)
        for (hkpConstraintInternal& c : body->constraintsMaster)
            c.callbackRequest = hkpConstraintAtom::CALLBACK_REQUEST_NEW_CONTACT_POINT;
    hkpSimulationIsland* island = jobs->world->getActiveSimulationIslands()[0];
    // The map of 300 bodies: 1,024 slots of a pointer and an index, with the stack area's 16 bytes of rounding.
    constexpr int MAP_BYTES = 1024 * 16 + 16;
    struct Case {
        const char* name;
        bool refuseScratch;
        int stackAreaBytes;
    };
    const Case cases[] = {{"the heap refuses, the stack area has room", false, 0},
                          {"no room in the stack area for the entity map", true, 0},
                          {"stack area room for the entity map only", true, MAP_BYTES + 256}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        buffer.assign(size_t(4 * 1024 * 1024), 0);
        header = std::make_unique<hkpIslandTaskHeader>();
        header->bodyRecords = reinterpret_cast<hkpVelocityAccumulator*>(buffer.data());
        header->jacobians = buffer.data() + 1024 * 1024;
        header->results = buffer.data() + 3 * 1024 * 1024;
        bool created = true;
        if (c.refuseScratch) {
            RefusedScratchFrames refused(c.stackAreaBytes);
            created = createJacobianTasks(island, *header, 0);
        } else {
            RecordingSystemAllocator::failures = 1 << 20;
            created = createJacobianTasks(island, *header, 0);
            RecordingSystemAllocator::failures = 0;
        }
        EXPECT_FALSE(created);
        EXPECT_EQ(nullptr, header->jacobianTasks);
        EXPECT_EQ(nullptr, header->batchTasks);
        EXPECT_EQ(nullptr, header->callbackConstraints);
        EXPECT_EQ(0, header->numCallbackConstraints);
        EXPECT_EQ(nullptr, header->startRecords);
    }
    // The thread's own stack area is whole again: the island is cut as before.
    cut(0);
    EXPECT_NE(nullptr, header->jacobianTasks);
}

} // namespace

namespace {

// The bits of every body's position, rotation and velocities.
std::vector<hkUint32> dynamicsJobChainStateBits(const JointSceneInWorld& scene) {
    std::vector<hkUint32> bits;
    for (const hkpRigidBody* body : scene.bodies) {
        const hkTransform& t = body->getTransform();
        for (const hkVector4* v :
             {&t.getTranslation(), &t.getRotation().getColumn(0), &t.getRotation().getColumn(1),
              &t.getRotation().getColumn(2), &body->getLinearVelocity(), &body->getAngularVelocity()})
            for (int i = 0; i < 3; ++i)
                bits.push_back(std::bit_cast<hkUint32>((*v)(i)));
    }
    return bits;
}

std::vector<hkUint32> DynamicsJobChainTest::runOnWorkers(int workers, int frames) {
    std::unique_ptr<WorkerThreadPool> pool;
    if (workers > 0)
        pool = std::make_unique<WorkerThreadPool>(m_pool, workers);
    for (int f = 0; f < frames; ++f)
        step->run(CHAIN_STEP, pool.get());
    pool.reset();
    return dynamicsJobChainStateBits(*jobs);
}

bool dynamicsJobChainAllFinite(const std::vector<hkUint32>& bits) {
    return std::all_of(bits.begin(), bits.end(), [](hkUint32 b) { return std::isfinite(std::bit_cast<float>(b)); });
}

// A 300-link chain released horizontally, stepped by jobs as one stream and in solver batches on 1, 2 and 4 threads,
// beside the single-threaded solve: over 2 s its energy stays within 1 % of the swing's energy (the drop from
// the start to hanging straight down) of where it started, up or down. Which threads take the batches never
// changes a bit of the step; with one batch per set the batches solve the rows in the single-threaded order, and the
// step is the single-threaded one bit for bit. Links two and three apart are kept from touching, as they would not
// at rest.
TEST_F(DynamicsJobChainTest, LongChainKeepsItsEnergyOnJobs) {
    constexpr int LINKS = 300;
    const JointSceneDescription scene =
        jointSceneChain(JointSceneKind::BALL_AND_SOCKET, LINKS, hkVector4(0.0f, 0.0f, 0.0f));
    hkReal swing = 0.0f;
    for (int l = 0; l < LINKS; ++l)
        swing += 9.8f * (0.5f + hkReal(l));
    struct Case {
        const char* name;
        bool oneStream;
        int workers;
        int solverFlag;
        bool singleThreadedBits; // else the bits of the first batched case
    };
    const Case cases[] = {{"one stream", true, 0, 0, true},
                          {"batched, 1 thread", false, 0, 0, false},
                          {"batched, 2 threads", false, 1, 0, false},
                          {"batched, 4 threads", false, 3, 0, false},
                          {"one batch per set, 1 thread", false, 0, 1, true},
                          {"one batch per set, 4 threads", false, 3, 1, true}};
    std::vector<hkUint32> batchedBits;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        build(scene, c.oneStream, 70);
        jobs->world->solverInfo.solverFlag = hkUint8(c.solverFlag);
        seen.clear();
        // The observing hook would record from every thread at once.
        if (c.workers > 0)
            g_dynamicsJobChainHook = nullptr;
        const bool withReference = c.singleThreadedBits;
        for (int a = 0; a < LINKS; ++a)
            for (int b = a + 2; b < std::min(LINKS, a + 4); ++b) {
                jobs->disableCollisionsBetween(a, b);
                reference->disableCollisionsBetween(a, b);
            }
        const hkReal startJobs = jobs->energy();
        const hkReal startSingle = reference->energy();
        hkReal riseJobs = 0.0f, fallJobs = 0.0f, riseSingle = 0.0f, fallSingle = 0.0f;
        {
            std::unique_ptr<WorkerThreadPool> pool;
            if (c.workers > 0)
                pool = std::make_unique<WorkerThreadPool>(m_pool, c.workers);
            for (int s = 0; s < 120; ++s) {
                step->run(CHAIN_STEP, pool.get());
                const hkReal changeJobs = (jobs->energy() - startJobs) / swing;
                riseJobs = std::fmax(riseJobs, changeJobs);
                fallJobs = std::fmin(fallJobs, changeJobs);
                if (!withReference)
                    continue;
                DynamicsJobStep::runSingleThreaded(reference->world, CHAIN_STEP);
                const hkReal changeSingle = (reference->energy() - startSingle) / swing;
                riseSingle = std::fmax(riseSingle, changeSingle);
                fallSingle = std::fmin(fallSingle, changeSingle);
            }
        }
        std::printf("[ jobs     ] 300-link chain, %s: energy %+.4f / %+.4f of the swing (highest / lowest)\n", c.name,
                    double(riseJobs), double(fallJobs));
        EXPECT_LE(riseJobs, 0.01f);
        EXPECT_GE(fallJobs, -0.01f);
        if (withReference) {
            std::printf("[ jobs     ]   single-threaded beside it: %+.4f / %+.4f\n", double(riseSingle),
                        double(fallSingle));
            EXPECT_LE(riseSingle, 0.01f);
            EXPECT_GE(fallSingle, -0.01f);
        }
        if (c.workers == 0) {
            EXPECT_EQ(c.oneStream, count(DYNJOB_SOLVE) > 0);
            EXPECT_EQ(!c.oneStream, count(DYNJOB_SOLVE_BATCH) > 0);
        }
        const std::vector<hkUint32> bits = dynamicsJobChainStateBits(*jobs);
        if (c.singleThreadedBits)
            EXPECT_TRUE(bits == dynamicsJobChainStateBits(*reference)) << "differs from the single-threaded step";
        else if (batchedBits.empty())
            batchedBits = bits;
        else
            EXPECT_TRUE(bits == batchedBits) << "differs from the batched step on 1 thread";
        release();
    }
}

} // namespace

namespace {

// A 120-link chain cut into batches, with joints of every kind across it: links far apart along the chain (so in
// other batch tasks) joined by hinges, ragdolls with motors and limits, prismatics, springs, malleable and breakable
// ball-and-sockets that break within the first frames, some of them to the fixed body, and a keyframed link. Links
// that meet collide, so contacts share the island. The step is the same bit for bit whichever threads take the
// batches.
TEST_F(DynamicsJobChainTest, MixedJointsInBatchesGiveTheSameStepOnAnyThreads) {
    constexpr int LINKS = 120;
    const JointSceneDescription scene =
        jointSceneChain(JointSceneKind::BALL_AND_SOCKET, LINKS, hkVector4(0.0f, 0.0f, 0.0f));
    const hkVector4 x(1.0f, 0.0f, 0.0f), y(0.0f, 1.0f, 0.0f), z(0.0f, 0.0f, 1.0f);
    std::vector<hkUint32> firstBits;
    int broken = 0;
    for (const int workers : {0, 1, 2, 3, 7}) {
        SCOPED_TRACE(workers + 1);
        build(scene, false, 70);
        seen.clear();
        if (workers > 0)
            g_dynamicsJobChainHook = nullptr;
        JointSceneInWorld& s = *jobs;
        auto* motor = new hkpSpringDamperConstraintMotor(400.0f, 10.0f, 1000.0f);
        std::vector<hkpConstraintInstance*> breakables;
        for (int i = 3, k = 0; i + 40 < LINKS; i += 4, ++k) {
            const int a = i, b = (k % 3 == 0) ? -1 : i + 40;
            hkVector4 pivot = s.transformOf(a).getTranslation();
            hkpConstraintData* data = nullptr;
            switch (k % 6) {
            case 0: {
                auto* d = new hkpHingeConstraintData();
                d->setInWorldSpace(s.transformOf(a), s.transformOf(b), pivot, z);
                data = d;
                break;
            }
            case 1: {
                auto* d = new hkpRagdollConstraintData();
                d->setInWorldSpace(s.transformOf(a), s.transformOf(b), pivot, y, x);
                d->atoms.coneLimit.maxAngle = 0.5f;
                for (int m = 0; m < 3; ++m)
                    d->setMotor(m, motor);
                d->atoms.ragdollMotors.isEnabled = true;
                data = d;
                break;
            }
            case 2: {
                auto* d = new hkpPrismaticConstraintData();
                d->setInWorldSpace(s.transformOf(a), s.transformOf(b), pivot, y);
                d->setMotor(motor);
                d->atoms.motor.isEnabled = true;
                data = d;
                break;
            }
            case 3: {
                auto* d = new hkpStiffSpringConstraintData();
                d->setInBodySpace(hkVector4(0.2f, 0.0f, 0.0f), hkVector4(-0.2f, 0.0f, 0.0f), 3.0f);
                data = d;
                break;
            }
            case 4: {
                auto* inner = new hkpBallAndSocketConstraintData();
                inner->setInWorldSpace(s.transformOf(a), s.transformOf(b), pivot);
                auto* d = new hkpMalleableConstraintData(inner);
                d->setStrength(0.5f);
                inner->removeReference();
                data = d;
                break;
            }
            default: {
                auto* inner = new hkpBallAndSocketConstraintData();
                inner->setInWorldSpace(s.transformOf(a), s.transformOf(b), pivot);
                auto* d = new hkpBreakableConstraintData(inner);
                inner->removeReference();
                d->solverResultLimit = 0.05f;
                d->removeWhenBroken = (k / 6) % 2 == 0;
                data = d;
                break;
            }
            }
            hkpConstraintInstance* c = s.addConstraint(a, b, data);
            if (k % 6 == 5)
                breakables.push_back(c);
            data->removeReference();
        }
        motor->removeReference();
        s.bodies[LINKS / 2]->setMotionType(hkpMotion::MOTION_KEYFRAMED);
        s.bodies[LINKS / 2]->setLinearVelocity(hkVector4(0.0f, 1.0f, 0.5f));
        const std::vector<hkUint32> bits = runOnWorkers(workers, 60);
        if (workers == 0) {
            EXPECT_GT(count(DYNJOB_SOLVE_BATCH), 0);
        }
        broken = 0;
        for (hkpConstraintInstance* c : breakables)
            broken += c->owner == nullptr ? 1 : 0;
        ASSERT_TRUE(dynamicsJobChainAllFinite(bits));
        if (firstBits.empty())
            firstBits = bits;
        else
            EXPECT_TRUE(bits == firstBits) << "differs from the batched step on 1 thread";
        release();
    }
    std::printf("[ jobs     ] removed breakables: %d\n", broken);
    EXPECT_GT(broken, 0);
}

// Chains of each joint kind at the origin and 10 km from it, in batches: 4 threads step them as 1 does, bit for bit,
// and nothing turns to NaN where the floats are coarse.
TEST_F(DynamicsJobChainTest, BatchedChainsOfEachKindStepTheSameOnAnyThreadsFarOut) {
    struct Case {
        const char* name;
        JointSceneKind kind;
        hkReal originX;
    };
    const Case cases[] = {{"ball-and-socket", JointSceneKind::BALL_AND_SOCKET, 0.0f},
                          {"hinge", JointSceneKind::HINGE, 0.0f},
                          {"limited hinge", JointSceneKind::LIMITED_HINGE, 0.0f},
                          {"ball-and-socket 10 km out", JointSceneKind::BALL_AND_SOCKET, 1.0e4f},
                          {"limited hinge 10 km out", JointSceneKind::LIMITED_HINGE, 1.0e4f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const JointSceneDescription scene = jointSceneChain(c.kind, 100, hkVector4(c.originX, 0.0f, 0.0f));
        std::vector<hkUint32> firstBits;
        for (const int workers : {0, 3}) {
            SCOPED_TRACE(workers + 1);
            build(scene, false, 70);
            g_dynamicsJobChainHook = nullptr;
            const std::vector<hkUint32> bits = runOnWorkers(workers, 60);
            ASSERT_TRUE(dynamicsJobChainAllFinite(bits));
            if (firstBits.empty())
                firstBits = bits;
            else
                EXPECT_TRUE(bits == firstBits) << "differs from the batched step on 1 thread";
            release();
        }
    }
}

} // namespace

namespace {

// Chains side by side, 2 m apart, as separate islands: short ones whose joints and contacts fit one Jacobian task
// (one batch task, so every solver set is one task wide) and long ones cut into several tasks.
JointSceneDescription dynamicsJobChainIslandsOfTwoWidths() {
    JointSceneDescription scene;
    const int lengths[] = {75, 90, 110, 200, 300};
    for (int c = 0; c < 5; ++c)
        jointSceneAppend(scene, jointSceneChain(JointSceneKind::BALL_AND_SOCKET, lengths[c],
                                                hkVector4(0.0f, 0.0f, 2.0f * hkReal(c))));
    return scene;
}

// The stack area an island's integrate job gets: room for the island's entity map (a slot of a pointer and an index
// for each body, at least twice the bodies and at least 64, a power of two, and 16 bytes of rounding) and a little
// more, too little for the cutter's scratch, so that the cut fails once the accumulators of an island of several
// parts are queued beside it.
int dynamicsJobChainRoomForTheMapOnly(int bodies) {
    int slots = 64;
    while (slots < 2 * bodies)
        slots <<= 1;
    return slots * 16 + 16 + 256;
}

// Bodies damped and moving as the step starts, so that damping them twice shows in every body's velocity.
void dynamicsJobChainSetMoving(JointSceneInWorld& scene) {
    for (size_t i = 0; i < scene.bodies.size(); ++i) {
        hkpRigidBody* body = scene.bodies[i];
        body->getMotion()->motionState.linearDamping = 0.3f;
        body->getMotion()->motionState.angularDamping = 0.4f;
        body->setLinearVelocity(hkVector4(0.1f * hkReal(i % 7), -0.2f, 0.05f * hkReal(i % 3)));
        body->setAngularVelocity(hkVector4(0.0f, 0.3f * hkReal(i % 5), 0.1f));
    }
}

// The cut fails after the accumulator jobs of an island of several parts have damped its bodies' velocities: the
// island is solved on one thread from the velocities the step began with, bit for bit the single-threaded step, on
// the calling thread alone or with workers taking parts of the gather and the accumulators.
TEST_F(DynamicsJobChainTest, FailedCutBesideTheAccumulatorsGivesTheSingleThreadedSolve) {
    struct Case {
        int bodies;
        int joints;
        int workers;
    };
    const Case cases[] = {{129, 200, 0}, {300, 600, 0}, {300, 600, 3}, {1000, 1500, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bodies << " bodies on " << c.workers << " workers");
        release();
        seen.clear();
        build(dynamicsJobChainRandomIsland(c.bodies, c.joints, 11), false, 70);
        dynamicsJobChainSetMoving(*jobs);
        dynamicsJobChainSetMoving(*reference);
        g_integrateStackAreaBytes = dynamicsJobChainRoomForTheMapOnly(c.bodies);
        std::mutex seenLock;
        g_dynamicsJobChainHook = [&](Entry& e) {
            const std::lock_guard<std::mutex> lock(seenLock);
            seen.push_back(hkpJobAs<hkpDynamicsJob>(e).m_jobSubType);
        };
        constexpr int FRAMES = 3;
        runOnWorkers(c.workers, FRAMES);
        for (int f = 0; f < FRAMES; ++f)
            DynamicsJobStep::runSingleThreaded(reference->world, CHAIN_STEP);
        g_dynamicsJobChainHook = nullptr;
        g_integrateStackAreaBytes = -1;
        EXPECT_EQ(FRAMES, count(DYNJOB_SOLVE));
        EXPECT_EQ(0, count(DYNJOB_BUILD_JACOBIANS));
        EXPECT_EQ(FRAMES * ((c.bodies + 127) / 128), count(DYNJOB_BUILD_ACCUMULATORS));
        expectSameBodyStates();
    }
}

// A body that starts the step with a NaN velocity is stopped by its accumulator job and reported; after a failed
// cut the one-thread solve starts it from the stopped velocities, so it is reported once, as in the single-threaded
// step, and stays where that step leaves it.
TEST_F(DynamicsJobChainTest, FailedCutBesideTheAccumulatorsReportsAStoppedBodyOnce) {
    constexpr int BODIES = 300;
    build(dynamicsJobChainRandomIsland(BODIES, 600, 11), false, 70);
    const hkReal nan = std::numeric_limits<hkReal>::quiet_NaN();
    const int failed[] = {5, 200};
    for (JointSceneInWorld* s : {jobs.get(), reference.get()}) {
        dynamicsJobChainSetMoving(*s);
        s->bodies[failed[0]]->setLinearVelocity(hkVector4(nan, 0.0f, 0.0f));
        s->bodies[failed[1]]->setAngularVelocity(hkVector4(0.0f, 2.0e6f, 0.0f));
    }
    g_integrateStackAreaBytes = dynamicsJobChainRoomForTheMapOnly(BODIES);
    const auto stoppedBodies = [&] {
        std::multiset<std::string> uids;
        for (const RecordingError::Report& r : reports())
            if (r.id == hkUint32(HK_INTEGRATION_FAILED_BODY_STOPPED_WARNING))
                uids.insert(r.text.substr(0, r.text.find(' ', 5)));
        m_error.reports.clear();
        return uids;
    };
    m_error.reports.clear();
    step->run(CHAIN_STEP);
    const std::multiset<std::string> byJobs = stoppedBodies();
    DynamicsJobStep::runSingleThreaded(reference->world, CHAIN_STEP);
    const std::multiset<std::string> byOneThread = stoppedBodies();
    ASSERT_EQ(1, count(DYNJOB_SOLVE));
    const std::multiset<std::string> expected = {"Body " + std::to_string(jobs->bodies[failed[0]]->getUid()),
                                                 "Body " + std::to_string(jobs->bodies[failed[1]]->getUid())};
    EXPECT_EQ(expected, byJobs);
    EXPECT_EQ(byOneThread.size(), byJobs.size());
    expectSameBodyStates();
}

// Batched islands with joints and contacts, some of one task and some of several, stepped side by side on 1 to 8
// threads: every run ends on the same bits, and on the bits pinned from the step that ran every island's batches as
// separate queued jobs. Update the pin only for a deliberate change of the step's arithmetic.
TEST_F(DynamicsJobChainTest, IslandsOfOneTaskStepAsTheirQueuedBatchesDid) {
    constexpr std::uint64_t PINNED_DIGEST = 0x6b3ff0066a1cf1bd;
    const JointSceneDescription scene = dynamicsJobChainIslandsOfTwoWidths();
    std::vector<hkUint32> firstBits;
    for (const int workers : {0, 1, 3, 7}) {
        SCOPED_TRACE(workers + 1);
        build(scene, false, 70);
        // The islands whose solver batches went through the queue as jobs of their own, seen on the calling thread.
        std::set<int> queuedIslandSizes;
        g_dynamicsJobChainHook = nullptr;
        if (workers == 0)
            g_dynamicsJobChainHook = [&queuedIslandSizes](Entry& e) {
                const auto& job = hkpJobAs<hkpDynamicsJob>(e);
                if (job.m_jobSubType == DYNJOB_SOLVE_BATCH)
                    queuedIslandSizes.insert(job.m_island->entities.getSize());
            };
        const std::vector<hkUint32> bits = runOnWorkers(workers, 60);
        g_dynamicsJobChainHook = nullptr;
        ASSERT_TRUE(dynamicsJobChainAllFinite(bits));
        if (workers == 0) {
            ResultDigest digest;
            digest.bytes(bits.data(), bits.size() * sizeof(hkUint32));
            EXPECT_EQ(PINNED_DIGEST, digest.value) << std::hex << "0x" << digest.value;
            EXPECT_EQ(std::set<int>({200, 300}), queuedIslandSizes) << "islands of one task run in one job";
            firstBits = bits;
        } else {
            EXPECT_TRUE(bits == firstBits) << "differs from the step on 1 thread";
        }
        release();
    }
}

} // namespace
