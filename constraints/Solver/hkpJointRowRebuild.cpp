#include "constraints/Solver/hkpJointRowRebuild.h"

#include "constraints/Jacobian/hkpConstraintAtomDispatcher.h"
#include "constraints/Solver/hkpJacobianRecord.h"
#include "constraints/Solver/hkpSolverConstraintTable.h"
#include "constraints/Solver/hkpSolverResult.h"

#include <cstring>

namespace {

// The room a full rebuild writes a joint's records into (16-byte vectors).
int rebuildScratchVectors(const hkpJointRowRebuildJoint& joint) {
    return joint.sizeOfSchemas / 16 + 2;
}

// The start centre of mass in the space of the body's start transform: a frame's steps turn the body about it.
hkVector4 rebuildLocalCenter(const hkpVelocityAccumulator& start, const hkTransform& startTransform) {
    hkVector4 localCenter;
    localCenter.setTransformedInversePos(startTransform, start.centerOfMass);
    return localCenter;
}

// Moves the predicted body's record and transform by the steps' summed velocities. A body whose record holds its
// angular velocity in its own frame keeps it there as the frame turns through the steps, so its rebuilt rows read and
// push it in the turned frame, where the diagonal inverse inertia is the body's true one; records in world axes keep
// theirs. stepsPerVelocity: the solver step time over tau/damping, which turns the summed step velocities into a
// move. fresh: the record and transform hold nothing of this body yet; once they do, only what the steps move (the
// centre, the rotation and the record's frame) is written again.
void rebuildPredictBody(const hkpVelocityAccumulator& start, const hkpVelocityAccumulator& live,
                        const hkTransform& startTransform, hkReal stepsPerVelocity, hkpVelocityAccumulator& record,
                        hkTransform& transform, const hkVector4& localCenter, bool fresh) {
    if (fresh)
        record = start;
    record.centerOfMass = start.centerOfMass;
    record.centerOfMass.addMul4(stepsPerVelocity, live.getSumLinearVelocity());
    hkVector4 turn;
    turn.setRotatedByTranspose(start.worldToLocal, live.getSumAngularVelocity());
    turn.mul4(stepsPerVelocity);
    const hkReal angle = turn.length3();
    if (angle > 0.0f) {
        turn.mul4(1.0f / angle);
        hkRotation rotation;
        rotation.setAxisAngle(turn, angle);
        transform.getRotation().setMul(rotation, startTransform.getRotation());
        if (start.bodyFrame)
            record.worldToLocal.setMulByTranspose(start.worldToLocal, rotation);
    } else {
        // An earlier step may have turned them.
        transform.getRotation() = startTransform.getRotation();
        if (start.bodyFrame && !fresh)
            record.worldToLocal = start.worldToLocal;
    }
    hkVector4 center;
    center.setRotatedDir(transform.getRotation(), localCenter);
    transform.getTranslation().setSub4(record.centerOfMass, center);
}

// Walks the rebuilt records beside the live ones and replaces the rigid rows; stops at the first record that differs
// in type (the joint changed its rows: the live ones stay as built).
void rebuildReplaceRows(hkUint8* live, const hkUint8* rebuilt, const hkUint8* rebuiltEnd,
                        const hkpVelocityAccumulator* records, hkReal share) {
    const hkpVelocityAccumulator* a = records;
    const hkpVelocityAccumulator* b = records;
    while (rebuilt < rebuiltEnd && *live == *rebuilt) {
        const hkUint8 type = *live;
        int size = 0;
        if (type == hkpJacobianRecord::JACOBIAN_HEADER) {
            const auto* header = reinterpret_cast<const hkpJacobianHeaderRecord*>(live);
            a = records + header->bodyIndexA;
            b = records + header->bodyIndexB;
            size = sizeof(hkpJacobianHeaderRecord);
        } else if ((size = hkpReplaceRigidRow(live, rebuilt, *a, *b, share)) == 0 &&
                   (size = hkpSteppableRecordSize(live)) == 0) {
            return;
        }
        live += size;
        rebuilt += size;
    }
}

// Whether a full rebuild's walk could meet a rigid row: it steps over the live records from the joint's header by
// their sizes, no further than the rebuild writes and never past a record it may not step over.
bool rebuildReachesRigidRow(const hkpJointRowRebuildJoint& joint) {
    const hkUint8* live = joint.records;
    const hkUint8* const reach = live + 16 * rebuildScratchVectors(joint);
    while (live < reach) {
        if (hkpIsRigidRow(*live))
            return true;
        const int size = hkpSteppableRecordSize(live);
        if (size == 0)
            return false;
        live += size;
    }
    return false;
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

bool hkpJointRowRebuild::prepare() {
    m_prepared = true;
    if (m_bodies.setSize(m_numStartRecords) != HK_SUCCESS || m_plans.setSize(m_joints.getSize()) != HK_SUCCESS) {
        m_joints.clear();
        return false;
    }
    for (int i = 0; i < m_bodies.getSize(); ++i)
        m_bodies[i].step = 0;
    // Joints without a rigid row (motors, limits, chains of their own, wrapped contacts) have nothing to rebuild.
    int kept = 0;
    for (int j = 0; j < m_joints.getSize(); ++j) {
        const hkpJointRowRebuildJoint& joint = m_joints[j];
        Plan& plan = m_plans[kept];
        const hkpJointRigidRows rows =
            hkpSortJointRigidRows(joint.atoms, joint.atomsSize, joint.records, plan.steps, PLAN_ROOM, plan.numSteps);
        if (rows == hkpJointRigidRows::NONE ||
            (rows == hkpJointRigidRows::NOT_WALKABLE && !rebuildReachesRigidRow(joint)))
            continue;
        if (rows == hkpJointRigidRows::NOT_WALKABLE)
            plan.numSteps = IN_FULL;
        if (kept != j)
            m_joints[kept] = joint;
        ++kept;
    }
    m_joints.setSize(kept);
    m_plans.setSize(kept);
    return true;
}

void hkpJointRowRebuild::rebuildInFull(const hkpJointRowRebuildJoint& joint, PredictedBody& bodyA, PredictedBody& bodyB,
                                       const hkpVelocityAccumulator* records) {
    // The builders read and write the runtime block (motor targets, friction drift): they get a copy, so the frame's
    // single build stays the one that counts for them.
    if (m_scratch.setSize(rebuildScratchVectors(joint)) != HK_SUCCESS ||
        m_runtime.setSize(joint.runtimeSize / 16 + 1) != HK_SUCCESS)
        return;
    if (joint.runtime)
        std::memcpy(static_cast<void*>(&m_runtime[0]), joint.runtime, joint.runtimeSize);
    hkpSolverConstraintTable::Entry tableRoom[4];
    hkpSolverConstraintTable table(tableRoom, 4);
    hkpSolverStepInput input = m_input;
    input.accumulatorA = &bodyA.record;
    input.accumulatorB = &bodyB.record;
    input.transformA = &bodyA.transform;
    input.transformB = &bodyB.transform;
    input.constraintInstance = joint.instance;
    input.constraintRuntime = joint.runtime ? reinterpret_cast<hkpSolverResult*>(&m_runtime[0]) : nullptr;
    input.constraintRuntimeAgain = input.constraintRuntime;
    input.accumulatorIndexA = joint.bodyRecordA;
    input.accumulatorIndexB = joint.bodyRecordB;
    input.constraintTable = &table;
    auto* const begin = reinterpret_cast<hkUint8*>(&m_scratch[0]);
    hkUint8* cursor = begin;
    hkpBuildJacobianRecordsFromAtoms(joint.atoms, joint.atomsSize, input, cursor);
    rebuildReplaceRows(joint.records, begin, cursor, records, input.summedMoveCorrectionShare());
}

void hkpJointRowRebuild::rebuild(const hkpVelocityAccumulator* records) {
    if (!(m_input.errorCorrectionFactor > 0.0f))
        return;
    if (!m_prepared && !prepare())
        return;
    // The summed step velocities hold tau / damping of each step's move, whatever share of an error the rows correct.
    const hkReal stepsPerVelocity = 1.0f / (m_input.tau / m_input.damping * m_input.subStepInvDeltaTime);
    const int step = ++m_step;
    // Each body is predicted once a step, however many joints hold it. Every fixed body shares one record, so a
    // fixed anchor is placed by its own joint's transform, never kept.
    PredictedBody anchorA, anchorB;
    const auto predict = [&](int index, const hkTransform& startTransform, PredictedBody& anchor) -> PredictedBody& {
        const hkpVelocityAccumulator& start = m_startRecords[index];
        PredictedBody* body = &m_bodies[index];
        if (records[index].type == hkpVelocityAccumulator::ACCUMULATOR_FIXED_OR_KEYFRAMED) {
            body = &anchor;
            body->localCenter = rebuildLocalCenter(start, startTransform);
        } else if (body->step == step) {
            return *body;
        } else if (body->step == 0) {
            body->localCenter = rebuildLocalCenter(start, startTransform);
        }
        rebuildPredictBody(start, records[index], startTransform, stepsPerVelocity, body->record, body->transform,
                           body->localCenter, body == &anchor || body->step == 0);
        body->step = step;
        return *body;
    };
    hkpSolverStepInput input = m_input;
    for (int j = 0; j < m_joints.getSize(); ++j) {
        const hkpJointRowRebuildJoint& joint = m_joints[j];
        PredictedBody& bodyA = predict(int(joint.bodyRecordA), *joint.transformA, anchorA);
        PredictedBody& bodyB = predict(int(joint.bodyRecordB), *joint.transformB, anchorB);
        const Plan& plan = m_plans[j];
        if (plan.numSteps == IN_FULL) {
            rebuildInFull(joint, bodyA, bodyB, records);
            continue;
        }
        input.accumulatorA = &bodyA.record;
        input.accumulatorB = &bodyB.record;
        input.transformA = &bodyA.transform;
        input.transformB = &bodyB.transform;
        if (plan.numSteps == WALK_EACH_STEP)
            hkpRebuildJointRigidRows(joint.atoms, joint.atomsSize, input, joint.records, records);
        else
            hkpRunJointRigidRowsPlan(plan.steps, plan.numSteps, input, joint.records, records);
    }
}

void hkpJointRowRebuild::beforeStep(void* context, const hkpVelocityAccumulator* records) {
    static_cast<hkpJointRowRebuild*>(context)->rebuild(records);
}
