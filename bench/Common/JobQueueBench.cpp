// processAllJobs on 1, 2 and 4 threads (the master and its workers) over two workloads:
// - 100,000 empty jobs: what the queue itself costs per job, the lock taken once per job by every thread;
// - 10,000 splitting jobs of 16 units each, every unit a few microseconds of arithmetic: the pop callback hands
//   out one unit at a time, so the threads share each job.
// Reported as jobs (units) per second; the run ends with the speed-up of 2 and 4 threads over one. Only the
// splitting workload has work to share: the empty jobs measure the lock, which threads only contend for.
#include "Common/serialization/JobQueue/hkJobQueue.h"
#include "support/BenchComparison.h"
#include "support/BenchMemory.h"
#include "support/JobQueueWorkers.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <string>

namespace {

constexpr int EMPTY_JOBS = 100000;
constexpr int SPLITTING_JOBS = 10000;
constexpr int UNITS_PER_SPLITTING_JOB = 16;
constexpr int ARITHMETIC_STEPS_PER_UNIT = 300;

struct BenchJob : hkJob {
    int m_numUnits;
};

// Kept so that the arithmetic is not optimised away.
std::atomic<float> benchJobSink{0.0f};

hkJobQueue::JobStatus benchEmptyJob(hkJobQueue& queue, hkJobQueue::JobQueueEntry& job) {
    return queue.finishJobAndGetNextJob(&job, job);
}

hkJobQueue::JobStatus benchArithmeticJob(hkJobQueue& queue, hkJobQueue::JobQueueEntry& job) {
    float x = 1.0f;
    for (int i = 0; i < ARITHMETIC_STEPS_PER_UNIT; ++i)
        x = std::sqrt(x * 1.0001f + 0.5f);
    benchJobSink.store(x, std::memory_order_relaxed);
    return queue.finishJobAndGetNextJob(&job, job);
}

int benchSplitOneUnit(hkJobQueue&, hkJobQueue::SharedData&, hkJobQueue::JobQueueEntry& queued,
                      hkJobQueue::JobQueueEntry& taken) {
    BenchJob& rest = reinterpret_cast<BenchJob&>(queued);
    if (rest.m_numUnits <= 1)
        return 0;
    reinterpret_cast<BenchJob&>(taken).m_numUnits = 1;
    rest.m_numUnits--;
    return 1;
}

const hkJobQueue::ProcessJobFunc benchFunctions[] = {benchEmptyJob, benchArithmeticJob};

void BM_ProcessAllJobs(benchmark::State& state) {
    const bool splitting = state.range(0) != 0;
    const int numThreads = static_cast<int>(state.range(1));
    const BenchMemory memory;
    hkJobQueue::Cinfo cinfo;
    cinfo.m_maxNumJobTypes = 1;
    hkJobQueue queue(cinfo);
    queue.registerJobHandler(0, benchFunctions, 2, splitting ? benchSplitOneUnit : nullptr, nullptr);

    const int numJobs = splitting ? SPLITTING_JOBS : EMPTY_JOBS;
    hkArray<hkJobQueue::JobQueueEntry> jobs;
    jobs.setSize(numJobs);
    for (hkJobQueue::JobQueueEntry& entry : jobs) {
        std::memset(&entry, 0, sizeof(entry));
        BenchJob& job = reinterpret_cast<BenchJob&>(entry);
        job.m_jobSubType = splitting ? 1 : 0;
        job.m_size = sizeof(BenchJob);
        job.m_numUnits = splitting ? UNITS_PER_SPLITTING_JOB : 1;
    }
    queue.setQueueCapacity(0, numJobs);

    for (auto _ : state) {
        queue.addJobBatch(jobs, hkJobQueue::JOB_LOW_PRIORITY);
        JobQueueWorkers workers(queue, hkThreadMemory::getInstance().getMainMemoryManager(), numThreads - 1);
        queue.processAllJobs();
        workers.join();
    }
    state.SetItemsProcessed(state.iterations() * numJobs * (splitting ? UNITS_PER_SPLITTING_JOB : 1));
}

BENCHMARK(BM_ProcessAllJobs)
    ->ArgNames({"splitting", "threads"})
    ->ArgsProduct({{0, 1}, {1, 2, 4}})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    BenchComparison comparison;
    benchmark::RunSpecifiedBenchmarks(&comparison);
    for (const char* workload : {"0", "1"}) {
        const std::string prefix = std::string("BM_ProcessAllJobs/splitting:") + workload + "/threads:";
        const std::string name = workload[0] == '0' ? "empty jobs" : "splitting jobs";
        for (const char* threads : {"2", "4"})
            comparison.printRatio(name + ", speed-up of " + threads + " threads over 1",
                                  prefix + threads + "/real_time", prefix + "1/real_time");
    }
    benchmark::Shutdown();
    return 0;
}
