/*
 * Builds rigid bodies from a construction info, changes them while they live, and reads them back
 * or copies them. The motion sits in the entity's inline storage and is destroyed and rebuilt
 * there, so the collidable's pointer to the motion's transform has to be set again after each
 * rebuild. Shape, motion type, velocity, impulse and combined pose changes wait in the world's
 * queue while critical operations are locked and otherwise act at once. Velocity and impulse calls
 * wake the body before they touch the motion, and pose changes end in a common step that brings
 * the world up to date. Setters that check their input report a bad value and leave the old one in
 * place.
 */
#include "Dynamics/Entity/hkpRigidBody.h"

#include "Collide/Shape/hkpShape.h"
#include "Collide/Shape/hkpShapeContainer.h"
#include "Common/Base/Math/Packing/hkPackRealToUint8.h"
#include "Common/Base/System/Error/hkErrStream.h"
#include "Common/Base/Types/Geometry/Aabb/hkAabb.h"
#include "Dynamics/Motion/Rigid/hkpBoxMotion.h"
#include "Dynamics/Motion/Rigid/hkpSphereMotion.h"
#include "Dynamics/World/Util/hkpWorldCallbackUtil.h"
#include "Dynamics/World/Util/hkpWorldOperationUtil.h"
#include "Dynamics/World/hkpWorld.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <new>

namespace {

// The fixed body's depth: the largest float below the maximum, as a bit pattern.
const hkReal rigidBodyFixedDepth = std::bit_cast<hkReal>(0x7F7FFFEEu);

// Looks at the first n components. Positions and matrix columns pass 3, so an odd value in the
// unused fourth does not refuse them; quaternions pass 4.
bool rigidBodyFinite(const hkVector4& v, int n) {
    for (int i = 0; i < n; ++i)
        if (!std::isfinite(v(i)))
            return false;
    return true;
}

// A pose with a NaN or an infinity would spread through every contact of the body: it is refused, the body keeps
// its last one.
bool rigidBodyAcceptsPose(const hkpRigidBody* body, bool finite) {
    // The caller has tested the values already; this reports the failure and hands the verdict
    // back, so that a setter can return before it has written anything.
    if (!finite)
        HK_ERROR(HK_RIGID_BODY_INVALID_VALUE_ERROR,
                 "Body " << body->getUid() << " not moved: its new pose is not finite");
    return finite;
}

// An inertia tensor (or its inverse) must be finite with no negative diagonal element, which would turn the body's
// spin against every torque; 0 stands for an unbounded inertia (or, inverted, for an axis that takes no spin) and is
// kept.
bool rigidBodyAcceptsInertia(const hkpRigidBody* body, const hkMatrix3& m, const char* what) {
    // Off-diagonal elements may be negative, as products of inertia can be, so they are tested for
    // finiteness only. The sign test applies to the three diagonal elements.
    bool sound = true;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            sound = sound && std::isfinite(m(r, c));
    for (int i = 0; i < 3; ++i)
        sound = sound && m(i, i) >= 0.0f;
    if (!sound)
        HK_ERROR(HK_RIGID_BODY_INVALID_VALUE_ERROR,
                 what << " of body " << body->getUid() << " not set: it is not finite or has a negative diagonal");
    return sound;
}

// The motion's kind decides what it keeps of a mass or inertia (a box keeps 1/x of a denormal x, an infinity): what
// it kept must be finite, or the solve's rows would carry a NaN. Otherwise the old values are put back.
template <class Set> bool rigidBodyKeepsFiniteMass(hkpRigidBody* body, const char* what, Set set) {
    hkpMotion& m = *body->getMotion();
    // Which components a setter changes depends on the motion's class, so all four are saved and
    // put back together.
    const hkVector4 before = m.inertiaAndMassInv;
    set(m);
    // Catches what a test of the input cannot see. A mass of 1e-39 is finite and above 0, but its
    // inverse of 1e39 exceeds the largest float, about 3.4e38, and becomes an infinity in a motion
    // that stores the inverse.
    if (rigidBodyFinite(m.inertiaAndMassInv, 4))
        return true;
    m.inertiaAndMassInv = before;
    HK_ERROR(HK_RIGID_BODY_INVALID_VALUE_ERROR,
             what << " of body " << body->getUid() << " not set: its inverse would not be finite");
    return false;
}

// Friction and restitution are mixed by square roots of products into the contacts' bytes: a negative, infinite or
// NaN one has no byte to go to.
bool rigidBodyAcceptsSurface(const hkpRigidBody* body, hkReal value, const char* what) {
    const bool sound = std::isfinite(value) && value >= 0.0f;
    if (!sound)
        HK_ERROR(HK_RIGID_BODY_INVALID_VALUE_ERROR,
                 what << " of body " << body->getUid() << " not set: " << value << " is not finite or is negative");
    return sound;
}

// Each limit is packed into a single byte, so the value getCinfo unpacks later can differ from the
// one asked for.
void rigidBodyEncodeLimits(hkpMotion& motion, hkReal maxLinear, hkReal maxAngular) {
    motion.motionState.maxLinearVelocity = hkPackRealToUint8(maxLinear);
    motion.motionState.maxAngularVelocity = hkPackRealToUint8(maxAngular);
}

} // namespace

