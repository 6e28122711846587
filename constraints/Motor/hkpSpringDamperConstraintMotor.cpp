/*
 * Builds and copies spring-damper motors with their force range.
 */
#include "constraints/Motor/hkpSpringDamperConstraintMotor.h"

hkpSpringDamperConstraintMotor::hkpSpringDamperConstraintMotor(hkReal springConstantIn, hkReal springDampingIn,
                                                               hkReal maxForceIn)
    : hkpLimitedForceConstraintMotor(TYPE_SPRING_DAMPER), springConstant(springConstantIn),
      springDamping(springDampingIn) {
    minForce = -maxForceIn;
    maxForce = maxForceIn;
}

hkpConstraintMotor* hkpSpringDamperConstraintMotor::clone() const {
    auto* copy = new hkpSpringDamperConstraintMotor(springConstant, springDamping, maxForce);
    copy->type = type;
    // The constructor has just set the lower bound to -maxForce, so a range made uneven through
    // setMinForce, say -10 to 50, would otherwise come out as -50 to 50.
    copy->minForce = minForce;
    return copy;
}
