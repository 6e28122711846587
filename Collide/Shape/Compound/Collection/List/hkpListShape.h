#pragma once
// The simple collection: an array of child shapes, each with its collision filter information, and a mask that
// enables or disables the first 256 of them. Keys are the child indices. Disabled children drop out of key
// enumeration and ray casts but still count in the bounding box; children from index 256 on are always enabled.
#include "Collide/Shape/Compound/Collection/hkpShapeCollection.h"
#include "Common/Base/Container/Array/hkArray.h"

class hkpListShape : public hkpShapeCollection {
public:
    // Reports what the shape owns, then its members as a collection.
    void calcContentStatistics(hkStatisticsCollector* collector, const hkClass* klass) const override;
    static constexpr int MAX_DISABLED_CHILDREN = 256;

    struct ChildInfo {
        const hkpShape* shape;
        hkUint32 collisionFilterInfo;
        // Written by calcSizeOnSpu.
        mutable int shapeSize;
        // The list's child count, kept in every entry.
        mutable int numChildShapes;
    };

    // The game passes REFERENCE_POLICY_INCREMENT. A list needs at least one child and no null child: otherwise
    // an Error is reported and the list is left without children.
    hkpListShape(const hkpShape* const* shapeArray, int numShapes,
                 ReferencePolicy referencePolicy = REFERENCE_POLICY_INCREMENT);
    // A list whose entries live in the caller's storage (capacity entries, never freed), so that a temporary list
    // allocates nothing. With REFERENCE_POLICY_IGNORE the caller clears childInfo before the list is destroyed:
    // the destructor releases every child it still holds.
    hkpListShape(ChildInfo* storage, int capacity, const hkpShape* const* shapeArray, int numShapes,
                 ReferencePolicy referencePolicy);
    // For an object placed in memory by the serializer: restores the virtual tables; finishing sets the type and
    // the collection type.
    explicit hkpListShape(hkFinishLoadedObjectFlag flag);
    ~hkpListShape() override;

    // Replaces the children (their references as the policy says), enables all of them and recomputes the cached
    // box. filterInfos may be null (0 for every child). Refused with an Error, leaving the list without children, as
    // the constructor.
    void setChildShapes(const hkpShape* const* shapeArray, int numShapes, const hkUint32* filterInfos,
                        ReferencePolicy referencePolicy);
    // The cached box over every child under the identity; without children, negative half extents.
    void recalcAabbExtents();
    // Children 0 to 255 only; other indices are refused with an Error.
    void disableChild(int index);
    void enableChild(int index);
    hkBool isChildEnabled(int index) const;
    void setCollisionFilterInfo(int index, hkUint32 filterInfo) { childInfo[index].collisionFilterInfo = filterInfo; }
    int getNumChildren() const { return childInfo.getSize(); }

    int getNumChildShapes() const override { return childInfo.getSize() - numDisabledChildren; }
    hkpShapeKey getFirstKey() const override { return getNextKey(HK_INVALID_SHAPE_KEY); }
    // The next enabled index; HK_INVALID_SHAPE_KEY starts from the first.
    hkpShapeKey getNextKey(hkpShapeKey oldKey) const override;
    hkUint32 getCollisionFilterInfo(hkpShapeKey key) const override { return childInfo[key].collisionFilterInfo; }
    // A key naming no child (a tree's code may be loaded) gives none.
    const hkpShape* getChildShape(hkpShapeKey key, hkpShapeBuffer&) const override {
        return key < hkUint32(childInfo.getSize()) ? childInfo[int(key)].shape : nullptr;
    }

    int calcSizeOnSpu(const CalcSizeOnSpuInput& input, int spuBufferSizeLeft) const override;
    // The union of every child's box, enabled or not.
    void getAabb(const hkTransform& localToWorld, hkReal tolerance, hkAabb& out) const override;
    hkBool castRay(const hkpShapeRayInput& input, hkpRayHit& hit) const override;
    void castRayWithCollector(const hkpShapeRayInput& input, const hkpCdBody& cdBody,
                              hkpRayHitCollector& collector) const override;

    hkArray<ChildInfo> childInfo;
    // Set by every constructor but the loading one, which keeps the loaded value.
    hkUint16 numDisabledChildren;
    hkVector4 aabbHalfExtents;
    hkVector4 aabbCentre;
    // Bit i of word i / 32 set: child i enabled.
    hkUint32 enabledChildren[MAX_DISABLED_CHILDREN / 32];

private:
    void releaseChildren();
    // Changes the enabled bit of a child and keeps numDisabledChildren in step.
    void setChildEnabled(int index, bool enabled);
};
