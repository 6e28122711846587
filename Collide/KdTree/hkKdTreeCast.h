#pragma once
// Walks of a kd-tree along a segment: one ray, four rays at once, or a box swept from one centre to another. Each
// hands the id of every primitive whose box the segment touches to a collector and re-reads the collector's
// early-out fraction when it pushes or pops a child. Stacks come from the thread's stack area.
#include "Collide/KdTree/hkKdTree.h"
#include "Collide/KdTree/hkKdTreeCastCollector.h"

struct hkKdTreeAabbCastInput {
    hkVector4 from;
    hkVector4 to;
    hkVector4 halfExtents;
};

// A segment of zero length reports nothing. Returns the collector's hasHit.
void hkKdTreeCastRayIterative(hkBool& resultOut, const hkKdTree& tree, const hkVector4& from, const hkVector4& to,
                              hkKdTreeCastCollector& collector);
void hkKdTreeCastRayRecursive(const hkKdTree& tree, const hkVector4& from, const hkVector4& to,
                              hkKdTreeCastCollector& collector);
// Every present tree with a non-empty node array, in order, with one collector; the OR of the results.
void hkKdTreeCastRayMultiple(hkBool& resultOut, int numTrees, const hkKdTree* const* trees, const hkVector4& from,
                             const hkVector4& to, hkKdTreeCastCollector& collector);
// from[0..2] hold the four rays' x, y and z; likewise to. The result is always true.
void hkKdTreeCastRayBundle(hkBool& resultOut, const hkKdTree& tree, const hkVector4* from, const hkVector4* to,
                           hkKdTreeBundleCastCollector& collector);
// Per axis, the four directions' components all negative, all zero or all positive.
void hkKdTreeIsBundleCoherent(hkBool& resultOut, const hkVector4* from, const hkVector4* to);
// Primitive boxes are widened by half extents + tolerance. A cast of zero length reports every primitive whose
// widened box holds the start centre.
void hkKdTreeCastAabb(hkBool& resultOut, const hkKdTree& tree, const hkKdTreeAabbCastInput& input,
                      hkKdTreeCastCollector& collector, hkReal tolerance);
