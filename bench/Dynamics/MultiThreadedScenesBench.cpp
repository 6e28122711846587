// The 1,000-box pile (A) and the 40 piles of 27 boxes (B) stepped as jobs on 1, 2 and 4 threads (the calling thread
// and pool workers), and in Bullet in the same run: btDiscreteDynamicsWorld, and btDiscreteDynamicsWorldMt with its
// multithreaded solver. Each run is 600 frames of four steps of 1/240 s (or KORVALDE_BENCH_FRAMES), the world built
// outside the timed region; the time per frame is the run's mean, beside the process's processor time over the wall
// time of the run (near the thread count when every thread works, near 1 when the workers mostly wait; other
// processes' load does not count in it). The program ends with the speed-ups over one
// thread, our four threads over Bullet, and the cores this process may run on, then, per scene and thread count, how
// our step's time divides: the share of each kind of job in the time all threads spent in jobs, the threads' time in
// jobs over their wall time (what is left they spent waiting or in the queue), and the serial start and end of the
// step on the calling thread as shares of the wall time, and per step the jobs run (each a trip through the
// queue's lock) and the times a thread of the process blocked (on the queue's semaphore or lock) and had to be
// woken: figures that depend far less on the machine's load than times. A run whose scene fell apart (a NaN or a box
// sunk through the floor) reports an error instead of a time. Deactivation is off: sleeping piles would hide the work.
// BM_OursAlternating steps each scene on one thread and on four in one run, a frame of each in turn, and gives the
// speed-up of that run: on a loaded machine the figure to go by, since both sides meet the same load.
// Last, per scene, the longest chain of a step's jobs from a run of its own on one thread (each job's processor
// time, not a time to compare): its jobs cut into phases that must run one after another, each phase's longest job
// summed, and each phase list-scheduled on 1 to 4 threads, which bounds the speed-up that the jobs' dependencies
// allow whatever the queue does; then a run of its own on 4 threads: the jobs' processor time against one thread's
// (what sharing the caches costs), the process's processor time outside the jobs (queue trips, watching for work)
// and its wall time against that schedule.
#include "bench/Dynamics/BulletSceneWorld.h"
#include "bench/Dynamics/DynamicsJobShares.h"
#include "scenes/PhysicsSceneWorld.h"
#include "support/BenchComparison.h"
#include "support/BenchMemory.h"
#include "support/WorkerThreadPool.h"

#include "Common/Base/Memory/Thread/hkThreadMemory.h"
#include "Dynamics/Entity/hkpRigidBody.h"
#include "Dynamics/World/hkpWorld.h"

#include <benchmark/benchmark.h>
#include <btBulletDynamicsCommon.h>
#include <sched.h>
#include <sys/resource.h>
#include <time.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

int mtScenesBenchFrames() {
    const char* frames = std::getenv("KORVALDE_BENCH_FRAMES");
    const int n = frames ? std::atoi(frames) : 0;
    return n > 0 ? n : 600;
}

// How deep a box may reach below the floor's top and still count as standing on it.
constexpr float MT_SCENES_BENCH_SINK = 0.1f; // (m)

PhysicsScene mtScenesBenchScene(int scene) {
    PhysicsScene description = scene == 0 ? PhysicsScenes::pile() : PhysicsScenes::smallPiles();
    description.world.continuous = true;
    // Sleeping piles would hide the work the threads are meant to share.
    description.world.enableDeactivation = false;
    return description;
}

// A unit box resting on the floor has its centre at least 0.5 above the floor's top, lying flat.
bool mtScenesBenchSound(float x, float y, float z) {
    return !std::isnan(x) && !std::isnan(z) && y > PhysicsScenes::FLOOR_TOP + 0.5f - MT_SCENES_BENCH_SINK;
}

// Whether every box of the scene still stands on the floor.
bool mtScenesBenchSceneSound(const PhysicsSceneWorld& scene) {
    for (size_t b = 1; b < scene.bodies.size(); ++b) {
        const hkVector4& c = scene.bodies[b]->getTransform().getTranslation();
        if (!mtScenesBenchSound(c(0), c(1), c(2)))
            return false;
    }
    return true;
}

