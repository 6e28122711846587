#pragma once
// A wheel (body A) on a chassis (body B): the wheel moves along the chassis's suspension axis within a range, softly
// sprung, is held in the two other directions, and spins freely about its axle, whose direction in the chassis turns
// about a steering axis. Frame B of the transforms: column 0 the suspension axis. The rotations: column 0 of A the
// axle in the wheel, column 0 of B the axle in the chassis, column 1 of B the steering axis.
#include "constraints/Atom/hkpConstraintAtom.h"
#include "constraints/Data/hkpConstraintData.h"

class hkpWheelConstraintData : public hkpConstraintData {
public:
    struct alignas(16) Atoms {
        Atoms();
        static constexpr int sizeOfAllAtoms();

        hkpSetLocalTransformsConstraintAtom suspensionBase;
        hkpLinLimitConstraintAtom lin0Limit;
        hkpLinSoftConstraintAtom lin0Soft;
        hkpLinConstraintAtom lin1;
        hkpLinConstraintAtom lin2;
        hkpSetLocalRotationsConstraintAtom steeringBase;
        hkp2dAngConstraintAtom ang2d;
    };

    hkpWheelConstraintData();
    hkpWheelConstraintData(const hkpWheelConstraintData&) = delete;
    hkpWheelConstraintData& operator=(const hkpWheelConstraintData&) = delete;

    // The axles and the steering axis are normalised; the suspension axis is kept as given (isValid reports one that
    // is not of unit length).
    void setFramesInBodySpace(const hkVector4& pivotA, const hkVector4& pivotB, const hkVector4& axleA,
                              const hkVector4& axleB, const hkVector4& suspensionAxisB, const hkVector4& steeringAxisB);
    // All axes in world space, taken into the bodies' spaces.
    void setInWorldSpace(const hkTransform& bodyATransform, const hkTransform& bodyBTransform, const hkVector4& pivot,
                         const hkVector4& axle, const hkVector4& suspensionAxis, const hkVector4& steeringAxis);
    // Turns the chassis's axle about the steering axis from its initial direction by any angle (rad).
    void setSteeringAngle(hkReal angle);

    bool isValid() const override;
    ConstraintType getType() const override;
    void getRuntimeInfo(bool wantRuntime, hkpConstraintRuntimeInfo& infoOut) const override;
    void getConstraintInfo(hkpConstraintInfo& infoOut) const override;

    Atoms atoms;
    // Body B's space, as the last frame setter left them; zero before the first.
    hkVector4 initialAxleInB;
    hkVector4 initialSteeringAxisInB;
};

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
constexpr int hkpWheelConstraintData::Atoms::sizeOfAllAtoms() {
    return int(offsetof(Atoms, ang2d) + sizeof(hkp2dAngConstraintAtom));
}
#pragma GCC diagnostic pop
