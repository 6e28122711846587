#pragma once
// The data of a chain instance: it builds the records of every link at once and hears when its instance has been
// added to a world (after the chain's action).
#include "constraints/Data/hkpConstraintData.h"

class hkpConstraintChainData : public hkpConstraintData {
public:
    virtual void chainAddedCallback() {}
};
