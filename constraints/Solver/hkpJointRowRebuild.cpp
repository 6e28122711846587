#include "constraints/Solver/hkpJointRowRebuild.h"

#include "constraints/Jacobian/hkpConstraintAtomDispatcher.h"
#include "constraints/Solver/hkpJacobianRecord.h"
#include "constraints/Solver/hkpSolverConstraintTable.h"
#include "constraints/Solver/hkpSolverResult.h"
#include "constraints/Solver/hkpSolverRules.h"

#include <cstring>

namespace {

// A body where the steps so far put it: its record (moved centre) and its transform. A body whose record holds its
// angular velocity in its own frame keeps it there as the frame turns through the steps, so its rebuilt rows read and
// push it in the turned frame, where the diagonal inverse inertia is the body's true one; records in world axes keep
// theirs.
struct RebuildBody {
    hkpVelocityAccumulator record;
    hkTransform transform;
};

// stepsPerVelocity: the solver step time over tau/damping, which turns the summed step velocities into a move.
void rebuildPredictBody(const hkpVelocityAccumulator& start, const hkpVelocityAccumulator& live,
                        const hkTransform& startTransform, hkReal stepsPerVelocity, RebuildBody& out) {
    out.record = start;
    out.record.centerOfMass.addMul4(stepsPerVelocity, live.getSumLinearVelocity());
    out.transform = startTransform;
    hkVector4 turn;
    turn.setRotatedByTranspose(start.worldToLocal, live.getSumAngularVelocity());
    turn.mul4(stepsPerVelocity);
    const hkReal angle = turn.length3();
    hkVector4 localCenter;
    localCenter.setTransformedInversePos(startTransform, start.centerOfMass);
    if (angle > 0.0f) {
        turn.mul4(1.0f / angle);
        hkRotation rotation;
        rotation.setAxisAngle(turn, angle);
        out.transform.getRotation().setMul(rotation, startTransform.getRotation());
        if (start.bodyFrame)
            out.record.worldToLocal.setMulByTranspose(start.worldToLocal, rotation);
    }
    hkVector4 center;
    center.setRotatedDir(out.transform.getRotation(), localCenter);
    out.transform.getTranslation().setSub4(out.record.centerOfMass, center);
}

// Copies a rebuilt rigid row over the live one. The rows see the bodies' velocities with the steps' summed velocities
// in them; the rebuilt error already holds the move those sums made, so the rhs takes them back in.
template <int SIZE> void rebuildCopyRow(hkUint8* live, const hkUint8* rebuilt, int rhsIndex, hkReal sumVelocity) {
    std::memcpy(live, rebuilt, SIZE);
    reinterpret_cast<hkReal*>(live)[rhsIndex] += sumVelocity;
}

// Walks the rebuilt records beside the live ones and replaces the rigid rows; stops at the first record that differs
// in type (the joint changed its rows: the live ones stay as built).
void rebuildReplaceRows(hkUint8* live, const hkUint8* rebuilt, const hkUint8* rebuiltEnd,
                        const hkpVelocityAccumulator* records) {
    const hkpVelocityAccumulator* a = records;
    const hkpVelocityAccumulator* b = records;
    while (rebuilt < rebuiltEnd && *live == *rebuilt) {
        const hkUint8 type = *live;
        const auto* row = reinterpret_cast<const hkReal*>(rebuilt);
        int size = 0;
        switch (type) {
        case hkpJacobianRecord::JACOBIAN_HEADER: {
            const auto* header = reinterpret_cast<const hkpJacobianHeaderRecord*>(live);
            a = records + header->bodyIndexA;
            b = records + header->bodyIndexB;
            size = sizeof(hkpJacobianHeaderRecord);
            break;
        }
        case hkpJacobianRecord::JACOBIAN_LINEAR:
        case hkpJacobianRecord::JACOBIAN_LINEAR_MAX_IMPULSE:
            rebuildCopyRow<48>(live, rebuilt, 3, hkpSolverRules::rowSumVelocity(row, *a, *b));
            size = 48;
            break;
        case hkpJacobianRecord::JACOBIAN_ANGULAR:
            rebuildCopyRow<32>(live, rebuilt, 7, hkpSolverRules::angularRowSumVelocity(row, *a, *b));
            size = 32;
            break;
        default:
            if (type >= hkpJacobianRecord::NUM_TYPES ||
                hkpJacobianRecord::s_sizes[type] == hkpJacobianRecord::NOT_FIXED ||
                type == hkpJacobianRecord::JACOBIAN_END)
                return;
            size = hkpJacobianRecord::s_sizes[type];
            break;
        }
        live += size;
        rebuilt += size;
    }
}

} // namespace

