#include "bench/Dynamics/DynamicsJobShares.h"

#include <algorithm>
#include <time.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>
#include <utility>
#include <vector>

namespace {

using JobSharesClock = std::chrono::steady_clock;

// Each thread adds to sums of its own, lines apart from the other threads': counters that every thread added to
// after each job would move between the cores the jobs run on, and the run would time that too. Per job subtype:
// the jobs' time, their count and, while the path is followed, their processor time.
struct alignas(64) JobSharesThreadSums {
    std::array<std::atomic<long long>, DYNJOB_END> nanoseconds{};
    std::array<std::atomic<long long>, DYNJOB_END> counts{};
    std::array<std::atomic<long long>, DYNJOB_END> pathCpu{};
};
std::array<JobSharesThreadSums, hkJobQueue::MAX_NUM_THREADS> jobSharesSums;

JobSharesThreadSums& jobSharesOwnSums() {
    return jobSharesSums[unsigned(hkJobQueue::getThreadIndex()) % jobSharesSums.size()];
}

// Every thread's sums of one figure and subtype, cleared.
long long jobSharesTake(std::array<std::atomic<long long>, DYNJOB_END> JobSharesThreadSums::*figure, size_t subType) {
    long long sum = 0;
    for (JobSharesThreadSums& sums : jobSharesSums)
        sum += (sums.*figure)[subType].exchange(0, std::memory_order_relaxed);
    return sum;
}

// Which phase a job belongs to: jobs of one queued record share it.
struct JobPathKey {
    int subType = -1;
    int phase = -1; // the kind of job, or the kind it runs beside
    int step = 0;
    int iteration = 0;
    const void* set = nullptr; // a solver pass's set, by its last task

