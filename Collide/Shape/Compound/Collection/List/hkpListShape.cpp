/*
 * Keeps an array of child shapes with their filter information and a bit mask of enabled children,
 * and answers box, ray and key queries over it. The building constructors go through
 * setChildShapes, which settles the references, fills the entries, enables everything and
 * refreshes the cached box. Enabling and disabling share one function that keeps the mask and the
 * disabled count in agreement. Ray casts walk the keys, so they skip disabled children, while the
 * box functions walk the array itself and include them. The destructor releases the children still
 * in the array.
 */
#include "Collide/Shape/Compound/Collection/List/hkpListShape.h"
#include "Collide/Reflection/hkpPhysicsClasses.h"
#include "Collide/Util/hkpAabbUtil.h"
#include "Common/Base/Memory/StatisticsCollector/hkStatisticsCollector.h"
#include "Common/Base/Monitor/hkMonitorStream.h"
#include "Common/Base/System/Error/hkErrStream.h"

#include <bit>

namespace {
constexpr int LIST_SIZE_ON_SPU = 112;
constexpr int CHILD_ROOM_ON_SPU = 256;
// Children a list may have in a compact copy, with and without the input's limit.
constexpr int MAX_CHILDREN_ON_SPU_LIMITED = 252;
constexpr int MAX_CHILDREN_ON_SPU = 4094;
constexpr int MIN_CHILD_INFO_CAPACITY = 4;
// The start of the box union: the float of bit pattern 0x7EFFFFEE, half the empty-box bound.
constexpr hkReal LIST_BOX_START = std::bit_cast<hkReal>(0x7EFFFFEEu);

constexpr int CHILDREN_REFUSED_ID = 0x6C1A0001;
constexpr int CHILD_INDEX_REFUSED_ID = 0x6C1A0002;
} // namespace

hkpListShape::hkpListShape(const hkpShape* const* shapeArray, int numShapes, ReferencePolicy referencePolicy)
    : hkpShapeCollection(HK_SHAPE_LIST, COLLECTION_LIST), numDisabledChildren(0) {
    childInfo.reserve(MIN_CHILD_INFO_CAPACITY);
    setChildShapes(shapeArray, numShapes, nullptr, referencePolicy);
}

// The array begins with size 0 on the caller's storage, so the release step in setChildShapes
// finds no entries in memory that was never filled.
hkpListShape::hkpListShape(ChildInfo* storage, int capacity, const hkpShape* const* shapeArray, int numShapes,
                           ReferencePolicy referencePolicy)
    : hkpShapeCollection(HK_SHAPE_LIST, COLLECTION_LIST), childInfo(storage, 0, capacity), numDisabledChildren(0) {
    setChildShapes(shapeArray, numShapes, nullptr, referencePolicy);
}

// The cached box, the enabled mask and the disabled count are not recomputed here; they stay as
// loaded.
hkpListShape::hkpListShape(hkFinishLoadedObjectFlag flag) : hkpShapeCollection(flag), childInfo(flag) {
    if (!flag.m_finishing)
        return;
    type = HK_SHAPE_LIST;
    collectionType = COLLECTION_LIST;
}

hkpListShape::~hkpListShape() {
    releaseChildren();
}

// Entries are dereferenced without a test, which relies on setChildShapes admitting no null child.
// Clearing the array keeps a later call from releasing the same references twice.
void hkpListShape::releaseChildren() {
    for (const ChildInfo& child : childInfo)
        child.shape->removeReference();
    childInfo.clear();
}

void hkpListShape::setChildShapes(const hkpShape* const* shapeArray, int numShapes, const hkUint32* filterInfos,
                                  ReferencePolicy referencePolicy) {
    bool valid = numShapes >= 1 && shapeArray;
    for (int i = 0; valid && i < numShapes; i++)
        valid = shapeArray[i] != nullptr;
    // The new children are referenced before the old ones are released: they may be the same objects, held by
    // nothing but this list.
    if (valid && referencePolicy == REFERENCE_POLICY_INCREMENT) {
        for (int i = 0; i < numShapes; i++)
            shapeArray[i]->addReference();
    }
    releaseChildren();
    // Every bit is set, even those beyond the child count, so the mask agrees with a disabled
    // count of 0 whatever the new size is.
    for (hkUint32& word : enabledChildren)
        word = 0xFFFFFFFFu;
    numDisabledChildren = 0;
    if (!valid) {
        HK_ERROR(CHILDREN_REFUSED_ID, "A list shape needs at least one child and no null child; it is left "
                                      "without children.");
    } else if (childInfo.setSize(numShapes) == HK_SUCCESS) {
        // The SPU size stays 0 until calcSizeOnSpu fills it in.
        for (int i = 0; i < numShapes; i++)
            childInfo[i] = {shapeArray[i], filterInfos ? filterInfos[i] : 0u, 0, numShapes};
    } else if (referencePolicy == REFERENCE_POLICY_INCREMENT) {
        // No room for the entries: the references just taken are given back.
        for (int i = 0; i < numShapes; i++)
            shapeArray[i]->removeReference();
    }
    // Runs on the failure paths too, since the old children are gone by then and the cached box
    // must not go on describing them.
    recalcAabbExtents();
}

