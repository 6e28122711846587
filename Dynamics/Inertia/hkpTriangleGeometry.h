#pragma once
// An indexed triangle mesh as the input of the geometry mass routines. A closed geometry has its triangles facing
// outward (counter-clockwise seen from outside): the volume integration relies on it. Either array may use a
// caller's buffer; only storage the geometry owns is freed with it.
#include "Common/Base/Container/Array/hkArray.h"
#include "Common/Base/Math/Vector/hkVector4.h"

struct hkpTriangleGeometry {
    struct Triangle {
        hkUint32 a;
        hkUint32 b;
        hkUint32 c;
    };

    hkpTriangleGeometry() = default;
    // Over the caller's full buffers, which stay the caller's.
    hkpTriangleGeometry(hkVector4* vertexBuffer, int numVertices, Triangle* triangleBuffer, int numTriangles)
        : vertices(vertexBuffer, numVertices, numVertices), triangles(triangleBuffer, numTriangles, numTriangles) {}

    // Every index below the vertex count: the routines refuse a geometry that names a missing vertex.
    bool hasValidIndices() const {
        const hkUint32 count = static_cast<hkUint32>(vertices.getSize());
        for (const Triangle& t : triangles) {
            if (t.a >= count || t.b >= count || t.c >= count)
                return false;
        }
        return true;
    }

    // Declared before the triangles, so the triangles are freed first.
    hkArray<hkVector4> vertices; // (m); w carried along
    hkArray<Triangle> triangles;
};
