#include "constraints/Instance/hkpConstraintCloneUtil.h"

#include "constraints/Data/BallAndSocket/hkpBallAndSocketConstraintData.h"
#include "constraints/Data/Breakable/hkpBreakableConstraintData.h"
#include "constraints/Data/Hinge/hkpHingeConstraintData.h"
#include "constraints/Data/Hinge/hkpHingeLimitsData.h"
#include "constraints/Data/Hinge/hkpLimitedHingeConstraintData.h"
#include "constraints/Data/Malleable/hkpMalleableConstraintData.h"
#include "constraints/Data/PointToPath/hkpPointToPathConstraintData.h"
#include "constraints/Data/PointToPlane/hkpPointToPlaneConstraintData.h"
#include "constraints/Data/Prismatic/hkpPrismaticConstraintData.h"
#include "constraints/Data/Pulley/hkpPulleyConstraintData.h"
#include "constraints/Data/Ragdoll/hkpRagdollConstraintData.h"
#include "constraints/Data/Ragdoll/hkpRagdollLimitsData.h"
#include "constraints/Data/StiffSpring/hkpStiffSpringConstraintData.h"
#include "constraints/Data/Wheel/hkpWheelConstraintData.h"
#include "constraints/Motor/hkpConstraintMotor.h"

#include <cstring>
#include <type_traits>

namespace {

// A new data of the source's kind with the source's whole atom block, padding included, so the two blocks compare
// equal byte for byte. The block's size is the native sizeof: on 64-bit builds the kinds that hold motor pointers
// have larger blocks than their 32-bit figures.
template <typename Data> Data* constraintCloneAtomBlock(const hkpConstraintData* data) {
    static_assert(std::is_trivially_copyable_v<typename Data::Atoms>);
    auto* copy = new Data();
    std::memcpy(static_cast<void*>(&copy->atoms), &static_cast<const Data*>(data)->atoms, sizeof(typename Data::Atoms));
    return copy;
}

// The copied atoms name the source's motors without holding them: either each gets the copy's own reference
// (shared), or the slot takes a clone of it (owned).
void constraintCloneShareMotor(hkpConstraintMotor* motor) {
    if (motor)
        motor->addReference();
}

hkpConstraintMotor* constraintCloneOwnMotor(const hkpConstraintMotor* motor) {
    return motor ? motor->clone() : nullptr;
}

template <typename Data> Data* constraintCloneWithMotorsBase(const hkpConstraintData* data) {
    Data* copy = constraintCloneAtomBlock<Data>(data);
    copy->userData = data->userData;
    return copy;
}

} // namespace

hkpConstraintData* hkpCloneConstraintDataWithMotors(const hkpConstraintData* data) {
    switch (data->getType()) {
    case hkpConstraintData::CONSTRAINT_TYPE_LIMITEDHINGE: {
        auto* copy = constraintCloneWithMotorsBase<hkpLimitedHingeConstraintData>(data);
        hkpConstraintMotor*& motor = copy->atoms.angMotor.motor;
        motor = constraintCloneOwnMotor(motor);
        return copy;
    }
    case hkpConstraintData::CONSTRAINT_TYPE_PRISMATIC: {
        auto* copy = constraintCloneWithMotorsBase<hkpPrismaticConstraintData>(data);
        hkpConstraintMotor*& motor = copy->atoms.motor.motor;
        motor = constraintCloneOwnMotor(motor);
        return copy;
    }
    case hkpConstraintData::CONSTRAINT_TYPE_RAGDOLL: {
        auto* copy = constraintCloneWithMotorsBase<hkpRagdollConstraintData>(data);
        for (hkpConstraintMotor*& motor : copy->atoms.ragdollMotors.motors)
            motor = constraintCloneOwnMotor(motor);
        return copy;
    }
    default:
        return nullptr;
    }
}

