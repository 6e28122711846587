// The collision query jobs on worker threads: 20,000 pair closest-point commands and 5,000 world linear casts
// among 1,000 spheres, boxes and hulls, on 1, 2 and 4 threads (the calling thread and 0, 1 or 3 workers). Ends
// with the speed-ups.
#include "support/BenchBestSeconds.h"
#include "support/QueryJobScene.h"

#include "Collide/Dispatch/hkpCollisionDispatcher.h"
#include "Collide/Dispatch/hkpNullAgent.h"
#include "Collide/Filter/Null/hkpNullCollisionFilter.h"
#include "Collide/Query/Job/hkpCollisionQueryJobs.h"
#include "Common/Base/Memory/Memory/Pool/hkPoolMemory.h"
#include "agents/Dispatch/hkpRegisterAllCollisionAgents.h"

#include <cstdio>

namespace {

// Times two kinds of query job over one shared random scene and prints how the time falls as
// threads are added. Main installs a thread memory, fills the command and result arrays once, then
// for each thread count lets the scene set up its workers and runs each job five times, keeping
// the best time. The jobs hold plain pointers to the commands, the results and the collision
// input, so these stay alive in the block around the loop until the last run is over.
constexpr int COLL_JOB_BENCH_BODIES = 1000;
constexpr int COLL_JOB_BENCH_PAIRS = 20000;
constexpr int COLL_JOB_BENCH_CASTS = 5000;
constexpr int COLL_JOB_BENCH_PER_TASK = 64;

// Rounds up, so a last short piece is counted: 20,000 commands at 64 each are 312.5 pieces and
// give 313, and 5,000 give 79.
int collJobBenchPieces(int commands) {
    return (commands + COLL_JOB_BENCH_PER_TASK - 1) / COLL_JOB_BENCH_PER_TASK;
}

} // namespace

