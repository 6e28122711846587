#pragma once
// The scene-data mesh interface: a shape of sections, each naming a vertex buffer, a material, a primitive type and
// its indices. Only the reflected parts exist here; the memory mesh shape is the one implementation.
#include "Common/Base/Object/hkReferencedObject.h"

class hkMeshVertexBuffer : public hkReferencedObject {
public:
    HK_DECLARE_CLASS_ALLOCATOR(HK_MEMORY_CLASS_BASE)

    enum Flags {
        ACCESS_READ = 1,
        ACCESS_WRITE = 2,
        ACCESS_READ_WRITE = 3,
        ACCESS_WRITE_DISCARD = 4,
        ACCESS_ELEMENT_ARRAY = 8,
    };
    enum LockResult { RESULT_FAILURE = 0, RESULT_SUCCESS = 1, RESULT_IN_USE = 2 };
};

class hkMeshMaterial : public hkReferencedObject {
public:
    HK_DECLARE_CLASS_ALLOCATOR(HK_MEMORY_CLASS_BASE)
};

struct hkMeshSection {
    enum PrimitiveType : hkUint8 {
        PRIMITIVE_TYPE_UNKNOWN = 0,
        PRIMITIVE_TYPE_POINT_LIST = 1,
        PRIMITIVE_TYPE_LINE_LIST = 2,
        PRIMITIVE_TYPE_TRIANGLE_LIST = 3,
        PRIMITIVE_TYPE_TRIANGLE_STRIP = 4,
    };
    enum MeshSectionIndexType : hkUint8 { INDEX_TYPE_NONE = 0, INDEX_TYPE_UINT16 = 1, INDEX_TYPE_UINT32 = 2 };

    PrimitiveType primitiveType;
    hkInt32 numPrimitives;
    hkInt32 numIndices;
    hkInt32 vertexStartIndex;
    hkInt32 transformIndex;
    MeshSectionIndexType indexType;
    const void* indices;
    hkMeshVertexBuffer* vertexBuffer;
    hkMeshMaterial* material;
    hkInt32 sectionIndex;
};

// The construction record of a section.
struct hkMeshSectionCinfo {
    hkMeshVertexBuffer* vertexBuffer; // counted by the shape that holds the record
    hkMeshMaterial* material;         // counted by the shape that holds the record; may be null
    hkMeshSection::PrimitiveType primitiveType;
    hkInt32 numPrimitives;
    hkMeshSection::MeshSectionIndexType indexType;
    const void* indices; // the section's 16- or 32-bit indices
    hkInt32 vertexStartIndex;
    hkInt32 transformIndex;
};

// Abstract: the shapes are of its subclasses.
class hkMeshShape : public hkReferencedObject {
public:
    HK_DECLARE_CLASS_ALLOCATOR(HK_MEMORY_CLASS_BASE)

    enum AccessFlags { ACCESS_INDICES = 1, ACCESS_VERTEX_BUFFER = 2 };

    hkMeshShape() = default;
    explicit hkMeshShape(hkFinishLoadedObjectFlag flag) : hkReferencedObject(flag) {}
    ~hkMeshShape() override = 0;

    virtual int getNumSections() const = 0;
    // Fills sectionOut from section index; the vertex buffer and indices only when accessFlags ask for them.
    virtual void lockSection(int sectionIndex, hkUint8 accessFlags, hkMeshSection& sectionOut) const = 0;
    virtual void unlockSection(const hkMeshSection& section) const = 0;
    virtual const char* getName() const = 0;
};
