#include "bench/Dynamics/DynamicsJobShares.h"

#include <atomic>
#include <chrono>
#include <utility>

namespace {

using JobSharesClock = std::chrono::steady_clock;

std::array<std::atomic<long long>, DYNJOB_END> jobSharesNanoseconds{};
std::array<std::atomic<long long>, DYNJOB_END> jobSharesCounts{};

// The job the thread runs and when it started; -1 between jobs.
thread_local int jobSharesCurrent = -1;
thread_local JobSharesClock::time_point jobSharesStart;

void jobSharesClose() {
    if (jobSharesCurrent < 0)
        return;
    const auto elapsed = JobSharesClock::now() - jobSharesStart;
    jobSharesNanoseconds[size_t(jobSharesCurrent)].fetch_add(
        std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count(), std::memory_order_relaxed);
    jobSharesCounts[size_t(jobSharesCurrent)].fetch_add(1, std::memory_order_relaxed);
    jobSharesCurrent = -1;
}

template <int SubType> hkJobQueue::JobStatus jobSharesRun(hkJobQueue& queue, hkJobQueue::JobQueueEntry& job) {
    jobSharesCurrent = SubType;
    jobSharesStart = JobSharesClock::now();
    const hkJobQueue::JobStatus status = hkpGetDynamicsJobFunctions()[SubType](queue, job);
    // A handler that ended without the queue's finish or pop (a refused job) ends here.
    jobSharesClose();
    return status;
}

// Both callbacks run under the queue's lock when a thread hands its job back: the finish of a job, or the pop of
// the follow-up a handler queued and took at once.
int jobSharesPop(hkJobQueue& queue, hkJobQueue::SharedData& data, hkJobQueue::JobQueueEntry& queued,
                 hkJobQueue::JobQueueEntry& out) {
    jobSharesClose();
    return popDynamicsJob(queue, data, queued, out);
}

int jobSharesFinish(hkJobQueue& queue, hkJobQueue::SharedData& data, const hkJobQueue::JobQueueEntry& finished,
                    hkJobQueue::JobQueueEntry& followUp, hkJobQueue::JobPriority& priority) {
    jobSharesClose();
    return finishDynamicsJob(queue, data, finished, followUp, priority);
}

template <int... SubTypes>
constexpr std::array<hkJobQueue::ProcessJobFunc, DYNJOB_END> jobSharesTable(std::integer_sequence<int, SubTypes...>) {
    return {jobSharesRun<SubTypes>...};
}

const std::array<hkJobQueue::ProcessJobFunc, DYNJOB_END> jobSharesFunctions =
    jobSharesTable(std::make_integer_sequence<int, DYNJOB_END>{});

} // namespace

DynamicsJobShares& DynamicsJobShares::operator+=(const DynamicsJobShares& other) {
    for (size_t i = 0; i < seconds.size(); ++i) {
        seconds[i] += other.seconds[i];
        jobs[i] += other.jobs[i];
    }
    stepStartSeconds += other.stepStartSeconds;
    stepEndSeconds += other.stepEndSeconds;
    return *this;
}

void installDynamicsJobTimers(hkJobQueue& queue) {
    for (int type = 0; type < 2; ++type)
        queue.registerJobHandler(type, jobSharesFunctions.data(), DYNJOB_END, jobSharesPop, jobSharesFinish);
    takeDynamicsJobShares();
}

DynamicsJobShares takeDynamicsJobShares() {
    DynamicsJobShares shares;
    for (size_t i = 0; i < shares.seconds.size(); ++i) {
        shares.seconds[i] = 1e-9 * double(jobSharesNanoseconds[i].exchange(0, std::memory_order_relaxed));
        shares.jobs[i] = jobSharesCounts[i].exchange(0, std::memory_order_relaxed);
    }
    return shares;
}

const char* dynamicsJobName(int subType) {
    static const char* const names[DYNJOB_END] = {"integrate (+ small islands, one-task chains)",
                                                  "build accumulators",
                                                  "jacobian tasks done",
                                                  "constraint callbacks",
                                                  "build jacobians",
                                                  "split island",
                                                  "solve (one stream)",
                                                  "apply gravity",
                                                  "solve batch",
                                                  "integrate velocities",
                                                  "export",
                                                  "integrate motions",
                                                  "broad phase (+ small narrow phases)",
                                                  "narrow phase",
                                                  "post collide",
                                                  "narrow phase (impacts)"};
    return subType >= 0 && subType < DYNJOB_END ? names[subType] : "?";
}