// Builds the motion class for a type number in storage the caller supplies. The storage must be
// large enough and aligned for the class and must no longer hold a living motion. The caller then
// has to point the collidable at the new motion's transform.
hkpMotion* hkpCreateMotionInPlace(int motionType, const hkVector4& position, const hkQuaternion& rotation, hkReal mass,
                                  const hkMatrix3& inertiaLocal, const hkVector4& centerOfMassLocal,
                                  hkReal maxLinearVelocity, hkReal maxAngularVelocity, void* storage) {
    hkpMotion* motion;
    switch (motionType) {
    case hkpMotion::MOTION_DYNAMIC: {
        // A body of the general dynamic type gets the sphere class when its three diagonal
        // inertias are nearly equal. With 1, 1.1 and 1.2 the smallest exceeds 0.8 * 1.2 = 0.96,
        // which gives a sphere; with 1, 1 and 2 it does not exceed 1.6, which gives a box. Three
        // zeros also give a box, since 0 is not greater than 0.
        const hkReal a = inertiaLocal(0, 0), b = inertiaLocal(1, 1), c = inertiaLocal(2, 2);
        const hkReal smallest = std::min(std::min(a, b), c);
        const hkReal largest = std::max(std::max(a, b), c);
        if (smallest > 0.8f * largest)
            motion = new (storage) hkpSphereMotion(position, rotation);
        else
            motion = new (storage) hkpBoxMotion(position, rotation);
        break;
    }
    case hkpMotion::MOTION_SPHERE_INERTIA:
        motion = new (storage) hkpSphereMotion(position, rotation);
        break;
    case hkpMotion::MOTION_BOX_INERTIA:
        motion = new (storage) hkpBoxMotion(position, rotation);
        break;
    case hkpMotion::MOTION_KEYFRAMED:
        motion = new (storage) hkpKeyframedRigidMotion(position, rotation);
        // The caller's limits are replaced here, before they are encoded below, so limits meant
        // for a simulated body do not apply to a keyframed one.
        maxLinearVelocity = maxAngularVelocity = 1000000.0f;
        break;
    case hkpMotion::MOTION_THIN_BOX_INERTIA:
        motion = new (storage) hkpThinBoxMotion(position, rotation);
        break;
    case hkpMotion::MOTION_CHARACTER:
        motion = new (storage) hkpCharacterMotion(position, rotation);
        break;
    // Takes the fixed type and also any number not listed above, so an unknown type yields a body
    // that does not move.
    default:
        motion = new (storage) hkpFixedRigidMotion(position, rotation);
        break;
    }
    // A keyframed motion keeps the mass properties its constructor gave it; the inertia, centre of
    // mass and mass passed in are ignored.
    if (motionType != hkpMotion::MOTION_KEYFRAMED) {
        motion->setInertiaLocal(inertiaLocal);
        motion->setCenterOfMassInLocal(centerOfMassLocal);
        motion->setMass(mass);
    }
    rigidBodyEncodeLimits(*motion, maxLinearVelocity, maxAngularVelocity);
    return motion;
}

