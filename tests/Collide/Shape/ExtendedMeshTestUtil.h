#pragma once
// Triangle meshes in buffers of their own for the extended mesh tests: a height-field grid of quads, two
// triangles each, with 32-bit or 16-bit indices.
#include <Collide/Shape/Compound/Collection/ExtendedMeshShape/hkpExtendedMeshShape.h>

#include <random>
#include <vector>

struct TestMesh {
    std::vector<hkReal> vertices; // x, y, z per vertex
    std::vector<hkUint32> indices32;
    std::vector<hkUint16> indices16;

    // A grid of columns x rows unit quads in x and z starting at x0, with random heights below 0.5.
    static TestMesh grid(int columns, int rows, hkReal x0, unsigned seed) {
        TestMesh mesh;
        std::mt19937 random(seed);
        std::uniform_real_distribution<hkReal> height(0.0f, 0.5f);
        for (int r = 0; r <= rows; r++) {
            for (int c = 0; c <= columns; c++) {
                mesh.vertices.insert(mesh.vertices.end(), {x0 + hkReal(c), height(random), hkReal(r)});
            }
        }
        for (int r = 0; r < rows; r++) {
            for (int c = 0; c < columns; c++) {
                const hkUint32 a = hkUint32(r * (columns + 1) + c), b = a + 1, d = a + hkUint32(columns + 1), e = d + 1;
                mesh.indices32.insert(mesh.indices32.end(), {a, d, b, b, d, e});
            }
        }
        mesh.indices16.assign(mesh.indices32.begin(), mesh.indices32.end());
        return mesh;
    }

    // The subpart over this mesh's buffers; 16-bit indices when wide is false.
    hkpExtendedMeshShape::TrianglesSubpart subpart(bool wide = true) const {
        hkpExtendedMeshShape::TrianglesSubpart part;
        part.numTriangles = int(indices32.size() / 3);
        part.vertexBase = vertices.data();
        part.vertexStriding = 3 * sizeof(hkReal);
        part.numVertices = int(vertices.size() / 3);
        part.indexBase = wide ? static_cast<const void*>(indices32.data()) : indices16.data();
        part.indexStriding = wide ? 3 * sizeof(hkUint32) : 3 * sizeof(hkUint16);
        part.indexType = wide ? hkpExtendedMeshShape::INDICES_INT32 : hkpExtendedMeshShape::INDICES_INT16;
        return part;
    }
};
