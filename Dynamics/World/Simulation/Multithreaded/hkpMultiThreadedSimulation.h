#pragma once
// The simulation kind whose steps run as jobs on several threads. Until the job step exists, such a world is built
// with its critical sections and job-data block but must not be stepped.
#include "Dynamics/World/Simulation/Continuous/hkpContinuousSimulation.h"

class hkpMultiThreadedSimulation : public hkpContinuousSimulation {
public:
    HK_DECLARE_CLASS_ALLOCATOR(HK_MEMORY_CLASS_WORLD)

    explicit hkpMultiThreadedSimulation(hkpWorld* world) : hkpContinuousSimulation(world) {}

    struct MultithreadConfig {
        // An island whose entity or constraint count reaches it is solved by several jobs.
        hkInt32 m_value = 70;
    };
    MultithreadConfig multithreadConfig;
};
