#include "Dynamics/World/Simulation/hkpSimulation.h"

#include "Collide/Dispatch/hkpCollisionDispatcher.h"
#include "Common/Base/Monitor/hkMonitorStream.h"
#include "Common/Base/System/Error/hkErrStream.h"
#include "Dynamics/World/Util/hkpWorldCallbackUtil.h"
#include "Dynamics/World/hkpWorld.h"
#include "Dynamics/World/hkpWorldCollisionInput.h"

#include <cmath>
#include <limits>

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

namespace {

// One whole step of deltaTime: a failed phase is resumed, so after a failed integrate the step integrates again with
// this delta, after a failed collide it only collides again, after a failed time-of-impact solve it only advances
// time.
hkpStepResult simulationStepOnce(hkpSimulation& simulation, hkReal deltaTime) {
    if (simulation.previousStepResult == HK_STEP_RESULT_SUCCESS ||
        simulation.previousStepResult == HK_STEP_RESULT_MEMORY_FAILURE_BEFORE_INTEGRATION)
        simulation.integrate(deltaTime);
    if (simulation.previousStepResult == HK_STEP_RESULT_SUCCESS ||
        simulation.previousStepResult == HK_STEP_RESULT_MEMORY_FAILURE_DURING_COLLIDE)
        simulation.collide();
    if (simulation.previousStepResult != HK_STEP_RESULT_SUCCESS &&
        simulation.previousStepResult != HK_STEP_RESULT_MEMORY_FAILURE_DURING_TOI_SOLVE)
        return static_cast<hkpStepResult>(simulation.previousStepResult);
    simulation.advanceTime();
    return static_cast<hkpStepResult>(simulation.previousStepResult);
}

} // namespace

hkReal hkpSimulation::longestStep(const hkpWorld* world) {
    const hkReal tolerance = world->collisionInput->tolerance;
    const hkReal gravity = world->gravity.length3();
    if (!(gravity > 0.0f))
        return std::numeric_limits<hkReal>::infinity();
    // Without a tolerance any step is too long for it: the step the world was built for is the bound then.
    const hkReal longest = tolerance > 0.0f ? std::sqrt(0.5f * tolerance / gravity) : 0.0f;
    // The step the world was built for is kept whole, whatever its tolerance.
    const hkReal builtFor = world->collisionDispatcher->expectedMinDeltaTime;
    const hkReal bound = builtFor > longest ? builtFor : longest;
    return bound > 0.0f ? bound : std::numeric_limits<hkReal>::infinity();
}

hkReal hkpSimulation::dividedStepEnd(hkReal start, hkReal deltaTime, int step, int steps) {
    // The last step ends where one step of the whole delta would have: n rounded additions would leave the clock
    // off a frame marker set for the delta's end.
    return step == steps ? start + deltaTime : start + deltaTime * hkReal(step) / hkReal(steps);
}

int hkpSimulation::stepsForDeltaTime(const hkpWorld* world, hkReal deltaTime) {
    const hkReal longest = longestStep(world);
    if (!(deltaTime > longest))
        return 1;
    const hkReal needed = std::ceil(deltaTime / longest);
    if (needed <= hkReal(MAX_STEPS_PER_CALL))
        return int(needed);
    HK_WARN(HK_SIMULATION_LONG_STEPS_WARNING, "A delta time of " << deltaTime << " s is taken as " << MAX_STEPS_PER_CALL
                                                                  << " steps longer than the world's longest step of "
                                                                  << longest << " s: bodies at rest may sink");
    return MAX_STEPS_PER_CALL;
}

hkpStepResult hkpSimulation::stepDeltaTime(hkReal deltaTime) {
    if (!isValidDeltaTime(deltaTime))
        return HK_STEP_RESULT_INVALID_DELTA_TIME;
    // No time passes: nothing moves, collides or comes closer to sleep.
    if (deltaTime == 0.0f)
        return static_cast<hkpStepResult>(previousStepResult);
    // A resumed collide or time-of-impact solve integrates nothing: only a step that integrates is divided.
    const bool integrates = previousStepResult == HK_STEP_RESULT_SUCCESS ||
                            previousStepResult == HK_STEP_RESULT_MEMORY_FAILURE_BEFORE_INTEGRATION;
    const int steps = integrates ? stepsForDeltaTime(world, deltaTime) : 1;
    if (steps == 1)
        return simulationStepOnce(*this, deltaTime);
    hkReal start = currentPsiTime;
    hkpStepResult result = HK_STEP_RESULT_SUCCESS;
    for (int i = 1; i <= steps && result == HK_STEP_RESULT_SUCCESS; ++i) {
        const hkReal end = dividedStepEnd(start, deltaTime, i, steps);
        result = simulationStepOnce(*this, end - currentPsiTime);
        // Maintenance moved the world's clock back: the rest of the frame moves with it.
        if (result == HK_STEP_RESULT_SUCCESS)
            start += currentPsiTime - end;
    }
    return result;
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
