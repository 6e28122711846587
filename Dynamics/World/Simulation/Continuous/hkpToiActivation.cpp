// Growing the set of bodies a time-of-impact resolution solves: which constraints would be violated before the
// step ends, and the activation of their bodies at the time of impact.
#include "Collide/Agent/Collidable/hkpLinkedCollidable.h"
#include "Collide/Agent/hkpAgentNnEntry.h"
#include "Collide/Dispatch/hkpCollisionDispatcher.h"
#include "Common/Base/Memory/Thread/hkThreadMemory.h"
#include "Dynamics/Constraint/hkpConstraintInternal.h"
#include "Dynamics/Entity/hkpEntity.h"
#include "Dynamics/World/Simulation/Continuous/hkpContinuousSimulation.h"
#include "Dynamics/World/Simulation/Continuous/hkpToiResolution.h"
#include "Dynamics/World/Util/hkpWorldAgentUtil.h"
#include "Dynamics/World/hkpSimulationIsland.h"
#include "constraints/Instance/hkpConstraintInstance.h"
#include "constraints/Solver/hkpConstraintRowVelocities.h"
#include "constraints/Solver/hkpVelocityAccumulator.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// The quality record's fraction of the allowed penetration a row may cover in the rest of the step (its w13).
constexpr int toiActivationPenetrationFraction = 7;

bool toiActivationIsFixed(const hkpEntity* entity) {
    return entity->getMotion()->type == hkpMotion::MOTION_FIXED;
}

// Keyframed bodies count here but not in toiActivationIsFixed. Activation therefore gives a
// keyframed partner a state and a place in the solve, while marking entries as processed treats it
// like a fixed one.
bool toiActivationIsStatic(const hkpEntity* entity) {
    const int type = entity->getMotion()->type;
    return type == hkpMotion::MOTION_FIXED || type == hkpMotion::MOTION_KEYFRAMED;
}

// The internal's priority wins once the constraint has an internal; the instance's own value is
// the fallback for a constraint without one.
hkUint8 toiActivationPriority(const hkpConstraintInstance* constraint) {
    const hkpConstraintInternal* internal = constraint->getInternal();
    return internal ? internal->priority : constraint->priority;
}

// Keeps entries split in two: those before processedPosition are done, the rest are open. With A B
// C D, position 1 and index 3, the result is A D C B and position 2. The index must not lie before
// the position. A caller looping forward from the position misses nothing, because the entry
// swapped into the current index was already visited.
void toiActivationMakeProcessed(hkArray<hkpToiConstraintEntry>& entries, int index, int& processedPosition) {
    if (index != processedPosition) {
        const hkpToiConstraintEntry e = entries[index];
        entries[index] = entries[processedPosition];
        entries[processedPosition] = e;
    }
    ++processedPosition;
}

} // namespace

// States ------------------------------------------------------------------------------------------------------

hkpToiEntityStates::hkpToiEntityStates(hkpSimulationIsland* i)
    : island(i), count(i ? i->entities.getSize() : 0),
      bytes(static_cast<hkUint8*>(hkThreadMemory::getInstance().allocateStack(std::max(count, 1)))) {
    // At least one byte is requested and cleared, so a null or empty island still gets a valid
    // block. The memset is skipped if the allocation was refused.
    if (bytes)
        std::memset(bytes, 0, std::size_t(std::max(count, 1)));
}

hkpToiEntityStates::~hkpToiEntityStates() {
    release();
}

// Clearing the pointer makes a second call harmless, which matters because the destructor calls
// this again after an early release.
void hkpToiEntityStates::release() {
    if (bytes)
        hkThreadMemory::getInstance().deallocateStack(bytes);
    bytes = nullptr;
}

// The count is the island's size at construction, so a body appended later has no byte. The range
// test must come before the array read, and the last test rejects a body whose index belongs to
// another body's slot.
bool hkpToiEntityStates::isInIsland(const hkpEntity* entity) const {
    return entity->simulationIsland == island && entity->storageIndex < count &&
           island->entities[entity->storageIndex] == entity;
}