// The base constructor leaves a placeholder motion in the storage. Collision fields are filled in
// first, then the placeholder makes way for the real motion, and what is measured from the shape
// or written into the motion follows after that.
hkpRigidBody::hkpRigidBody(const hkpRigidBodyCinfo& info) : hkpEntity(info.shape) {
    material.responseType = info.collisionResponse;
    processContactCallbackDelay = info.processContactCallbackDelay;
    collidable.broadPhaseHandle.collisionFilterInfo = info.collisionFilterInfo;
    if (info.localFrame) {
        // The new frame gets its reference before the old one loses its own, so a frame that is
        // both is not destroyed in between.
        info.localFrame->addReference();
        if (localFrame)
            localFrame->removeReference();
        localFrame = info.localFrame;
    }

    // From here until the placement below there is no motion in the storage, so nothing in between
    // may call getMotion.
    void* storage = destroyMotion();
    // A fixed body takes its pose and limits from the info. Its mass, inertia, centre of mass and
    // velocities are not read, and its deactivation class is 1 whatever the info says.
    if (info.motionType == hkpMotion::MOTION_FIXED) {
        hkpMotion* m = new (storage) hkpFixedRigidMotion(info.position, info.rotation);
        rigidBodyEncodeLimits(*m, info.maxLinearVelocity, info.maxAngularVelocity);
        m->motionState.deactivationClass = 1;
        collidable.motion = &m->motionState.transform;
        // A positive depth from the info is kept. Otherwise the huge stand-by depth is used, which
        // is above 0 and so keeps the shape-based default further down from replacing it.
        collidable.allowedPenetrationDepth =
            info.allowedPenetrationDepth > 0.0f ? info.allowedPenetrationDepth : rigidBodyFixedDepth;
    } else {
        hkpMotion* m =
            hkpCreateMotionInPlace(info.motionType, info.position, info.rotation, info.mass, info.inertiaTensor,
                                   info.centerOfMass, info.maxLinearVelocity, info.maxAngularVelocity, storage);
        m->motionState.deactivationClass = static_cast<hkUint8>(info.deactivationClass);
        activate();
        m->setLinearVelocity(info.linearVelocity);
        activate();
        m->setAngularVelocity(info.angularVelocity);
        collidable.motion = &m->motionState.transform;
        collidable.allowedPenetrationDepth = info.allowedPenetrationDepth;
    }

    // Writes counters into the motion, so it has to come after the motion is built.
    enableDeactivation(info.enableDeactivation);
    hkpMotion* m = getMotion();
    m->motionState.linearDamping = info.linearDamping;
    m->motionState.angularDamping = info.angularDamping;

    // The radius is measured from the centre of mass, which the motion has by now. A depth of 0 or
    // less asks for one derived from the shape; without a shape it stays as given until setShape
    // supplies one.
    if (collidable.shape) {
        hkVector4 extents;
        updateObjectRadius(collidable.shape, extents);
        if (collidable.allowedPenetrationDepth <= 0.0f)
            calcDefaultAllowedPenetrationDepth(extents);
    }

    // A quality of -1 means choose by motion: 0 for fixed, 1 for keyframed, 2 for the rest. Fixed
    // is tested on the built motion and not on the info, so an unknown type number that became a
    // fixed motion gets 0 as well.
    hkInt8 quality = info.qualityType;
    if (quality == -1) {
        if (m->type == hkpMotion::MOTION_FIXED)
            quality = 0;
        else
            quality = info.motionType == hkpMotion::MOTION_KEYFRAMED ? 1 : 2;
    }
    collidable.broadPhaseHandle.objectQualityType = quality;

    autoRemoveLevel = info.autoRemoveLevel;
    numUserDatasInContactPointProperties = info.numUserDatasInContactPointProperties;
    // The bit is added to those already set, so requests made for other reasons survive; getCinfo
    // reads back this bit alone.
    if (info.forceCollideOntoPpu)
        collidable.forceCollideOntoPpu |= hkpCollidable::FORCE_PPU_USER_REQUEST;
    material.friction = info.friction;
    material.restitution = info.restitution;
    m->setGravityFactor(info.gravityFactor);
}

// In a finishing load the base class has just rebuilt the motion in place, so the collidable must
// be pointed at the transform of the new object. Without finishing, the stored members are left
// alone.
hkpRigidBody::hkpRigidBody(hkFinishLoadedObjectFlag flag) : hkpEntity(flag) {
    if (flag.m_finishing)
        collidable.motion = &getMotion()->motionState.transform;
}

bool hkpRigidBody::isInLockedWorld() const {
    return world && world->areCriticalOperationsLocked();
}

// The caller must have found the body in a world, since the world is used without a test. The
// three components are copied into the operation and the fourth is dropped, so the caller's vector
// may change afterwards.
void hkpRigidBody::queueVectorOperation(int type, const hkVector4& v) {
    hkpWorldOperation::BaseOperation op = hkpWorldOperation::makeOperation(static_cast<hkpWorldOperation::Type>(type));
    op.vector.object = this;
    op.vector.vector[0] = v(0);
    op.vector.vector[1] = v(1);
    op.vector.vector[2] = v(2);
    world->queueOperation(op);
}

