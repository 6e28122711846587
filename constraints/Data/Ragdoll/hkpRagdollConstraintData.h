#pragma once
// A joint for limbs: the pivots are joined; body B's twist axis swings within a cone about body A's, the twist about
// it is limited and a pair of planes limits the swing further; friction resists all rotation, or a motor of three
// rotational rows drives the relative orientation towards a target. Frame columns: 0 the twist axis, 1 the plane
// axis, 2 their cross product; the translations are the pivots.
#include "constraints/Atom/hkpConstraintAtom.h"
#include "constraints/Data/hkpConstraintData.h"

class hkpConstraintInstance;

class hkpRagdollConstraintData : public hkpConstraintData {
public:
    // The runtime: twelve results (three motor, three friction, twist, cone, planes, three ball-and-socket rows),
    // the motor's initialised flags at byte 96, its previous target angles from byte 100, and the cone's kept angle
    // offset at byte 112.
    static constexpr int RUNTIME_SIZE = 128;
    static constexpr int NUM_SOLVER_RESULTS = 12;
    // From the cone's result (byte 56) to its kept angle offset; 0 switches the offset off.
    static constexpr hkUint8 CONE_ANGLE_OFFSET = 56;

    struct alignas(16) Atoms {
        Atoms();
        static constexpr int sizeOfAllAtoms();

        hkpSetLocalTransformsConstraintAtom transforms;
        hkpRagdollMotorConstraintAtom ragdollMotors;
        hkpAngFrictionConstraintAtom angFriction;
        hkpTwistLimitConstraintAtom twistLimit;
        hkpConeLimitConstraintAtom coneLimit;
        hkpConeLimitConstraintAtom planesLimit;
        hkpBallSocketConstraintAtom ballSocket;
    };

    hkpRagdollConstraintData();
    // Releases the motors.
    ~hkpRagdollConstraintData() override;
    hkpRagdollConstraintData(const hkpRagdollConstraintData&) = delete;
    hkpRagdollConstraintData& operator=(const hkpRagdollConstraintData&) = delete;

    // Each frame from its normalised twist and plane axes; the motor's target becomes frame B's rotation.
    void setFramesInBodySpace(const hkVector4& pivotA, const hkVector4& pivotB, const hkVector4& planeAxisA,
                              const hkVector4& planeAxisB, const hkVector4& twistAxisA, const hkVector4& twistAxisB);
    void setInWorldSpace(const hkTransform& bodyATransform, const hkTransform& bodyBTransform, const hkVector4& pivot,
                         const hkVector4& twistAxis, const hkVector4& planeAxis);
    // A cone from minAngle to maxAngle (rad) about frame B's plane axis: frame B's twist axis turns to the middle of
    // the range and the cone's half angle becomes half its width.
    void setAsymmetricConeAngle(hkReal minAngle, hkReal maxAngle);
    void setMaxFrictionTorque(hkReal torque); // (N m)
    void setConeLimitStabilization(bool enabled);

    // The motor's target: the relative orientation of the frames (target), or of the bodies (bRa).
    void setTarget(const hkMatrix3& target);
    void setTargetRelativeOrientationOfBodies(const hkMatrix3& bRa);
    void getTarget(hkMatrix3& out) const;

    // Motors 0, 1 and 2 (twist, plane, cone rows); each is held by one reference, null allowed. Other indices name
    // no motor: get gives null, set changes nothing.
    hkpConstraintMotor* getMotor(int index) const;
    void setMotor(int index, hkpConstraintMotor* motor);
    bool getMotorsActive() const { return atoms.ragdollMotors.isEnabled; }
    // Motors and friction exclude each other; their six results mean something else to the other rows, so an
    // instance's are cleared.
    void setMotorsActive(hkpConstraintInstance* instance, bool enabled);

    hkRotation getRotationA() const { return atoms.transforms.transformA.getRotation(); }
    hkRotation getRotationB() const { return atoms.transforms.transformB.getRotation(); }

    void setMaximumLinearImpulse(hkReal maxImpulse) override;
    hkReal getMaximumLinearImpulse() const override;
    void setBodyToNotify(int bodyIndex) override;
    hkUint8 getNotifiedBodyIndex() const override;
    bool isValid() const override;
    ConstraintType getType() const override;
    // The motors keep their words in the runtime, so there is always one.
    void getRuntimeInfo(bool wantRuntime, hkpConstraintRuntimeInfo& infoOut) const override;
    void getConstraintInfo(hkpConstraintInfo& infoOut) const override;

    Atoms atoms;
};

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
constexpr int hkpRagdollConstraintData::Atoms::sizeOfAllAtoms() {
    return int(offsetof(Atoms, ballSocket) + sizeof(hkpBallSocketConstraintAtom));
}
#pragma GCC diagnostic pop

// The twist, cone and planes limits a ragdoll and its limits-only kind share, with their values after construction;
// memOffsetToAngleOffset is the cone's kept angle offset.
void hkpInitRagdollLimitAtoms(hkpTwistLimitConstraintAtom& twist, hkpConeLimitConstraintAtom& cone,
                              hkpConeLimitConstraintAtom& planes, hkUint8 memOffsetToAngleOffset);
// The limits' own rules: the cone's minimum is a marker that must stay -100, its half angle lies in [0, pi), and
// neither the planes' nor the twist's range is empty.
bool hkpRagdollLimitsAreValid(const hkpTwistLimitConstraintAtom& twist, const hkpConeLimitConstraintAtom& cone,
                              const hkpConeLimitConstraintAtom& planes);
// Column 0 the normalised twist axis, column 1 the normalised plane axis, column 2 their cross product.
void hkpSetRagdollFrame(hkRotation& frame, const hkVector4& twistAxis, const hkVector4& planeAxis);
