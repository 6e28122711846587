#pragma once
// The kd-tree counterpart of the broad-phase world ray casters: for each primitive the walk reaches it finds the
// collidable by its serial, asks the world filter and casts the ray at the collidable's shape. Without a collector
// it keeps the closest hit in `output`, whose fraction bounds the walk; with one, every hit goes to the collector
// and the walk visits every box the ray reaches.
#include "Collide/KdTree/hkKdTreeCastCollector.h"
#include "Common/Base/Container/PointerMap/hkUint64HashMap.h"

class hkKdTree;
class hkpRayCollidableFilter;
class hkpRayShapeCollectionFilter;
class hkpRayHitCollector;
struct hkpWorldRayHit;
struct hkpWorldRayInput;

class hkpKdTreeCollidableRaycaster : public hkKdTreeCastCollector {
public:
    // An id with no collidable in `lookup` is skipped.
    explicit hkpKdTreeCollidableRaycaster(const hkUint64HashMap* primitiveLookup) : lookup(primitiveLookup) {}

    void addPrimitive(hkBool& hitOut, hkUint32 primitiveId) override;
    void hasHit(hkBool& hitOut) const override;
    hkReal getEarlyOutHitFraction() const override;

    // The caller initialises the output (fraction 1, no root collidable).
    void castRay(hkBool& resultOut, const hkKdTree& tree, const hkpWorldRayInput& rayInput, hkpWorldRayHit& rayOutput);

    const hkpWorldRayInput* input = nullptr;
    const hkpRayCollidableFilter* filter = nullptr;
    const hkpRayShapeCollectionFilter* shapeCollectionFilter = nullptr;
    hkpWorldRayHit* output = nullptr;
    hkpRayHitCollector* collector = nullptr;
    const hkUint64HashMap* lookup;
};