void hkpRigidBody::queueTwoVectorOperation(int type, const hkVector4& a, const hkVector4& b) {
    hkpWorldOperation::BaseOperation op = hkpWorldOperation::makeOperation(static_cast<hkpWorldOperation::Type>(type));
    op.objects.object = this;
    // Two full vectors travel in a separate block of eight reals, a in 0 to 3 and b in 4 to 7,
    // which takes 32 bytes. It is not freed here: it has to last until the operation has been
    // carried out.
    hkReal* block = static_cast<hkReal*>(
        hkThreadMemory::getInstance().allocateChunk(hkpWorldOperation::VECTOR_BLOCK_BYTES, HK_MEMORY_CLASS_BASE));
    for (int i = 0; i < 4; ++i) {
        block[i] = a(i);
        block[4 + i] = b(i);
    }
    op.objects.block = block;
    world->queueOperation(op);
}

void hkpRigidBody::updateObjectRadius(const hkpShape* shape, hkVector4& extentsOut) {
    hkAabb box;
    shape->getAabb(hkTransform::getIdentity(), 0.0f, box);
    extentsOut.setSub4(box.max, box.min);
    hkMotionState& ms = getMotion()->motionState;
    const hkVector4& c = ms.sweptTransform.centerOfMassLocal;
    hkVector4 toMax, toMin;
    toMax.setSub4(box.max, c);
    toMin.setSub4(box.min, c);
    ms.objectRadius = std::max(toMax.length3(), toMin.length3());
}

void hkpRigidBody::calcDefaultAllowedPenetrationDepth(const hkVector4& extents) {
    // The thinnest side decides. A plate of 4 by 3 by 0.1 gets 0.2 * 0.1 = 0.02, while a crate
    // with sides of 2 gets 0.1. Both branches meet at a side of 0.5, so the depth does not jump
    // there.
    const hkReal e = std::min(std::min(extents(0), extents(1)), extents(2));
    collidable.allowedPenetrationDepth = e < 0.5f ? 0.2f * e : 0.1f;
}

void hkpRigidBody::enableDeactivation(bool enable) {
    hkpMotion* m = getMotion();
    if (enable) {
        // The low four bits of the uid give a start between 0 and 15, so bodies with consecutive
        // uids start at different counts: uid 35 starts at 3.
        m->deactivationIntegrateCounter = static_cast<hkUint8>(uid & 15);
        if (world)
            m->setDeactivationSelectBits(world->solverInfo.deactivationSelectFlags[0],
                                         world->solverInfo.deactivationSelectFlags[1],
                                         world->solverInfo.deactivationFrameCounter);
        else
            m->setDeactivationSelectBits(0, 0, 0);
    } else {
        // The value 255 cannot come from the mask above. Both counts of inactive frames are
        // cleared too, so rest gathered earlier is not counted if deactivation is enabled again.
        m->deactivationIntegrateCounter = 255;
        m->deactivationNumInactiveFrames[0] = m->deactivationNumInactiveFrames[1] = 0;
    }
}

// Returns true when the shape has been changed and false when the change was only queued, in which
// case the body still has its old shape on return.
bool hkpRigidBody::setShape(const hkpShape* shape) {
    if (isInLockedWorld()) {
        hkpWorldOperation::BaseOperation op = hkpWorldOperation::makeOperation(hkpWorldOperation::WORLD_OP_SET_SHAPE);
        op.objects.object = this;
        op.objects.second = const_cast<hkpShape*>(shape);
        world->queueOperation(op);
        return false;
    }
    hkpWorld* w = world;
    if (w) {
        // The body leaves the broad phase while it still has its old shape and comes back with the
        // new one. The lock held in between makes changes that listeners ask for wait until the
        // unlock at the end.
        w->lockCriticalOperations();
        hkpWorldOperationUtil::removeEntityBP(w, this);
    }
    const hkpShape* old = collidable.shape;
    // Reference first, release second: if the body's own shape is passed in again and the body
    // holds its last reference, the other order would destroy it before it is stored.
    if (shape)
        shape->addReference();
    if (old)
        old->removeReference();
    collidable.shape = shape;
    if (shape) {
        hkVector4 extents;
        updateObjectRadius(shape, extents);
        // A depth that belonged to the previous shape is dropped by setting -1, which makes the
        // next test derive a new one. The fixed body's huge depth is kept, and so is a positive
        // depth given to a body that had no shape until now.
        if (old && collidable.allowedPenetrationDepth != rigidBodyFixedDepth)
            collidable.allowedPenetrationDepth = -1.0f;
        if (collidable.allowedPenetrationDepth <= 0.0f)
            calcDefaultAllowedPenetrationDepth(extents);
    }
    if (w) {
        // The child-shape cache is renewed before the world's listeners run and before the body
        // re-enters the broad phase, so neither meets a cache built for the old shape.
        setCachedShapeData(w, shape);
        hkpFireEntityShapeSetOnWorld(w, this);
    }
    hkpFireEntityShapeSetOnEntity(this);
    if (w) {
        hkpWorldOperationUtil::addEntityBP(w, this);
        w->unlockAndAttemptToExecutePendingOperations();
    }
    return true;
}

