/*
 * Converts between primitive and index counts and appends the triangle-list form of sections to
 * index arrays. The public append functions differ only in where an index comes from, consecutive
 * vertices or a 16-bit or 32-bit array; each passes that source as a callable to one shared
 * template, which grows the output and unrolls strips. The section functions choose the source by
 * index type. Output is added behind what the array already holds, and point and line sections add
 * nothing.
 */
#include "Common/Base/Types/Geometry/Mesh/hkMeshPrimitiveUtil.h"

#include "Common/Base/Memory/Thread/hkThreadMemory.h"

namespace {
// The largest int, held in 64 bits so that sums and products are compared before they are
// narrowed.
constexpr hkInt64 MESH_PRIMITIVE_MAX_ENTRIES = 0x7FFFFFFF;
} // namespace

int hkPrimitiveVertexCount(hkMeshSection::PrimitiveType type) {
    switch (type) {
    case hkMeshSection::PRIMITIVE_TYPE_POINT_LIST:
        return 1;
    case hkMeshSection::PRIMITIVE_TYPE_LINE_LIST:
        return 2;
    case hkMeshSection::PRIMITIVE_TYPE_TRIANGLE_LIST:
    // A strip counts 3 as well, although each triangle after its first adds just one index.
    case hkMeshSection::PRIMITIVE_TYPE_TRIANGLE_STRIP:
        return 3;
    default:
        return 0;
    }
}

int hkPrimitiveIndexCount(hkMeshSection::PrimitiveType type, int numPrimitives) {
    if (numPrimitives <= 0)
        return 0;
    // Computed in 64 bits: 800,000,000 listed triangles would need 2,400,000,000 indices, more
    // than an int holds, and so give 0.
    hkInt64 count = 0;
    switch (type) {
    case hkMeshSection::PRIMITIVE_TYPE_POINT_LIST:
        count = numPrimitives;
        break;
    case hkMeshSection::PRIMITIVE_TYPE_LINE_LIST:
        count = 2 * hkInt64(numPrimitives);
        break;
    case hkMeshSection::PRIMITIVE_TYPE_TRIANGLE_LIST:
        count = 3 * hkInt64(numPrimitives);
        break;
    case hkMeshSection::PRIMITIVE_TYPE_TRIANGLE_STRIP:
        count = hkInt64(numPrimitives) + 2;
        break;
    default:
        break;
    }
    // A count an int cannot hold is no count, rather than a wrapped (negative) one.
    return count <= MESH_PRIMITIVE_MAX_ENTRIES ? int(count) : 0;
}

// Leftover indices are dropped: 7 indices hold 2 listed triangles or 3 lines, while a strip of 7
// holds 5 triangles.
int hkPrimitiveCount(hkMeshSection::PrimitiveType type, int numIndices) {
    if (numIndices <= 0)
        return 0;
    switch (type) {
    case hkMeshSection::PRIMITIVE_TYPE_POINT_LIST:
        return numIndices;
    case hkMeshSection::PRIMITIVE_TYPE_LINE_LIST:
        return numIndices / 2;
    case hkMeshSection::PRIMITIVE_TYPE_TRIANGLE_LIST:
        return numIndices / 3;
    case hkMeshSection::PRIMITIVE_TYPE_TRIANGLE_STRIP:
        return numIndices >= 3 ? numIndices - 2 : 0;
    default:
        return 0;
    }
}

namespace {

// Entries the triangle-list form of count entries adds: lists pass whole triangles, strips give count - 2
// triangles. 0 when they would be more than an int counts.
int meshPrimitiveTriangleEntries(hkMeshSection::PrimitiveType type, int count) {
    hkInt64 entries = 0;
    if (type == hkMeshSection::PRIMITIVE_TYPE_TRIANGLE_LIST)
        entries = count > 0 ? count : 0;
    else if (type == hkMeshSection::PRIMITIVE_TYPE_TRIANGLE_STRIP)
        entries = 3 * hkInt64(hkPrimitiveCount(type, count));
    return entries <= MESH_PRIMITIVE_MAX_ENTRIES ? int(entries) : 0;
}

// Writes the triangle-list form of entries entry(0) .. entry(count - 1) behind out's elements; nothing when out
// cannot grow by them.
template <typename Index, typename Entry>
void meshPrimitiveAppend(hkMeshSection::PrimitiveType type, int count, Entry entry, hkArray<Index>& out) {
    // Zero covers point and line types, strips under three entries and results too large for an
    // int, so none of them touches out.
    const int added = meshPrimitiveTriangleEntries(type, count);
    if (added == 0)
        return;
    // The old size is kept because the new entries start there; dst is taken only after setSize,
    // which may move the storage.
    const int base = out.getSize();
    if (hkInt64(base) + added > MESH_PRIMITIVE_MAX_ENTRIES || out.setSize(base + added) != HK_SUCCESS)
        return;
    Index* dst = out.begin() + base;
    if (type == hkMeshSection::PRIMITIVE_TYPE_TRIANGLE_LIST) {
        for (int j = 0; j < added; ++j)
            dst[j] = static_cast<Index>(entry(j));
        return;
    }
    // Each entry from the third on closes one triangle, so count - 2 rounds fill exactly the added
    // entries. A strip a b c d gives a b c, then for k = 3 the swapped b d c.
    for (int k = 2; k < count; ++k, dst += 3) {
        // Odd triangles of a strip run the other way round; swapping their last two keeps the first's winding.
        const bool odd = (k & 1) != 0;
        dst[0] = static_cast<Index>(entry(k - 2));
        dst[1] = static_cast<Index>(entry(odd ? k : k - 1));
        dst[2] = static_cast<Index>(entry(odd ? k - 1 : k));
    }
}

} // namespace

