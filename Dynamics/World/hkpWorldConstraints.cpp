// The world's constraints: an addition gives the instance its uid and the fixed body in its empty slots and files
// it in its entities' island (a chain's action with it); a removal takes it out and gives the fixed body back.
#include "Dynamics/Action/hkpAction.h"
#include "Dynamics/Entity/hkpRigidBody.h"
#include "Dynamics/World/Util/hkpWorldOperationUtil.h"
#include "Dynamics/World/hkpWorld.h"
#include "constraints/Data/hkpConstraintChainData.h"
#include "constraints/Data/hkpConstraintData.h"
#include "constraints/Instance/hkpConstraintChainInstance.h"
#include "constraints/Instance/hkpConstraintInstance.h"

namespace {

void worldConstraintsQueue(hkpWorld* world, hkpWorldOperation::Type type, hkpConstraintInstance* constraint) {
    hkpWorldOperation::BaseOperation op = hkpWorldOperation::makeOperation(type);
    op.objects.object = constraint;
    world->queueOperation(op);
}

} // namespace

hkpConstraintInstance* hkpWorld::addConstraint(hkpConstraintInstance* constraint) {
    if (criticalOperationsLockCount != 0) {
        worldConstraintsQueue(this, hkpWorldOperation::WORLD_OP_ADD_CONSTRAINT, constraint);
        return nullptr;
    }
    // The caller's own hold on the queue outlasts this call.
    const bool heldByCaller = blockExecutingPendingOperations;
    blockExecutingPendingOperations = true;
    constraint->setNullEntitiesToFixedBody();
    constraint->uid = ++lastConstraintUid;
    hkpConstraintInstance* added = hkpWorldOperationUtil::addConstraintImmediately(this, constraint, true);
    if (!added)
        constraint->releaseFixedBodyEntities(this);
    if (added && constraint->getType() == hkpConstraintInstance::TYPE_CHAIN) {
        auto* chain = static_cast<hkpConstraintChainInstance*>(constraint);
        if (chain->action && !chain->action->world)
            addAction(chain->action);
        static_cast<hkpConstraintChainData*>(chain->getData())->chainAddedCallback();
    }
    blockExecutingPendingOperations = heldByCaller;
    if (!heldByCaller && criticalOperationsLockCount == 0 && pendingOperationsCount != 0)
        executePendingOperations();
    return added;
}

bool hkpWorld::removeConstraint(hkpConstraintInstance* constraint) {
    if (criticalOperationsLockCount != 0) {
        worldConstraintsQueue(this, hkpWorldOperation::WORLD_OP_REMOVE_CONSTRAINT, constraint);
        return false;
    }
    // A constraint in no island (never added, or refused) has nothing to take out; a system removed whole may
    // list such constraints, since its addition leaves out those without entities.
    if (!constraint->owner)
        return false;
    // The chain's action goes at once, before the lock would queue its removal.
    if (constraint->getType() == hkpConstraintInstance::TYPE_CHAIN) {
        hkpAction* action = static_cast<hkpConstraintChainInstance*>(constraint)->action;
        if (action && action->world == this)
            removeAction(action);
    }
    criticalOperationsLockCount = 1;
    constraint->addReference();
    hkpRemoveConstraintImmediately(this, constraint, true);
    constraint->releaseFixedBodyEntities(this);
    constraint->removeReference();
    unlockAndAttemptToExecutePendingOperations();
    return true;
}

hkpConstraintInstance* hkpWorld::createAndAddConstraintInstance(hkpRigidBody* bodyA, hkpRigidBody* bodyB,
                                                                hkpConstraintData* data) {
    auto* constraint = new hkpConstraintInstance(bodyA, bodyB, data, hkpConstraintInstance::PRIORITY_PSI);
    constraint->userData = data->userData;
    addConstraint(constraint);
    return constraint;
}