void hkpRigidBody::setMotionType(int motionType, int activation, int filterUpdate) {
    if (isInLockedWorld()) {
        hkpWorldOperation::BaseOperation op =
            hkpWorldOperation::makeOperation(hkpWorldOperation::WORLD_OP_SET_MOTION_TYPE);
        op.objects.object = this;
        // The three arguments are packed into one byte each, so they must lie between 0 and 255 to
        // arrive unchanged.
        op.bytes[0] = static_cast<hkUint8>(motionType);
        op.bytes[1] = static_cast<hkUint8>(activation);
        op.bytes[2] = static_cast<hkUint8>(filterUpdate);
        world->queueOperation(op);
        return;
    }
    // The motion may be rebuilt as another class here, so a motion pointer taken earlier has to be
    // fetched again. Listeners are told afterwards, the world's before the body's own, and see the
    // new type.
    hkpWorldOperationUtil::setRigidBodyMotionType(this, motionType, activation, filterUpdate);
    if (world)
        hkpFireEntitySetMotionTypeOnWorld(world, this);
    hkpFireEntitySetMotionTypeOnEntity(this);
}

void hkpRigidBody::setMass(hkReal mass) {
    // A moving body of no, negative or unbounded mass could not be stopped by anything.
    if (!isFixedOrKeyframed() && !(std::isfinite(mass) && mass > 0.0f)) {
        HK_ERROR(HK_RIGID_BODY_INVALID_VALUE_ERROR,
                 "Mass of body " << getUid() << " not set: " << mass << " is no mass for a moving body");
        return;
    }
    // Fixed and keyframed bodies reach this with whatever mass was passed, so for them the check
    // of the stored inverse is the one that counts.
    rigidBodyKeepsFiniteMass(this, "Mass", [mass](hkpMotion& m) { m.setMass(mass); });
}

void hkpRigidBody::setMassInv(hkReal massInv) {
    // The inverse of setMass's rule: an inverse of 0 is an unbounded mass, which only a fixed or keyframed body has.
    const bool fits = std::isfinite(massInv) && (isFixedOrKeyframed() ? massInv >= 0.0f : massInv > 0.0f);
    if (!fits) {
        HK_ERROR(HK_RIGID_BODY_INVALID_VALUE_ERROR,
                 "Inverse mass of body " << getUid() << " not set: " << massInv << " is no inverse mass for it");
        return;
    }
    // The value is already an inverse and was found finite above, so it needs no put-back check
    // such as setMass makes.
    getMotion()->setMassInv(massInv);
}

// Passes two checks: the tensor as given, then the inverse the motion made of it. A tiny positive
// diagonal can pass the first and fail the second.
void hkpRigidBody::setInertiaLocal(const hkMatrix3& inertia) {
    if (rigidBodyAcceptsInertia(this, inertia, "Inertia"))
        rigidBodyKeepsFiniteMass(this, "Inertia", [&inertia](hkpMotion& m) { m.setInertiaLocal(inertia); });
}

void hkpRigidBody::setInertiaInvLocal(const hkMatrix3& inertiaInv) {
    if (rigidBodyAcceptsInertia(this, inertiaInv, "Inverse inertia"))
        getMotion()->setInertiaInvLocal(inertiaInv);
}

void hkpRigidBody::setCenterOfMassLocal(const hkVector4& centerOfMass) {
    // A centre that is not finite would move the body's whole pose there.
    if (!rigidBodyFinite(centerOfMass, 3)) {
        HK_ERROR(HK_RIGID_BODY_INVALID_VALUE_ERROR,
                 "Centre of mass of body " << getUid() << " not set: it is not finite");
        return;
    }
    getMotion()->setCenterOfMassInLocal(centerOfMass);
    // The radius is a distance from the centre of mass, so it is measured again. The extents come
    // along with it and are not used, because the allowed penetration depends on the box's size
    // and not on the centre.
    if (collidable.shape) {
        hkVector4 extents;
        updateObjectRadius(collidable.shape, extents);
    }
}