hkUint8& hkpToiEntityStates::of(const hkpEntity* entity) {
    if (isInIsland(entity))
        return bytes[entity->storageIndex];
    // The shared byte is set again on each such call, which discards whatever was written through
    // an earlier reference. A reference to it therefore means something only until the next call
    // for a body outside the island.
    m_foreign = HK_TOI_ACTIVATED;
    return m_foreign;
}

// Records -----------------------------------------------------------------------------------------------------

hkpVelocityAccumulator& hkpToiRecordOf(const hkpToiSolver& solver, const hkpEntity* body) {
    // solverData is a byte offset from the start of the accumulators, not an index, hence the byte
    // pointer arithmetic.
    return *reinterpret_cast<hkpVelocityAccumulator*>(reinterpret_cast<hkUint8*>(solver.accumulatorsStart) +
                                                      body->solverData);
}

hkRotation hkpToiRecordRotation(const hkpToiSolver& solver, const hkpEntity* body) {
    // Works on a copy, so the record itself keeps whatever its first column currently holds.
    // Dividing solverData by the record size gives the body's index, and each body has 32 bytes of
    // saved scratch: index 3 starts at byte 96, with the column one vector further on.
    hkRotation r = hkpToiRecordOf(solver, body).worldToLocal;
    // The first column waits in the saved scratch (after the centre of mass) while no constraint is built.
    const hkUint8* saved = solver.savedScratch + std::size_t(body->solverData / sizeof(hkpVelocityAccumulator)) * 32;
    std::memcpy(&r.getColumn(0), saved + sizeof(hkVector4), sizeof(hkVector4));
    return r;
}

// Poses --------------------------------------------------------------------------------------------------------

void hkpToiMoveToTime(hkpEntity* body, hkReal time) {
    hkMotionState& ms = body->getMotion()->motionState;
    hkSweptTransformCalcTransformAtTimeViaMidpoint(ms.sweptTransform, time, ms.transform);
}

void hkpToiMoveToEnd(hkpEntity* body) {
    hkMotionState& ms = body->getMotion()->motionState;
    const hkSweptTransform& st = ms.sweptTransform;
    ms.transform.m_rotation.set(st.rotation1);
    hkVector4 offset;
    offset.setRotatedDir(ms.transform.m_rotation, st.centerOfMassLocal);
    // The sweep tracks the centre of mass, so the body's origin is found by taking off the rotated
    // local centre. With no rotation, an end centre at x = 5 and a local centre at x = 1 put the
    // origin at x = 4. The subtraction covers all four components, so w is cleared afterwards.
    ms.transform.m_translation.setSub4(st.centerOfMass1, offset);
    ms.transform.m_translation(3) = 0.0f;
}

// Orders ------------------------------------------------------------------------------------------------------

bool compareEntityUids(const hkpEntity* a, const hkpEntity* b) {
    return a->uid < b->uid;
}

// Both constraints need an internal, which is read here without a check. Constraints with the same
// master are ordered by the address of their internals, so two different ones do not compare as
// equal.
bool compareConstraintMasterUids(const hkpConstraintInstance* a, const hkpConstraintInstance* b) {
    const hkpConstraintInternal* ia = a->getInternal();
    const hkpConstraintInternal* ib = b->getInternal();
    const hkUint32 ua = ia->entities[ia->whoIsMaster]->uid;
    const hkUint32 ub = ib->entities[ib->whoIsMaster]->uid;
    if (ua != ub)
        return ua < ub;
    return ia < ib;
}

// Search ------------------------------------------------------------------------------------------------------

