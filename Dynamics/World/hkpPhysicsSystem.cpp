#include "Dynamics/World/hkpPhysicsSystem.h"

#include "Common/Base/System/Error/hkErrStream.h"
#include "Dynamics/Action/hkpAction.h"
#include "Dynamics/Entity/hkpRigidBody.h"
#include "Dynamics/Phantom/hkpAabbPhantom.h"
#include "Dynamics/Phantom/hkpShapePhantom.h"
#include "constraints/Data/BallAndSocket/hkpBallAndSocketConstraintData.h"
#include "constraints/Data/Breakable/hkpBreakableConstraintData.h"
#include "constraints/Data/Hinge/hkpHingeConstraintData.h"
#include "constraints/Data/Hinge/hkpLimitedHingeConstraintData.h"
#include "constraints/Data/Malleable/hkpMalleableConstraintData.h"
#include "constraints/Data/PointToPlane/hkpPointToPlaneConstraintData.h"
#include "constraints/Data/Prismatic/hkpPrismaticConstraintData.h"
#include "constraints/Data/Ragdoll/hkpRagdollConstraintData.h"
#include "constraints/Data/StiffSpring/hkpStiffSpringConstraintData.h"
#include "constraints/Data/Wheel/hkpWheelConstraintData.h"
#include "constraints/Instance/hkpConstraintCloneUtil.h"
#include "constraints/Instance/hkpConstraintInstance.h"

namespace {

template <typename T> void physicsSystemAdd(hkArray<T*>& array, T* object) {
    if (!object)
        return;
    object->addReference();
    array.pushBack(object);
}

template <typename T> void physicsSystemRemove(hkArray<T*>& array, int index) {
    if (array[index])
        array[index]->removeReference();
    array.removeAt(index);
}

template <typename T> void physicsSystemRelease(hkArray<T*>& array) {
    for (T* object : array) {
        if (object)
            object->removeReference();
    }
    array.clear();
}

// First match; -1 when the object is not listed.
template <typename T, typename U> int physicsSystemIndexOf(const hkArray<T*>& array, const U* object) {
    for (int i = 0; i < array.getSize(); ++i)
        if (object && array[i] == object)
            return i;
    return -1;
}

hkpConstraintInstance* physicsSystemCloneConstraint(const hkpPhysicsSystem& source, const hkpPhysicsSystem& copy,
                                                    int constraintIndex) {
    const hkpConstraintInstance* instance = source.constraints[constraintIndex];
    const int a = physicsSystemIndexOf(source.rigidBodies, instance->getEntityA());
    if (a < 0) {
        HK_WARN(HK_PHYSICS_SYSTEM_CLONE_SKIPPED_WARNING,
                "Constraint " << constraintIndex << " of the system was not cloned: its entity A is not in the system");
        return nullptr;
    }
    const int b = physicsSystemIndexOf(source.rigidBodies, instance->getEntityB());
    if (b >= 0)
        return instance->clone(copy.rigidBodies[a], copy.rigidBodies[b], hkpConstraintInstance::CLONE_INSTANCES_ONLY);

    // Attached to something outside the system: its own data, and the null slot a world fills with its fixed body.
    hkpConstraintData* data = hkpCloneConstraintData(instance->getData());
    if (!data) {
        HK_WARN(HK_PHYSICS_SYSTEM_CLONE_SKIPPED_WARNING,
                "Constraint " << constraintIndex << " of the system was not cloned: its data of type "
                              << int(instance->getData()->getType()) << " has no copy");
        return nullptr;
    }
    auto* clone = new hkpConstraintInstance(copy.rigidBodies[a], nullptr, data,
                                            static_cast<hkpConstraintInstance::ConstraintPriority>(instance->priority));
    data->removeReference();
    return clone;
}

// False when some object of the action is not in the system.
template <typename T, typename U>
bool physicsSystemMapMembers(const hkArray<T*>& sourceMembers, const hkArray<T*>& copyMembers,
                             const hkArray<U*>& objects, hkArray<U*>& mappedOut) {
    for (U* object : objects) {
        const int index = physicsSystemIndexOf(sourceMembers, object);
        if (index < 0)
            return false;
        mappedOut.pushBack(copyMembers[index]);
    }
    return true;
}

// False when the action is left out; otherwise cloneOut is its clone, null for a kind that cannot be copied.
bool physicsSystemCloneAction(const hkpPhysicsSystem& source, const hkpPhysicsSystem& copy, int actionIndex,
                              hkpAction*& cloneOut) {
    hkpAction* action = source.actions[actionIndex];
    hkArray<hkpEntity*> entities;
    hkArray<hkpPhantom*> phantoms;
    action->getEntities(entities);
    action->getPhantoms(phantoms);
    hkArray<hkpEntity*> newEntities;
    hkArray<hkpPhantom*> newPhantoms;
    if (!physicsSystemMapMembers(source.rigidBodies, copy.rigidBodies, entities, newEntities) ||
        !physicsSystemMapMembers(source.phantoms, copy.phantoms, phantoms, newPhantoms)) {
        HK_WARN(HK_PHYSICS_SYSTEM_CLONE_SKIPPED_WARNING,
                "Action " << actionIndex
                          << " of the system was not cloned: one of its entities or phantoms is not in "
                             "the system");
        return false;
    }
    cloneOut = action->clone(newEntities, newPhantoms);
    return true;
}

// Frame B of a world-attached constraint is in world space: T moves it; frame A, in the body's space, stays.
struct PhysicsSystemFrameMove {
    const hkTransform& t;

