#pragma once
// Counts of point, line, triangle-list and triangle-strip sections, and their conversion into plain triangle-list
// index arrays of 16 or 32 bits. Strips keep the winding of their first triangle. No count is negative: a strip
// needs three indices before it holds a triangle.
#include "Common/Base/Container/Array/hkArray.h"
#include "Common/Base/Types/Geometry/Mesh/hkMeshShape.h"

// Vertices per primitive: 1, 2, 3, or 0 for an unknown type.
int hkPrimitiveVertexCount(hkMeshSection::PrimitiveType type);
// Indices of numPrimitives primitives; a strip of no primitives has no indices.
int hkPrimitiveIndexCount(hkMeshSection::PrimitiveType type, int numPrimitives);
// Primitives in numIndices indices (integer division); a strip of fewer than 3 indices has none.
int hkPrimitiveCount(hkMeshSection::PrimitiveType type, int numIndices);

// The triangle-list indices of numVertices consecutive vertices from startVertex. The 16-bit form keeps the low
// 16 bits of each index.
void hkAppendImplicitTriangleIndices16(hkMeshSection::PrimitiveType type, int numVertices, int startVertex,
                                       hkArray<hkUint16>& out);
void hkAppendImplicitTriangleIndices32(hkMeshSection::PrimitiveType type, int numVertices, int startVertex,
                                       hkArray<hkUint32>& out);
// The triangle-list form of numIndices indexed vertices, offset added to each index.
void hkAppendTriangleIndices16(hkMeshSection::PrimitiveType type, const hkUint16* indices, int numIndices, int offset,
                               hkArray<hkUint16>& out);
void hkAppendTriangleIndices32(hkMeshSection::PrimitiveType type, const hkUint32* indices, int numIndices, int offset,
                               hkArray<hkUint32>& out);

// A locked section's triangles. The 16-bit form ignores 32-bit sections; the 32-bit form widens 16-bit ones.
void hkAppendSectionTriangleIndices16(const hkMeshSection& section, hkArray<hkUint16>& out);
void hkAppendSectionTriangleIndices32(const hkMeshSection& section, hkArray<hkUint32>& out);
void hkAppendShapeSectionTriangleIndices16(const hkMeshShape& shape, int sectionIndex, hkArray<hkUint16>& out);
