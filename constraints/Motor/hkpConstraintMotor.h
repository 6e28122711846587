#pragma once
// A motor drives one degree of freedom of a constraint towards a target. The kinds are told apart by `type`; the
// evaluation reads each kind's fields by their order after the limited-force fields (hkpEvaluateConstraintMotor).
#include "Common/Base/Object/hkReferencedObject.h"

class hkpConstraintMotor : public hkReferencedObject {
public:
    HK_DECLARE_CLASS_ALLOCATOR(HK_MEMORY_CLASS_CONSTRAINT)

    enum MotorType : hkInt8 {
        TYPE_INVALID = 0,
        TYPE_POSITION = 1,
        TYPE_VELOCITY = 2,
        TYPE_SPRING_DAMPER = 3,
        TYPE_CALLBACK = 4,
        TYPE_MAX = 5,
    };

    explicit hkpConstraintMotor(MotorType t = TYPE_INVALID) : type(t) {}
    explicit hkpConstraintMotor(hkFinishLoadedObjectFlag flag) : hkReferencedObject(flag) {}

    // A new motor with a reference count of 1 and the same settings.
    virtual hkpConstraintMotor* clone() const = 0;

    // No member initialisers in this family: the finishing constructors must keep what was loaded.
    hkInt8 type; // MotorType
};

// The force range a motor may apply (N, or N m for angular motors).
class hkpLimitedForceConstraintMotor : public hkpConstraintMotor {
public:
    explicit hkpLimitedForceConstraintMotor(MotorType t = TYPE_INVALID)
        : hkpConstraintMotor(t), minForce(-1.0e6f), maxForce(1.0e6f) {}
    explicit hkpLimitedForceConstraintMotor(hkFinishLoadedObjectFlag flag) : hkpConstraintMotor(flag) {}

    void setMaxForce(hkReal force) { maxForce = force; }
    void setMinForce(hkReal force) { minForce = force; }

    hkReal minForce;
    hkReal maxForce;
};