    hkVector4 pivot(const hkVector4& p) const {
        hkVector4 moved;
        moved.setTransformedPos(t, p);
        return moved;
    }
    hkVector4 axis(const hkVector4& v) const {
        hkVector4 moved;
        moved.setRotatedDir(t.getRotation(), v);
        return moved;
    }
};

// The frames of a data whose setter takes the pivots and two axes of each frame, in the order of the columns
// `first` and `second`. Copies, since the setter writes the atoms they come from.
template <typename Data>
void physicsSystemMoveTwoAxisFrames(Data* d, const PhysicsSystemFrameMove& move, int first, int second) {
    const hkTransform a = d->atoms.transforms.transformA;
    const hkTransform b = d->atoms.transforms.transformB;
    d->setFramesInBodySpace(a.getTranslation(), move.pivot(b.getTranslation()), a.getRotation().getColumn(first),
                            move.axis(b.getRotation().getColumn(first)), a.getRotation().getColumn(second),
                            move.axis(b.getRotation().getColumn(second)));
}

// movedOut lists the data already moved: constraints (or wrappers) that share a data must move it once, not once
// each.
void physicsSystemMoveWorldFrame(hkpConstraintData* data, const PhysicsSystemFrameMove& move,
                                 hkArray<const hkpConstraintData*>& movedOut) {
    if (!data || physicsSystemIndexOf(movedOut, data) >= 0)
        return;
    movedOut.pushBack(data);
    switch (data->getType()) {
    // A wrapper's frames are those of the data it wraps.
    case hkpConstraintData::CONSTRAINT_TYPE_BREAKABLE:
        physicsSystemMoveWorldFrame(static_cast<hkpBreakableConstraintData*>(data)->getWrappedConstraintData(), move,
                                    movedOut);
        break;
    case hkpConstraintData::CONSTRAINT_TYPE_MALLEABLE:
        physicsSystemMoveWorldFrame(static_cast<hkpMalleableConstraintData*>(data)->getWrappedConstraintData(), move,
                                    movedOut);
        break;
    case hkpConstraintData::CONSTRAINT_TYPE_BALLANDSOCKET: {
        auto* d = static_cast<hkpBallAndSocketConstraintData*>(data);
        const auto& pivots = d->atoms.pivots;
        d->setPivotsInBodySpace(pivots.translationA, move.pivot(pivots.translationB));
        break;
    }
    case hkpConstraintData::CONSTRAINT_TYPE_HINGE: {
        auto* d = static_cast<hkpHingeConstraintData*>(data);
        const hkTransform a = d->atoms.transforms.transformA;
        const hkTransform& b = d->atoms.transforms.transformB;
        d->setFramesInBodySpace(a.getTranslation(), move.pivot(b.getTranslation()), a.getRotation().getColumn(0),
                                move.axis(b.getRotation().getColumn(0)));
        break;
    }
    case hkpConstraintData::CONSTRAINT_TYPE_LIMITEDHINGE:
        physicsSystemMoveTwoAxisFrames(static_cast<hkpLimitedHingeConstraintData*>(data), move, 0, 1);
        break;
    case hkpConstraintData::CONSTRAINT_TYPE_PRISMATIC:
        physicsSystemMoveTwoAxisFrames(static_cast<hkpPrismaticConstraintData*>(data), move, 0, 1);
        break;
    case hkpConstraintData::CONSTRAINT_TYPE_RAGDOLL:
        // Columns: 0 the twist axis, 1 the plane axis; the setter takes the plane axes first.
        physicsSystemMoveTwoAxisFrames(static_cast<hkpRagdollConstraintData*>(data), move, 1, 0);
        break;
    case hkpConstraintData::CONSTRAINT_TYPE_STIFFSPRING: {
        auto* d = static_cast<hkpStiffSpringConstraintData*>(data);
        const auto& pivots = d->atoms.pivots;
        d->setInBodySpace(pivots.translationA, move.pivot(pivots.translationB), d->atoms.spring.length);
        break;
    }
    case hkpConstraintData::CONSTRAINT_TYPE_WHEEL: {
        // The setter makes the axle it is given the one steering turns from, so it gets the unsteered axle: a
        // steered one would add its angle to every later steering. Before any frame setter only the atoms hold one.
        auto* d = static_cast<hkpWheelConstraintData*>(data);
        // Copies: the setter resets frame A before it reads the pivot.
        const hkVector4 pivotA = d->atoms.suspensionBase.transformA.getTranslation();
        const hkTransform suspension = d->atoms.suspensionBase.transformB;
        const hkRotation steeringA = d->atoms.steeringBase.rotationA;
        const hkRotation steeringB = d->atoms.steeringBase.rotationB;
        const bool steers = d->initialAxleInB.lengthSquared3() > 0.0f;
        const hkVector4 axleB = steers ? d->initialAxleInB : steeringB.getColumn(0);
        d->setFramesInBodySpace(pivotA, move.pivot(suspension.getTranslation()), steeringA.getColumn(0),
                                move.axis(axleB), move.axis(suspension.getRotation().getColumn(0)),
                                move.axis(steeringB.getColumn(1)));
        break;
    }
    case hkpConstraintData::CONSTRAINT_TYPE_POINTTOPLANE: {
        auto* d = static_cast<hkpPointToPlaneConstraintData*>(data);
        const hkTransform& b = d->atoms.transforms.transformB;
        const hkVector4 normal = b.getRotation().getColumn(d->atoms.lin.axisIndex % 3);
        d->setFramesInBodySpace(d->atoms.transforms.transformA.getTranslation(), move.pivot(b.getTranslation()),
                                move.axis(normal));
        break;
    }
    default:
        // The other kinds keep their frames: the point-to-path's path, the pulley's world points and the limits-only
        // kinds' rotations.
        break;
    }
}

} // namespace

