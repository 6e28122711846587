#include "constraints/Solver/hkpJointRigidRows.h"

#include "Dynamics/World/hkpSolverStepInput.h"
#include "constraints/Atom/hkpConstraintAtom.h"
#include "constraints/Jacobian/hkpAtomRecordRoutines.h"
#include "constraints/Jacobian/hkpFrameOrRigidAtom.h"
#include "constraints/Solver/hkpJacobianRecord.h"
#include "constraints/Solver/hkpSolverRules.h"

#include <cstring>

namespace {

// The most rows one rigid atom writes: three linear rows of a ball-and-socket, or three angular rows.
constexpr int RIGID_ROWS_ROOM = 3 * sizeof(hkpJacobianLinearRow);

// How many records a non-rigid atom of a walkable list writes, whatever their kinds.
int rigidRowsRecordsOf(const hkpConstraintAtom& atom) {
    switch (atom.type) {
    case hkpConstraintAtom::TYPE_ANG_FRICTION: {
        const auto& friction = static_cast<const hkpAngFrictionConstraintAtom&>(atom);
        return !friction.isEnabled || friction.maxFrictionTorque == 0.0f ? 1 : friction.numFrictionAxes;
    }
    case hkpConstraintAtom::TYPE_RAGDOLL_MOTOR:
        return static_cast<const hkpRagdollMotorConstraintAtom&>(atom).isEnabled ? 3 : 1;
    default:
        return 1;
    }
}

// Steps over `count` live records; false at one a walk may not step over.
bool rigidRowsSkip(hkUint8*& live, int count) {
    for (int i = 0; i < count; ++i) {
        const int size = hkpSteppableRecordSize(live);
        if (size == 0)
            return false;
        live += size;
    }
    return true;
}

// Copies the rebuilt rows in [rebuilt, end) over the live ones; false at the first live record of another kind.
bool rigidRowsReplace(hkUint8*& live, const hkUint8* rebuilt, const hkUint8* end, const hkpVelocityAccumulator& a,
                      const hkpVelocityAccumulator& b, hkReal share) {
    while (rebuilt < end) {
        const int size = *live == *rebuilt ? hkpReplaceRigidRow(live, rebuilt, a, b, share) : 0;
        if (size == 0)
            return false;
        live += size;
        rebuilt += size;
    }
    return true;
}

} // namespace

bool hkpIsRigidRow(hkUint8 type) {
    return type == hkpJacobianRecord::JACOBIAN_LINEAR || type == hkpJacobianRecord::JACOBIAN_LINEAR_MAX_IMPULSE ||
           type == hkpJacobianRecord::JACOBIAN_ANGULAR;
}

int hkpSteppableRecordSize(const hkUint8* record) {
    const hkUint8 type = *record;
    if (type >= hkpJacobianRecord::NUM_TYPES || type == hkpJacobianRecord::JACOBIAN_END ||
        type == hkpJacobianRecord::JACOBIAN_JUMP || hkpJacobianRecord::s_sizes[type] == hkpJacobianRecord::NOT_FIXED)
        return 0;
    return hkpJacobianRecord::s_sizes[type];
}

namespace {

// A rigid row's size, the index of its rhs and its summed step velocities; size 0 for any other record.
struct RigidRowSum {
    int size; // (bytes)
    int rhsIndex;
    hkReal sumVelocity;
};

RigidRowSum rigidRowSum(const hkUint8* row, const hkpVelocityAccumulator& a, const hkpVelocityAccumulator& b) {
    const auto* floats = reinterpret_cast<const hkReal*>(row);
    switch (*row) {
    case hkpJacobianRecord::JACOBIAN_LINEAR:
    case hkpJacobianRecord::JACOBIAN_LINEAR_MAX_IMPULSE:
        return {int(sizeof(hkpJacobianLinearRow)), 3, hkpSolverRules::rowSumVelocity(floats, a, b)};
    case hkpJacobianRecord::JACOBIAN_ANGULAR:
        return {int(sizeof(hkpJacobianAngularRow)), 7, hkpSolverRules::angularRowSumVelocity(floats, a, b)};
    default:
        return {0, 0, 0.0f};
    }
}

// Whether the `rows.count` live records from `live` are all of the kind the atom writes; reads no further than the
// first that is not.
bool rigidRowsLiveAre(const hkUint8* live, const hkpRigidAtomRows& rows) {
    const int size = hkpJacobianRecord::s_sizes[rows.type];
    for (int i = 0; i < rows.count; ++i, live += size)
        if (*live != rows.type)
            return false;
    return true;
}

} // namespace

int hkpReplaceRigidRow(hkUint8* live, const hkUint8* rebuilt, const hkpVelocityAccumulator& a,
                       const hkpVelocityAccumulator& b, hkReal share) {
    const RigidRowSum sum = rigidRowSum(rebuilt, a, b);
    if (sum.size == 0)
        return 0;
    std::memcpy(live, rebuilt, size_t(sum.size));
    reinterpret_cast<hkReal*>(live)[sum.rhsIndex] += share * sum.sumVelocity;
    return sum.size;
}