void hkpJointRowRebuild::add(const hkpJointRowRebuildJoint& joint) {
    m_joints.pushBack(joint);
}

void hkpJointRowRebuild::keepStartRecords(const hkpVelocityAccumulator* records, int numRecords) {
    if (isEmpty() || m_start.setSize(numRecords) != HK_SUCCESS) {
        m_joints.clear();
        return;
    }
    std::memcpy(static_cast<void*>(&m_start[0]), records, sizeof(hkpVelocityAccumulator) * size_t(numRecords));
    shareStartRecords(&m_start[0], numRecords);
}

void hkpJointRowRebuild::shareStartRecords(const hkpVelocityAccumulator* records, int numRecords) {
    m_startRecords = records;
    m_numStartRecords = numRecords;
}

void hkpJointRowRebuild::rebuild(const hkpVelocityAccumulator* records) {
    if (!(m_input.errorCorrectionFactor > 0.0f))
        return;
    const hkReal stepsPerVelocity = 1.0f / m_input.errorCorrectionFactor;
    hkArray<hkVector4> scratch;
    hkArray<hkVector4> runtime;
    // Each body is predicted once a step, however many joints hold it.
    hkArray<RebuildBody> bodies;
    hkArray<hkUint8> predicted;
    if (bodies.setSize(m_numStartRecords) != HK_SUCCESS || predicted.setSize(m_numStartRecords) != HK_SUCCESS)
        return;
    std::memset(&predicted[0], 0, size_t(predicted.getSize()));
    // Every fixed body shares one record, so a fixed anchor is placed by its own joint's transform, never cached.
    RebuildBody anchorA, anchorB;
    const auto predict = [&](int index, const hkTransform& startTransform, RebuildBody& anchor) -> RebuildBody& {
        const hkpVelocityAccumulator& record = records[index];
        if (record.type == hkpVelocityAccumulator::ACCUMULATOR_FIXED_OR_KEYFRAMED) {
            rebuildPredictBody(m_startRecords[index], record, startTransform, stepsPerVelocity, anchor);
            return anchor;
        }
        if (!predicted[index]) {
            rebuildPredictBody(m_startRecords[index], record, startTransform, stepsPerVelocity, bodies[index]);
            predicted[index] = 1;
        }
        return bodies[index];
    };
    hkpSolverConstraintTable::Entry tableRoom[4];
    for (int j = 0; j < m_joints.getSize(); ++j) {
        const hkpJointRowRebuildJoint& joint = m_joints[j];
        const int ia = int(joint.bodyRecordA);
        const int ib = int(joint.bodyRecordB);
        RebuildBody& bodyA = predict(ia, *joint.transformA, anchorA);
        RebuildBody& bodyB = predict(ib, *joint.transformB, anchorB);
        // The builders read and write the runtime block (motor targets, friction drift): they get a copy, so the
        // frame's single build stays the one that counts for them.
        if (scratch.setSize(joint.sizeOfSchemas / 16 + 2) != HK_SUCCESS ||
            runtime.setSize(joint.runtimeSize / 16 + 1) != HK_SUCCESS)
            return;
        if (joint.runtime)
            std::memcpy(static_cast<void*>(&runtime[0]), joint.runtime, joint.runtimeSize);
        hkpSolverConstraintTable table(tableRoom, 4);
        hkpSolverStepInput input = m_input;
        input.accumulatorA = &bodyA.record;
        input.accumulatorB = &bodyB.record;
        input.transformA = &bodyA.transform;
        input.transformB = &bodyB.transform;
        input.constraintInstance = joint.instance;
        input.constraintRuntime = joint.runtime ? reinterpret_cast<hkpSolverResult*>(&runtime[0]) : nullptr;
        input.constraintRuntimeAgain = input.constraintRuntime;
        input.accumulatorIndexA = hkUint32(ia);
        input.accumulatorIndexB = hkUint32(ib);
        input.constraintTable = &table;
        auto* const begin = reinterpret_cast<hkUint8*>(&scratch[0]);
        hkUint8* cursor = begin;
        hkpBuildJacobianRecordsFromAtoms(joint.atoms, joint.atomsSize, input, cursor);
        rebuildReplaceRows(joint.records, begin, cursor, records);
    }
}

void hkpJointRowRebuild::beforeStep(void* context, const hkpVelocityAccumulator* records) {
    static_cast<hkpJointRowRebuild*>(context)->rebuild(records);
}
