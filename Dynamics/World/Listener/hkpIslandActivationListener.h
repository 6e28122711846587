#pragma once
// Told when a simulation island moves to the active list or to the inactive one.
class hkpSimulationIsland;

class hkpIslandActivationListener {
public:
    virtual ~hkpIslandActivationListener() = default;
    virtual void islandActivatedCallback(hkpSimulationIsland* island) = 0;
    virtual void islandDeactivatedCallback(hkpSimulationIsland* island) = 0;
};