int hkpAddSumVelocityToRigidRow(hkUint8* row, const hkpVelocityAccumulator& a, const hkpVelocityAccumulator& b,
                                hkReal share) {
    const RigidRowSum sum = rigidRowSum(row, a, b);
    if (sum.size != 0)
        reinterpret_cast<hkReal*>(row)[sum.rhsIndex] += share * sum.sumVelocity;
    return sum.size;
}

void hkpRebuildJointRigidRows(const hkpConstraintAtom* atoms, int atomsSize, const hkpSolverStepInput& input,
                              hkUint8* records, const hkpVelocityAccumulator* bodies) {
    const auto& header = *reinterpret_cast<const hkpJacobianHeaderRecord*>(records);
    if (header.type != hkpJacobianRecord::JACOBIAN_HEADER)
        return;
    const hkReal share = input.summedMoveCorrectionShare();
    const hkpVelocityAccumulator& a = bodies[header.bodyIndexA];
    const hkpVelocityAccumulator& b = bodies[header.bodyIndexB];
    hkUint8* live = records + sizeof(hkpJacobianHeaderRecord);
    hkTransform frameA = *input.transformA;
    hkTransform frameB = *input.transformB;
    alignas(16) hkUint8 rows[RIGID_ROWS_ROOM];

    const auto* const end = reinterpret_cast<const hkUint8*>(atoms) + atomsSize;
    const hkpConstraintAtom* atom = atoms;
    while (reinterpret_cast<const hkUint8*>(atom) < end) {
        const hkpRigidAtomRows written = hkpGetRigidAtomRows(*atom);
        if (written.count > 0 && rigidRowsLiveAre(live, written)) {
            // The rows go straight over the live ones, which are of their kind: no copy through the scratch rows.
            hkUint8* cursor = live;
            hkpBuildFrameOrRigidAtom(*atom, input, frameA, frameB, cursor);
            // A record that is not a rigid row (size 0) would stall the walk: stop there.
            while (live < cursor) {
                const int size = hkpAddSumVelocityToRigidRow(live, a, b, share);
                if (size == 0)
                    return;
                live += size;
            }
            atom = hkpGetNextAtom(atom);
            if (!atom)
                return;
            continue;
        }
        hkUint8* cursor = rows;
        int skip = 0;
        if (hkpBuildFrameOrRigidAtom(*atom, input, frameA, frameB, cursor) < 0 &&
            atom->type != hkpConstraintAtom::TYPE_INVALID) {
            if (atom->type == hkpConstraintAtom::TYPE_CONE_LIMIT) {
                // Whether the limit has a row hangs on the frames: a rebuild that would write the other kind stops
                // here.
                hkpConstraintLimitParameters limit;
                const bool parallel = hkpMeasureConeLimit(*static_cast<const hkpConeLimitConstraintAtom*>(atom), input,
                                                          frameA, frameB, limit);
                if (*live !=
                    (parallel ? hkpJacobianRecord::JACOBIAN_CONTINUE : hkpJacobianRecord::JACOBIAN_ANGULAR_LIMIT))
                    return;
                skip = 1;
            } else {
                skip = rigidRowsRecordsOf(*atom);
            }
        }
        if (!rigidRowsReplace(live, rows, cursor, a, b, share) || !rigidRowsSkip(live, skip))
            return;
        atom = hkpGetNextAtom(atom);
        if (!atom)
            return;
    }
}

namespace {

// The plan half of the sorting walk: it follows the live records atom by atom until it has its answer.
class RigidRowsPlanner {
public:
    RigidRowsPlanner(hkUint8* records, hkpJointRigidRowsStep* steps, int room)
        : m_records(records), m_live(records + sizeof(hkpJacobianHeaderRecord)), m_steps(steps), m_room(room),
          m_numSteps(0), m_going(*records == hkpJacobianRecord::JACOBIAN_HEADER) {}

    bool going() const { return m_going; }
    int numSteps() const { return m_numSteps; }

    void frameOrRigid(const hkpConstraintAtom& atom) {
        const hkpRigidAtomRows written = hkpGetRigidAtomRows(atom);
        if (m_numSteps == m_room || (written.count > 0 && !rigidRowsLiveAre(m_live, written)))
            return fail();
        m_steps[m_numSteps++] = {&atom, int(m_live - m_records), hkUint8(written.count), written.type};
        m_live += written.count * hkpJacobianRecord::s_sizes[written.type];
    }
    void fail() {
        m_numSteps = -1;
        m_going = false;
    }
    // An atom whose `count` records the rebuild steps over; the plan ends, with what it has, at one it may not.
    void skip(int count) { m_going = rigidRowsSkip(m_live, count); }

private:
    hkUint8* const m_records;
    hkUint8* m_live;
    hkpJointRigidRowsStep* const m_steps;
    const int m_room;
    int m_numSteps;
    bool m_going;
};

} // namespace

