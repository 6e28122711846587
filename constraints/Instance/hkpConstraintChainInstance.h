#pragma once
// A constraint over a whole chain of entities. Its action lists every entity of the chain, so the world files them
// all in one island and the chain's records are built and solved together; the world adds the action with the
// instance and takes it out with it.
#include "constraints/Instance/hkpConstraintInstance.h"

class hkpAction;

class hkpConstraintChainInstance : public hkpConstraintInstance {
public:
    using hkpConstraintInstance::hkpConstraintInstance;

    InstanceType getType() const override { return TYPE_CHAIN; }

    hkpAction* action = nullptr; // not owned here; the world holds a reference while it has the action
};
