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
                      const hkpVelocityAccumulator& b) {
    while (rebuilt < end) {
        const int size = *live == *rebuilt ? hkpReplaceRigidRow(live, rebuilt, a, b) : 0;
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

int hkpReplaceRigidRow(hkUint8* live, const hkUint8* rebuilt, const hkpVelocityAccumulator& a,
                       const hkpVelocityAccumulator& b) {
    const auto* row = reinterpret_cast<const hkReal*>(rebuilt);
    int size = 0;
    int rhsIndex = 0;
    hkReal sumVelocity = 0.0f;
    switch (*rebuilt) {
    case hkpJacobianRecord::JACOBIAN_LINEAR:
    case hkpJacobianRecord::JACOBIAN_LINEAR_MAX_IMPULSE:
        size = sizeof(hkpJacobianLinearRow);
        rhsIndex = 3;
        sumVelocity = hkpSolverRules::rowSumVelocity(row, a, b);
        break;
    case hkpJacobianRecord::JACOBIAN_ANGULAR:
        size = sizeof(hkpJacobianAngularRow);
        rhsIndex = 7;
        sumVelocity = hkpSolverRules::angularRowSumVelocity(row, a, b);
        break;
    default:
        return 0;
    }
    std::memcpy(live, rebuilt, size_t(size));
    reinterpret_cast<hkReal*>(live)[rhsIndex] += sumVelocity;
    return size;
}

hkpJointRigidRows hkpClassifyJointRigidRows(const hkpConstraintAtom* atoms, int atomsSize) {
    const auto* const end = reinterpret_cast<const hkUint8*>(atoms) + atomsSize;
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
            break;
        case hkpConstraintAtom::TYPE_ANG: {
            const int axes = static_cast<const hkpAngConstraintAtom*>(atom)->numConstrainedAxes;
            if (axes > 3)
                return hkpJointRigidRows::NOT_WALKABLE;
            rigid = rigid || axes > 0;
            break;
        }
        case hkpConstraintAtom::TYPE_INVALID:
        case hkpConstraintAtom::TYPE_SET_LOCAL_TRANSFORMS:
        case hkpConstraintAtom::TYPE_SET_LOCAL_TRANSLATIONS:
        case hkpConstraintAtom::TYPE_SET_LOCAL_ROTATIONS:
        case hkpConstraintAtom::TYPE_LIN_SOFT:
        case hkpConstraintAtom::TYPE_LIN_LIMIT:
        case hkpConstraintAtom::TYPE_LIN_FRICTION:
        case hkpConstraintAtom::TYPE_LIN_MOTOR:
        case hkpConstraintAtom::TYPE_ANG_LIMIT:
        case hkpConstraintAtom::TYPE_TWIST_LIMIT:
        case hkpConstraintAtom::TYPE_CONE_LIMIT:
        case hkpConstraintAtom::TYPE_ANG_FRICTION:
        case hkpConstraintAtom::TYPE_ANG_MOTOR:
        case hkpConstraintAtom::TYPE_RAGDOLL_MOTOR:
        case hkpConstraintAtom::TYPE_PULLEY:
            break;
        default:
            return hkpJointRigidRows::NOT_WALKABLE;
        }
        atom = hkpGetNextAtom(atom);
        if (!atom)
            break;
    }
    return rigid ? hkpJointRigidRows::WALKABLE : hkpJointRigidRows::NONE;
}

void hkpRebuildJointRigidRows(const hkpConstraintAtom* atoms, int atomsSize, const hkpSolverStepInput& input,
                              hkUint8* records, const hkpVelocityAccumulator* bodies) {
    const auto& header = *reinterpret_cast<const hkpJacobianHeaderRecord*>(records);
    if (header.type != hkpJacobianRecord::JACOBIAN_HEADER)
        return;
    const hkpVelocityAccumulator& a = bodies[header.bodyIndexA];
    const hkpVelocityAccumulator& b = bodies[header.bodyIndexB];
    hkUint8* live = records + sizeof(hkpJacobianHeaderRecord);
    hkTransform frameA = *input.transformA;
    hkTransform frameB = *input.transformB;
    alignas(16) hkUint8 rows[RIGID_ROWS_ROOM];

    const auto* const end = reinterpret_cast<const hkUint8*>(atoms) + atomsSize;
    const hkpConstraintAtom* atom = atoms;
    while (reinterpret_cast<const hkUint8*>(atom) < end) {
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
        if (!rigidRowsReplace(live, rows, cursor, a, b) || !rigidRowsSkip(live, skip))
            return;
        atom = hkpGetNextAtom(atom);
        if (!atom)
            return;
    }
}