hkpJointRigidRows hkpSortJointRigidRows(const hkpConstraintAtom* atoms, int atomsSize, hkUint8* records,
                                        hkpJointRigidRowsStep* steps, int room, int& numSteps) {
    const auto* const end = reinterpret_cast<const hkUint8*>(atoms) + atomsSize;
    // The plan is only kept for a walkable list, which the rest of the list may still turn out not to be.
    RigidRowsPlanner plan(records, steps, room);
    bool rigid = false;
    const hkpConstraintAtom* atom = atoms;
    while (reinterpret_cast<const hkUint8*>(atom) < end) {
        if (hkpAtomRunsPast(atom, end))
            return hkpJointRigidRows::NOT_WALKABLE;
        switch (atom->type) {
        case hkpConstraintAtom::TYPE_BALL_SOCKET:
        case hkpConstraintAtom::TYPE_STIFF_SPRING:
        case hkpConstraintAtom::TYPE_LIN:
        case hkpConstraintAtom::TYPE_2D_ANG:
            rigid = true;
            [[fallthrough]];
        case hkpConstraintAtom::TYPE_SET_LOCAL_TRANSFORMS:
        case hkpConstraintAtom::TYPE_SET_LOCAL_TRANSLATIONS:
        case hkpConstraintAtom::TYPE_SET_LOCAL_ROTATIONS:
            if (plan.going())
                plan.frameOrRigid(*atom);
            break;
        case hkpConstraintAtom::TYPE_ANG: {
            const int axes = static_cast<const hkpAngConstraintAtom*>(atom)->numConstrainedAxes;
            if (axes > 3)
                return hkpJointRigidRows::NOT_WALKABLE;
            rigid = rigid || axes > 0;
            if (plan.going())
                plan.frameOrRigid(*atom);
            break;
        }
        case hkpConstraintAtom::TYPE_INVALID:
            break;
        case hkpConstraintAtom::TYPE_CONE_LIMIT:
            if (plan.going())
                plan.fail();
            break;
        case hkpConstraintAtom::TYPE_LIN_SOFT:
        case hkpConstraintAtom::TYPE_LIN_LIMIT:
        case hkpConstraintAtom::TYPE_LIN_FRICTION:
        case hkpConstraintAtom::TYPE_LIN_MOTOR:
        case hkpConstraintAtom::TYPE_ANG_LIMIT:
        case hkpConstraintAtom::TYPE_TWIST_LIMIT:
        case hkpConstraintAtom::TYPE_ANG_FRICTION:
        case hkpConstraintAtom::TYPE_ANG_MOTOR:
        case hkpConstraintAtom::TYPE_RAGDOLL_MOTOR:
        case hkpConstraintAtom::TYPE_PULLEY:
            if (plan.going())
                plan.skip(rigidRowsRecordsOf(*atom));
            break;
        default:
            return hkpJointRigidRows::NOT_WALKABLE;
        }
        atom = hkpGetNextAtom(atom);
        if (!atom)
            break;
    }
    if (!rigid)
        return hkpJointRigidRows::NONE;
    numSteps = plan.numSteps();
    return hkpJointRigidRows::WALKABLE;
}

void hkpRunJointRigidRowsPlan(const hkpJointRigidRowsStep* steps, int numSteps, const hkpSolverStepInput& input,
                              hkUint8* records, const hkpVelocityAccumulator* bodies) {
    // An empty plan may stand for records that do not start with a header: nothing of them is read.
    if (numSteps <= 0)
        return;
    const auto& header = *reinterpret_cast<const hkpJacobianHeaderRecord*>(records);
    const hkpVelocityAccumulator& a = bodies[header.bodyIndexA];
    const hkpVelocityAccumulator& b = bodies[header.bodyIndexB];
    // The builders write only the joint's rows, so the summed velocities are read once, not again after each row.
    const __m128 linearA = a.getSumLinearVelocity().m_quad;
    const __m128 linearB = b.getSumLinearVelocity().m_quad;
    const __m128 angularA = a.getSumAngularVelocity().m_quad;
    const __m128 angularB = b.getSumAngularVelocity().m_quad;
    const hkReal share = input.summedMoveCorrectionShare();
    hkTransform frameA = *input.transformA;
    hkTransform frameB = *input.transformB;
    for (int i = 0; i < numSteps; ++i) {
        const hkpJointRigidRowsStep& step = steps[i];
        auto* row = reinterpret_cast<hkReal*>(records + step.offset);
        auto* cursor = reinterpret_cast<hkUint8*>(row);
        hkpBuildFrameOrRigidAtom(*step.atom, input, frameA, frameB, cursor);
        using hkpSolverRules::load;
        if (step.type == hkpJacobianRecord::JACOBIAN_ANGULAR) {
            for (int r = 0; r < step.rows; ++r, row += sizeof(hkpJacobianAngularRow) / sizeof(hkReal))
                row[7] += share * hkpSolverRules::angularVelocity(load(row), load(row + 4), angularA, angularB);
        } else {
            for (int r = 0; r < step.rows; ++r, row += sizeof(hkpJacobianLinearRow) / sizeof(hkReal))
                row[3] += share * hkpSolverRules::relativeVelocity(load(row), load(row + 4), load(row + 8), linearA,
                                                                   linearB, angularA, angularB);
        }
    }
}
