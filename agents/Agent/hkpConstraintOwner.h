#pragma once
// Whatever owns the contact constraints of a pair (an island, or a deferring owner during a multithreaded narrow
// phase): contact managers add and remove their constraints through it while the world is locked, and agents hand
// it on to them.
#include "Common/Base/Object/hkReferencedObject.h"

class hkpConstraintInstance;

// The solver size figures of the constraints an owner holds.
struct hkpConstraintOwnerInfo {
    // The largest schema of its constraints (bytes).
    int maxSizeOfSchema = 0;
    // Sums over its constraints.
    int sizeOfSchemas = 0;
    int numSolverResults = 0;
    int numSolverElemTemps = 0;
};

class hkpConstraintOwner : public hkReferencedObject {
public:
    virtual void addConstraintToLockedIsland(hkpConstraintInstance* constraint) = 0;
    virtual void removeConstraintFromLockedIsland(hkpConstraintInstance* constraint) = 0;
    virtual void addCallbackRequest(hkpConstraintInstance* constraint, int request) = 0;
    // Called before a constraint's modifier chain changes; owners that check thread access override it.
    virtual void checkAccessRw() {}

    hkpConstraintOwnerInfo constraintInfo;
};
