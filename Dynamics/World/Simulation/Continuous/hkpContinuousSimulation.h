#pragma once
// The default simulation kind. It steps as the discrete simulation until time-of-impact handling joins it.
#include "Dynamics/World/Simulation/hkpSimulation.h"

class hkpContinuousSimulation : public hkpSimulation {
public:
    HK_DECLARE_CLASS_ALLOCATOR(HK_MEMORY_CLASS_WORLD)

    explicit hkpContinuousSimulation(hkpWorld* world) : hkpSimulation(world) {}
};
