#pragma once
// The world's convex-list filter unless the user gives one: against a bounding-volume tree the list goes child by
// child, so that the tree can pick the children near the other body; against anything else it keeps its own agent.
#include "Collide/Filter/hkpConvexListFilter.h"

class hkpDefaultConvexListFilter : public hkpConvexListFilter {
public:
    // Reads the shape-type inheritance of the input's dispatcher, which must be set.
    ConvexListCollisionType classifyConvexList(const hkpCdBody& convexListBody, const hkpCdBody& otherBody,
                                               const hkpCollisionInput& input) const override;
};
