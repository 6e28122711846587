#pragma once
// The children of a tree that a box query finds, exactly: a tree answers with every child whose cell touches the
// box, and its cells are coarser than the children, so which extra children come depends on the tree's shape.
#include "Collide/Shape/hkpShapeKey.h"

class hkpShapeContainer;
class hkAabb;

// Keeps, in their order, the keys whose child's box touches `box` (both in the tree's space) and the invalid key
// that ends a list; returns how many.
int hkpKeepChildKeysTouchingAabb(const hkpShapeContainer& container, const hkAabb& box, hkpShapeKey* keys, int count);
