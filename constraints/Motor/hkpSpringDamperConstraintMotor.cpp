#include "constraints/Motor/hkpSpringDamperConstraintMotor.h"

hkpSpringDamperConstraintMotor::hkpSpringDamperConstraintMotor(hkReal springConstantIn, hkReal springDampingIn,
                                                               hkReal maxForceIn)
    : hkpLimitedForceConstraintMotor(TYPE_SPRING_DAMPER) {
    minForce = -maxForceIn;
    maxForce = maxForceIn;
    springConstant = springConstantIn;
    springDamping = springDampingIn;
}

hkpConstraintMotor* hkpSpringDamperConstraintMotor::clone() const {
    auto* copy = new hkpSpringDamperConstraintMotor(springConstant, springDamping, maxForce);
    copy->type = type;
    copy->minForce = minForce;
    return copy;
}