int main() {
    hkPoolMemory* pool = new hkPoolMemory(16);
    hkThreadMemory* memory = new hkThreadMemory(pool);
    std::vector<hkVector4> stack(WorkerThreadPool::stackAreaBytes / sizeof(hkVector4));
    memory->setStackArea(stack.data(), WorkerThreadPool::stackAreaBytes);
    // The calling thread works on the jobs too, so it gets a stack area of the workers' size. The
    // inner block makes sure that the scene and the arrays are destroyed before this memory is
    // taken away again.
    hkThreadMemory::replaceInstance(memory);
    {
        hkpCollisionDispatcher* dispatcher = new hkpCollisionDispatcher(hkpNullAgent::createNullAgent, nullptr);
        hkpRegisterAllCollisionAgents(dispatcher);
        hkpNullCollisionFilter* filter = new hkpNullCollisionFilter;
        hkpCollisionAgentConfig config;
        hkpProcessCollisionInput input;
        input.dispatcher = dispatcher;
        input.filter = filter;
        input.tolerance = 0.1f;
        input.collisionAgentConfig = &config;

        QueryJobScene scene;
        MathRandom random(3);
        scene.addMixedBodies(random, COLL_JOB_BENCH_BODIES, 30.0f);

        std::vector<hkpCollidablePairQuery> pairs(COLL_JOB_BENCH_PAIRS);
        std::vector<hkpRootCdPoint> pairResults(size_t(COLL_JOB_BENCH_PAIRS) * 4);
        std::vector<hkpWorldLinearCastCommand> casts(COLL_JOB_BENCH_CASTS);
        std::vector<hkpRootCdPoint> castResults(size_t(COLL_JOB_BENCH_CASTS) * 4);
        for (int i = 0; i < COLL_JOB_BENCH_CASTS; ++i) {
            hkpWorldLinearCastCommand& cmd = casts[size_t(i)];
            cmd = {};
            cmd.m_collidable = scene.collidables[i % COLL_JOB_BENCH_BODIES];
            cmd.m_input.to.setAdd4(cmd.m_collidable->getTransform().getTranslation(), random.vector(15.0f));
            // The sum above also fills the fourth component, which is no part of the position, so
            // it is cleared.
            cmd.m_input.to(3) = 0.0f;
            // Each cast owns four neighbouring slots: cast 3 writes to 12 to 15. Pieces running on
            // different threads therefore never share a slot.
            cmd.m_results = &castResults[size_t(i) * 4];
            cmd.m_resultsCapacity = 4;
        }

        // Indexed by the thread count itself, so 1, 2 and 4 are filled and the other entries stay
        // zero.
        double pairTimes[5] = {}, castTimes[5] = {};
        for (int threads : {1, 2, 4}) {
            // The calling thread counts as one of the threads, hence one worker fewer; at 1 there
            // are none.
            scene.finish(pool, threads - 1, hkpRegisterCollisionQueryJobFunctions);
            pairTimes[threads] = benchBestSeconds(
                [&] {
                    // Rebuilt inside the timed function, so no run starts from what the last one
                    // left in a command. The two bodies of a pair always differ: they would match
                    // only if 6i + 1 were a multiple of 1000, and that number is odd. The pairs
                    // repeat after 1000 commands.
                    for (int i = 0; i < COLL_JOB_BENCH_PAIRS; ++i)
                        pairs[size_t(i)] = {scene.collidables[i % COLL_JOB_BENCH_BODIES],
                                            scene.collidables[(i * 7 + 1) % COLL_JOB_BENCH_BODIES],
                                            &pairResults[size_t(i) * 4], 4, 0, nullptr};
                    hkpPairGetClosestPointsJob job;
                    hkpInitPairGetClosestPointsJob(job);
                    job.m_collisionInput = &input;
                    job.m_tolerance = 40.0f;
                    job.m_numCommandsPerTask = COLL_JOB_BENCH_PER_TASK;
                    job.m_commands = pairs.data();
                    job.m_numCommands = COLL_JOB_BENCH_PAIRS;
                    scene.run(job, collJobBenchPieces(COLL_JOB_BENCH_PAIRS), HK_JOB_TYPE_COLLISION_QUERY);
                },
                5);
            castTimes[threads] = benchBestSeconds(
                [&] {
                    // Only the result count is reset between runs; the rest of each cast command
                    // was set once before the loop.
                    for (hkpWorldLinearCastCommand& cmd : casts)
                        cmd.m_numResults = 0;
                    hkpWorldLinearCastJob job;
                    hkpInitWorldLinearCastJob(job);
                    job.m_collisionInput = &input;
                    job.m_numCommandsPerTask = COLL_JOB_BENCH_PER_TASK;
                    job.m_commands = casts.data();
                    job.m_numCommands = COLL_JOB_BENCH_CASTS;
                    job.m_broadPhase = scene.sweep.get();
                    scene.run(job, collJobBenchPieces(COLL_JOB_BENCH_CASTS), HK_JOB_TYPE_COLLISION_QUERY);
                },
                5);
            std::printf("%d thread(s): pair closest points %.2f ms, world linear casts %.2f ms\n", threads,
                        pairTimes[threads] * 1e3, castTimes[threads] * 1e3);
        }
        std::printf("speed-up at 2 threads: pairs %.2fx, casts %.2fx; at 4 threads: pairs %.2fx, casts %.2fx\n",
                    pairTimes[1] / pairTimes[2], castTimes[1] / castTimes[2], pairTimes[1] / pairTimes[4],
                    castTimes[1] / castTimes[4]);
        // All runs are over by now, so nothing uses the input's pointers to the filter and the
        // dispatcher any more.
        filter->removeReference();
        dispatcher->removeReference();
    }
    memory->setStackArea(nullptr, 0);
    hkThreadMemory::replaceInstance(nullptr);
    // Released before the pool, since the thread memory was made on top of it.
    memory->removeReference();
    pool->removeReference();
    return 0;
}
