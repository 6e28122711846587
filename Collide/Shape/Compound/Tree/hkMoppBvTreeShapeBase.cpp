/*
 * Ties a bounding volume tree to its MOPP code and collects the keys whose regions meet a query
 * box. The code is referenced for the life of the shape, because the data pointer and size taken
 * from it at construction refer to its array. Axis-aligned queries are first clipped to the space
 * the code covers, while oriented ones go to the machine as they are.
 */
#include "Collide/Shape/Compound/Tree/hkMoppBvTreeShapeBase.h"
#include "Collide/Mopp/Machine/hkpMoppObbVirtualMachine.h"

hkMoppBvTreeShapeBase::hkMoppBvTreeShapeBase(hkpShapeType shapeType, const hkpMoppCode* moppCode)
    : hkpBvTreeShape(shapeType, BVTREE_MOPP), code(moppCode), moppData(moppCode->data.begin()),
      moppDataSize(moppCode->data.getSize()), codeInfo(moppCode->codeInfo) {
    code->addReference();
}

hkMoppBvTreeShapeBase::~hkMoppBvTreeShapeBase() {
    code->removeReference();
}

void hkMoppBvTreeShapeBase::collectKeysInObb(const hkTransform& transform, const hkVector4& halfExtents,
                                             hkReal tolerance, hkArray<hkpShapeKey>& keys) const {
    hkpMoppObbVirtualMachine machine;
    machine.runObbQuery(getCodeRecord(), transform, halfExtents, tolerance, keys);
}

void hkMoppBvTreeShapeBase::clipToCode(const hkAabb& box, hkAabb& clipped) const {
    // The code's integer space spans 2^24 units on every axis from its offset.
    hkVector4 extent;
    // The fourth component of codeInfo is the scale in units per length: a scale of 65536 covers
    // 256, so an offset of -128 gives a range of -128 to 128.
    extent.setAll(16777216.0f / codeInfo(3));
    hkVector4 codeMax;
    codeMax.setAdd4(codeInfo, extent);
    clipped.min.m_quad = _mm_max_ps(box.min.m_quad, codeInfo.m_quad);
    clipped.max.m_quad = _mm_min_ps(box.max.m_quad, codeMax.m_quad);
}

void hkMoppBvTreeShapeBase::collectKeysInAabb(const hkAabb& box, hkArray<hkpShapeKey>& keys) const {
    hkAabb clipped;
    clipToCode(box, clipped);
    hkpMoppObbVirtualMachine machine;
    machine.runAabbQuery(getCodeRecord(), clipped, keys);
}

int hkMoppBvTreeShapeBase::collectKeysInAabbBuffer(const hkAabb& box, hkpShapeKey* buffer, int capacity) const {
    hkAabb clipped;
    clipToCode(box, clipped);
    // Starts on the caller's buffer; past capacity the array moves to storage of its own, which it frees.
    hkArray<hkpShapeKey> keys(buffer, 0, capacity);
    hkpMoppObbVirtualMachine machine;
    machine.runAabbQuery(getCodeRecord(), clipped, keys);
    // A count above capacity means the keys outgrew the buffer, so the caller must compare the two
    // before reading it.
    return keys.getSize();
}