int findFastestRow(hkReal deltaTime, const hkpToiConstraintEntry& entry, const hkReal* rowVelocities, int numRows,
                   const hkpProcessCollisionInput& input) {
    const int priority = toiActivationPriority(entry.constraint);
    if (priority < 0 || priority >= hkpCollisionDispatcher::NUM_QUALITY_RECORDS)
        return -1;
    const hkpCollisionQualityRecord& quality = input.dispatcher->collisionQualities[priority];
    // The tolerated distance is the starting maximum, so one comparison both filters and selects.
    // With a tolerance of 0.02, a step of 1/60 and velocities 1, -3 and 2, the distances are about
    // 0.017, 0.05 and 0.033, and row 1 is returned. A distance equal to the tolerance passes, and
    // on a tie the earlier row stays.
    hkReal fastest = quality.limits[toiActivationPenetrationFraction] * entry.allowedPenetrationDepth;
    int row = -1;
    for (int i = 0; i < numRows; ++i) {
        const hkReal distance = std::fabs(rowVelocities[i]) * deltaTime;
        if (distance > fastest) {
            fastest = distance;
            row = i;
        }
    }
    return row;
}

void findEntitiesToActivate(const hkpToiSolver& solver, hkArray<hkpToiConstraintEntry>& entries, int& processedPosition,
                            int minPriority, hkpToiEntityStates& states, const hkArray<hkpEntity*>& frontier,
                            const hkpProcessCollisionInput& input, hkArray<hkpEntity*>& out) {
    // Bodies not yet activated are judged on the path they would take unsolved: their swept motion.
    const int n = frontier.getSize();
    // Two vectors per body, linear then angular, hold the solved velocities while the records are
    // overwritten. A body must appear once in the frontier: a second save would store the swept
    // velocity, and the restore would leave that in the record.
    hkpScratchList<hkVector4> saved(2 * n);
    saved.list.setSize(2 * n);
    for (int i = 0; i < n; ++i) {
        const hkpEntity* body = frontier[i];
        hkpVelocityAccumulator& record = hkpToiRecordOf(solver, body);
        saved.list[2 * i] = record.linearVelocity;
        saved.list[2 * i + 1] = record.angularVelocity;
        const hkMotionState& ms = body->getMotion()->motionState;
        // Displacement over the step times the inverse step time gives the mean velocity: 0.5
        // units in 1/60 s becomes 30 units per second. The angular part is derived from deltaAngle
        // in the same way.
        const hkReal inv = ms.sweptTransform.getInvDeltaTime();
        hkVector4 linear;
        linear.setSub4(ms.sweptTransform.centerOfMass1, ms.sweptTransform.centerOfMass0);
        linear.mul4(inv);
        linear(3) = 0.0f;
        hkVector4 angular = ms.deltaAngle;
        angular.mul4(inv);
        angular(3) = 0.0f;
        record.linearVelocity = linear;
        // The record keeps angular velocities in its own frame.
        record.angularVelocity.setRotatedDir(hkpToiRecordRotation(solver, body), angular);
    }

    const hkReal deltaTime = solver.stepInfo->deltaTime;
    hkReal rows[HK_TOI_MAX_ROWS];
    for (int i = processedPosition; i < entries.getSize(); ++i) {
        const hkpToiConstraintEntry& entry = entries[i];
        // Skipped entries, like those whose rows turn out slow enough, stay open, so a later
        // search can judge them again.
        if (toiActivationPriority(entry.constraint) < minPriority)
            continue;
        hkpEntity* first = entry.constraint->getEntityA();
        // Picks the side that is not activated, and A if neither is. Entries with both sides
        // activated should already have been moved out by markConstraintsOfActivatedProcessed, or
        // B would be picked although it is activated.
        hkpEntity* m = states.of(first) == HK_TOI_ACTIVATED ? entry.constraint->getEntityB() : first;
        hkUint8& state = states.of(m);
        // The body is already in the output through another entry, so this one needs no row
        // evaluation and the body is not listed twice.
        if (state & HK_TOI_LISTED) {
            toiActivationMakeProcessed(entries, i, processedPosition);
            continue;
        }
        const int numRows = hkpEvaluateConstraintRowVelocities(nullptr, entry.streamPosition, solver.accumulatorsStart,
                                                               HK_TOI_MAX_ROWS, rows);
        if (findFastestRow(deltaTime, entry, rows, numRows, input) < 0)
            continue;
        // The bit is added to the state rather than replacing it: a body in the solve goes from 2
        // to 6, still below HK_TOI_TO_ACTIVATE, so collectAgentsForToi still accepts it as a
        // partner.
        state |= HK_TOI_LISTED;
        out.pushBack(m);
        toiActivationMakeProcessed(entries, i, processedPosition);
    }

    // Puts the solved velocities back, so the swept ones serve this search alone and do not leak
    // into the local solve.
    for (int i = 0; i < n; ++i) {
        hkpVelocityAccumulator& record = hkpToiRecordOf(solver, frontier[i]);
        record.linearVelocity = saved.list[2 * i];
        record.angularVelocity = saved.list[2 * i + 1];
    }
}

