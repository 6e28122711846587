#pragma once
// Triangle subparts for the extended mesh tests and benchmarks, and meshes in buffers of their own: a height-field
// grid of quads, two triangles each, with 32-bit or 16-bit indices.
#include "Collide/Shape/Compound/Collection/ExtendedMeshShape/hkpExtendedMeshShape.h"

#include <cmath>
#include <random>
#include <vector>

// The subpart over packed vertices (three floats each) and packed index triples; the index type follows Index.
template <typename Index>
hkpExtendedMeshShape::TrianglesSubpart makeTrianglesSubpart(const hkReal* vertices, int numVertices,
                                                            const Index* indices, int numTriangles) {
    static_assert(sizeof(Index) == 1 || sizeof(Index) == 2 || sizeof(Index) == 4);
    hkpExtendedMeshShape::TrianglesSubpart part;
    part.numTriangles = numTriangles;
    part.vertexBase = vertices;
    part.vertexStriding = 3 * sizeof(hkReal);
    part.numVertices = numVertices;
    part.indexBase = indices;
    part.indexStriding = 3 * sizeof(Index);
    part.indexType = sizeof(Index) == 1   ? hkpExtendedMeshShape::INDICES_INT8
                     : sizeof(Index) == 2 ? hkpExtendedMeshShape::INDICES_INT16
                                          : hkpExtendedMeshShape::INDICES_INT32;
    return part;
}

struct TestMesh {
    std::vector<hkReal> vertices; // x, y, z per vertex
    std::vector<hkUint32> indices32;
    std::vector<hkUint16> indices16;

    // A grid of columns x rows unit quads in x and z starting at x0, with random heights below 0.5.
    static TestMesh grid(int columns, int rows, hkReal x0, unsigned seed) {
        return grid(columns, rows, x0, seed, [](hkReal, hkReal) { return 0.0f; });
    }

    // The same grid laid over rolling hills (wavyHeight) some metres high, so that a ray along the ground crosses
    // rises and hollows instead of one flat slab.
    static TestMesh wavyGrid(int columns, int rows, unsigned seed) {
        return grid(columns, rows, 0.0f, seed, wavyHeight);
    }
    // The hills' height (m) at x, z, without the grid's bumps (up to 0.5 m above it).
    static hkReal wavyHeight(hkReal x, hkReal z) {
        return 4.0f * std::sin(0.13f * x) * std::cos(0.09f * z) + 1.5f * std::sin(0.41f * x + 0.37f * z);
    }

    template <typename Ground> static TestMesh grid(int columns, int rows, hkReal x0, unsigned seed, Ground ground) {
        TestMesh mesh;
        std::mt19937 random(seed);
        std::uniform_real_distribution<hkReal> height(0.0f, 0.5f);
        for (int r = 0; r <= rows; r++) {
            for (int c = 0; c <= columns; c++) {
                const hkReal x = x0 + hkReal(c), z = hkReal(r);
                mesh.vertices.insert(mesh.vertices.end(), {x, ground(x, z) + height(random), z});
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
        const int numVertices = int(vertices.size() / 3), numTriangles = int(indices32.size() / 3);
        return wide ? makeTrianglesSubpart(vertices.data(), numVertices, indices32.data(), numTriangles)
                    : makeTrianglesSubpart(vertices.data(), numVertices, indices16.data(), numTriangles);
    }
};
