/*
 * Translates constraint events into the disable counts of the pair filter, and touches the world
 * only when a pair changes state. Adding a constraint raises the count, and the step to 1 removes
 * an existing agent; removing one lowers it, and reaching 0 asks the world to look at the pair
 * again. Broken and repaired events take the same two paths, but wait in the world's queue while
 * it is locked. Everything outside the filter is reached through hkpFilterWorldAccess, so each
 * entry point checks that first.
 */
#include "Collide/Filter/Constraint/hkpConstraintCollisionFilter.h"

#include "Collide/Agent/Collidable/hkpLinkedCollidable.h"
#include "Collide/Filter/hkpFilterWorldAccess.h"
#include "Common/Base/Container/PointerMap/hkUint64HashMap.h"
#include "Common/Base/System/Error/hkErrStream.h"

namespace {
constexpr int CONSTRAINT_FILTER_NO_WORLD_ACCESS_ID = 0x5E1C40D8;

// Constraints, entities and worlds are reached through what the dynamics library installs; before that every
// callback is reported and ignored.
bool constraintFilterCanReachWorlds(const hkpFilterWorldAccess& access) {
    if (access.canReachWorlds())
        return true;
    HK_ERROR(CONSTRAINT_FILTER_NO_WORLD_ACCESS_ID,
             "The constraint filter cannot reach constraints and worlds before the dynamics library installs them; "
             "ignored.");
    return false;
}

// Adding and removing both use this test, so a constraint that never raised a count cannot lower
// one. A null constraint is skipped as well.
bool constraintFilterCounts(const hkpFilterWorldAccess& access, const hkpConstraintInstance* constraint) {
    return constraint && access.getConstraintType(constraint) != hkpConstraintCollisionFilter::CONSTRAINT_TYPE_CONTACT;
}
} // namespace

hkpConstraintCollisionFilter::hkpConstraintCollisionFilter(const hkpCollisionFilter* child)
    : hkpPairCollisionFilter(child) {
    // The base constructor has already set HK_FILTER_PAIR; this assignment runs after it and
    // replaces that value.
    type = HK_FILTER_CONSTRAINT;
}

void hkpConstraintCollisionFilter::constraintAdded(hkpConstraintInstance* constraint) {
    const hkpFilterWorldAccess& access = hkpFilterWorldAccess::get();
    if (!constraintFilterCanReachWorlds(access) || !constraintFilterCounts(access, constraint))
        return;
    hkpEntity* a = access.getConstraintEntity(constraint, 0);
    hkpEntity* b = access.getConstraintEntity(constraint, 1);
    // Only the step from 0 to 1 has an agent to drop. A second constraint on the same pair gives 2
    // and returns here, as does 0, which means no key could be made.
    if (disableCollisionsBetween(a, b) != 1)
        return;
    // The first disabling ends the pair's agent, if the world made one.
    hkpAgentNnEntry* entry = hkpAgentNnMachineFindAgent(access.getCollidable(a), access.getCollidable(b));
    hkpWorld* world = access.getWorld(a);
    // The count stays raised even when there is no agent or no world yet, so the pair is still
    // refused later.
    if (!entry || !world)
        return;
    access.lockCriticalOperations(world);
    access.removeCollisionAgentAndToiEvents(entry);
    access.unlockCriticalOperations(world);
}

void hkpConstraintCollisionFilter::constraintRemoved(hkpConstraintInstance* constraint) {
    const hkpFilterWorldAccess& access = hkpFilterWorldAccess::get();
    if (!constraintFilterCanReachWorlds(access) || !constraintFilterCounts(access, constraint))
        return;
    hkpEntity* a = access.getConstraintEntity(constraint, 0);
    hkpEntity* b = access.getConstraintEntity(constraint, 1);
    // Another constraint still holds the pair: with two constraints, removing the first leaves 1
    // and the pair stays disabled.
    if (enableCollisionsBetween(a, b) > 0)
        return;
    // The child filter can refuse the pair on its own account, in which case the world has nothing
    // to update.
    if (childFilter && !childFilter->isCollisionEnabled(*access.getCollidable(a), *access.getCollidable(b)))
        return;
    hkpWorld* world = access.getWorld(a);
    if (!world)
        return;
    access.lockCriticalOperations(world);
    // Runs after the count has dropped, since the world's update would otherwise still find the
    // pair disabled by this filter.
    access.updateCollisionFilterOnEntityPair(world, a, b);
    access.unlockCriticalOperations(world);
}

void hkpConstraintCollisionFilter::constraintBroken(const hkpConstraintBrokenEvent& event) {
    deferConstraintCallback(event, true);
}

void hkpConstraintCollisionFilter::constraintRepaired(const hkpConstraintBrokenEvent& event) {
    deferConstraintCallback(event, false);
}

// The flag is handed on unchanged, whether the callback is queued or run at once, so both routes
// end in the same add or remove.
void hkpConstraintCollisionFilter::deferConstraintCallback(const hkpConstraintBrokenEvent& event, hkBool flag) {
    const hkpFilterWorldAccess& access = hkpFilterWorldAccess::get();
    if (!constraintFilterCanReachWorlds(access))
        return;
    // Agents must not come or go in the middle of a locked world operation.
    if (access.getCriticalOperationsLockCount(event.world) != 0)
        access.queueConstraintFilterOperation(event.world, this, event.constraintInstance, flag);
    else
        runConstraintCallback(event.constraintInstance, flag);
}

void hkpConstraintCollisionFilter::runConstraintCallback(hkpConstraintInstance* constraint, hkBool flag) {
    if (flag)
        constraintRemoved(constraint);
    else
        constraintAdded(constraint);
}

void hkpConstraintCollisionFilter::updateFromWorld(hkpWorld* world) {
    const hkpFilterWorldAccess& access = hkpFilterWorldAccess::get();
    if (!constraintFilterCanReachWorlds(access))
        return;
    // Counting starts from zero, which also discards counts made by direct calls to
    // disableCollisionsBetween. Without this, a repeated update would add to the old counts and
    // later removals would not bring them back to 0.
    disabledPairs.clear();
    hkArray<hkpEntity*> entities;
    access.getIslandEntities(world, entities);
    // A constraint between two island entities is met from both; only the first meeting counts it. A constraint
    // to a body in no island (the world's fixed body) is met once, from whichever end lies in an island.
    hkUint64HashMap counted;
    // Each counted constraint goes through constraintAdded, so agents of newly disabled pairs are
    // dropped during this walk too.
    for (hkpEntity* entity : entities) {
        const int numConstraints = access.getNumConstraints(entity);
        for (int i = 0; i < numConstraints; ++i) {
            hkpConstraintInstance* constraint = access.getConstraint(entity, i);
            // The constraint's address is the key; the stored 1 is never read.
            if (counted.insert(hkUint64(reinterpret_cast<hkUlong>(constraint)), 1))
                constraintAdded(constraint);
        }
    }
}
