#include "constraints/Instance/hkpConstraintCloneUtil.h"

#include "constraints/Data/Prismatic/hkpPrismaticConstraintData.h"
#include "constraints/Motor/hkpConstraintMotor.h"

hkpConstraintData* hkpCloneConstraintDataWithMotors(const hkpConstraintData* data) {
    if (data->getType() != hkpConstraintData::CONSTRAINT_TYPE_PRISMATIC)
        return nullptr;
    const auto* source = static_cast<const hkpPrismaticConstraintData*>(data);
    auto* copy = new hkpPrismaticConstraintData();
    copy->atoms = source->atoms;
    copy->userData = source->userData;
    // The copied atoms name the source's motor without holding it.
    copy->atoms.motor.motor = nullptr;
    if (hkpConstraintMotor* motor = source->getMotor()) {
        hkpConstraintMotor* own = motor->clone();
        copy->setMotor(own);
        own->removeReference();
    }
    return copy;
}