// Our step's figures per (scene, threads), over every iteration of the run.
struct MtScenesBenchSplit {
    DynamicsJobShares shares;
    DynamicsJobIdle idle;
    double wallSeconds = 0.0;
    int threads = 0;
    long long steps = 0;
    long long sleeps = 0; // voluntary context switches of the process: each a thread that waited and was woken
};
std::map<std::pair<int, int>, MtScenesBenchSplit> mtScenesBenchSplits;

// The thread counts the longest chain of the 1-thread run is scheduled on.
constexpr int MT_SCENES_BENCH_PATH_THREADS = 4;
// Per (scene, threads) of the runs that follow each job: the jobs' processor time, on one thread the phases of the
// step's jobs, the serial start and end of the steps, and the process's processor and wall time.
struct MtScenesBenchPath {
    DynamicsJobPath jobs;
    double serialSeconds = 0.0;
    double processCpuSeconds = 0.0;
    double wallSeconds = 0.0;
    long long steps = 0;
};
std::map<std::pair<int, int>, MtScenesBenchPath> mtScenesBenchPaths;

long long mtScenesBenchSleeps() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_nvcsw;
}

// Processor time of all the process's threads, in seconds.
double mtScenesBenchProcessCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

template <class Step, class Sound>
void mtScenesBenchTime(benchmark::State& state, int bodies, const Step& step, const Sound& sound) {
    const int frames = mtScenesBenchFrames();
    const double cpuStart = mtScenesBenchProcessCpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    for (int frame = 0; frame < frames; ++frame)
        step();
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    const double cpu = mtScenesBenchProcessCpuSeconds() - cpuStart;
    state.SetIterationTime(elapsed.count());
    benchmark::Counter& cpuOverWall = state.counters["CPU over wall"];
    cpuOverWall = benchmark::Counter(cpuOverWall.value + cpu / elapsed.count(), benchmark::Counter::kAvgIterations);
    // Called once per iteration: the counter sums the iterations' figures and the library divides by their count.
    benchmark::Counter& perFrame = state.counters["ms per frame"];
    perFrame =
        benchmark::Counter(perFrame.value + 1000.0 * elapsed.count() / frames, benchmark::Counter::kAvgIterations);
    state.counters["bodies"] = double(bodies);
    if (!sound())
        state.SkipWithError("the scene fell apart");
}

