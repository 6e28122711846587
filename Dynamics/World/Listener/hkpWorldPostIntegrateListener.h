#pragma once
// Told after the integration of a step, for the whole world or for each island.
struct hkpStepInfo;
class hkpSimulationIsland;
class hkpWorld;

class hkpWorldPostIntegrateListener {
public:
    virtual ~hkpWorldPostIntegrateListener() = default;
    virtual void postIntegrateCallback(hkpWorld* world, const hkpStepInfo& stepInfo) = 0;
};

class hkpIslandPostIntegrateListener {
public:
    virtual ~hkpIslandPostIntegrateListener() = default;
    virtual void postIntegrateCallback(hkpSimulationIsland* island, const hkpStepInfo& stepInfo) = 0;
};