// Activation --------------------------------------------------------------------------------------------------

void collectAgentsForToi(hkpEntity* body, int minPriority, hkReal time, hkpToiEntityStates& states,
                         hkArray<hkpAgentNnEntry*>& agents) {
    hkpScratchList<hkpCollisionEntry> entries(HK_TOI_LIST_CAPACITY);
    body->getCollidable()->getCollisionEntriesSorted(entries.list);
    for (const hkpCollisionEntry& e : entries.list) {
        if (e.agentEntry->qualityIndex < minPriority)
            continue;
        hkpEntity* partner = hkpWorldAgentUtil::getOwnerEntity(e.partner);
        // A pair whose islands still wait for their merge would merge them at its first contact, in the middle of
        // the impact's solve, and delete the island its states and output are kept for: it waits for the next step.
        if (!toiActivationIsFixed(partner) && partner->simulationIsland != body->simulationIsland)
            continue;
        if (!toiActivationIsFixed(partner)) {
            hkUint8& state = states.of(partner);
            // Values above 7 mean to activate or activated, so the partner's own pass has dealt
            // with this pair. If A and B are activated together, A is at 8 when B's entries are
            // read, and their shared agent is added once, from A.
            if (state > 7)
                continue;
            if (state == HK_TOI_UNTOUCHED) {
                // Both bodies of a pair must stand at the time of impact before the agents run.
                // The new state stops a second move and records that the transform no longer shows
                // the end of the step.
                hkpToiMoveToTime(partner, time);
                state = HK_TOI_AT_TIME_OF_IMPACT;
            }
        }
        agents.pushBack(e.agentEntry);
    }
}