// Arguments: scene (0 A, 1 B), threads; followPath: one thread whose jobs are followed for the longest chain.
void mtScenesBenchOursJobs(benchmark::State& state, int threads, bool followPath) {
    const PhysicsScene description = mtScenesBenchScene(int(state.range(0)));
    hkMemory* memory = hkThreadMemory::getInstance().getMainMemoryManager();
    std::vector<hkVector4> stack(size_t(16 << 20) / sizeof(hkVector4));
    hkThreadMemory::getInstance().setStackArea(stack.data(), 16 << 20);
    for (auto _ : state) {
        state.PauseTiming();
        PhysicsSceneWorld scene(description, nullptr, PhysicsSceneWorldKind::Multithreaded);
        hkJobQueue queue(hkJobQueue::Cinfo{});
        hkpWorld::registerWithJobQueue(&queue);
        installDynamicsJobTimers(queue);
        std::unique_ptr<WorkerThreadPool> pool;
        if (threads > 1)
            pool = std::make_unique<WorkerThreadPool>(memory, threads - 1);
        DynamicsJobShares serial;
        if (followPath)
            startDynamicsJobPath(MT_SCENES_BENCH_PATH_THREADS, threads == 1);
        else
            startDynamicsJobTrace();
        state.ResumeTiming();
        const double cpuBefore = mtScenesBenchProcessCpuSeconds();
        const long long sleepsBefore = mtScenesBenchSleeps();
        const auto start = std::chrono::steady_clock::now();
        // The world's multithreaded step, its serial start and end timed apart.
        const auto seconds = [](auto from) {
            return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
        };
        mtScenesBenchTime(
            state, int(scene.bodies.size()),
            [&] {
                for (int s = 0; s < 4; ++s) {
                    const long long stepStart = dynamicsJobTraceNow();
                    auto t = std::chrono::steady_clock::now();
                    scene.world->initMtStep(&queue, scene.stepLength);
                    serial.stepStartSeconds += seconds(t);
                    traceDynamicsSerial(stepStart, dynamicsJobTraceNow());
                    if (pool)
                        pool->processAllJobs(&queue, 0);
                    queue.processAllJobs();
                    if (pool)
                        pool->waitForCompletion();
                    const long long endStart = dynamicsJobTraceNow();
                    t = std::chrono::steady_clock::now();
                    scene.world->finishMtStep(&queue, pool.get());
                    serial.stepEndSeconds += seconds(t);
                    const long long stepEnd = dynamicsJobTraceNow();
                    traceDynamicsSerial(endStart, stepEnd);
                    traceDynamicsStep(stepStart, stepEnd);
                }
            },
            [&] { return mtScenesBenchSceneSound(scene); });
        const double wall = seconds(start);
        const double cpu = mtScenesBenchProcessCpuSeconds() - cpuBefore;
        const long long sleeps = mtScenesBenchSleeps() - sleepsBefore;
        state.PauseTiming();
        const DynamicsJobShares shares = takeDynamicsJobShares();
        if (!followPath) {
            MtScenesBenchSplit& split = mtScenesBenchSplits[{int(state.range(0)), threads}];
            split.shares += shares;
            split.idle += takeDynamicsJobTrace(threads);
            split.shares += serial;
            split.wallSeconds += wall;
            split.threads = threads;
            split.steps += 4LL * mtScenesBenchFrames();
            split.sleeps += sleeps;
        } else {
            MtScenesBenchPath& path = mtScenesBenchPaths[{int(state.range(0)), threads}];
            path.jobs += takeDynamicsJobPath();
            path.serialSeconds += serial.stepStartSeconds + serial.stepEndSeconds;
            path.processCpuSeconds += cpu;
            path.wallSeconds += wall;
            path.steps += 4LL * mtScenesBenchFrames();
        }
        pool.reset();
        state.ResumeTiming();
    }
    hkThreadMemory::getInstance().setStackArea(nullptr, 0);
}

void BM_OursJobs(benchmark::State& state) {
    mtScenesBenchOursJobs(state, int(state.range(1)), false);
}

// Not a time to compare: the jobs are followed one by one.
void BM_OursJobPath(benchmark::State& state) {
    mtScenesBenchOursJobs(state, int(state.range(1)), true);
}

