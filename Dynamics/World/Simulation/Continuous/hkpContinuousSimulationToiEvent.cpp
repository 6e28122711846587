// The full resolution of one time-of-impact event: the pair rewound to the time of impact and given its response,
// the bodies that would otherwise break their contacts and constraints before the step ends solved together, moved
// on to the step's end and collided again.
#include "Common/Base/Memory/Memory/hkMemory.h"
#include "Common/Base/Monitor/hkMonitorStream.h"
#include "Dynamics/Entity/hkpEntity.h"
#include "Dynamics/World/Simulation/Continuous/hkpContinuousSimulation.h"
#include "Dynamics/World/Simulation/Continuous/hkpToiResolution.h"
#include "Dynamics/World/Util/hkpWorldAgentUtil.h"
#include "Dynamics/World/hkpSimulationIsland.h"
#include "Dynamics/World/hkpSolverStepInput.h"
#include "Dynamics/World/hkpWorld.h"
#include "Dynamics/World/hkpWorldCollisionInput.h"
#include "constraints/Solver/hkpSolver.h"

#include <algorithm>

namespace {

// The local solve corrects errors harder than a step does: it has a single pass per solve.
constexpr hkReal toiEventTau = 0.5f;
constexpr hkReal toiEventDamping = 1.4f;

bool toiEventIsFixed(const hkpEntity* entity) {
    return entity->getMotion()->type == hkpMotion::MOTION_FIXED;
}

// Bodies removed from the world meanwhile (by queued operations) are not collided again; their references go.
void releaseEntitiesOutOfWorld(hkArray<hkpEntity*>& bodies) {
    for (int i = bodies.getSize() - 1; i >= 0; --i) {
        if (bodies[i]->world)
            continue;
        hkpEntity* removed = bodies[i];
        bodies.removeAtAndCopy(i);
        removed->removeReference();
    }
}

bool toiEventOutOfMemory() {
    const hkMemory* memory = hkMemory::getInstancePtr();
    return memory && memory->memoryState == hkMemory::MEMORY_STATE_OUT_OF_MEMORY;
}

} // namespace

void hkpContinuousSimulation::handleToiEvent(hkpWorld* w, hkpTimeOfImpactEvent& event, hkReal physicsDeltaTime) {
    // Made before the resource manager's scratch, so that it can outlive it in the stack area.
    hkpScratchList<hkpEntity*> recollide(HK_TOI_LIST_CAPACITY);
    hkpToiResourceRequest request{3, 1000, 1000, 1000, 4, 4, nullptr, 0};
    if (toiResourceManager->requestResources(event, toiEvents, request) == 1)
        return;
    w->lockCriticalOperations();

    const hkReal span = currentPsiTime - event.time;
    const hkpStepInfo stepInfo{event.time, currentPsiTime, span, 1.0f / span};
    hkpSolverInfo solverInfo = w->solverInfo;
    solverInfo.invNumSteps = 1.0f;
    solverInfo.subStepDeltaTime = physicsDeltaTime;
    solverInfo.subStepInvDeltaTime = 1.0f / physicsDeltaTime;
    solverInfo.lastPositionCorrectionInvDeltaTime = 0.0f; // the impact's errors are its own, corrected over its own span
    solverInfo.numSteps = 1;
    solverInfo.numMicroSteps = 1;
    solverInfo.gravityPerSubStep.setZero4();
    solverInfo.gravityPerStep.setZero4();
    solverInfo.setTauAndDamping(toiEventTau, toiEventDamping);
    hkpSolverStepInput stepInput{};
    stepInput.set(solverInfo, stepInfo);
    hkpToiSolver solver;
    hkpToiSolverInitBuffers(stepInfo, solverInfo, stepInput, request.scratchBuffer, request.scratchBufferSize, solver);

    hkMonitorStream::timerBeginList("LtTOI", "StSolveToi");
    hkpSimulationIsland* island = getEventIsland(event);
    {
        hkpToiEntityStates states(island);
        // Without room for the bodies' states the impact is left unresolved, as a failed resolution is, and the
        // step stops.
        int result = 1;
        if (states.bytes)
            result = resolveToiLocally(w, event, request, solver, states, recollide.list);
        else
            hkMemory::getInstance().memoryState = hkMemory::MEMORY_STATE_OUT_OF_MEMORY;
        hkpToiSolverFinish();
        event.contactMgr->removeToi(*island, event.properties);
        if (result == 0) {
            // The activated bodies' other impacts were found on paths they no longer take.
            for (int i = toiEvents.getSize() - 1; i >= 0; --i) {
                const hkpTimeOfImpactEvent& e = toiEvents[i];
                const auto activated = [&states](const hkpEntity* body) {
                    return states.isInIsland(body) && states.of(body) == HK_TOI_ACTIVATED;
                };
                if (activated(e.entityA) || activated(e.entityB))
                    removeToiEventAt(i);
            }
            for (hkpEntity* body : recollide.list)
                body->addReference();
        } else {
            recollide.list.clear();
        }
        states.release();
        toiResourceManager->releaseResources(event, toiEvents, request);
    }

    // Operations that callbacks asked for during the resolution run before the collision, so that bodies they
    // removed are not collided again.
    hkMonitorStream::timerCommand("StPendingOperations");
    w->unlockAndAttemptToExecutePendingOperations();
    w->lockCriticalOperations();

    hkMonitorStream::timerCommand("StCollide");
    hkArray<hkpEntity*>& bodies = recollide.list;
    releaseEntitiesOutOfWorld(bodies);
    if (bodies.getSize() != 0) {
        collideEntitiesBroadPhaseContinuous(bodies.begin(), bodies.getSize(), w, nullptr);
        // A new pair between bodies of two islands queues their merge. It runs before the narrow phase, so that the
        // pair is collided now, with its time of impact, and its first contact finds one island to write to.
        w->unlockAndAttemptToExecutePendingOperations();
        w->lockCriticalOperations();
        releaseEntitiesOutOfWorld(bodies);
        if (bodies.getSize() != 0 && !toiEventOutOfMemory())
            collideEntitiesNarrowPhaseToi(bodies.begin(), bodies.getSize(), *w->collisionInput,
                                          entitiesNeedingPsiCollisionDetection);
        for (hkpEntity* body : bodies)
            body->removeReference();
    }
    w->unlockAndAttemptToExecutePendingOperations();
    hkMonitorStream::timerCommand("lt");
}