hkpConstraintData* hkpCloneConstraintData(const hkpConstraintData* data) {
    // A wrapper loaded from a damaged image may wrap nothing: there is nothing to copy.
    if (!data)
        return nullptr;
    switch (data->getType()) {
    case hkpConstraintData::CONSTRAINT_TYPE_BALLANDSOCKET:
        return constraintCloneAtomBlock<hkpBallAndSocketConstraintData>(data);
    case hkpConstraintData::CONSTRAINT_TYPE_HINGE:
        return constraintCloneAtomBlock<hkpHingeConstraintData>(data);
    case hkpConstraintData::CONSTRAINT_TYPE_LIMITEDHINGE: {
        auto* copy = constraintCloneAtomBlock<hkpLimitedHingeConstraintData>(data);
        constraintCloneShareMotor(copy->atoms.angMotor.motor);
        return copy;
    }
    case hkpConstraintData::CONSTRAINT_TYPE_PRISMATIC: {
        auto* copy = constraintCloneAtomBlock<hkpPrismaticConstraintData>(data);
        constraintCloneShareMotor(copy->atoms.motor.motor);
        return copy;
    }
    case hkpConstraintData::CONSTRAINT_TYPE_RAGDOLL: {
        auto* copy = constraintCloneAtomBlock<hkpRagdollConstraintData>(data);
        for (hkpConstraintMotor* motor : copy->atoms.ragdollMotors.motors)
            constraintCloneShareMotor(motor);
        return copy;
    }
    case hkpConstraintData::CONSTRAINT_TYPE_STIFFSPRING:
        return constraintCloneAtomBlock<hkpStiffSpringConstraintData>(data);
    case hkpConstraintData::CONSTRAINT_TYPE_WHEEL: {
        auto* copy = constraintCloneAtomBlock<hkpWheelConstraintData>(data);
        // Outside the atom block, but steering turns the axle from them: zeros would fold the axle to nothing.
        const auto* source = static_cast<const hkpWheelConstraintData*>(data);
        copy->initialAxleInB = source->initialAxleInB;
        copy->initialSteeringAxisInB = source->initialSteeringAxisInB;
        return copy;
    }
    case hkpConstraintData::CONSTRAINT_TYPE_POINTTOPLANE:
        return constraintCloneAtomBlock<hkpPointToPlaneConstraintData>(data);
    case hkpConstraintData::CONSTRAINT_TYPE_PULLEY:
        return constraintCloneAtomBlock<hkpPulleyConstraintData>(data);
    case hkpConstraintData::CONSTRAINT_TYPE_HINGE_LIMITS:
        return constraintCloneAtomBlock<hkpHingeLimitsData>(data);
    case hkpConstraintData::CONSTRAINT_TYPE_RAGDOLL_LIMITS:
        return constraintCloneAtomBlock<hkpRagdollLimitsData>(data);
    case hkpConstraintData::CONSTRAINT_TYPE_POINTTOPATH: {
        // Its bridge must name the copy, not the source, so the block is not copied: a new data with the shared
        // path and every setting of the source, or a cloned system would snap its body to the path's start frame.
        const auto* source = static_cast<const hkpPointToPathConstraintData*>(data);
        auto* copy = new hkpPointToPathConstraintData();
        copy->setPath(source->getPath());
        copy->maxFrictionForce = source->maxFrictionForce;
        copy->orientationMode = source->orientationMode;
        copy->transformA = source->transformA;
        copy->transformB = source->transformB;
        copy->userData = source->userData;
        return copy;
    }
    case hkpConstraintData::CONSTRAINT_TYPE_BREAKABLE: {
        const auto* source = static_cast<const hkpBreakableConstraintData*>(data);
        hkpConstraintData* wrapped = hkpCloneConstraintData(source->getWrappedConstraintData());
        if (!wrapped)
            return nullptr;
        auto* copy = new hkpBreakableConstraintData(wrapped);
        wrapped->removeReference();
        copy->solverResultLimit = source->solverResultLimit;
        copy->removeWhenBroken = source->removeWhenBroken;
        copy->revertBackVelocityOnBreak = source->revertBackVelocityOnBreak;
        copy->userData = source->userData;
        return copy;
    }
    case hkpConstraintData::CONSTRAINT_TYPE_MALLEABLE: {
        const auto* source = static_cast<const hkpMalleableConstraintData*>(data);
        hkpConstraintData* wrapped = hkpCloneConstraintData(source->getWrappedConstraintData());
        if (!wrapped)
            return nullptr;
        auto* copy = new hkpMalleableConstraintData(wrapped);
        wrapped->removeReference();
        copy->setStrength(source->getStrength());
        copy->userData = source->userData;
        return copy;
    }
    default:
        return nullptr;
    }
}