// Arguments: scene, threads. The scene on one thread and on `threads` threads, two worlds stepped a frame each in
// turn, so that both sides meet the same machine: a load that drifts over the run moves both sides' frame times
// together, and their ratio far less than the ratio of two runs made one after the other. The iteration's time is
// the threaded side's; the counters give both sides' frame times, the speed-up and the threaded side's processor
// time over its wall time.
void BM_OursAlternating(benchmark::State& state) {
    const PhysicsScene description = mtScenesBenchScene(int(state.range(0)));
    const int threads = int(state.range(1));
    hkMemory* memory = hkThreadMemory::getInstance().getMainMemoryManager();
    std::vector<hkVector4> stack(size_t(16 << 20) / sizeof(hkVector4));
    hkThreadMemory::getInstance().setStackArea(stack.data(), 16 << 20);
    const int frames = mtScenesBenchFrames();
    double wall[2] = {};
    double cpu[2] = {};
    for (auto _ : state) {
        state.PauseTiming();
        PhysicsSceneWorld alone(description, nullptr, PhysicsSceneWorldKind::Multithreaded);
        PhysicsSceneWorld shared(description, nullptr, PhysicsSceneWorldKind::Multithreaded);
        hkJobQueue aloneQueue(hkJobQueue::Cinfo{});
        hkJobQueue sharedQueue(hkJobQueue::Cinfo{});
        hkpWorld::registerWithJobQueue(&aloneQueue);
        hkpWorld::registerWithJobQueue(&sharedQueue);
        WorkerThreadPool pool(memory, threads - 1);
        state.ResumeTiming();
        double iterationWall = 0.0;
        for (int frame = 0; frame < frames; ++frame) {
            for (int side = 0; side < 2; ++side) {
                const double cpuStart = mtScenesBenchProcessCpuSeconds();
                const auto start = std::chrono::steady_clock::now();
                for (int s = 0; s < 4; ++s) {
                    if (side == 0)
                        alone.world->stepMultithreaded(&aloneQueue, nullptr, alone.stepLength);
                    else
                        shared.world->stepMultithreaded(&sharedQueue, &pool, shared.stepLength);
                }
                const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                wall[side] += seconds;
                cpu[side] += mtScenesBenchProcessCpuSeconds() - cpuStart;
                if (side == 1)
                    iterationWall += seconds;
            }
        }
        state.SetIterationTime(iterationWall);
        if (!mtScenesBenchSceneSound(alone) || !mtScenesBenchSceneSound(shared))
            state.SkipWithError("the scene fell apart");
    }
    const double framesRun = double(frames) * double(state.iterations());
    state.counters["ms per frame, 1 thread"] = 1000.0 * wall[0] / framesRun;
    state.counters["ms per frame, threaded"] = 1000.0 * wall[1] / framesRun;
    state.counters["speed-up"] = wall[1] > 0.0 ? wall[0] / wall[1] : 0.0;
    state.counters["CPU over wall, threaded"] = wall[1] > 0.0 ? cpu[1] / wall[1] : 0.0;
    hkThreadMemory::getInstance().setStackArea(nullptr, 0);
}

// Arguments: scene, Bullet world kind (0 btDiscreteDynamicsWorld, 1 btDiscreteDynamicsWorldMt).
void BM_Bullet(benchmark::State& state) {
    const PhysicsScene description = mtScenesBenchScene(int(state.range(0)));
    const auto kind = state.range(1) == 0 ? BulletSceneWorldKind::Discrete : BulletSceneWorldKind::Multithreaded;
    for (auto _ : state) {
        state.PauseTiming();
        BulletSceneWorld world(description, kind);
        state.ResumeTiming();
        mtScenesBenchTime(
            state, int(world.bodies.size()), [&] { world.frame(); },
            [&] {
                for (size_t b = 1; b < world.bodies.size(); ++b) {
                    const btVector3& c = world.bodies[b]->getWorldTransform().getOrigin();
                    if (!mtScenesBenchSound(c.x(), c.y(), c.z()))
                        return false;
                }
                return true;
            });
    }
}