void hkAppendImplicitTriangleIndices16(hkMeshSection::PrimitiveType type, int numVertices, int startVertex,
                                       hkArray<hkUint16>& out) {
    // The sum is unsigned, and the 16-bit output then keeps its low half: three vertices from
    // 65535 come out as 65535, 0, 1.
    meshPrimitiveAppend(
        type, numVertices, [=](int j) { return static_cast<hkUint32>(startVertex) + j; }, out);
}

void hkAppendImplicitTriangleIndices32(hkMeshSection::PrimitiveType type, int numVertices, int startVertex,
                                       hkArray<hkUint32>& out) {
    meshPrimitiveAppend(
        type, numVertices, [=](int j) { return static_cast<hkUint32>(startVertex) + j; }, out);
}

void hkAppendTriangleIndices16(hkMeshSection::PrimitiveType type, const hkUint16* indices, int numIndices, int offset,
                               hkArray<hkUint16>& out) {
    if (!indices)
        return;
    // Unsigned addition also serves a negative offset: -1 added to index 5 wraps round to 4.
    meshPrimitiveAppend(
        type, numIndices, [=](int j) { return static_cast<hkUint32>(offset) + indices[j]; }, out);
}

void hkAppendTriangleIndices32(hkMeshSection::PrimitiveType type, const hkUint32* indices, int numIndices, int offset,
                               hkArray<hkUint32>& out) {
    if (!indices)
        return;
    meshPrimitiveAppend(
        type, numIndices, [=](int j) { return static_cast<hkUint32>(offset) + indices[j]; }, out);
}

// An unindexed section uses numIndices as its vertex count and starts at vertexStartIndex. Indexed
// sections are appended with offset 0, so their vertexStartIndex is not added.
void hkAppendSectionTriangleIndices16(const hkMeshSection& section, hkArray<hkUint16>& out) {
    switch (section.indexType) {
    case hkMeshSection::INDEX_TYPE_NONE:
        hkAppendImplicitTriangleIndices16(section.primitiveType, section.numIndices, section.vertexStartIndex, out);
        break;
    case hkMeshSection::INDEX_TYPE_UINT16:
        hkAppendTriangleIndices16(section.primitiveType, static_cast<const hkUint16*>(section.indices),
                                  section.numIndices, 0, out);
        break;
    default:
        break;
    }
}

void hkAppendSectionTriangleIndices32(const hkMeshSection& section, hkArray<hkUint32>& out) {
    switch (section.indexType) {
    case hkMeshSection::INDEX_TYPE_NONE:
        hkAppendImplicitTriangleIndices32(section.primitiveType, section.numIndices, section.vertexStartIndex, out);
        break;
    case hkMeshSection::INDEX_TYPE_UINT32:
        hkAppendTriangleIndices32(section.primitiveType, static_cast<const hkUint32*>(section.indices),
                                  section.numIndices, 0, out);
        break;
    case hkMeshSection::INDEX_TYPE_UINT16: {
        // Widening takes two steps: the triangles are first built as 16-bit indices in scratch
        // memory, then copied one by one into the wider output.
        const int count = meshPrimitiveTriangleEntries(section.primitiveType, section.numIndices);
        // The scratch size in bytes must fit an int as well, which limits this path to
        // 1,073,741,823 entries.
        if (count == 0 || count > MESH_PRIMITIVE_MAX_ENTRIES / hkInt64(sizeof(hkUint16)))
            break;
        hkThreadMemory& memory = hkThreadMemory::getInstance();
        auto* buffer = static_cast<hkUint16*>(memory.allocateStack(count * static_cast<int>(sizeof(hkUint16))));
        {
            // Without room in the stack area the indices gather on the heap instead.
            hkArray<hkUint16> temporary(buffer, 0, buffer ? count : 0);
            // The scratch array starts empty with room for exactly the entries this call appends,
            // so it does not outgrow a stack buffer.
            hkAppendTriangleIndices16(section.primitiveType, static_cast<const hkUint16*>(section.indices),
                                      section.numIndices, 0, temporary);
            const int base = out.getSize();
            if (out.setSize(base + temporary.getSize()) == HK_SUCCESS) {
                for (int j = 0; j < temporary.getSize(); ++j)
                    out[base + j] = temporary[j];
            }
        }
        // Given back only after the inner block has ended the array that used it; heap storage was
        // already released by the array.
        if (buffer)
            memory.deallocateStack(buffer);
        break;
    }
    default:
        break;
    }
}

void hkAppendShapeSectionTriangleIndices16(const hkMeshShape& shape, int sectionIndex, hkArray<hkUint16>& out) {
    hkMeshSection section;
    // Only the indices are requested, since no vertex data is read. The append has to happen
    // before unlockSection, while the section's pointers are still held.
    shape.lockSection(sectionIndex, hkMeshShape::ACCESS_INDICES, section);
    hkAppendSectionTriangleIndices16(section, out);
    shape.unlockSection(section);
}
