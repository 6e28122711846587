// The kd-tree jobs on worker threads: 10,000 mixed-length rays through the kd-tree ray-cast job into 100,000
// spheres on 1, 2 and 4 threads (the calling thread and 0, 1 or 3 workers), and the job build chain over 100,000
// collidables on 4 threads against the single-threaded build. Ends with the speed-ups.
#include "support/BenchBestSeconds.h"
#include "support/KdTreeJobBuildStarter.h"

#include "Collide/Query/Caster/hkpCollidableMediator.h"
#include "Collide/Query/Job/hkpRayCastQueryJobs.h"
#include "Collide/Shape/Convex/Sphere/hkpSphereShape.h"
#include "Common/Base/Memory/Memory/Pool/hkPoolMemory.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <random>

namespace {

// Times a ray-cast job and a tree build split into jobs, both over one field of equal spheres. The
// collidables get hand-written fixed-point bounds and are wrapped by a mediator, from which the
// single-threaded build makes the tree that all rays then use. The ray job runs once per thread
// count on its own queue and workers. The build chain follows, first alone and then with helpers,
// and is set against the single-threaded time.
constexpr int KD_JOB_BENCH_BODIES = 100000;
constexpr int KD_JOB_BENCH_RAYS = 10000;

} // namespace

int main() {
    hkPoolMemory* pool = new hkPoolMemory(16);
    hkThreadMemory* memory = new hkThreadMemory(pool);
    std::vector<hkVector4> stack(WorkerThreadPool::stackAreaBytes / sizeof(hkVector4));
    memory->setStackArea(stack.data(), WorkerThreadPool::stackAreaBytes);
    hkThreadMemory::replaceInstance(memory);
    {
        std::mt19937 rng(5);
        std::uniform_real_distribution<float> pos(-450.0f, 450.0f), unit(-1.0f, 1.0f), len(0.0f, 1.0f);
        hkpSphereShape* sphere = new hkpSphereShape(1.5f);
        // Sized in full at once, because each collidable is given the address of its transform and
        // a growing vector would move them.
        std::vector<hkTransform> transforms(KD_JOB_BENCH_BODIES, hkTransform::getIdentity());
        // Held by pointer so that the collidables stay where they are while this vector grows; the
        // array below keeps their bare addresses.
        std::vector<std::unique_ptr<hkpCollidable>> owned;
        hkArray<hkpCollidable*> collidables;
        const hkAabb world(hkVector4(-500.0f, -500.0f, -500.0f, 0.0f), hkVector4(500.0f, 500.0f, 500.0f, 0.0f));
        for (int i = 0; i < KD_JOB_BENCH_BODIES; ++i) {
            transforms[size_t(i)].getTranslation().set(pos(rng), pos(rng), pos(rng), 0.0f);
            owned.push_back(std::make_unique<hkpCollidable>(sphere, &transforms[size_t(i)]));
            hkpCollidable* c = owned.back().get();
            for (int a = 0; a < 3; ++a) {
                // Maps the world's width of 1000 onto 0 to 65535 * 32768, which is 2,147,450,880
                // and just below 2^31. Adding 500 first makes every coordinate positive: centres
                // reach 450 and the radius is 1.5, so the values lie between 48.5 and 951.5 before
                // scaling.
                const hkReal scale = 65535.0f * 32768.0f / 1000.0f;
                c->boundingVolumeData.min[a] = hkUint32(lrintf((c->getTransform().getTranslation()(a) - 1.5f + 500.0f) * scale));
                c->boundingVolumeData.max[a] = hkUint32(lrintf((c->getTransform().getTranslation()(a) + 1.5f + 500.0f) * scale));
            }
            collidables.pushBack(c);
        }
        hkpCollidableMediator mediator(&collidables, nullptr);
        KdBuiltTree single;
        // The tree left by the last of these runs is the one the rays are cast into below.
        const double singleBuild = benchBestSeconds([&] { kdBuildSingle(single.tree, mediator, world, false); }, 5);

        std::vector<hkpKdTreeRayCastCommand> commands(KD_JOB_BENCH_RAYS);
        std::vector<hkpWorldRayHit> results(KD_JOB_BENCH_RAYS);
        for (hkpKdTreeRayCastCommand& cmd : commands) {
            cmd = {};
            cmd.m_rayInput.from.set(pos(rng), pos(rng), pos(rng), 0.0f);
            // The draw from 0 to 1 serves as a coin toss: about half the rays are short and half
            // are long.
            const hkReal length = len(rng) < 0.5f ? 20.0f : 600.0f;
            hkVector4 d(unit(rng), unit(rng), unit(rng), 0.0f);
            // The small addend prevents a division by zero for a null direction. It shortens the
            // rays a little: a norm of 0.5 turns a length of 600 into about 598.8.
            const hkReal norm = std::sqrt(d(0) * d(0) + d(1) * d(1) + d(2) * d(2)) + 1e-3f;
            for (int a = 0; a < 3; ++a)
                cmd.m_rayInput.to(a) = cmd.m_rayInput.from(a) + d(a) / norm * length;
            cmd.m_rayInput.to(3) = 0.0f;
            // One slot is enough as each command has a single entry of its own in the results
            // array.
            cmd.m_resultsCapacity = 1;
        }
        double rayTimes[5] = {};
        for (int threads : {1, 2, 4}) {
            auto queue = kdMakeJobQueue();
            // Declared after the queue and so destroyed before it, which keeps the queue alive for
            // as long as the workers exist.
            WorkerThreadPool workers(pool, threads - 1);
            rayTimes[threads] = benchBestSeconds(
                [&] {
                    // Points every command at its own result slot again and clears its count, so
                    // each run starts from the same state.
                    for (int i = 0; i < KD_JOB_BENCH_RAYS; ++i) {
                        commands[size_t(i)].m_results = &results[size_t(i)];
                        commands[size_t(i)].m_numResults = 0;
                    }
                    hkpKdTreeRayCastJob job;
                    hkpInitKdTreeRayCastJob(job);
                    int pending = KD_JOB_BENCH_RAYS / 64;
                    // The counter is a local of this function, as is the job, so the function must
                    // not return before all pieces are done.
                    job.m_pendingJobs = &pending;
                    job.m_numCommandsPerTask = 64;
                    job.m_commands = commands.data();
                    job.m_numCommands = KD_JOB_BENCH_RAYS;
                    job.m_numTrees = 1;
                    job.m_trees[0] = &single.tree;
                    // Must come from the mediator the tree was built with, since it leads from the
                    // tree's primitive ids to the collidables.
                    job.m_primitiveLookup = &mediator.getPrimitiveLookup();
                    queue->addJob(job, hkJobQueue::JOB_LOW_PRIORITY);
                    // The job is queued before the workers start, so they find work at once. The
                    // calling thread then takes pieces as well instead of just waiting.
                    if (threads > 1)
                        workers.processAllJobs(queue.get(), HK_JOB_TYPE_RAYCAST_QUERY);
                    queue->processAllJobs();
                    // An empty queue does not mean finished work: a worker may still be on its
                    // last piece. Without the wait the time would be too short and the locals
                    // above would vanish under it.
                    if (threads > 1)
                        workers.waitForCompletion();
                },
                5);
            std::printf("kd-tree ray-cast job, %d thread(s): %.2f ms\n", threads, rayTimes[threads] * 1e3);
        }
        auto queue = kdMakeJobQueue();
        WorkerThreadPool workers(pool, 3);
        // With a null pointer the chain runs on the calling thread alone; otherwise the given
        // workers help.
        auto chain = [&](WorkerThreadPool* helpers) {
            return benchBestSeconds(
                [&] {
                    // A new tree for each run, so its setup and clean-up are part of the measured
                    // time.
                    KdBuiltTree built;
                    hkKdTreeConstruct(built.tree, makeKdParams(KD_JOB_BENCH_BODIES, true, world));
                    kdRunBuildChain(built.tree, collidables.begin(), *queue, helpers);
                },
                5);
        };
        std::printf("job build chain on the calling thread alone: %.2f ms\n", chain(nullptr) * 1e3);
        const double jobBuild = chain(&workers);
        std::printf("single-threaded build over %d: %.2f ms; job build chain on 4 threads: %.2f ms\n",
                    KD_JOB_BENCH_BODIES, singleBuild * 1e3, jobBuild * 1e3);
        // The build figure divides the separate single-threaded build by the four-thread chain,
        // not the chain's own time on one thread, so the extra cost of splitting the build into
        // jobs is included.
        std::printf("ray-cast job speed-up at 2 threads %.2fx, at 4 threads %.2fx; build chain %.2fx\n",
                    rayTimes[1] / rayTimes[2], rayTimes[1] / rayTimes[4], singleBuild / jobBuild);
        sphere->removeReference();
    }
    hkThreadMemory::replaceInstance(nullptr);
    memory->setStackArea(nullptr, 0);
    memory->removeReference();
    pool->removeReference();
    return 0;
}
