#include "Dynamics/World/hkpWorld.h"

#include "Collide/Shape/hkpShape.h"
#include "Common/Base/Memory/Thread/hkThreadMemory.h"
#include "Dynamics/Entity/hkpRigidBody.h"

#include <cstring>

namespace {

hkVector4 worldOperationVector(const hkReal* v) {
    return hkVector4(v[0], v[1], v[2], 0.0f);
}

void worldOperationFreeBlock(hkReal* block) {
    hkThreadMemory::getInstance().deallocateChunk(block, hkpWorldOperation::VECTOR_BLOCK_BYTES, HK_MEMORY_CLASS_BASE);
}

// A waiting record keeps its body, and a new shape, alive: the caller may drop its own references at once.
void worldOperationAddReferences(const hkpWorldOperation::BaseOperation& op) {
    if (op.entity)
        op.entity->addReference();
    if (op.type == hkpWorldOperation::WORLD_OP_SET_SHAPE && op.args.shape)
        op.args.shape->addReference();
}

void worldOperationRemoveReferences(const hkpWorldOperation::BaseOperation& op) {
    if (op.type == hkpWorldOperation::WORLD_OP_SET_SHAPE && op.args.shape)
        op.args.shape->removeReference();
    if (op.entity)
        op.entity->removeReference();
}

// Runs one deferred operation with the world unlocked, as the call that queued it would have.
void worldExecuteOperation(const hkpWorldOperation::BaseOperation& op) {
    using namespace hkpWorldOperation;
    hkpRigidBody* body = static_cast<hkpRigidBody*>(op.entity);
    switch (op.type) {
    case WORLD_OP_SET_MOTION_TYPE:
        body->setMotionType(op.args.bytes[0], op.args.bytes[1], op.args.bytes[2]);
        break;
    case WORLD_OP_SET_SHAPE:
        body->setShape(op.args.shape);
        break;
    case WORLD_OP_BODY_MOVED:
        body->updateAfterMove();
        break;
    case WORLD_OP_SET_POSITION_AND_ROTATION: {
        const hkReal* b = op.args.block;
        body->setPositionAndRotation(hkVector4(b[0], b[1], b[2], b[3]), hkQuaternion(b[4], b[5], b[6], b[7]));
        worldOperationFreeBlock(op.args.block);
        break;
    }
    case WORLD_OP_SET_LINEAR_VELOCITY:
        body->setLinearVelocity(worldOperationVector(op.args.vector));
        break;
    case WORLD_OP_SET_ANGULAR_VELOCITY:
        body->setAngularVelocity(worldOperationVector(op.args.vector));
        break;
    case WORLD_OP_APPLY_LINEAR_IMPULSE:
        body->applyLinearImpulse(worldOperationVector(op.args.vector));
        break;
    case WORLD_OP_APPLY_POINT_IMPULSE: {
        const hkReal* b = op.args.block;
        body->applyPointImpulse(hkVector4(b[4], b[5], b[6], b[7]), hkVector4(b[0], b[1], b[2], b[3]));
        worldOperationFreeBlock(op.args.block);
        break;
    }
    case WORLD_OP_APPLY_ANGULAR_IMPULSE:
        body->applyAngularImpulse(worldOperationVector(op.args.vector));
        break;
    case WORLD_OP_ACTIVATE_ENTITY:
        op.entity->activate();
        break;
    case WORLD_OP_DEACTIVATE_ENTITY:
        op.entity->deactivate();
        break;
    default:
        break;
    }
}

} // namespace

hkpWorld::hkpWorld() {
    std::memset(static_cast<void*>(&solverInfo), 0, sizeof(solverInfo));
}

hkpWorld::~hkpWorld() {
    for (const hkpWorldOperation::BaseOperation& op : pendingOperations) {
        if (op.type == hkpWorldOperation::WORLD_OP_SET_POSITION_AND_ROTATION ||
            op.type == hkpWorldOperation::WORLD_OP_APPLY_POINT_IMPULSE)
            worldOperationFreeBlock(op.args.block);
        worldOperationRemoveReferences(op);
    }
}

void hkpWorld::queueOperation(const hkpWorldOperation::BaseOperation& operation) {
    worldOperationAddReferences(operation);
    pendingOperations.pushBack(operation);
}

void hkpWorld::unlockAndAttemptToExecutePendingOperations() {
    if (--criticalOperationsLockCount != 0)
        return;
    // Taken out of the queue first: an operation that locks and unlocks the world itself must not run them again.
    while (criticalOperationsLockCount == 0 && !pendingOperations.isEmpty()) {
        hkArray<hkpWorldOperation::BaseOperation> running;
        running.swap(pendingOperations);
        for (const hkpWorldOperation::BaseOperation& op : running) {
            worldExecuteOperation(op);
            worldOperationRemoveReferences(op);
        }
    }
}
