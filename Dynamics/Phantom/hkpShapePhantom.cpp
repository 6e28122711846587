/*
 * Places a shape in the world through a motion state held inside the phantom and keeps the
 * broad-phase box in step with it. The movers write the transform first, derive a box from it in
 * calcAabbWithTolerance and hand that to updateBroadPhase. A shape change instead takes the
 * phantom out of the broad phase and puts it back. Outside a world only the phantom's own state
 * and listeners are involved.
 */
#include "Dynamics/Phantom/hkpShapePhantom.h"

#include "Collide/Shape/hkpShape.h"
#include "Dynamics/World/Util/hkpWorldCallbackUtil.h"
#include "Dynamics/World/Util/hkpWorldOperationUtil.h"
#include "Dynamics/World/hkpWorld.h"
#include "Dynamics/World/hkpWorldCollisionInput.h"

hkpShapePhantom::hkpShapePhantom(const hkpShape* shape, const hkTransform& transform)
    : hkpPhantom(shape), motionState() {
    hkMotionStateSetTransform(transform, motionState);
    collidable.motion = &motionState.transform;
}

hkpShapePhantom::hkpShapePhantom(hkFinishLoadedObjectFlag flag) : hkpPhantom(flag) {
    // The pointer must address the transform inside this very instance, so it is set again when a
    // loaded object is finished.
    if (flag.m_finishing)
        collidable.motion = &motionState.transform;
}

void hkpShapePhantom::calcAabbWithTolerance(hkReal extra, hkAabb& aabb) const {
    // With a world tolerance of 0.1 and an extra of 0.02 the margin is 0.05 + 0.02 = 0.07; outside
    // a world only the extra counts.
    const hkReal tolerance = (world ? 0.5f * world->collisionInput->tolerance : 0.0f) + extra;
    if (!collidable.shape) {
        // Without a shape the phantom is its position alone.
        const hkVector4& at = motionState.transform.getTranslation();
        const hkVector4 margin(tolerance, tolerance, tolerance, 0.0f);
        aabb.min.setSub4(at, margin);
        aabb.max.setAdd4(at, margin);
        return;
    }
    collidable.shape->getAabb(motionState.transform, tolerance, aabb);
}

void hkpShapePhantom::calcAabb(hkAabb& aabb) {
    calcAabbWithTolerance(0.0f, aabb);
}

void hkpShapePhantom::setTransform(const hkTransform& transform) {
    motionState.transform = transform;
    if (!world)
        return;
    hkAabb box;
    calcAabbWithTolerance(0.0f, box);
    updateBroadPhase(box);
}

void hkpShapePhantom::setPosition(const hkVector4& position, hkReal extraTolerance) {
    motionState.transform.getTranslation() = position;
    if (!world)
        return;
    hkAabb box;
    calcAabbWithTolerance(extraTolerance, box);
    updateBroadPhase(box);
}

bool hkpShapePhantom::setShape(const hkpShape* shape) {
    if (world && world->areCriticalOperationsLocked()) {
        hkpWorldOperation::BaseOperation op = hkpWorldOperation::makeOperation(hkpWorldOperation::WORLD_OP_SET_SHAPE);
        op.objects.object = this;
        op.objects.second = const_cast<hkpShape*>(shape);
        world->queueOperation(op);
        return false;
    }
    hkpWorld* w = world;
    // The phantom leaves the broad phase so that the pairs of the old shape's box end before the new box is seen.
    if (w) {
        // A setShape called from a callback during the swap is queued until the unlock below, so
        // it cannot cut in halfway.
        w->lockCriticalOperations();
        hkpWorldOperationUtil::removePhantomBP(w, this);
    }
    // The new shape is referenced before the old one is released, so setting the same shape again
    // cannot drop its last reference in between.
    if (shape)
        shape->addReference();
    if (collidable.shape)
        collidable.shape->removeReference();
    collidable.shape = shape;
    if (w)
        hkpFirePhantomShapeSetOnWorld(w, this);
    firePhantomShapeSet();
    if (w) {
        hkpWorldOperationUtil::addPhantomBP(w, this);
        w->unlockAndAttemptToExecutePendingOperations();
    }
    return true;
}