    bool samePhase(const JobPathKey& o) const {
        return phase == o.phase && step == o.step && iteration == o.iteration && set == o.set;
    }
};

// Jobs that may run beside jobs of another kind: the tasks-done job beside the accumulators, the exports beside
// the broad-phase update (which waits for them only before it hands on its pairs).
int jobPathPhaseOf(int subType) {
    if (subType == DYNJOB_JACOBIAN_TASKS_DONE)
        return DYNJOB_BUILD_ACCUMULATORS;
    if (subType == DYNJOB_EXPORT)
        return DYNJOB_BROAD_PHASE;
    return subType;
}

// Set while no job runs. Every thread adds its jobs' processor time; with phases, the one thread that steps keeps
// the figures so far and the phase under way.
std::atomic<bool> jobPathRecording{false};
bool jobPathPhases = false;
DynamicsJobPath jobPathFigures;
std::vector<long long> jobPathPhase;
JobPathKey jobPathPhaseKey;
int jobPathLongestSubType = 0; // of the phase's longest job, which the path goes through

JobPathKey jobPathKeyOf(int subType, const hkJobQueue::JobQueueEntry& entry) {
    JobPathKey key;
    key.subType = subType;
    key.phase = jobPathPhaseOf(subType);
    if (subType == DYNJOB_SOLVE_BATCH) {
        const auto& job = hkpJobAs<hkpSolveBatchJob>(entry);
        key.step = job.m_stepIndex;
        key.iteration = job.m_iterationIndex;
        const hkpSolverBatchTask* task = job.m_currentTask;
        while (task && !task->m_lastInSet && task->m_next)
            task = task->m_next;
        key.set = task;
    } else if (subType == DYNJOB_INTEGRATE_VELOCITIES) {
        key.step = hkpJobAs<hkpIntegrateVelocitiesJob>(entry).m_stepIndex;
    }
    return key;
}

// The longest a phase's jobs take when each goes, in the order they ran, to the thread free first.
double jobPathListSchedule(const std::vector<long long>& jobs, int threads) {
    std::vector<long long> busyUntil(size_t(threads), 0);
    for (long long job : jobs)
        *std::min_element(busyUntil.begin(), busyUntil.end()) += job;
    return 1e-9 * double(*std::max_element(busyUntil.begin(), busyUntil.end()));
}

void jobPathClosePhase() {
    if (jobPathPhase.empty())
        return;
    DynamicsJobPath& path = jobPathFigures;
    const double longest = 1e-9 * double(*std::max_element(jobPathPhase.begin(), jobPathPhase.end()));
    path.pathSeconds += longest;
    path.pathBySubType[size_t(jobPathLongestSubType)] += longest;
    for (size_t t = 0; t < path.scheduledSeconds.size(); ++t)
        path.scheduledSeconds[t] += jobPathListSchedule(jobPathPhase, int(t) + 1);
    path.scheduledBySubType[size_t(jobPathLongestSubType)] +=
        jobPathListSchedule(jobPathPhase, int(path.scheduledSeconds.size()));
    ++path.phases;
    jobPathPhase.clear();
}

// A job of `parts` tasks that other threads could have taken one by one goes into its phase as that many equal
// parts: a shared pass (a solver pass, a batched island's Jacobians) is claimed a task at a time, so on one thread
// its first job takes every task.
void jobPathAdd(const JobPathKey& key, long long nanoseconds, int parts) {
    if (!jobPathPhase.empty() && !key.samePhase(jobPathPhaseKey))
        jobPathClosePhase();
    const long long part = nanoseconds / parts;
    if (jobPathPhase.empty() || part > *std::max_element(jobPathPhase.begin(), jobPathPhase.end()))
        jobPathLongestSubType = key.subType;
    jobPathPhaseKey = key;
    jobPathPhase.insert(jobPathPhase.end(), size_t(parts - 1), part);
    jobPathPhase.push_back(nanoseconds - part * (parts - 1));
    jobPathFigures.workSeconds += 1e-9 * double(nanoseconds);
    jobPathFigures.workBySubType[size_t(key.subType)] += 1e-9 * double(nanoseconds);
}

// The trace: a list per thread, owned here so that it outlives a pool's threads; a thread takes a list of the
// current recording on its first job in it.
struct JobTraceEvent {
    long long start;
    long long end;
    int subType; // DYNJOB_END: the serial start or end of a step
};
constexpr size_t JOB_TRACE_RESERVE = size_t(1) << 20;
std::atomic<bool> jobTraceRecording{false};
std::atomic<int> jobTraceGeneration{0};
std::mutex jobTraceMutex;
std::deque<std::vector<JobTraceEvent>> jobTraceLists;
std::vector<std::pair<long long, long long>> jobTraceSteps;
thread_local int jobTraceThreadGeneration = -1;
thread_local std::vector<JobTraceEvent>* jobTraceList = nullptr;

long long jobTraceNanoseconds(JobSharesClock::time_point t) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

void jobTraceAdd(long long start, long long end, int subType) {
    const int generation = jobTraceGeneration.load(std::memory_order_acquire);
    if (jobTraceThreadGeneration != generation) {
        std::lock_guard<std::mutex> lock(jobTraceMutex);
        jobTraceList = &jobTraceLists.emplace_back();
        // Room for a run's jobs up front: growing the list would copy it and fault in pages amid the jobs.
        jobTraceList->reserve(JOB_TRACE_RESERVE);
        jobTraceThreadGeneration = generation;
    }
    jobTraceList->push_back({start, end, subType});
}

// The job the thread runs and when it started; -1 between jobs.
thread_local int jobSharesCurrent = -1;
thread_local int jobSharesParts = 1; // the tasks of the finished job, for its phase
thread_local JobPathKey jobSharesKey;
thread_local JobSharesClock::time_point jobSharesStart;
thread_local long long jobPathStartCpu = 0;

// The thread's processor time: on a loaded machine a job's wall time also holds the time it was preempted, which
// would land on the longest chain as if it were work.
long long jobPathThreadCpuNanoseconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return 1000000000LL * t.tv_sec + t.tv_nsec;
}

