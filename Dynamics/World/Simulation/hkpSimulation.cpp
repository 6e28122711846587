#include "Dynamics/World/Simulation/hkpSimulation.h"

#include "Common/Base/Monitor/hkMonitorStream.h"
#include "Common/Base/System/Error/hkErrStream.h"
#include "Dynamics/World/Util/hkpWorldCallbackUtil.h"
#include "Dynamics/World/hkpWorld.h"

#include <cmath>

hkpSimulation::hkpSimulation(hkpWorld* w)
    : determinismCheckFrameCounter(0), world(w), lastProcessingStep(COLLIDE), currentTime(0.0f), currentPsiTime(0.0f),
      physicsDeltaTime(0.0f), simulateUntilTime(-1.0f), frameMarkerPsiSnap(0.0001f),
      previousStepResult(HK_STEP_RESULT_SUCCESS) {}

hkpSimulation::~hkpSimulation() = default;

bool hkpSimulation::isValidDeltaTime(hkReal deltaTime) {
    if (std::isfinite(deltaTime) && deltaTime >= 0.0f)
        return true;
    HK_ERROR(HK_SIMULATION_INVALID_DELTA_TIME_ERROR,
             "Step refused: its delta time " << deltaTime << " is not a finite time of 0 or more");
    return false;
}

hkpStepResult hkpSimulation::stepDeltaTime(hkReal deltaTime) {
    if (!isValidDeltaTime(deltaTime))
        return HK_STEP_RESULT_INVALID_DELTA_TIME;
    // No time passes: nothing moves, collides or comes closer to sleep.
    if (deltaTime == 0.0f)
        return static_cast<hkpStepResult>(previousStepResult);
    // A failed phase is resumed: after a failed integrate the step integrates again with the new delta, after a
    // failed collide it only collides again, after a failed time-of-impact solve it only advances time.
    if (previousStepResult == HK_STEP_RESULT_SUCCESS ||
        previousStepResult == HK_STEP_RESULT_MEMORY_FAILURE_BEFORE_INTEGRATION)
        integrate(deltaTime);
    if (previousStepResult == HK_STEP_RESULT_SUCCESS ||
        previousStepResult == HK_STEP_RESULT_MEMORY_FAILURE_DURING_COLLIDE)
        collide();
    if (previousStepResult != HK_STEP_RESULT_SUCCESS &&
        previousStepResult != HK_STEP_RESULT_MEMORY_FAILURE_DURING_TOI_SOLVE)
        return static_cast<hkpStepResult>(previousStepResult);
    advanceTime();
    return static_cast<hkpStepResult>(previousStepResult);
}

hkpStepResult hkpSimulation::advanceTime() {
    currentTime = getNextFrameTime();
    // Always true without a marker, since -1 lies before any time.
    if (simulateUntilTime <= currentTime && world->worldPostSimulationListeners.getSize() != 0) {
        HK_TIMER_BEGIN("PostSimCb");
        hkpFirePostSimulation(world);
        HK_TIMER_END();
    }
    previousStepResult = HK_STEP_RESULT_SUCCESS;
    return HK_STEP_RESULT_SUCCESS;
}

void hkpSimulation::reservedEntitiesOperation(hkpEntity**, int, hkpWorld*) {}
void hkpSimulation::removeAgentToiEvents(hkpAgentNnEntry*) {}
void hkpSimulation::reservedWorldOperation(hkpWorld*) {}
void hkpSimulation::shiftTimes(hkReal) {}

void hkpSimulation::setFrameTimeMarker(hkReal frameDeltaTime) {
    // A NaN marker would stop the clock for good: every later comparison with it fails.
    if (std::isnan(frameDeltaTime))
        return;
    simulateUntilTime = currentTime + frameDeltaTime;
}

hkReal hkpSimulation::getNextFrameTime() {
    if (simulateUntilTime != -1.0f && std::abs(simulateUntilTime - currentPsiTime) < frameMarkerPsiSnap)
        simulateUntilTime = currentPsiTime;
    if (simulateUntilTime == -1.0f || simulateUntilTime > currentPsiTime)
        return currentPsiTime;
    return simulateUntilTime;
}
