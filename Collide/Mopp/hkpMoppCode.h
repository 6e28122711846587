#pragma once
// A compiled bounding-volume tree over the children of a shape collection, as byte code that the query machines
// interpret. Built once and then only read: shapes and machines keep the data pointer and byte count, so the byte
// array must not change or move while a shape uses the code.
#include "Common/Base/Container/Array/hkArray.h"
#include "Common/Base/Math/Vector/hkVector4.h"
#include "Common/Base/Object/hkReferencedObject.h"

enum hkpMoppCodeBuildType : hkUint8 {
    CODE_CHUNKED = 0,
    CODE_UNCHUNKED = 1,
    // A code no build has finished yet.
    BUILD_NOT_SET = 2,
};

class hkpMoppCode : public hkReferencedObject {
public:
    HK_DECLARE_CLASS_ALLOCATOR(HK_MEMORY_CLASS_MOPP)

    using BuildType = hkpMoppCodeBuildType;

    hkpMoppCode() = default;

    // The 32-bit big-endian operand in the four bytes after the opcode at position (a chunk jump's target).
    hkUint32 readChunkOperand(int position) const;
    // Writes the operand after the opcode at position, most significant byte first.
    void writeChunkOperand(hkUint32 value, int position);

    int getCodeSize() const { return data.getSize(); }

    // x, y, z: the tree box's minimum corner (offset); w: the scale that maps (p - offset) into the 24-bit integer
    // space of the code, whose every axis spans 2^24 units.
    hkVector4 codeInfo{0.0f, 0.0f, 0.0f, 0.0f};
    hkArray<hkUint8> data;
    hkpMoppCodeBuildType buildType = BUILD_NOT_SET;
};