void hkpRigidBody::setFriction(hkReal friction) {
    if (rigidBodyAcceptsSurface(this, friction, "Friction"))
        material.friction = friction;
}

void hkpRigidBody::setRestitution(hkReal restitution) {
    if (rigidBodyAcceptsSurface(this, restitution, "Restitution"))
        material.restitution = restitution;
}

// Under a lock the velocity is queued and the motion still shows the old one on return. Otherwise
// the body is woken first, since a new velocity has no effect on a body whose island is not being
// simulated.
void hkpRigidBody::setLinearVelocity(const hkVector4& velocity) {
    if (isInLockedWorld())
        return queueVectorOperation(hkpWorldOperation::WORLD_OP_SET_LINEAR_VELOCITY, velocity);
    activate();
    getMotion()->setLinearVelocity(velocity);
}

void hkpRigidBody::setAngularVelocity(const hkVector4& velocity) {
    if (isInLockedWorld())
        return queueVectorOperation(hkpWorldOperation::WORLD_OP_SET_ANGULAR_VELOCITY, velocity);
    activate();
    getMotion()->setAngularVelocity(velocity);
}

void hkpRigidBody::applyLinearImpulse(const hkVector4& impulse) {
    if (isInLockedWorld())
        return queueVectorOperation(hkpWorldOperation::WORLD_OP_APPLY_LINEAR_IMPULSE, impulse);
    activate();
    getMotion()->applyLinearImpulse(impulse);
}

void hkpRigidBody::applyAngularImpulse(const hkVector4& impulse) {
    if (isInLockedWorld())
        return queueVectorOperation(hkpWorldOperation::WORLD_OP_APPLY_ANGULAR_IMPULSE, impulse);
    activate();
    getMotion()->applyAngularImpulse(impulse);
}

void hkpRigidBody::applyPointImpulse(const hkVector4& impulse, const hkVector4& point) {
    // The point goes into the block before the impulse, the reverse of the parameter order. The
    // code that carries out the operation must read the point from reals 0 to 3 and the impulse
    // from 4 to 7.
    if (isInLockedWorld())
        return queueTwoVectorOperation(hkpWorldOperation::WORLD_OP_APPLY_POINT_IMPULSE, point, impulse);
    activate();
    getMotion()->applyPointImpulse(impulse, point);
}

// A fixed body given the pose it already has changes nothing its neighbours rest on: a level that copies its poses
// into the world every frame must not keep everything touching them awake.
static bool rigidBodySamePose(const hkTransform& a, const hkTransform& b) {
    // Compares the three translation and nine rotation values exactly, without a tolerance, so the
    // smallest change in one of them counts as a move.
    for (int i = 0; i < 3; ++i) {
        if (a.getTranslation()(i) != b.getTranslation()(i))
            return false;
        for (int c = 0; c < 3; ++c)
            if (a.getRotation().getColumn(c)(i) != b.getRotation().getColumn(c)(i))
                return false;
    }
    return true;
}

// The motion is moved at once even in a locked world; just the world's follow-up work is queued
// then, by updateAfterMove.
void hkpRigidBody::setPosition(const hkVector4& position) {
    if (!rigidBodyAcceptsPose(this, rigidBodyFinite(position, 3)))
        return;
    // Held by value, because the motion's own transform is overwritten on the next line and the
    // comparison needs the old one.
    const hkTransform before = getTransform();
    getMotion()->setPosition(position);
    updateAfterMove(!rigidBodySamePose(before, getTransform()));
}

void hkpRigidBody::setRotation(const hkQuaternion& rotation) {
    // All four components must be finite. The length is not tested: a rotation is expected as a
    // unit quaternion.
    if (!rigidBodyAcceptsPose(this, rigidBodyFinite(rotation.m_vec, 4)))
        return;
    const hkTransform before = getTransform();
    getMotion()->setRotation(rotation);
    updateAfterMove(!rigidBodySamePose(before, getTransform()));
}

