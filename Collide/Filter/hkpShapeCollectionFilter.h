#pragma once
// Asked by the container agents before they pair a child shape with the other body, and by the tree agents when a
// tree query filled their key buffer; the world's collision filter provides it.
#include "Collide/Shape/hkpShapeKey.h"
#include "Common/Base/Types/hkBaseTypes.h"

class hkpBvTreeShape;
class hkpCdBody;
class hkpShapeContainer;
class hkAabb;
struct hkpCollisionInput;

class hkpShapeCollectionFilter {
public:
    // Child keyA of containerA (body A) against child keyB of containerB (body B).
    virtual hkBool isCollisionEnabled(const hkpCollisionInput& input, const hkpCdBody& a, const hkpCdBody& b,
                                      const hkpShapeContainer& containerA, const hkpShapeContainer& containerB,
                                      hkpShapeKey keyA, hkpShapeKey keyB) const = 0;
    // Body A against child keyB of body B's container.
    virtual hkBool isCollisionEnabled(const hkpCollisionInput& input, const hkpCdBody& a, const hkpCdBody& b,
                                      const hkpShapeContainer& containerB, hkpShapeKey keyB) const = 0;
    // How many of the keys a full tree query wrote (capacity of them) the agent is to use.
    virtual int limitChildKeys(const hkpCollisionInput& input, const hkpCdBody& a, const hkpCdBody& b,
                               const hkpBvTreeShape* treeShape, const hkAabb& queryBox, hkpShapeKey* keys,
                               int capacity) const = 0;
    virtual ~hkpShapeCollectionFilter() = default;
};
