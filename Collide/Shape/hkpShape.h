#pragma once
// The base of every collision geometry: a reference-counted shape that knows its kind and answers bounding-box,
// projection and ray queries in its own local space. A shape never changes its geometry once built and may be
// shared by many bodies. Queries write only caller-owned records and allocate nothing.
#include "Collide/Shape/hkpShapeType.h"
#include "Common/Base/Math/Matrix/hkTransform.h"
#include "Common/Base/Object/hkReferencedObject.h"
#include "Common/Base/Types/Geometry/Aabb/hkAabb.h"

class hkpCdBody;
class hkpRayHitCollector;
class hkpShapeContainer;
struct hkpRayBundleInput;
struct hkpRayHit;
struct hkpShapeRayInput;

class hkpShape : public hkReferencedObject {
public:
    HK_DECLARE_CLASS_ALLOCATOR(HK_MEMORY_CLASS_SHAPE)

    // Input of calcSizeOnSpu.
    struct CalcSizeOnSpuInput {
        // Set: a list shape may have at most 252 children.
        hkBool limitListShapeChildren = false;
    };

    explicit hkpShape(hkpShapeType shapeType) : userData(0), type(shapeType) {}
    explicit hkpShape(hkFinishLoadedObjectFlag flag) : hkReferencedObject(flag) {}

    hkpShapeType getType() const { return type; }

    // The largest d . p over the points p of the shape; by default from the local bounding box.
    virtual hkReal getMaximumProjection(const hkVector4& direction) const;
    // The child interface of containers; null for leaf shapes.
    virtual const hkpShapeContainer* getContainer() const { return nullptr; }
    virtual hkBool isConvex() const { return false; }
    // Bytes the shape and the children stored with it take in a compact copy, or -1 when it does not fit.
    virtual int calcSizeOnSpu(const CalcSizeOnSpuInput& input, int spuBufferSizeLeft) const;
    // World box of the shape under localToWorld, grown by tolerance.
    virtual void getAabb(const hkTransform& localToWorld, hkReal tolerance, hkAabb& out) const = 0;
    // Casts a local-space ray; true and the hit written when the shape is hit nearer than hit.hitFraction,
    // otherwise false with the hit unchanged.
    virtual hkBool castRay(const hkpShapeRayInput& input, hkpRayHit& hit) const = 0;
    // Casts the ray in the body's local space and hands a hit, its normal in world space, to the collector.
    virtual void castRayWithCollector(const hkpShapeRayInput& input, const hkpCdBody& cdBody,
                                      hkpRayHitCollector& collector) const = 0;
    // Casts the rays of the bundle whose bits are in activeMask into hits[0..3]; returns the bits of those hit.
    virtual int castRayBundle(const hkpRayBundleInput& input, hkpRayHit* hits, int activeMask) const;

    // Owned by the application (the game keeps its level object here).
    hkUlong userData;
    // Set by the concrete class and never changed.
    hkpShapeType type;

protected:
    // castRayWithCollector over castRay: the collector's early-out fraction bounds a fresh hit, whose normal is
    // turned into world space by the body's rotation before the collector gets it.
    void castRayIntoCollector(const hkpShapeRayInput& input, const hkpCdBody& cdBody,
                              hkpRayHitCollector& collector) const;
};
