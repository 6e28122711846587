#pragma once
// The frame atoms and the atoms of rigid rows, which a joint's rows between solver steps are rebuilt from: a frame
// atom moves the working frames and returns 0; a ball-and-socket, stiff-spring, lin, 2d-ang or ang atom writes its
// rows at the cursor and returns their count; any other atom is left to its own rule (returns -1). Inline: the
// dispatcher and the rebuild call it for every atom of every build.
#include "constraints/Atom/hkpConstraintAtom.h"
#include "constraints/Jacobian/hkpAtomRecordRoutines.h"
#include "constraints/Jacobian/hkpBallSocketRowBuilders.h"

inline int hkpBuildFrameOrRigidAtom(const hkpConstraintAtom& atom, const hkpSolverStepInput& input, hkTransform& frameA,
                                    hkTransform& frameB, hkUint8*& cursor) {
    switch (atom.type) {
    case hkpConstraintAtom::TYPE_SET_LOCAL_TRANSFORMS:
        hkpBuildSetLocalTransforms(static_cast<const hkpSetLocalTransformsConstraintAtom&>(atom), input, frameA,
                                   frameB);
        return 0;
    case hkpConstraintAtom::TYPE_SET_LOCAL_TRANSLATIONS:
        hkpBuildSetLocalTranslations(static_cast<const hkpSetLocalTranslationsConstraintAtom&>(atom), input, frameA,
                                     frameB);
        return 0;
    case hkpConstraintAtom::TYPE_SET_LOCAL_ROTATIONS:
        hkpBuildSetLocalRotations(static_cast<const hkpSetLocalRotationsConstraintAtom&>(atom), input, frameA, frameB);
        return 0;
    case hkpConstraintAtom::TYPE_BALL_SOCKET:
        hkpBuildBallSocketAtomRecords(static_cast<const hkpBallSocketConstraintAtom&>(atom), input, frameA, frameB,
                                      cursor);
        return 3;
    case hkpConstraintAtom::TYPE_STIFF_SPRING:
        hkpBuildStiffSpringAtomRecords(frameA, frameB, static_cast<const hkpStiffSpringConstraintAtom&>(atom), input,
                                       cursor);
        return 1;
    case hkpConstraintAtom::TYPE_LIN:
        hkpBuildLinAtomRecords(frameA, frameB, static_cast<const hkpLinConstraintAtom&>(atom), input, cursor);
        return 1;
    case hkpConstraintAtom::TYPE_2D_ANG:
        hkpBuild2dAngAtomRecords(static_cast<const hkp2dAngConstraintAtom&>(atom), input, frameA, frameB, cursor);
        return 2;
    case hkpConstraintAtom::TYPE_ANG: {
        const auto& ang = static_cast<const hkpAngConstraintAtom&>(atom);
        hkpBuildAngAtomRecords(ang, input, frameA, frameB, cursor);
        return ang.numConstrainedAxes;
    }
    default:
        return -1;
    }
}

// Whether hkpBuildFrameOrRigidAtom builds the atom (returns 0 or more) rather than leaving it to its own rule.
inline bool hkpIsFrameOrRigidAtom(const hkpConstraintAtom& atom) {
    switch (atom.type) {
    case hkpConstraintAtom::TYPE_SET_LOCAL_TRANSFORMS:
    case hkpConstraintAtom::TYPE_SET_LOCAL_TRANSLATIONS:
    case hkpConstraintAtom::TYPE_SET_LOCAL_ROTATIONS:
    case hkpConstraintAtom::TYPE_BALL_SOCKET:
    case hkpConstraintAtom::TYPE_STIFF_SPRING:
    case hkpConstraintAtom::TYPE_LIN:
    case hkpConstraintAtom::TYPE_2D_ANG:
    case hkpConstraintAtom::TYPE_ANG:
        return true;
    default:
        return false;
    }
}

// The rows hkpBuildFrameOrRigidAtom writes for an atom, all of one kind: their count and record type (no rows for a
// frame atom or any other). Known before building, so a rebuild can write them straight over live rows of that kind.
struct hkpRigidAtomRows {
    int count;
    hkUint8 type;
};

inline hkpRigidAtomRows hkpGetRigidAtomRows(const hkpConstraintAtom& atom) {
    switch (atom.type) {
    case hkpConstraintAtom::TYPE_BALL_SOCKET:
        return {3, hkpBallSocketRowType(static_cast<const hkpBallSocketConstraintAtom&>(atom).maxImpulse)};
    case hkpConstraintAtom::TYPE_STIFF_SPRING:
    case hkpConstraintAtom::TYPE_LIN:
        return {1, hkpJacobianRecord::JACOBIAN_LINEAR};
    case hkpConstraintAtom::TYPE_2D_ANG:
        return {2, hkpJacobianRecord::JACOBIAN_ANGULAR};
    case hkpConstraintAtom::TYPE_ANG:
        return {static_cast<const hkpAngConstraintAtom&>(atom).numConstrainedAxes, hkpJacobianRecord::JACOBIAN_ANGULAR};
    default:
        return {0, hkpJacobianRecord::JACOBIAN_END};
    }
}
