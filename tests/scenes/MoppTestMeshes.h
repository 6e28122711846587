#pragma once
// Triangle meshes for the MOPP tests and benchmarks: random soups and a track-like strip, each owning the vertex
// and index lists its extended mesh shape reads.
#include "scenes/ExtendedMeshTestUtil.h"

#include <cmath>
#include <random>
#include <vector>

struct MoppTestMesh {
    std::vector<hkReal> vertices; // x, y, z per vertex
    std::vector<hkUint32> indices;

    int numTriangles() const { return int(indices.size() / 3); }
    hkVector4 vertex(int i) const { return hkVector4(vertices[3 * i], vertices[3 * i + 1], vertices[3 * i + 2]); }
    hkVector4 corner(int triangle, int k) const { return vertex(int(indices[3 * triangle + k])); }

    // n triangles of random size (up to about 6 m) and orientation in a cube of the given side (m).
    static MoppTestMesh soup(int n, unsigned seed, hkReal side = 100.0f) {
        MoppTestMesh mesh;
        std::mt19937 random(seed);
        std::uniform_real_distribution<hkReal> place(0.0f, side), corner(-3.0f, 3.0f);
        for (int t = 0; t < n; t++) {
            const hkReal cx = place(random), cy = place(random), cz = place(random);
            for (int k = 0; k < 3; k++) {
                mesh.vertices.insert(mesh.vertices.end(),
                                     {cx + corner(random), cy + corner(random), cz + corner(random)});
                mesh.indices.push_back(hkUint32(3 * t + k));
            }
        }
        return mesh;
    }

    // A road of the given number of quads (two triangles each), 12 m wide and 2 m long, winding and climbing
    // gently like a race track.
    static MoppTestMesh strip(int quads) {
        MoppTestMesh mesh;
        for (int i = 0; i <= quads; i++) {
            const hkReal t = hkReal(i) * 0.003f;
            const hkReal x = 400.0f * std::sin(t), z = 300.0f * std::sin(2.0f * t), y = 8.0f * std::sin(3.0f * t);
            const hkReal dx = 400.0f * std::cos(t), dz = 600.0f * std::cos(2.0f * t);
            const hkReal length = std::sqrt(dx * dx + dz * dz);
            const hkReal sideX = -dz / length * 6.0f, sideZ = dx / length * 6.0f;
            mesh.vertices.insert(mesh.vertices.end(), {x - sideX, y, z - sideZ, x + sideX, y, z + sideZ});
        }
        for (int i = 0; i < quads; i++) {
            const hkUint32 a = hkUint32(2 * i), b = a + 1, c = a + 2, d = a + 3;
            mesh.indices.insert(mesh.indices.end(), {a, c, b, b, c, d});
        }
        return mesh;
    }

    // The mesh reads this object's lists, which must outlive it.
    hkpExtendedMeshShape* makeShape(hkReal radius = 0.05f) const {
        auto* shape = new hkpExtendedMeshShape(radius, 12);
        shape->addTrianglesSubpart(
            makeTrianglesSubpart(vertices.data(), int(vertices.size() / 3), indices.data(), numTriangles()));
        return shape;
    }
};
