#pragma once
// A pair filter driven by constraints: two entities joined by a constraint do not collide. Adding a constraint
// disables its pair (and drops an agent the pair has), removing or breaking it enables the pair again (and lets
// the world create the agent when the boxes still overlap). Contact constraints are not counted.
#include "Collide/Filter/Constraint/hkpConstraintListener.h"
#include "Collide/Filter/Pair/hkpPairCollisionFilter.h"

class hkpConstraintCollisionFilter : public hkpPairCollisionFilter, public hkpConstraintListener {
public:
    // The constraint data type of contact constraints, which never disable their pair.
    static constexpr int CONSTRAINT_TYPE_CONTACT = 11;

    explicit hkpConstraintCollisionFilter(const hkpCollisionFilter* childFilter = nullptr);

    // Counts every constraint of the world's island entities afresh, each constraint once (one met through both of
    // its entities is counted at the first meeting), so that removing it later enables its pair again.
    void updateFromWorld(hkpWorld* world);

    void constraintAdded(hkpConstraintInstance* constraint) override;
    void constraintRemoved(hkpConstraintInstance* constraint) override;
    void constraintBroken(const hkpConstraintBrokenEvent& event) override;
    void constraintRepaired(const hkpConstraintBrokenEvent& event) override;

    // Set flag: the constraint is gone (broken), as constraintRemoved; clear: it is back, as constraintAdded. What
    // the world runs for the deferred step it queued while locked.
    void runConstraintCallback(hkpConstraintInstance* constraint, hkBool flag);

private:
    // Runs now, or queues it when the world is locked.
    void deferConstraintCallback(const hkpConstraintBrokenEvent& event, hkBool flag);
};
