#pragma once
// The caching mediator: the extents of every child along every split direction are computed once, from the
// child's collision spheres, and projections read the cache by the primitive's position. Only convex children
// have spheres, so the compile uses this mediator only when every child is convex.
#include "Collide/Mopp/Builder/hkpMoppMediator.h"
#include "Collide/Shape/hkpShapeContainer.h"
#include "Common/Base/Container/Array/hkArray.h"
#include <typeinfo>

class hkpMoppCachedShapeMediator : public hkpMoppMediator {
public:
    static constexpr int MAX_DIRECTIONS = 13;

    // The child key, then the minimum and maximum along each direction.
    struct CacheEntry {
        hkUint32 key;
        hkReal extent[MAX_DIRECTIONS][2];
    };

    explicit hkpMoppCachedShapeMediator(const hkpShapeContainer* shapeContainer);

    // True when every child of the container is convex, so that cache positions and primitive positions agree.
    static bool canCache(const hkpShapeContainer* shapeContainer);

    void setSplitDirections(const hkpMoppSplitDirection* directions, int numDirections) override;
    int getNumPrimitives() override { return numChildShapes; }
    hkUint32 writePrimitives(hkpMoppPrimitive* records) override;
    void projectPrimitives(const hkVector4& direction, int directionIndex, hkpMoppPrimitive* records, int numRecords,
                           hkReal& minimumOut, hkReal& maximumOut) override;
    void findExtent(const hkVector4& direction, int directionIndex, const hkpMoppPrimitive* records, int numRecords,
                    hkReal& minimumOut, hkReal& maximumOut) override;
    int getPrimitiveProperties(const hkpMoppPrimitive& record, hkUint32* valuesOut) override;
    // Only this class itself: a class derived from it may give its primitives properties of their own.
    bool hasUniformProperties() const override { return typeid(*this) == typeid(hkpMoppCachedShapeMediator); }

    hkArray<CacheEntry> cache;
    const hkpShapeContainer* container;
    int numChildShapes;
};