int hkpContinuousSimulation::resolveToiLocally(hkpWorld* w, hkpTimeOfImpactEvent& event,
                                               const hkpToiResourceRequest& request, hkpToiSolver& solver,
                                               hkpToiEntityStates& states, hkArray<hkpEntity*>& recollide) {
    const hkReal time = event.time;
    const int minPriority = request.minPriority;
    hkpProcessCollisionInput& input = *w->collisionInput;

    hkpScratchList<hkpEntity*> frontierList(states.count);
    hkpScratchList<hkpEntity*> respondedList(HK_TOI_LIST_CAPACITY);
    hkpScratchList<hkpEntity*> newBodiesList(HK_TOI_LIST_CAPACITY);
    hkpScratchList<hkpConstraintInstance*> newConstraintsList(HK_TOI_LIST_CAPACITY);
    hkpScratchList<hkpToiConstraintEntry> entriesList(HK_TOI_LIST_CAPACITY);
    hkArray<hkpEntity*>& frontier = frontierList.list;
    hkArray<hkpEntity*>& responded = respondedList.list;
    hkArray<hkpEntity*>& newBodies = newBodiesList.list;
    hkArray<hkpConstraintInstance*>& newConstraints = newConstraintsList.list;
    hkArray<hkpToiConstraintEntry>& entries = entriesList.list;

    hkpEntity* const pair[2] = {event.entityA, event.entityB};
    for (hkpEntity* body : pair) {
        if (toiEventIsFixed(body))
            continue;
        frontier.pushBack(body);
        hkpToiMoveToTime(body, time);
        states.of(body) = HK_TOI_IN_SOLVE;
    }
    hkpConfirmToiEvent(event.contactMgr, event, w->toiCollisionResponseRotateNormal, responded);
    if (responded.getSize() == 0) {
        for (hkpEntity* body : pair)
            if (!toiEventIsFixed(body))
                hkpToiMoveToEnd(body);
        return 1;
    }

    // Frozen bodies are collided again at the next step, not now.
    const auto freeze = [&](bool wholeIsland) {
        if (wholeIsland)
            freezeIslandAtToi(time, currentPsiTime, states, recollide);
        // The pair stands still with its island, also a body of another island whose merge is still queued.
        for (hkpEntity* body : pair) {
            if (toiEventIsFixed(body) || (wholeIsland && states.isInIsland(body)))
                continue;
            freezeEntitiesAtToi(time, currentPsiTime, &body, 1, states, recollide);
            // One of another island reads as activated, so it is not listed.
            if (!states.isInIsland(body))
                hkpWorldAgentUtil::invalidateTims(body, input);
        }
        for (hkpEntity* body : recollide)
            hkpWorldAgentUtil::invalidateTims(body, input);
        recollide.clear();
    };
    // A buffer too small for even the pair's records (a manager's choice) cannot move the pair on from the impact
    // with its new velocities; going on along its old path would take it through what it hit. So the pair stands
    // still at the impact for the rest of the step, or the whole island when the manager asks for it.
    if (!hkpToiSolverHasRoomForBodies(solver, frontier.getSize())) {
        freeze(toiResourceManager->onSolverOutOfRoom() == hkpToiResourceMgr::FREEZE_ISLAND);
        return 0;
    }
    hkpEntity* const f = responded[0];
    hkpEntity* const g = responded.getSize() > 1 ? responded[1] : nullptr;
    hkpToiSolverAddEntities(solver, frontier.begin(), frontier.getSize());

    int processed = 0;
    bool firstPass = true;
    for (int passes = request.numSolverPasses; passes > 0;) {
        newBodies.clear();
        newConstraints.clear();
        bool activate = true;
        int searched = processed;
        if (!firstPass) {
            if (processed == entries.getSize()) {
                activate = false;
            } else {
                responded.clear();
                findEntitiesToActivate(solver, entries, searched, minPriority, states, frontier, input, responded);
                activate = responded.getSize() != 0;
            }
        }
        firstPass = false;
        if (activate) {
            activateEntitiesAtToi(*this, input, minPriority, time, responded, states, newBodies, newConstraints);
            const bool room =
                hkpToiSolverHasRoomForBodies(solver, newBodies.getSize()) &&
                hkpToiSolverHasRoomForConstraints(solver, newConstraints.begin(), newConstraints.getSize()) &&
                request.maxNumConstraints >= entries.getSize() + newConstraints.getSize() &&
                request.maxNumEntities >= recollide.getSize() + newBodies.getSize() + frontier.getSize() &&
                request.maxNumActivatedEntities >= recollide.getSize() + responded.getSize();
            if (room) {
                hkpToiSolverAddEntities(solver, newBodies.begin(), newBodies.getSize());
                hkpToiSolverAddConstraints(solver, newConstraints.begin(), newConstraints.getSize(), entries);
                processed = searched;
                for (int i = frontier.getSize() - 1; i >= 0; --i)
                    if (states.of(frontier[i]) == HK_TOI_ACTIVATED)
                        frontier.removeAt(i);
                for (hkpEntity* body : responded)
                    recollide.pushBack(body);
                for (hkpEntity* body : newBodies)
                    if (body->getMotion()->type != hkpMotion::MOTION_KEYFRAMED)
                        frontier.pushBack(body);
                markConstraintsToFixedProcessed(entries, processed, newConstraints.getSize());
                markConstraintsOfActivatedProcessed(entries, processed, states);
                hkpToiSolverSolve(solver, 1);
                // A pass that grew the solve is not counted: the search looks again from the new bodies.
                if (newBodies.getSize() + newConstraints.getSize() != 0)
                    continue;
            } else {
                for (hkpEntity* body : responded)
                    states.of(body) = HK_TOI_TO_ACTIVATE;
                for (hkpEntity* body : newBodies)
                    states.of(body) = HK_TOI_AT_TIME_OF_IMPACT;
                if (toiResourceManager->onSolverOutOfRoom() == hkpToiResourceMgr::FREEZE_ISLAND) {
                    freeze(true);
                    return 0;
                }
            }
        }
        hkpToiSolverSolve(solver, 0);
        --passes;
    }

    if (solver.forcedStreamWrite != solver.forcedStreamStart) {
        loadMotionVelocitiesIntoRecords(solver, frontier);
        bool ok = checkForcedConstraints(solver, entries, input, nullptr);
        for (int i = 0; !ok && i < request.numForcedPasses; ++i) {
            hkpSolveJacobianRecordsOnce(*solver.solverInfo, solver.forcedStreamStart, solver.accumulatorsStart,
                                        solver.forcedTemporariesStart);
            loadMotionVelocitiesIntoRecords(solver, frontier);
            ok = checkForcedConstraints(solver, entries, input, nullptr);
        }
        if (!ok) {
            hkpScratchList<hkpToiResourceMgrOffender> offenders(HK_TOI_OFFENDER_CAPACITY);
            checkForcedConstraints(solver, entries, input, &offenders.list);
            if (toiResourceManager->onForcedConstraintsUnresolved(offenders.list) == hkpToiResourceMgr::FREEZE_ISLAND) {
                freeze(true);
                return 0;
            }
        }
    }

    // The pair moves on from the time of impact even when no pass activated it.
    if (recollide.getSize() == 0) {
        recollide.pushBack(f);
        states.of(f) = HK_TOI_ACTIVATED;
        if (g) {
            recollide.pushBack(g);
            states.of(g) = HK_TOI_ACTIVATED;
        }
    }
    for (hkpEntity* body : recollide)
        hkMotionStateClipEndToTime(time, body->getMotion()->motionState);
    hkpToiSolverIntegrateEntities(*solver.solverInfo, *solver.stepInfo, solver.accumulatorsStart, recollide.begin(),
                                  recollide.getSize());
    writeBackToiResults(states, solver);
    // A pair body of another island (their merge still queued) has no state byte for the write-back to read: unless
    // it moves on from the impact, it goes back to its step's end with its solved velocity.
    for (hkpEntity* body : pair)
        if (!toiEventIsFixed(body) && !states.isInIsland(body) &&
            std::find(recollide.begin(), recollide.end(), body) == recollide.end())
            writeBackToiBody(body, HK_TOI_IN_SOLVE, solver);
    for (hkpEntity* body : recollide)
        hkpWorldAgentUtil::invalidateTims(body, input);
    return 0;
}
