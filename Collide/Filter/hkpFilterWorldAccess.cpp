/*
 * Holds one table of entity, constraint and world functions for the whole program, created empty
 * on first use; one unset pointer is enough to make canReachWorlds false.
 */
#include "Collide/Filter/hkpFilterWorldAccess.h"

hkpFilterWorldAccess& hkpFilterWorldAccess::get() {
    static hkpFilterWorldAccess access;
    return access;
}

bool hkpFilterWorldAccess::canReachWorlds() const {
    return getCollidable && getWorld && getNumConstraints && getConstraint && getConstraintType &&
           getConstraintEntity && getIslandEntities && getCriticalOperationsLockCount && lockCriticalOperations &&
           unlockCriticalOperations && queueConstraintFilterOperation && removeCollisionAgentAndToiEvents &&
           updateCollisionFilterOnEntityPair;
}
