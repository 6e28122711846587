#pragma once
// Told after each step of its world, and when a body that was not simulated has been moved.
class hkpEntity;
class hkpWorld;

class hkpWorldPostSimulationListener {
public:
    virtual ~hkpWorldPostSimulationListener() = default;
    virtual void postSimulationCallback(hkpWorld* world) = 0;
    virtual void entityMovedCallback(hkpEntity* entity) { (void)entity; }
};