void jobSharesClose() {
    if (jobSharesCurrent < 0)
        return;
    const auto now = JobSharesClock::now();
    const auto elapsed = now - jobSharesStart;
    if (jobTraceRecording.load(std::memory_order_relaxed))
        jobTraceAdd(jobTraceNanoseconds(jobSharesStart), jobTraceNanoseconds(now), jobSharesCurrent);
    const long long nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count();
    JobSharesThreadSums& sums = jobSharesOwnSums();
    sums.nanoseconds[size_t(jobSharesCurrent)].fetch_add(nanoseconds, std::memory_order_relaxed);
    sums.counts[size_t(jobSharesCurrent)].fetch_add(1, std::memory_order_relaxed);
    if (jobPathRecording.load(std::memory_order_relaxed)) {
        const long long cpu = jobPathThreadCpuNanoseconds() - jobPathStartCpu;
        sums.pathCpu[size_t(jobSharesCurrent)].fetch_add(cpu, std::memory_order_relaxed);
        if (jobPathPhases)
            jobPathAdd(jobSharesKey, cpu, jobSharesParts);
    }
    jobSharesCurrent = -1;
    jobSharesParts = 1;
}

template <int SubType> hkJobQueue::JobStatus jobSharesRun(hkJobQueue& queue, hkJobQueue::JobQueueEntry& job) {
    jobSharesCurrent = SubType;
    if (jobPathRecording.load(std::memory_order_relaxed)) {
        if (jobPathPhases)
            jobSharesKey = jobPathKeyOf(SubType, job);
        jobPathStartCpu = jobPathThreadCpuNanoseconds();
    }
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
    const auto& job = hkpJobAs<hkpDynamicsJob>(finished);
    const bool sharedPass = job.m_jobSubType == DYNJOB_SOLVE_BATCH ||
                            (job.m_jobSubType == DYNJOB_BUILD_JACOBIANS &&
                             !hkpJobAs<hkpBuildJacobiansJob>(finished).m_chainTasks);
    if (sharedPass)
        jobSharesParts = std::max(1, int(hkpJobAs<hkpSharedPassJob>(finished).m_numClaimed));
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
        shares.seconds[i] = 1e-9 * double(jobSharesTake(&JobSharesThreadSums::nanoseconds, i));
        shares.jobs[i] = jobSharesTake(&JobSharesThreadSums::counts, i);
    }
    return shares;
}

const char* dynamicsJobName(int subType) {
    static const char* const names[DYNJOB_END] = {"integrate (+ small islands, one-task chains)",
                                                  "build accumulators",
                                                  "jacobian tasks done",
                                                  "constraint callbacks",
                                                  "build jacobians (+ gravity)",
                                                  "split island",
                                                  "solve (one stream)",
                                                  "apply gravity",
                                                  "solve batch (+ step's velocities)",
                                                  "integrate velocities",
                                                  "export",
                                                  "integrate motions",
                                                  "broad phase (+ small narrow phases)",
                                                  "narrow phase",
                                                  "post collide",
                                                  "narrow phase (impacts)"};
    return subType >= 0 && subType < DYNJOB_END ? names[subType] : "?";
}

DynamicsJobPath& DynamicsJobPath::operator+=(const DynamicsJobPath& other) {
    workSeconds += other.workSeconds;
    jobCpuSeconds += other.jobCpuSeconds;
    for (size_t t = 0; t < jobCpuBySubType.size(); ++t)
        jobCpuBySubType[t] += other.jobCpuBySubType[t];
    pathSeconds += other.pathSeconds;
    phases += other.phases;
    for (size_t t = 0; t < pathBySubType.size(); ++t) {
        pathBySubType[t] += other.pathBySubType[t];
        workBySubType[t] += other.workBySubType[t];
        scheduledBySubType[t] += other.scheduledBySubType[t];
    }
    scheduledSeconds.resize(std::max(scheduledSeconds.size(), other.scheduledSeconds.size()));
    for (size_t t = 0; t < other.scheduledSeconds.size(); ++t)
        scheduledSeconds[t] += other.scheduledSeconds[t];
    return *this;
}

void startDynamicsJobPath(int maxThreads, bool phases) {
    jobPathFigures = DynamicsJobPath{};
    jobPathFigures.scheduledSeconds.assign(size_t(std::max(maxThreads, 1)), 0.0);
    jobPathPhase.clear();
    jobPathPhases = phases;
    for (size_t t = 0; t < DYNJOB_END; ++t)
        jobSharesTake(&JobSharesThreadSums::pathCpu, t);
    jobPathRecording.store(true, std::memory_order_relaxed);
}

