#pragma once
// The kd-tree counterpart of the broad-phase world ray casters: for each primitive the walk reaches it finds the
// collidable by its serial, asks the world filter and casts the ray at the collidable's shape. Without a collector
// it keeps the closest hit in `output`, whose fraction bounds the walk; with one, every hit goes to the collector
// and the walk visits every box the ray reaches.
#include "Collide/KdTree/hkKdTreeCastCollector.h"
#include "Common/Base/Container/PointerMap/hkUint64HashMap.h"

class hkKdTree;
class hkpCollidable;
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

    // Four consecutive rays at one collidable, through the shape's four-ray cast over the rays in rayMask (8 for
    // the first down to 1 for the fourth), all with the first ray's filter information; each output takes its
    // ray's hit when nearer than the one it holds. For a caller that keeps one bundle's outputs itself.
    void castBundleAtCollidable(const hkpWorldRayInput* inputs, hkpWorldRayHit* outputs,
                                const hkpCollidable& collidable, int rayMask) const;
    // The four outputs' hit fractions, one per lane.
    static void getBundleHitFractions(const hkpWorldRayHit* outputs, hkVector4& fractionsOut);

    const hkpWorldRayInput* input = nullptr;
    const hkpRayCollidableFilter* filter = nullptr;
    const hkpRayShapeCollectionFilter* shapeCollectionFilter = nullptr;
    hkpWorldRayHit* output = nullptr;
    hkpRayHitCollector* collector = nullptr;
    const hkUint64HashMap* lookup;
};