void hkpRigidBody::setPositionAndRotationNow(const hkVector4& position, const hkQuaternion& rotation) {
    // Both parts are tested before either is written, so a bad rotation cannot leave the body
    // turned as before at a new position.
    if (!rigidBodyAcceptsPose(this, rigidBodyFinite(position, 3) && rigidBodyFinite(rotation.m_vec, 4)))
        return;
    const hkTransform before = getTransform();
    getMotion()->setPositionAndRotation(position, rotation);
    updateAfterMove(!rigidBodySamePose(before, getTransform()));
}

void hkpRigidBody::setTransform(const hkTransform& transform) {
    const hkRotation& r = transform.getRotation();
    if (!rigidBodyAcceptsPose(this, rigidBodyFinite(transform.getTranslation(), 3) &&
                                        rigidBodyFinite(r.getColumn(0), 3) && rigidBodyFinite(r.getColumn(1), 3) &&
                                        rigidBodyFinite(r.getColumn(2), 3)))
        return;
    const hkTransform before = getTransform();
    getMotion()->setTransform(transform);
    updateAfterMove(!rigidBodySamePose(before, getTransform()));
}

void hkpRigidBody::setPositionAndRotation(const hkVector4& position, const hkQuaternion& rotation) {
    if (isInLockedWorld()) {
        // Here the whole move waits for the unlock, unlike in the single setters: until then
        // getTransform gives the old pose. The quaternion is repacked as a plain vector to fit the
        // second half of the block.
        hkVector4 q(rotation(0), rotation(1), rotation(2), rotation(3));
        return queueTwoVectorOperation(hkpWorldOperation::WORLD_OP_SET_POSITION_AND_ROTATION, position, q);
    }
    setPositionAndRotationNow(position, rotation);
}

// Common end of the pose setters, called once the motion has its new pose. Outside a world there
// is nothing to update. In a locked world the follow-up is queued with the body alone; poseChanged
// is not stored in the operation.
void hkpRigidBody::updateAfterMove(bool poseChanged) {
    if (!world)
        return;
    if (world->areCriticalOperationsLocked()) {
        hkpWorldOperation::BaseOperation op = hkpWorldOperation::makeOperation(hkpWorldOperation::WORLD_OP_BODY_MOVED);
        op.objects.object = this;
        world->queueOperation(op);
        return;
    }
    hkpWorld* w = world;
    // Held so that what the calls below ask of the world is queued and carried out together at the
    // unlock.
    w->lockCriticalOperations();
    // The simulation's collision reset and broad-phase update of a moving body come with the world's step; a fixed
    // body's island is never collided, so its own are made here.
    if (poseChanged && getMotion()->type == hkpMotion::MOTION_FIXED)
        hkpWorldOperationUtil::updateFixedBodyAfterMove(w, this);
    // Asked before the body can be woken, so a sleeping body that activate wakes here still has
    // its move reported. For a body already active no report is sent from here.
    if (!isActive()) {
        if (w->shouldActivateOnRigidBodyTransformChange && getMotion()->type != hkpMotion::MOTION_FIXED)
            activate();
        hkpFireEntityMoved(w, this);
    }
    // A move makes the boxes in the tree out of date whether the body is active, asleep or fixed,
    // so the tree is marked in each case.
    w->markKdTreeDirty();
    w->unlockAndAttemptToExecutePendingOperations();
}

// A body turned keyframed or fixed can keep its earlier motion in savedMotion, and this reaches
// it. For other types the result is null, since their current motion is the dynamic one.
hkpMotion* hkpRigidBody::getStoredDynamicMotion() {
    const int t = getMotion()->type;
    return t == hkpMotion::MOTION_KEYFRAMED || t == hkpMotion::MOTION_FIXED
               ? hkpSavedMotionObject(getMotion()->savedMotion)
               : nullptr;
}

const hkpMotion* hkpRigidBody::getStoredDynamicMotion() const {
    const int t = getMotion()->type;
    return t == hkpMotion::MOTION_KEYFRAMED || t == hkpMotion::MOTION_FIXED
               ? hkpSavedMotionObject(getMotion()->savedMotion)
               : nullptr;
}

bool hkpRigidBody::isFixedOrKeyframed() const {
    const int t = getMotion()->type;
    return t == hkpMotion::MOTION_FIXED || t == hkpMotion::MOTION_KEYFRAMED;
}

