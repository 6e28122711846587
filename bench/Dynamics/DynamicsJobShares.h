#pragma once
// Time spent in each kind of dynamics job, summed over every thread of a queue: the queue's dynamics handlers are
// replaced by timing wrappers around them. A job's time runs from its handler's start until it hands its record
// back to the queue (finished, or a follow-up taken at once), so the wait for the next job is not in it.
#include "Common/serialization/JobQueue/hkJobQueue.h"
#include "Dynamics/World/Simulation/Job/hkpDynamicsJob.h"

#include <array>
#include <string>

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
