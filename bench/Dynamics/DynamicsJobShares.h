#pragma once
// Time spent in each kind of dynamics job, summed over every thread of a queue: the queue's dynamics handlers are
// replaced by timing wrappers around them. A job's time runs from its handler's start until it hands its record
// back to the queue (finished, or a follow-up taken at once), so the wait for the next job is not in it.
#include "Common/serialization/JobQueue/hkJobQueue.h"
#include "Dynamics/World/Simulation/Job/hkpDynamicsJob.h"

#include <array>
#include <string>
#include <vector>

struct DynamicsJobShares {
    std::array<double, DYNJOB_END> seconds{}; // per job subtype, all threads
    std::array<long long, DYNJOB_END> jobs{}; // jobs run per subtype
    double stepStartSeconds = 0.0;            // initMtStep on the calling thread
    double stepEndSeconds = 0.0;              // finishMtStep on the calling thread

    DynamicsJobShares& operator+=(const DynamicsJobShares& other);
};

// Installs the wrappers on a queue the world registered with, and clears the figures.
void installDynamicsJobTimers(hkJobQueue& queue);
// The figures since the install or the last take, which clears them; call while no job runs.
DynamicsJobShares takeDynamicsJobShares();
const char* dynamicsJobName(int subType);

// The longest chain of one step's jobs against their total, from steps run on one thread: the jobs in the order
// they ran, cut into phases (runs of jobs that came from one queued record: the same kind, and for solver passes
// the same step, iteration and batch set). The jobs of a phase may run at once; a phase starts when the one before
// has ended. That holds for a scene whose work is one island's chain of jobs, where it gives what no number of
// threads can beat, and what list scheduling of each phase's jobs on a given number of threads reaches.
struct DynamicsJobPath {
    double jobCpuSeconds = 0.0;                       // every thread's jobs, also without phases
    std::array<double, DYNJOB_END> jobCpuBySubType{}; // the same, by the kind of job
    double workSeconds = 0.0;
    double pathSeconds = 0.0;                       // each phase's longest job, summed
    std::array<double, DYNJOB_END> pathBySubType{}; // the same, by the kind of job
    std::array<double, DYNJOB_END> workBySubType{};
    // Each phase list-scheduled on the most threads, by the kind of its longest job.
    std::array<double, DYNJOB_END> scheduledBySubType{};
    long long phases = 0;
    std::vector<double> scheduledSeconds; // [t]: each phase's jobs list-scheduled on t + 1 threads, summed

    DynamicsJobPath& operator+=(const DynamicsJobPath& other);
};

// Follows the jobs run from now on in the processor time of their threads (two more clock reads a job, so the run
// is not one to time): on any number of threads their sum, and with phases, for steps run on one thread, the
// phases scheduled on 1 to maxThreads threads.
void startDynamicsJobPath(int maxThreads, bool phases);
// The figures since the start; stops following. A phase still open is closed: call while no job runs.
DynamicsJobPath takeDynamicsJobPath();

// Where the threads of a threaded run wait: every job's start and end on every thread, and the serial start and end
// of each step on the calling thread, cut into moments by what runs. A moment a thread spends outside a job inside
// a step is idle, and counts against what the other threads run then (split evenly when several run), or against
// nothing when no thread runs anything: queue trips and wakes that hold every thread.
struct DynamicsJobIdle {
    double threadStepSeconds = 0.0;                 // the steps' wall time times the threads
    std::array<double, DYNJOB_END + 1> whileRuns{}; // idle while a job of this kind runs elsewhere; [END]: serial
    double whileNothingRuns = 0.0;
    long long steps = 0;

    DynamicsJobIdle& operator+=(const DynamicsJobIdle& other);
};

// Starts recording (two clock reads a job are made anyway; the record is an append to the thread's list).
void startDynamicsJobTrace();
// The calling thread's serial part of a step, and the whole step, in steady-clock nanoseconds.
void traceDynamicsSerial(long long startNs, long long endNs);
void traceDynamicsStep(long long startNs, long long endNs);
// The idle figures of the steps since the start, for the given number of threads; stops recording. Call while no
// job runs.
DynamicsJobIdle takeDynamicsJobTrace(int threads);
long long dynamicsJobTraceNow();
