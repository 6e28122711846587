// The end of a time-of-impact resolution: forced constraints checked against the velocities bodies would keep,
// an island frozen at the time of impact when the resolution gives up, and the local solve written back.
#include "Dynamics/Constraint/hkpConstraintInternal.h"
#include "Dynamics/Entity/hkpEntity.h"
#include "Dynamics/World/Simulation/Continuous/hkpToiResolution.h"
#include "Dynamics/World/Simulation/Continuous/hkpToiResourceMgr.h"
#include "Dynamics/World/hkpSimulationIsland.h"
#include "constraints/Data/Contact/hkpSimpleContactConstraintAtom.h"
#include "constraints/Data/Contact/hkpSimpleContactConstraintData.h"
#include "constraints/Instance/hkpConstraintInstance.h"
#include "constraints/Solver/hkpConstraintRowVelocities.h"
#include "constraints/Solver/hkpVelocityAccumulator.h"

namespace {

// Only bodies given a record in this solve carry one at their solverData.
bool toiWriteBackHasRecord(const hkpToiSolver& solver, const hkpEntity* body) {
    // The byte offset divided by the record size gives a record index. With 5 records, an offset
    // of 4 records passes and one of 5 records does not; offset 0 counts as no record at all.
    const auto records = static_cast<long long>(solver.accumulatorsEnd - solver.accumulatorsStart);
    return body->solverData != 0 && body->solverData / sizeof(hkpVelocityAccumulator) < std::size_t(records);
}

} // namespace

// Fills the records with the bodies' current velocities, the reverse of what writeBackToiBody does
// at the end. There is no check for a record here, so each body in the list must already have been
// given one.
void loadMotionVelocitiesIntoRecords(hkpToiSolver& solver, const hkArray<hkpEntity*>& bodies) {
    for (const hkpEntity* body : bodies) {
        hkpVelocityAccumulator& record = hkpToiRecordOf(solver, body);
        const hkpMotion* motion = body->getMotion();
        record.linearVelocity = motion->linearVelocity;
        // The record keeps angular velocity in a rotated frame, while linear velocity is copied
        // unrotated. The write-back applies the transpose of this same rotation.
        record.angularVelocity.setRotatedDir(hkpToiRecordRotation(solver, body), motion->angularVelocity);
    }
}

// Returns true when no forced constraint has a row that findFastestRow picks out at the velocities
// now in the accumulators. Without an offenders array the first hit settles the answer; with one,
// the walk goes on and gathers an entry per failing constraint.
bool checkForcedConstraints(const hkpToiSolver& solver, const hkArray<hkpToiConstraintEntry>& entries,
                            const hkpProcessCollisionInput& input, hkArray<hkpToiResourceMgrOffender>* offenders) {
    bool ok = true;
    hkReal rows[HK_TOI_MAX_ROWS];
    for (const hkpToiConstraintEntry& entry : entries) {
        const hkpConstraintInternal* internal = entry.constraint->getInternal();
        // The internal record's priority wins when there is one; the instance's own is used only
        // without it.
        const int priority = internal ? internal->priority : entry.constraint->priority;
        if (priority != hkpConstraintInstance::PRIORITY_TOI_FORCED)
            continue;
        const int numRows = hkpEvaluateConstraintRowVelocities(nullptr, entry.streamPosition, solver.accumulatorsStart,
                                                               HK_TOI_MAX_ROWS, rows);
        const int row = findFastestRow(solver.stepInfo->deltaTime, entry, rows, numRows, input);
        if (row < 0)
            continue;
        ok = false;
        if (!offenders)
            return false;
        // Both pointers stay null unless the row maps to a contact point. With 4 points, row 2
        // reports point 2, while row 5 reports just the constraint.
        hkpToiResourceMgrOffender offender{entry.constraint, nullptr, nullptr};
        hkpConstraintData* data = entry.constraint->getData();
        if (data && data->getType() == hkpConstraintData::CONSTRAINT_TYPE_CONTACT) {
            // A contact's rows are its points, in order.
            hkpSimpleContactConstraintAtom* atom = static_cast<hkpSimpleContactConstraintData*>(data)->atom;
            if (row < atom->numContactPoints) {
                offender.contactPoint = &atom->getContactPoints()[row];
                offender.properties = atom->getContactPointProperties(row);
            }
        }
        offenders->pushBack(offender);
    }
    return ok;
}

void freezeEntitiesAtToi(hkReal time, hkReal psiTime, hkpEntity* const* bodies, int count, hkpToiEntityStates& states,
                         hkArray<hkpEntity*>& listed) {
    for (int i = 0; i < count; ++i) {
        hkpEntity* body = bodies[i];
        hkMotionState& ms = body->getMotion()->motionState;
        // The clip must come first: it makes the end pose the pose at the given time, which is
        // then copied over the start pose below.
        hkMotionStateClipEndToTime(time, ms);
        hkUint8& state = states.of(body);
        // The state byte keeps a body from being listed twice, also across calls that share the
        // same states.
        if (state != HK_TOI_ACTIVATED) {
            listed.pushBack(body);
            state = HK_TOI_ACTIVATED;
        }
        // Standing at its pose at the time until the step's end.
        hkSweptTransform& st = ms.sweptTransform;
        st.centerOfMass0 = st.centerOfMass1;
        st.rotation0 = st.rotation1;
        st.centerOfMass0(3) = time;
        // The fourth components hold the start time and the inverse of the interval's length, so
        // psiTime must be later than time. Times 0.25 and 0.75 store 0.25 and 1 / 0.5 = 2.
        st.centerOfMass1(3) = 1.0f / (psiTime - time);
        ms.deltaAngle.setZero4();
    }
}

void freezeIslandAtToi(hkReal time, hkReal psiTime, hkpToiEntityStates& states, hkArray<hkpEntity*>& listed) {
    if (states.island)
        freezeEntitiesAtToi(time, psiTime, states.island->entities.begin(), states.count, states, listed);
}

// AT_TIME_OF_IMPACT only moves the body, TO_ACTIVATE only takes the solved velocities, and
// IN_SOLVE does both, the move first. A body in another state, such as one frozen as ACTIVATED, is
// left as it is.
void writeBackToiBody(hkpEntity* body, hkUint8 state, const hkpToiSolver& solver) {
    if (state == HK_TOI_AT_TIME_OF_IMPACT || state == HK_TOI_IN_SOLVE)
        hkpToiMoveToEnd(body);
    if ((state == HK_TOI_TO_ACTIVATE || state == HK_TOI_IN_SOLVE) && toiWriteBackHasRecord(solver, body)) {
        const hkpVelocityAccumulator& record = hkpToiRecordOf(solver, body);
        hkpMotion* motion = body->getMotion();
        motion->linearVelocity = record.linearVelocity;
        motion->angularVelocity.setRotatedByTranspose(hkpToiRecordRotation(solver, body), record.angularVelocity);
    }
}

void writeBackToiResults(hkpToiEntityStates& states, const hkpToiSolver& solver) {
    if (!states.island)
        return;
    // Byte i belongs to entity i, so the island's entity order must not change between filling the
    // states and this loop.
    for (int i = 0; i < states.count; ++i)
        writeBackToiBody(states.island->entities[i], states.bytes[i], solver);
}
