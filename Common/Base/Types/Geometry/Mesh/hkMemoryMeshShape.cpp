/*
 * Holds a mesh as section records whose index pointers lead into two arrays shared by all
 * sections, one of 16-bit and one of 32-bit indices. The constructor sizes those arrays in a first
 * pass and fills them in a second, taking references on vertex buffers and materials that the
 * destructor gives back. Locking a section only fills a view of the stored record.
 */
#include "Common/Base/Types/Geometry/Mesh/hkMemoryMeshShape.h"

#include "Common/Base/Memory/StatisticsCollector/hkStatisticsCollector.h"
#include "Common/Base/Reflection/Catalogue/hkSceneDataClasses.h"
#include "Common/Base/Types/Geometry/Mesh/hkMeshPrimitiveUtil.h"

hkMeshShape::~hkMeshShape() = default;

hkMemoryMeshShape::hkMemoryMeshShape(const hkMeshSectionCinfo* sectionInfos, int numSections) : name(nullptr) {
    // The totals are in indices, not bytes: a 16-bit list of 2 triangles and a 16-bit strip of 4
    // need 6 each, so num16 becomes 12 and the second section starts at element 6.
    int num16 = 0;
    int num32 = 0;
    for (int i = 0; i < numSections; ++i) {
        const hkMeshSectionCinfo& info = sectionInfos[i];
        const int count = hkPrimitiveIndexCount(info.primitiveType, info.numPrimitives);
        if (info.indexType == hkMeshSection::INDEX_TYPE_UINT16)
            num16 += count;
        else if (info.indexType == hkMeshSection::INDEX_TYPE_UINT32)
            num32 += count;
    }
    // Everything is reserved up front: the copies point into these arrays, so they must never move.
    indices16.reserve(num16);
    indices32.reserve(num32);
    sections.reserve(numSections);

    for (int i = 0; i < numSections; ++i) {
        hkMeshSectionCinfo copy = sectionInfos[i];
        // The record is copied with its raw pointers, so the shape takes its own references here,
        // to match the releases in the destructor.
        if (copy.vertexBuffer)
            copy.vertexBuffer->addReference();
        if (copy.material)
            copy.material->addReference();
        // A record without indices has none to copy, whatever its count says; it keeps its null pointer.
        const int count = copy.indices ? hkPrimitiveIndexCount(copy.primitiveType, copy.numPrimitives) : 0;
        if (copy.indices && copy.indexType == hkMeshSection::INDEX_TYPE_UINT16) {
            const int base = indices16.getSize();
            indices16.setSize(base + count);
            const auto* source = static_cast<const hkUint16*>(sectionInfos[i].indices);
            for (int j = 0; j < count; ++j)
                indices16[base + j] = source[j];
            // From here on the record points at the shape's copy, and the caller's index memory is
            // no longer needed for this section.
            copy.indices = indices16.begin() + base;
        } else if (copy.indices && copy.indexType == hkMeshSection::INDEX_TYPE_UINT32) {
            const int base = indices32.getSize();
            indices32.setSize(base + count);
            const auto* source = static_cast<const hkUint32*>(sectionInfos[i].indices);
            for (int j = 0; j < count; ++j)
                indices32[base + j] = source[j];
            copy.indices = indices32.begin() + base;
        }
        sections.pushBack(copy);
    }
}

hkMemoryMeshShape::~hkMemoryMeshShape() {
    // Index memory goes with the arrays themselves; only the counted objects need releasing by
    // hand.
    for (hkMeshSectionCinfo& section : sections) {
        if (section.vertexBuffer)
            section.vertexBuffer->removeReference();
        if (section.material)
            section.material->removeReference();
    }
}

const hkClass* hkMemoryMeshShape::getClassType() const {
    return &hkMemoryMeshShapeClass;
}

void hkMemoryMeshShape::calcContentStatistics(hkStatisticsCollector* collector, const hkClass*) const {
    // An array that does not own its storage is left out, so memory held by someone else is not
    // charged to this shape. Used and reserved bytes are given separately: 6 indices of 16 bits in
    // a capacity of 8 report 12 and 16.
    const auto reportArray = [collector](const char* label, const hkArrayBase& array, int elementSize) {
        if (array.ownsStorage())
            collector->addChunk(hkStatisticsCollector::MEMORY_ARRAY, label, array.m_data, array.getSize() * elementSize,
                                array.getCapacity() * elementSize);
    };
    reportArray("indices16", indices16, static_cast<int>(sizeof(hkUint16)));
    reportArray("indices32", indices32, static_cast<int>(sizeof(hkUint32)));
    reportArray("sections", sections, static_cast<int>(sizeof(hkMeshSectionCinfo)));
    for (const hkMeshSectionCinfo& section : sections) {
        if (section.vertexBuffer)
            collector->addReferencedObject("vertexBuffer", section.vertexBuffer, false);
        if (section.material)
            collector->addReferencedObject("material", section.material, false);
    }
}

// The view borrows its pointers: no reference is added and nothing is copied, so it must not
// outlive the shape. The index must be that of an existing section.
void hkMemoryMeshShape::lockSection(int sectionIndex, hkUint8 accessFlags, hkMeshSection& sectionOut) const {
    const hkMeshSectionCinfo& section = sections[sectionIndex];
    sectionOut.primitiveType = section.primitiveType;
    sectionOut.numPrimitives = section.numPrimitives;
    // Derived even for a section without indices, where readers take it as the number of
    // consecutive vertices.
    sectionOut.numIndices = hkPrimitiveIndexCount(section.primitiveType, section.numPrimitives);
    sectionOut.vertexStartIndex = section.vertexStartIndex;
    sectionOut.transformIndex = section.transformIndex;
    sectionOut.indexType = section.indexType;
    sectionOut.material = section.material;
    sectionOut.sectionIndex = sectionIndex;
    // The access flags decide just these two pointers; the other fields are filled whatever was
    // asked for.
    sectionOut.vertexBuffer = (accessFlags & ACCESS_VERTEX_BUFFER) ? section.vertexBuffer : nullptr;
    sectionOut.indices = ((accessFlags & ACCESS_INDICES) && section.indexType != hkMeshSection::INDEX_TYPE_NONE)
                             ? section.indices
                             : nullptr;
}
