#pragma once
// A hinge whose angle about the axis is limited, held back by friction or driven by a motor. Frame columns as in
// the hinge: 0 the axis, 1 the reference axis the angle is measured from, 2 their cross product.
#include "constraints/Atom/hkpConstraintAtom.h"
#include "constraints/Data/hkpConstraintData.h"

class hkpConstraintInstance;

class hkpLimitedHingeConstraintData : public hkpConstraintData {
public:
    // The runtime: eight results (motor, friction, limit, two 2d-ang rows, three ball-and-socket rows), then the
    // motor's initialised flag (byte 64) and previous target angle (byte 68).
    static constexpr int RUNTIME_SIZE = 80;
    static constexpr int NUM_SOLVER_RESULTS = 8;

    struct alignas(16) Atoms {
        Atoms();
        static constexpr int sizeOfAllAtoms();

        hkpSetLocalTransformsConstraintAtom transforms;
        hkpAngMotorConstraintAtom angMotor;
        hkpAngFrictionConstraintAtom angFriction;
        hkpAngLimitConstraintAtom angLimit;
        hkp2dAngConstraintAtom ang2d;
        hkpBallSocketConstraintAtom ballSocket;
    };

    hkpLimitedHingeConstraintData() = default;
    // Releases the motor.
    ~hkpLimitedHingeConstraintData() override;
    hkpLimitedHingeConstraintData(const hkpLimitedHingeConstraintData&) = delete;
    hkpLimitedHingeConstraintData& operator=(const hkpLimitedHingeConstraintData&) = delete;

    // Normalised axis and perpendicular, their cross product; the perpendicular is not made orthogonal to the axis
    // (isValid reports a frame that is not orthonormal).
    void setFramesInBodySpace(const hkVector4& pivotA, const hkVector4& pivotB, const hkVector4& axisA,
                              const hkVector4& axisB, const hkVector4& axisAPerp, const hkVector4& axisBPerp);
    void setInWorldSpace(const hkTransform& bodyATransform, const hkTransform& bodyBTransform, const hkVector4& pivot,
                         const hkVector4& axis);
    // Holds one reference to the motor; null is allowed.
    void setMotor(hkpConstraintMotor* motor);
    hkpConstraintMotor* getMotor() const { return atoms.angMotor.motor; }
    // Motor and friction exclude each other; their two results mean something else to the other row, so an
    // instance's are cleared.
    void setMotorEnabled(hkpConstraintInstance* instance, bool enabled);

    void setMaximumLinearImpulse(hkReal maxImpulse) override;
    hkReal getMaximumLinearImpulse() const override;
    void setBodyToNotify(int bodyIndex) override;
    hkUint8 getNotifiedBodyIndex() const override;
    // Also false for a motor on a disabled limit: the motor reads the limit's result.
    bool isValid() const override;
    ConstraintType getType() const override;
    // The motor keeps its words in the runtime, so there is always one.
    void getRuntimeInfo(bool wantRuntime, hkpConstraintRuntimeInfo& infoOut) const override;
    void getConstraintInfo(hkpConstraintInfo& infoOut) const override;

    Atoms atoms;
};

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
constexpr int hkpLimitedHingeConstraintData::Atoms::sizeOfAllAtoms() {
    return int(offsetof(Atoms, ballSocket) + sizeof(hkpBallSocketConstraintAtom));
}
#pragma GCC diagnostic pop