// False marks a shape that is likely to be slow, or no shape at all. More than 100 children count
// against a tree shape on a moving body only, but against a plain collection or list on any body.
// A MOPP of 5000 children passes on a fixed level and fails on a moving body; a list of 101 fails
// on both, and one of exactly 100 passes.
bool hkpRigidBody::checkShapePerformance() const {
    const hkpShape* shape = collidable.shape;
    if (!shape)
        return false;
    const hkpShapeType t = shape->getType();
    const hkpShapeContainer* container = shape->getContainer();
    const int children = container ? container->getNumChildShapes() : 0;
    if (!isFixedOrKeyframed() && (t == HK_SHAPE_MOPP || t == HK_SHAPE_BV_TREE) && children > 100)
        return false;
    if ((t == HK_SHAPE_COLLECTION || t == HK_SHAPE_TRIANGLE_COLLECTION || t == HK_SHAPE_LIST) && children > 100)
        return false;
    // A transform shape is reported whatever its size.
    return t != HK_SHAPE_TRANSFORM;
}

// Fills an info from the body's present state, in a form the constructor takes back. Values that
// were left open at construction come out resolved: the quality is the chosen one and not -1, and
// a depth derived from the shape is positive and so is kept by a new body.
void hkpRigidBody::getCinfo(hkpRigidBodyCinfo& info) const {
    const hkpMotion* m = getMotion();
    const hkMotionState& ms = m->motionState;
    info.collisionFilterInfo = collidable.broadPhaseHandle.collisionFilterInfo;
    info.shape = collidable.shape;
    info.localFrame = localFrame;
    info.collisionResponse = material.responseType;
    info.processContactCallbackDelay = processContactCallbackDelay;
    info.position = ms.transform.getTranslation();
    info.rotation = ms.sweptTransform.rotation1;
    info.linearVelocity = m->linearVelocity;
    info.angularVelocity = m->angularVelocity;
    // Inertia and mass are asked of the motion, because its member holds their inverses.
    m->getInertiaLocal(info.inertiaTensor);
    info.centerOfMass = ms.sweptTransform.centerOfMassLocal;
    info.mass = m->getMass();
    info.linearDamping = ms.linearDamping;
    info.angularDamping = ms.angularDamping;
    info.gravityFactor = m->getGravityFactor();
    info.friction = material.friction;
    info.restitution = material.restitution;
    info.maxLinearVelocity = hkUnpackUint8ToReal(ms.maxLinearVelocity);
    info.maxAngularVelocity = hkUnpackUint8ToReal(ms.maxAngularVelocity);
    info.allowedPenetrationDepth = collidable.allowedPenetrationDepth;
    info.motionType = static_cast<hkInt8>(m->type);
    info.enableDeactivation = isDeactivationEnabled();
    info.deactivationClass = static_cast<hkInt8>(ms.deactivationClass);
    info.qualityType = collidable.broadPhaseHandle.objectQualityType;
    info.autoRemoveLevel = autoRemoveLevel;
    info.numUserDatasInContactPointProperties = numUserDatasInContactPointProperties;
    info.forceCollideOntoPpu = (collidable.forceCollideOntoPpu & hkpCollidable::FORCE_PPU_USER_REQUEST) != 0;
}

// Builds a new body from the info for everything outside the motion, then replaces its motion by a
// direct copy, since the info carries no deactivation counters and no saved motion. Constraints,
// listeners and actions are not taken over.
hkpRigidBody* hkpRigidBody::clone() const {
    hkpRigidBodyCinfo info;
    getCinfo(info);
    hkpRigidBody* copy = new hkpRigidBody(info);
    // The motion the constructor has just built is destroyed again to free the storage for the
    // copy.
    void* storage = copy->destroyMotion();
    hkpMotion* motionCopy = hkpCopyMotionInPlace(*getMotion(), storage);
    // Destroying a motion releases its saved motion, so two bodies sharing one block would each
    // release it. A fixed or keyframed original therefore gives the clone a second block.
    if (const hkpMaxSizeMotion* saved = getMotion()->savedMotion) {
        // The copy's own saved motion, counted once by the copy (the placement copy only took the pointer).
        void* block = hkpMaxSizeMotion::operator new(sizeof(hkpMaxSizeMotion));
        motionCopy->savedMotion =
            reinterpret_cast<hkpMaxSizeMotion*>(hkpCopyMotionInPlace(*hkpSavedMotionObject(saved), block));
    }
    // The constructor pointed the collidable at the motion destroyed above, so it is pointed at
    // the copied one.
    copy->collidable.motion = &motionCopy->motionState.transform;
    copy->copyProperties(this);
    copy->name = name;
    // The value is copied as it stands: if it refers to an object, both bodies refer to the same
    // one.
    copy->userData = userData;
    return copy;
}