hkpPhysicsSystem::~hkpPhysicsSystem() {
    removeAll();
}

void hkpPhysicsSystem::addRigidBody(hkpRigidBody* body) {
    physicsSystemAdd(rigidBodies, body);
}

void hkpPhysicsSystem::addPhantom(hkpPhantom* phantom) {
    physicsSystemAdd(phantoms, phantom);
}

void hkpPhysicsSystem::addConstraint(hkpConstraintInstance* constraint) {
    physicsSystemAdd(constraints, constraint);
}

void hkpPhysicsSystem::addAction(hkpAction* action) {
    physicsSystemAdd(actions, action);
}

void hkpPhysicsSystem::removeRigidBody(int index) {
    physicsSystemRemove(rigidBodies, index);
}

void hkpPhysicsSystem::removePhantom(int index) {
    physicsSystemRemove(phantoms, index);
}

void hkpPhysicsSystem::removeConstraint(int index) {
    physicsSystemRemove(constraints, index);
}

void hkpPhysicsSystem::removeAction(int index) {
    physicsSystemRemove(actions, index);
}

void hkpPhysicsSystem::removeAll() {
    physicsSystemRelease(rigidBodies);
    physicsSystemRelease(phantoms);
    physicsSystemRelease(constraints);
    physicsSystemRelease(actions);
}

hkpPhysicsSystem* hkpPhysicsSystem::clone() const {
    auto* copy = new hkpPhysicsSystem();
    copy->name = name;
    copy->userData = userData;
    copy->active = active;
    copy->rigidBodies.reserve(rigidBodies.getSize());
    copy->phantoms.reserve(phantoms.getSize());
    copy->constraints.reserve(constraints.getSize());
    copy->actions.reserve(actions.getSize());

    // Each clone comes with the one reference the copy keeps.
    for (const hkpRigidBody* body : rigidBodies)
        copy->rigidBodies.pushBack(body->clone());
    for (const hkpPhantom* phantom : phantoms)
        copy->phantoms.pushBack(phantom->clone());
    for (int i = 0; i < constraints.getSize(); ++i) {
        if (hkpConstraintInstance* constraint = physicsSystemCloneConstraint(*this, *copy, i))
            copy->constraints.pushBack(constraint);
    }
    for (int i = 0; i < actions.getSize(); ++i) {
        if (!actions[i]) {
            copy->actions.pushBack(nullptr);
            continue;
        }
        // A kind without a copy answers null, listed in its place as the source lists a null action.
        hkpAction* action = nullptr;
        if (physicsSystemCloneAction(*this, *copy, i, action))
            copy->actions.pushBack(action);
    }
    return copy;
}

void hkpPhysicsSystem::transform(const hkTransform& t) {
    for (hkpRigidBody* body : rigidBodies) {
        hkTransform moved;
        moved.setMul(t, body->getTransform());
        body->setTransform(moved);
    }
    const PhysicsSystemFrameMove move{t};
    hkArray<const hkpConstraintData*> moved;
    for (hkpConstraintInstance* constraint : constraints) {
        if (!constraint->getEntityB())
            physicsSystemMoveWorldFrame(constraint->getData(), move, moved);
    }
    hkVector4 shift = t.getTranslation();
    shift(3) = 0.0f;
    for (hkpPhantom* phantom : phantoms) {
        switch (phantom->getPhantomType()) {
        case HK_PHANTOM_AABB: {
            auto* aabbPhantom = static_cast<hkpAabbPhantom*>(phantom);
            hkAabb box = aabbPhantom->getAabb();
            box.min.add4(shift);
            box.max.add4(shift);
            aabbPhantom->setAabb(box);
            break;
        }
        case HK_PHANTOM_SIMPLE_SHAPE:
        case HK_PHANTOM_CACHING_SHAPE: {
            auto* shapePhantom = static_cast<hkpShapePhantom*>(phantom);
            hkTransform moved;
            moved.setMul(t, shapePhantom->getTransform());
            shapePhantom->setTransform(moved);
            break;
        }
        default:
            break;
        }
    }
}
