#pragma once
// Whatever owns constraints while the world is locked: a simulation island, or a deferred owner of a job. It keeps
// the solver size figures of the constraints it owns.
#include "Common/Base/Object/hkReferencedObject.h"

// The leading figures of a constraint's solver needs, summed over an owner's constraints.
struct hkpConstraintOwnerInfo {
    hkInt32 maxSizeOfSchema;    // the largest of the constraints' (bytes)
    hkInt32 sizeOfSchemas;      // (bytes)
    hkInt32 numSolverResults;
    hkInt32 numSolverElemTemps;
};

class hkpConstraintOwner : public hkReferencedObject {
public:
    hkpConstraintOwnerInfo constraintInfo = {};
};
