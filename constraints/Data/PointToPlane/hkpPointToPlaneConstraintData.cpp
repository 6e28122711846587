/*
 * Fills the two body-space frames and the single linear atom that hold a pivot on a plane, and
 * reports their size and solver needs. Both setters end in the same helper, which writes the plane
 * normal into the column of frame B that the linear atom reads as its axis. Changing axisIndex
 * afterwards would therefore leave the atom on a column that is not the normal, so the index has
 * to be chosen before a setter runs.
 */
#include "constraints/Data/PointToPlane/hkpPointToPlaneConstraintData.h"

#include "constraints/Data/Frame/hkpConstraintFrameUtil.h"

// The transforms take 144 bytes and the linear atom 4; the struct itself is padded further by its
// 16-byte alignment, so sizeof would overstate the atom list.
static_assert(hkpPointToPlaneConstraintData::Atoms::sizeOfAllAtoms() == 148);

hkpPointToPlaneConstraintData::Atoms::Atoms() {
    transforms.transformA.setIdentity();
    transforms.transformB.setIdentity();
    lin.axisIndex = 0;
}

namespace {

// Columns are filled in cyclic order, which keeps the frame right-handed for each axis. With
// axisIndex 2, the normal goes to column 2, the perpendicular to column 0 and their cross product
// to column 1.
void pointToPlaneSetFrameB(hkpPointToPlaneConstraintData::Atoms& atoms, const hkVector4& normalInB) {
    // An axis index beyond 2 would name no column; the modulo keeps the write inside the frame.
    const int a = atoms.lin.axisIndex % 3;
    hkRotation& frame = atoms.transforms.transformB.getRotation();
    const hkVector4 perpendicular = hkpConstraintPerpendicular(normalInB);
    frame.getColumn(a) = normalInB;
    frame.getColumn((a + 1) % 3) = perpendicular;
    hkVector4& third = frame.getColumn((a + 2) % 3);
    third.setCross(normalInB, perpendicular);
    third(3) = 0.0f;
}

} // namespace

void hkpPointToPlaneConstraintData::setFramesInBodySpace(const hkVector4& pivotA, const hkVector4& pivotB,
                                                         const hkVector4& planeNormalB) {
    atoms.transforms.transformA.getTranslation() = pivotA;
    atoms.transforms.transformB.getTranslation() = pivotB;
    atoms.transforms.transformA.getRotation().setIdentity();
    pointToPlaneSetFrameB(atoms, planeNormalB);
}

void hkpPointToPlaneConstraintData::setInWorldSpace(const hkTransform& bodyATransform,
                                                    const hkTransform& bodyBTransform, const hkVector4& pivot,
                                                    const hkVector4& planeNormal) {
    // One world point gives both pivots, so the constraint starts with no error at the given body
    // transforms.
    atoms.transforms.transformA.getTranslation().setTransformedInversePos(bodyATransform, pivot);
    atoms.transforms.transformB.getTranslation().setTransformedInversePos(bodyBTransform, pivot);
    atoms.transforms.transformA.getRotation().setIdentity();
    hkVector4 normalInB;
    normalInB.setRotatedByTranspose(bodyBTransform.getRotation(), planeNormal);
    pointToPlaneSetFrameB(atoms, normalInB);
}

// The normal is stored without normalising, so one of length 2 gives a column of length 2 and the
// data reports itself invalid.
bool hkpPointToPlaneConstraintData::isValid() const {
    return atoms.transforms.transformA.getRotation().isOrthonormal(0.001f) &&
           atoms.transforms.transformB.getRotation().isOrthonormal(0.001f);
}

hkpConstraintData::ConstraintType hkpPointToPlaneConstraintData::getType() const {
    return CONSTRAINT_TYPE_POINTTOPLANE;
}

void hkpPointToPlaneConstraintData::getRuntimeInfo(bool wantRuntime, hkpConstraintRuntimeInfo& infoOut) const {
    infoOut.sizeOfRuntime = wantRuntime ? 8 : 0;
    infoOut.numSolverResults = wantRuntime ? 1 : 0;
}

void hkpPointToPlaneConstraintData::getConstraintInfo(hkpConstraintInfo& infoOut) const {
    hkpGetConstraintInfoFromAtoms(&atoms.transforms, Atoms::sizeOfAllAtoms(), infoOut);
}
