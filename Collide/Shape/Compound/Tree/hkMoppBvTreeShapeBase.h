#pragma once
// A bounding-volume tree shape answered by a MOPP code. The shape holds a reference on the code and keeps its own
// copy of the code's data pointer, byte count and code info, so queries touch no code object; the code must not
// change while the shape uses it.
#include "Collide/Mopp/Machine/hkpMoppVirtualMachine.h"
#include "Collide/Shape/Compound/Tree/hkpBvTreeShape.h"

class hkMoppBvTreeShapeBase : public hkpBvTreeShape {
public:
    // code must not be null.
    hkMoppBvTreeShapeBase(hkpShapeType shapeType, const hkpMoppCode* code);
    ~hkMoppBvTreeShapeBase() override;
    hkMoppBvTreeShapeBase(const hkMoppBvTreeShapeBase&) = delete;
    hkMoppBvTreeShapeBase& operator=(const hkMoppBvTreeShapeBase&) = delete;

    void collectKeysInObb(const hkTransform& transform, const hkVector4& halfExtents, hkReal tolerance,
                          hkArray<hkpShapeKey>& keys) const override;
    // The box is first clipped to the code's box.
    void collectKeysInAabb(const hkAabb& box, hkArray<hkpShapeKey>& keys) const override;
    // As collectKeysInAabb; keys beyond capacity are counted, not written.
    int collectKeysInAabbBuffer(const hkAabb& box, hkpShapeKey* buffer, int capacity) const override;

    // The code as the machines read it.
    hkpMoppCodeRecord getCodeRecord() const { return hkpMoppCodeRecord(codeInfo, moppData, moppDataSize); }

    const hkpMoppCode* code;
    const hkUint8* moppData;
    int moppDataSize;
    // x, y, z: offset; w: scale
    hkVector4 codeInfo;

private:
    void clipToCode(const hkAabb& box, hkAabb& clipped) const;
};