BENCHMARK(BM_OursJobs)
    ->ArgNames({"scene", "threads"})
    ->ArgsProduct({{0, 1}, {1, 2, 4}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OursJobPath)
    ->ArgNames({"scene", "threads"})
    ->ArgsProduct({{0, 1}, {1, MT_SCENES_BENCH_PATH_THREADS}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OursAlternating)
    ->ArgNames({"scene", "threads"})
    ->ArgsProduct({{0, 1}, {4}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Bullet)
    ->ArgNames({"scene", "mt"})
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

std::string mtScenesBenchOurs(int scene, int threads) {
    return "BM_OursJobs/scene:" + std::to_string(scene) + "/threads:" + std::to_string(threads) + "/manual_time";
}
std::string mtScenesBenchBullet(int scene, int mt) {
    return "BM_Bullet/scene:" + std::to_string(scene) + "/mt:" + std::to_string(mt) + "/manual_time";
}

void mtScenesBenchPrintSplits(const char* const* names) {
    for (const auto& [key, split] : mtScenesBenchSplits) {
        const DynamicsJobShares& shares = split.shares;
        double jobs = 0.0;
        for (double s : shares.seconds)
            jobs += s;
        const double threadWall = split.wallSeconds * split.threads;
        if (jobs <= 0.0 || threadWall <= 0.0)
            continue;
        long long trips = 0;
        for (long long n : shares.jobs)
            trips += n;
        std::printf("%s, %d thread%s: %.2f ms a frame; in jobs %.0f%% of the threads' wall time; serial step start "
                    "%.1f%%, end %.1f%% of the wall time; %.1f jobs (queue trips) and %.1f sleeps a step\n",
                    names[key.first], key.second, key.second == 1 ? "" : "s",
                    4000.0 * split.wallSeconds / double(split.steps), 100.0 * jobs / threadWall,
                    100.0 * shares.stepStartSeconds / split.wallSeconds,
                    100.0 * shares.stepEndSeconds / split.wallSeconds, double(trips) / double(split.steps),
                    double(split.sleeps) / double(split.steps));
        for (int type = 0; type < DYNJOB_END; ++type)
            if (shares.seconds[size_t(type)] > 0.0)
                std::printf("    %-44s %5.1f%% of job time, %7.1f jobs a step of %6.1f us each\n",
                            dynamicsJobName(type), 100.0 * shares.seconds[size_t(type)] / jobs,
                            double(shares.jobs[size_t(type)]) / double(split.steps),
                            1e6 * shares.seconds[size_t(type)] / double(shares.jobs[size_t(type)]));
        const DynamicsJobIdle& idle = split.idle;
        if (split.threads < 2 || idle.threadStepSeconds <= 0.0)
            continue;
        double idleSeconds = idle.whileNothingRuns;
        for (double s : idle.whileRuns)
            idleSeconds += s;
        std::printf("    trace: idle %.1f%% of the threads' step time (%.1f us a step); of that, while nothing runs "
                    "(queue trips, wakes) %.1f%%, while the serial start or end runs %.1f%%\n",
                    100.0 * idleSeconds / idle.threadStepSeconds, 1e6 * idleSeconds / double(idle.steps),
                    100.0 * idle.whileNothingRuns / idleSeconds, 100.0 * idle.whileRuns[DYNJOB_END] / idleSeconds);
        for (int type = 0; type < DYNJOB_END; ++type)
            if (idle.whileRuns[size_t(type)] > 0.005 * idleSeconds)
                std::printf("        idle while %-44s runs: %5.1f%% (%.1f us a step)\n", dynamicsJobName(type),
                            100.0 * idle.whileRuns[size_t(type)] / idleSeconds,
                            1e6 * idle.whileRuns[size_t(type)] / double(idle.steps));
    }
}

// What the jobs' dependencies allow, from the processor time of each job run on one thread: free of the waits, queue
// trips and preemptions of a threaded run, so they hold on a loaded machine far better than its times.
void mtScenesBenchPrintPaths(const char* const* names) {
    for (const auto& [key, path] : mtScenesBenchPaths) {
        const int scene = key.first;
        if (key.second != 1 || path.steps == 0 || path.jobs.workSeconds <= 0.0)
            continue;
        const double us = 1e6 / double(path.steps);
        const double work = path.jobs.workSeconds + path.serialSeconds;
        std::printf("%s, longest chain (phases of the jobs run on one thread, processor time): a step's work %.1f us "
                    "(jobs %.1f, serial start and end %.1f); chain %.1f us (%.1f%% of the work) in %.1f phases\n",
                    names[scene], work * us, path.jobs.workSeconds * us, path.serialSeconds * us,
                    (path.jobs.pathSeconds + path.serialSeconds) * us,
                    100.0 * (path.jobs.pathSeconds + path.serialSeconds) / work,
                    double(path.jobs.phases) / double(path.steps));
        for (size_t t = 0; t < path.jobs.scheduledSeconds.size(); ++t) {
            const double scheduled = path.jobs.scheduledSeconds[t] + path.serialSeconds;
            std::printf("    each phase list-scheduled on %zu thread%s: %.1f us a step, at best %.2fx one thread\n",
                        t + 1, t == 0 ? "" : "s", scheduled * us, work / scheduled);
        }
        for (int type = 0; type < DYNJOB_END; ++type)
            if (path.jobs.workBySubType[size_t(type)] > 0.0)
                std::printf("    %-44s work %7.1f us, on the chain %7.1f us, on %d threads %7.1f us a step\n",
                            dynamicsJobName(type), path.jobs.workBySubType[size_t(type)] * us,
                            path.jobs.pathBySubType[size_t(type)] * us, MT_SCENES_BENCH_PATH_THREADS,
                            path.jobs.scheduledBySubType[size_t(type)] * us);
        const auto threaded = mtScenesBenchPaths.find({scene, MT_SCENES_BENCH_PATH_THREADS});
        if (threaded == mtScenesBenchPaths.end() || threaded->second.steps == 0)
            continue;
        const MtScenesBenchPath& on = threaded->second;
        const double onUs = 1e6 / double(on.steps);
        const double scheduled = path.jobs.scheduledSeconds.back() + path.serialSeconds;
        std::printf("    run on %d threads: jobs %.1f us a step (%.2fx their time on one thread), the process's "
                    "processor time beside them %.1f us a step (queue, watching for work), wall %.1f us a step "
                    "(%.2fx the schedule above)\n",
                    MT_SCENES_BENCH_PATH_THREADS, on.jobs.jobCpuSeconds * onUs,
                    (on.jobs.jobCpuSeconds * onUs) / (path.jobs.jobCpuSeconds * us),
                    (on.processCpuSeconds - on.jobs.jobCpuSeconds) * onUs, on.wallSeconds * onUs,
                    (on.wallSeconds * onUs) / (scheduled * us));
        // Which kinds of job pay for sharing the caches: their processor time on the threads against one thread.
        for (int type = 0; type < DYNJOB_END; ++type)
            if (path.jobs.jobCpuBySubType[size_t(type)] > 0.01 * path.jobs.jobCpuSeconds)
                std::printf("        %-44s %7.1f us a step on %d threads, %.2fx one thread\n", dynamicsJobName(type),
                            on.jobs.jobCpuBySubType[size_t(type)] * onUs, MT_SCENES_BENCH_PATH_THREADS,
                            (on.jobs.jobCpuBySubType[size_t(type)] * onUs) /
                                (path.jobs.jobCpuBySubType[size_t(type)] * us));
    }
}

} // namespace

int main(int argc, char** argv) {
    BenchComparison comparison;
    if (!runMemoryBenchmarks(argc, argv, comparison))
        return 1;
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    const int usable = sched_getaffinity(0, sizeof(allowed), &allowed) == 0 ? CPU_COUNT(&allowed) : -1;
    std::printf("Cores: %u in the machine, %d this process may run on\n", std::thread::hardware_concurrency(), usable);
    std::printf("btDiscreteDynamicsWorldMt (mt:1) runs on the calling thread: this Bullet build offers no threaded "
                "task scheduler\n");
    const char* names[] = {"A (1,000-box pile)", "B (40 piles of 27)"};
    for (int scene = 0; scene < 2; ++scene) {
        // printRatio prints its third name's time over its second's.
        for (int threads : {2, 4})
            comparison.printRatio(std::string("Speed-up on ") + std::to_string(threads) + " threads, " + names[scene],
                                  mtScenesBenchOurs(scene, threads), mtScenesBenchOurs(scene, 1));
        comparison.printRatio(std::string("Ours on 4 threads over btDiscreteDynamicsWorld, ") + names[scene],
                              mtScenesBenchBullet(scene, 0), mtScenesBenchOurs(scene, 4));
        comparison.printRatio(std::string("Ours on 4 threads over btDiscreteDynamicsWorldMt, ") + names[scene],
                              mtScenesBenchBullet(scene, 1), mtScenesBenchOurs(scene, 4));
    }
    mtScenesBenchPrintSplits(names);
    mtScenesBenchPrintPaths(names);
    return 0;
}
