#pragma once
// Body B slides along one axis of body A's frame; every rotation and the two other translations are locked. The
// slide is bounded by a limit and either held back by friction or driven by a motor (the car's suspension: a
// spring-damper motor, the limit its travel). Frame columns: 0 the sliding axis, 1 a perpendicular, 2 their cross
// product; the translations are the pivots.
#include "constraints/Atom/hkpConstraintAtom.h"
#include "constraints/Data/hkpConstraintData.h"

class hkpConstraintInstance;

class hkpPrismaticConstraintData : public hkpConstraintData {
public:
    // Solver results in the runtime, in atom order.
    enum SolverResultIndex {
        SOLVER_RESULT_MOTOR = 0,
        SOLVER_RESULT_FRICTION = 1,
        SOLVER_RESULT_ANG_0 = 2,
        SOLVER_RESULT_ANG_1 = 3,
        SOLVER_RESULT_ANG_2 = 4,
        SOLVER_RESULT_LIN_1 = 5,
        SOLVER_RESULT_LIN_2 = 6,
        SOLVER_RESULT_LIMIT = 7,
        SOLVER_RESULT_MAX = 8,
    };
    // The runtime: the eight results, then the motor's initialised flag (byte 64) and previous target (byte 68).
    static constexpr int RUNTIME_SIZE = 72;
    static constexpr int RUNTIME_MOTOR_INITIALIZED_OFFSET = 64;
    static constexpr int RUNTIME_MOTOR_PREVIOUS_TARGET_OFFSET = 68;

    struct alignas(16) Atoms {
        Atoms();
        // Bytes from the first atom to the end of the last: what the atom walks cover.
        static constexpr int sizeOfAllAtoms();

        hkpSetLocalTransformsConstraintAtom transforms;
        hkpLinMotorConstraintAtom motor;
        hkpLinFrictionConstraintAtom friction;
        hkpAngConstraintAtom ang;
        hkpLinConstraintAtom lin0;
        hkpLinConstraintAtom lin1;
        hkpLinLimitConstraintAtom linLimit;
    };

    hkpPrismaticConstraintData();
    // Keeps the loaded atoms: the atoms' own initialisers would otherwise reset them.
    explicit hkpPrismaticConstraintData(hkFinishLoadedObjectFlag flag);
    // Releases the motor.
    ~hkpPrismaticConstraintData() override;

    hkpPrismaticConstraintData(const hkpPrismaticConstraintData&) = delete;
    hkpPrismaticConstraintData& operator=(const hkpPrismaticConstraintData&) = delete;

    // The frames in body space. The axes are normalised; the perpendicular axes are not made orthogonal to them
    // (isValid reports a frame that is not orthonormal).
    void setFramesInBodySpace(const hkVector4& pivotA, const hkVector4& pivotB, const hkVector4& axisA,
                              const hkVector4& axisB, const hkVector4& axisAPerp, const hkVector4& axisBPerp);
    // The frames from a world-space pivot and axis and the two bodies' current transforms.
    void setInWorldSpace(const hkTransform& bodyATransform, const hkTransform& bodyBTransform, const hkVector4& pivot,
                         const hkVector4& axis);
    // Holds one reference to the motor; null is allowed.
    void setMotor(hkpConstraintMotor* motor);
    hkpConstraintMotor* getMotor() const { return atoms.motor.motor; }
    // Motor and friction exclude each other. With an instance in a world, their two solver results are cleared.
    void setMotorEnabled(hkpConstraintInstance* instance, bool enabled);

    bool isValid() const override;
    ConstraintType getType() const override;
    void getRuntimeInfo(bool wantRuntime, hkpConstraintRuntimeInfo& infoOut) const override;
    void getConstraintInfo(hkpConstraintInfo& infoOut) const override;

    Atoms atoms;

private:
    hkpPrismaticConstraintData(hkFinishLoadedObjectFlag flag, const Atoms& loaded);
};

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
constexpr int hkpPrismaticConstraintData::Atoms::sizeOfAllAtoms() {
    return int(offsetof(Atoms, linLimit) + sizeof(hkpLinLimitConstraintAtom));
}
#pragma GCC diagnostic pop