DynamicsJobPath takeDynamicsJobPath() {
    jobPathClosePhase();
    jobPathRecording.store(false, std::memory_order_relaxed);
    for (size_t t = 0; t < DYNJOB_END; ++t) {
        jobPathFigures.jobCpuBySubType[t] = 1e-9 * double(jobSharesTake(&JobSharesThreadSums::pathCpu, t));
        jobPathFigures.jobCpuSeconds += jobPathFigures.jobCpuBySubType[t];
    }
    return std::exchange(jobPathFigures, DynamicsJobPath{});
}

DynamicsJobIdle& DynamicsJobIdle::operator+=(const DynamicsJobIdle& other) {
    threadStepSeconds += other.threadStepSeconds;
    for (size_t i = 0; i < whileRuns.size(); ++i)
        whileRuns[i] += other.whileRuns[i];
    whileNothingRuns += other.whileNothingRuns;
    steps += other.steps;
    return *this;
}

long long dynamicsJobTraceNow() {
    return jobTraceNanoseconds(JobSharesClock::now());
}

void startDynamicsJobTrace() {
    std::lock_guard<std::mutex> lock(jobTraceMutex);
    jobTraceLists.clear();
    jobTraceSteps.clear();
    jobTraceGeneration.fetch_add(1, std::memory_order_release);
    jobTraceRecording.store(true, std::memory_order_relaxed);
}

void traceDynamicsSerial(long long startNs, long long endNs) {
    if (jobTraceRecording.load(std::memory_order_relaxed))
        jobTraceAdd(startNs, endNs, DYNJOB_END);
}

void traceDynamicsStep(long long startNs, long long endNs) {
    if (jobTraceRecording.load(std::memory_order_relaxed))
        jobTraceSteps.emplace_back(startNs, endNs);
}

DynamicsJobIdle takeDynamicsJobTrace(int threads) {
    jobTraceRecording.store(false, std::memory_order_relaxed);
    std::lock_guard<std::mutex> lock(jobTraceMutex);
    // The moments where what a thread runs changes: (time, thread, kind started or -1 for an end); the steps' ends
    // as kind -2 and starts as kind -3 on no thread.
    struct Point {
        long long time;
        int thread;
        int kind;
    };
    std::vector<Point> points;
    const int lists = int(jobTraceLists.size());
    for (int t = 0; t < lists; ++t)
        for (const JobTraceEvent& e : jobTraceLists[size_t(t)]) {
            points.push_back({e.start, t, e.subType});
            points.push_back({e.end, t, -1});
        }
    for (const auto& [start, end] : jobTraceSteps) {
        points.push_back({start, -1, -3});
        points.push_back({end, -1, -2});
    }
    std::stable_sort(points.begin(), points.end(), [](const Point& x, const Point& y) { return x.time < y.time; });
    DynamicsJobIdle idle;
    idle.steps = (long long)jobTraceSteps.size();
    const int n = std::max(threads, lists);
    std::vector<int> running(size_t(std::max(lists, 1)), -1);
    bool inStep = false;
    for (size_t i = 0; i < points.size(); ++i) {
        const Point& p = points[i];
        if (p.kind == -3)
            inStep = true;
        else if (p.kind == -2)
            inStep = false;
        else
            running[size_t(p.thread)] = p.kind;
        if (!inStep || i + 1 == points.size())
            continue;
        const double seconds = 1e-9 * double(points[i + 1].time - p.time);
        int busy = 0;
        for (int r : running)
            busy += r >= 0 ? 1 : 0;
        idle.threadStepSeconds += seconds * n;
        const double idleSeconds = seconds * (n - busy);
        if (idleSeconds <= 0.0)
            continue;
        if (busy == 0) {
            idle.whileNothingRuns += idleSeconds;
            continue;
        }
        for (int r : running)
            if (r >= 0)
                idle.whileRuns[size_t(r)] += idleSeconds / busy;
    }
    jobTraceLists.clear();
    jobTraceSteps.clear();
    return idle;
}