// Children spanning -1 to 1 and 3 to 5 on x give centre 2 and half extent 3. The result is a
// snapshot: call this again after a child's own bounds change. getAabb does not read it.
void hkpListShape::recalcAabbExtents() {
    if (childInfo.isEmpty()) {
        aabbCentre.setZero4();
        aabbHalfExtents.setAll(-HK_AABB_EMPTY_BOUND);
        return;
    }
    hkAabb box;
    box.setEmpty();
    for (const ChildInfo& child : childInfo) {
        hkAabb childBox;
        child.shape->getAabb(hkTransform::getIdentity(), 0.0f, childBox);
        box.includeAabb(childBox);
    }
    hkpGetAabbCentreAndHalfExtents(box, aabbCentre, aabbHalfExtents);
}

void hkpListShape::setChildEnabled(int index, bool enabled) {
    if (index < 0 || index >= MAX_DISABLED_CHILDREN || index >= childInfo.getSize()) {
        HK_ERROR(CHILD_INDEX_REFUSED_ID, "List shape child " << index
                                                             << " cannot be enabled or disabled: only "
                                                                "existing children below 256 can.");
        return;
    }
    if (isChildEnabled(index) == enabled)
        return;
    // Child 37 is bit 5 of word 1. Flipping is correct only because the test above has returned
    // when the bit already has the wanted value; the same test keeps the count from moving twice.
    enabledChildren[index >> 5] ^= 1u << (index & 31);
    numDisabledChildren = static_cast<hkUint16>(numDisabledChildren + (enabled ? -1 : 1));
}

void hkpListShape::disableChild(int index) {
    setChildEnabled(index, false);
}

void hkpListShape::enableChild(int index) {
    setChildEnabled(index, true);
}

// Children from 256 on have no bit and must be answered before the mask is indexed. The index must
// not be negative, and it is not compared with the child count.
hkBool hkpListShape::isChildEnabled(int index) const {
    return index >= MAX_DISABLED_CHILDREN || (enabledChildren[index >> 5] >> (index & 31)) & 1u;
}

// With four children and child 1 disabled, the walk gives 0, 2, 3 and then the invalid key.
hkpShapeKey hkpListShape::getNextKey(hkpShapeKey oldKey) const {
    // The invalid key wraps to index 0.
    for (hkpShapeKey key = oldKey + 1; key < hkpShapeKey(childInfo.getSize()); key++) {
        if (isChildEnabled(static_cast<int>(key)))
            return key;
    }
    return HK_INVALID_SHAPE_KEY;
}

// Returns the size of the list alone; each child's size goes into its entry and is not added. A
// list with too many children is refused before any entry is written: 253 children fail with the
// input's limit and pass that test without it.
int hkpListShape::calcSizeOnSpu(const CalcSizeOnSpuInput& input, int) const {
    const int numChildren = childInfo.getSize();
    if ((input.limitListShapeChildren && numChildren > MAX_CHILDREN_ON_SPU_LIMITED) ||
        numChildren > MAX_CHILDREN_ON_SPU)
        return -1;
    int result = LIST_SIZE_ON_SPU;
    for (const ChildInfo& child : childInfo) {
        child.shapeSize = child.shape->calcSizeOnSpu(input, CHILD_ROOM_ON_SPU);
        child.numChildShapes = numChildren;
        // The loop goes on after a failure, so every entry still receives its size.
        if (child.shapeSize < 0)
            result = -1;
    }
    return result;
}

void hkpListShape::getAabb(const hkTransform& localToWorld, hkReal tolerance, hkAabb& out) const {
    // The box starts inverted, with min large and positive and max large and negative, so that the
    // first child's box replaces both. A list without children returns it in that state.
    out.min.setAll(LIST_BOX_START);
    out.max.setAll(-LIST_BOX_START);
    for (const ChildInfo& child : childInfo) {
        hkAabb childBox;
        child.shape->getAabb(localToWorld, tolerance, childBox);
        out.includeAabb(childBox);
    }
}

hkBool hkpListShape::castRay(const hkpShapeRayInput& input, hkpRayHit& hit) const {
    HK_TIMER_BEGIN("rcList");
    // Calls the shared loop rather than the base class's castRay, which would open a second timer
    // inside this one.
    const hkBool result = castRayOverChildren(input, hit);
    HK_TIMER_END();
    return result;
}

void hkpListShape::castRayWithCollector(const hkpShapeRayInput& input, const hkpCdBody& cdBody,
                                        hkpRayHitCollector& collector) const {
    HK_TIMER_BEGIN("rcList");
    castRayOverChildrenWithCollector(input, cdBody, collector);
    HK_TIMER_END();
}

void hkpListShape::calcContentStatistics(hkStatisticsCollector* collector, const hkClass* klass) const {
    const int entryBytes = static_cast<int>(sizeof(ChildInfo));
    // Reports used and reserved bytes separately: 3 entries of 24 bytes in an array with room for
    // 4 are 72 of 96. The children are reported as references, apart from the array.
    collector->addChunk(hkStatisticsCollector::MEMORY_ARRAY, "ChildPtrs", childInfo.begin(),
                        childInfo.getSize() * entryBytes, childInfo.getCapacity() * entryBytes);
    for (const ChildInfo& child : childInfo)
        collector->addReferencedObject("Child", child.shape, false);
    hkpShapeCollection::calcContentStatistics(collector, klass);
}
