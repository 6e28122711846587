#pragma once
// The in-memory mesh shape: its sections, and the indices of all sections in two shared arrays.
#include "Common/Base/Container/Array/hkArray.h"
#include "Common/Base/Types/Geometry/Mesh/hkMeshShape.h"

class hkMemoryMeshShape : public hkMeshShape {
public:
    HK_DECLARE_CLASS_ALLOCATOR(HK_MEMORY_CLASS_BASE)

    hkMemoryMeshShape() : name(nullptr) {}
    explicit hkMemoryMeshShape(hkFinishLoadedObjectFlag flag)
        : hkMeshShape(flag), sections(flag), indices16(flag), indices32(flag) {}
    // Releases each section's vertex buffer and material.
    ~hkMemoryMeshShape() override;

    const hkClass* getClassType() const override;

    hkArray<hkMeshSectionCinfo> sections;
    hkArray<hkUint16> indices16;
    hkArray<hkUint32> indices32;
    const char* name;
};
