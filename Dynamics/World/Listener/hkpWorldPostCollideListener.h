#pragma once
// Told after the collision detection of a step, for the whole world or for each island.
struct hkpStepInfo;
class hkpSimulationIsland;
class hkpWorld;

class hkpWorldPostCollideListener {
public:
    virtual ~hkpWorldPostCollideListener() = default;
    virtual void postCollideCallback(hkpWorld* world, const hkpStepInfo& stepInfo) = 0;
};

class hkpIslandPostCollideListener {
public:
    virtual ~hkpIslandPostCollideListener() = default;
    virtual void postCollideCallback(hkpSimulationIsland* island, const hkpStepInfo& stepInfo) = 0;
};
