#pragma once
// An island for narrow-phase tests: the constraint owner of its pairs' contact constraints, recording what is added
// to it and removed from it, with the agent track it owns.
#include "agents/Agent/hkpConstraintOwner.h"
#include "agents/Machine/Nn/hkpAgentNnTrack.h"

#include <string>
#include <vector>

class IslandDouble : public hkpConstraintOwner {
public:
    void addConstraintToLockedIsland(hkpConstraintInstance* constraint) override { added.push_back(constraint); }
    void removeConstraintFromLockedIsland(hkpConstraintInstance* constraint) override {
        removed.push_back(constraint);
    }
    void addCallbackRequest(hkpConstraintInstance*, int request) override { callbackRequests.push_back(request); }

    std::vector<hkpConstraintInstance*> added;
    std::vector<hkpConstraintInstance*> removed;
    std::vector<int> callbackRequests;
    hkpAgentNnTrack track;
};
