#pragma once
// The motor of the car's suspension: a spring (N/m) pulling towards the target and a damper (N s/m) on the speed.
#include "constraints/Motor/hkpConstraintMotor.h"

class hkpSpringDamperConstraintMotor : public hkpLimitedForceConstraintMotor {
public:
    hkpSpringDamperConstraintMotor()
        : hkpLimitedForceConstraintMotor(TYPE_SPRING_DAMPER), springConstant(0.0f), springDamping(0.0f) {}
    // The force range is symmetric: minForce = -maxForce.
    hkpSpringDamperConstraintMotor(hkReal springConstant, hkReal springDamping, hkReal maxForce);
    explicit hkpSpringDamperConstraintMotor(hkFinishLoadedObjectFlag flag) : hkpLimitedForceConstraintMotor(flag) {}

    hkpConstraintMotor* clone() const override;

    hkReal springConstant; // (N/m)
    hkReal springDamping;  // (N s/m)
};
