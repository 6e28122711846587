#pragma once
// The children of a tree that a box query finds, exactly: a tree answers with every child whose cell touches the
// box, and its cells are coarser than the children, so which extra children come depends on the tree's shape.
#include "Collide/Shape/hkpShapeKey.h"
#include "Common/Base/Types/hkBaseTypes.h"

class hkpShapeContainer;
class hkAabb;
class hkVector4;

// Keeps, in their order, the keys whose child's box touches `box` (both in the tree's space) and the invalid key
// that ends a list; returns how many.
int hkpKeepChildKeysTouchingAabb(const hkpShapeContainer& container, const hkAabb& box, hkpShapeKey* keys, int count);
// The same, keeping only the keys whose child's box also meets `start` (grown by margin on every side) somewhere on
// its way along `path`: the boxes start + s path for s in [0, 1], which a box round the whole way holds only loosely
// when the way runs across the axes.
int hkpKeepChildKeysTouchingSweep(const hkpShapeContainer& container, const hkAabb& box, const hkAabb& start,
                                  const hkVector4& path, hkReal margin, hkpShapeKey* keys, int count);
