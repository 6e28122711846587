#pragma once
// What a kd-tree cast hands its primitives to. The traversal knows no shapes: the collector does the exact test
// against the primitive's object and tells the walk how far along the segment it still needs to look.
#include "Common/Base/Math/Vector/hkVector4.h"

class hkKdTreeCastCollector {
public:
    virtual ~hkKdTreeCastCollector() = default;
    // The flag says whether the primitive produced a hit; the traversal ignores it.
    virtual void addPrimitive(hkBool& hitOut, hkUint32 primitiveId) = 0;
    virtual void hasHit(hkBool& hitOut) const = 0;
    // In [0, 1]: hits beyond this fraction of the segment no longer matter (1 while nothing was hit).
    virtual hkReal getEarlyOutHitFraction() const = 0;
};

class hkKdTreeBundleCastCollector {
public:
    virtual ~hkKdTreeBundleCastCollector() = default;
    // rayMask: the rays whose interval touched the primitive's box, 8 for the first ray down to 1 for the fourth.
    virtual void addPrimitive(hkUint32 primitiveId, int rayMask) = 0;
    // One early-out fraction per ray, in lanes 0..3.
    virtual void getEarlyOutHitFractions(hkVector4& fractionsOut) const = 0;
};
