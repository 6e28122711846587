#pragma once
// Decides how a convex-list shape meets another shape: with the convex-list agent, as a collection of its
// children, or as one convex shape.
#include "Common/Base/Object/hkReferencedObject.h"

class hkpCdBody;
struct hkpCollisionInput;

class hkpConvexListFilter : public hkReferencedObject {
public:
    HK_DECLARE_CLASS_ALLOCATOR(HK_MEMORY_CLASS_SHAPE)

    enum ConvexListCollisionType {
        USE_CONVEX_LIST_AGENT = 0,
        USE_COLLECTION_AGENT = 1,
        USE_CONVEX_AGENT = 2,
    };

    virtual ConvexListCollisionType classifyConvexList(const hkpCdBody& convexListBody, const hkpCdBody& otherBody,
                                                       const hkpCollisionInput& input) const = 0;
};