void activateEntitiesAtToi(hkpContinuousSimulation& simulation, hkpProcessCollisionInput& input, int minPriority,
                           hkReal time, const hkArray<hkpEntity*>& toActivate, hkpToiEntityStates& states,
                           hkArray<hkpEntity*>& newBodies, hkArray<hkpConstraintInstance*>& newConstraints) {
    if (toActivate.getSize() == 0)
        return;
    {
        // A body in a large pile or on a mesh may have more pairs than the list's first room: it grows.
        hkpScratchList<hkpAgentNnEntry*> agents(HK_TOI_AGENT_CAPACITY);
        for (hkpEntity* body : toActivate) {
            hkUint8& state = states.of(body);
            if (state == HK_TOI_UNTOUCHED)
                hkpToiMoveToTime(body, time);
            // Must be set before this body's agents are collected, since later bodies in the list
            // rely on it to leave out the pairs they share with this one.
            state = HK_TOI_TO_ACTIVATE;
            collectAgentsForToi(body, minPriority, time, states, agents.list);
        }
        // The agents see a step that ends at the time of impact, so they look at the poses there.
        const hkpStepInfo saved = input.stepInfo;
        // For a step starting at 1.0 and an impact at 1.01, the delta becomes 0.01 and its inverse
        // 100. An impact right at the start gives a delta of zero, and the inverse is then set to
        // 0 instead of dividing. The caller's step info is restored after the collide.
        input.stepInfo.endTime = time;
        input.stepInfo.deltaTime = time - saved.startTime;
        input.stepInfo.invDeltaTime = input.stepInfo.deltaTime > 0.0f ? 1.0f / input.stepInfo.deltaTime : 0.0f;
        simulation.collideAgentsNarrowPhaseToi(agents.list.begin(), agents.list.getSize(), input,
                                               toActivate[0]->simulationIsland, true);
        input.stepInfo = saved;
    }

    // Runs after the collide, so constraints it attached to these bodies are picked up too. Bodies
    // turn activated one by one: a constraint between A and B is taken during A's turn, while B is
    // still at 8, and skipped during B's turn because A is then at 16.
    for (hkpEntity* body : toActivate) {
        states.of(body) = HK_TOI_ACTIVATED;
        const int firstConstraint = newConstraints.getSize();
        const int firstBody = newBodies.getSize();
        const auto consider = [&](hkpConstraintInstance* constraint) {
            if (toiActivationPriority(constraint) < minPriority)
                return;
            hkpEntity* other = constraint->getEntityA() == body ? constraint->getEntityB() : constraint->getEntityA();
            // Tested before the state byte, because a fixed body outside the island would read as
            // activated and its constraint would be dropped. A fixed partner is not added to
            // newBodies.
            if (toiActivationIsFixed(other)) {
                newConstraints.pushBack(constraint);
                return;
            }
            hkUint8& state = states.of(other);
            if (state == HK_TOI_ACTIVATED)
                return;
            newConstraints.pushBack(constraint);
            // States 0 and 1 have no record in the solve yet. Raising the state to HK_TOI_IN_SOLVE
            // keeps a partner joined by several constraints from being added more than once, while
            // listed bodies and those about to be activated are already past this limit.
            if (state < HK_TOI_IN_SOLVE) {
                newBodies.pushBack(other);
                if (state == HK_TOI_UNTOUCHED)
                    hkpToiMoveToTime(other, time);
                state = HK_TOI_IN_SOLVE;
            }
        };
        for (int i = 0; i < body->constraintsMaster.getSize(); ++i)
            consider(body->constraintsMaster[i].constraint);
        for (int i = 0; i < body->constraintsSlave.getSize(); ++i)
            consider(body->constraintsSlave[i]);
        // Sorts just the part this body added, so the groups keep the order of toActivate and,
        // within a group, the order does not depend on how the body's constraint lists are
        // arranged.
        std::sort(newConstraints.begin() + firstConstraint, newConstraints.end(), compareConstraintMasterUids);
        std::sort(newBodies.begin() + firstBody, newBodies.end(), compareEntityUids);
    }
}

// Processed entries -------------------------------------------------------------------------------------------

void markConstraintsToFixedProcessed(hkArray<hkpToiConstraintEntry>& entries, int& processedPosition, int count) {
    // The start is clamped so that finished entries are not moved again: with 10 entries, a count
    // of 4 and position 7, the loop begins at 7 and not at 6.
    for (int i = std::max(entries.getSize() - count, processedPosition); i < entries.getSize(); ++i) {
        const hkpConstraintInstance* c = entries[i].constraint;
        if (toiActivationIsStatic(c->getEntityA()) || toiActivationIsStatic(c->getEntityB()))
            toiActivationMakeProcessed(entries, i, processedPosition);
    }
}

void markConstraintsOfActivatedProcessed(hkArray<hkpToiConstraintEntry>& entries, int& processedPosition,
                                         hkpToiEntityStates& states) {
    for (int i = processedPosition; i < entries.getSize(); ++i) {
        const hkpConstraintInstance* c = entries[i].constraint;
        // Such an entry has no side left to activate, so it must leave the open range before the
        // next search. A body outside the island counts as activated here.
        if (states.of(c->getEntityA()) == HK_TOI_ACTIVATED && states.of(c->getEntityB()) == HK_TOI_ACTIVATED)
            toiActivationMakeProcessed(entries, i, processedPosition);
    }
}
