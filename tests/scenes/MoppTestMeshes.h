#pragma once
// Triangle meshes for the MOPP tests and benchmarks: random soups, a track-like strip and flat grids, each owning
// the vertex and index lists its extended mesh shape reads.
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

    // A soup of n small triangles crossed by long ones (one in 50) reaching across the whole cube, as wall and
    // fence strips cross a track's clutter: no plane leaves the long ones to one side.
    static MoppTestMesh crossedSoup(int n, unsigned seed, hkReal side = 100.0f) {
        MoppTestMesh mesh = soup(n, seed, side);
        std::mt19937 random(seed + 1);
        std::uniform_real_distribution<hkReal> place(0.0f, side);
        for (int t = 0; t < n; t += 50) {
            const int axis = t / 50 % 3;
            hkReal a[3] = {place(random), place(random), place(random)};
            hkReal b[3] = {a[0], a[1], a[2]};
            a[axis] = 0.0f;
            b[axis] = side;
            const hkUint32 first = hkUint32(mesh.vertices.size() / 3);
            mesh.vertices.insert(mesh.vertices.end(),
                                 {a[0], a[1], a[2], b[0], b[1], b[2], b[0] + 0.5f, b[1] + 0.5f, b[2]});
            mesh.indices.insert(mesh.indices.end(), {first, first + 1, first + 2});
        }
        return mesh;
    }

    // A flat grid of unit quads (two triangles each) at height 0 in x and z: along every split direction thousands
    // of triangles share their minimum. Damaged, every 7th triangle is collapsed to a segment (every 35th to a
    // point) and every 11th is listed a second time, as careless exports leave them.
    static MoppTestMesh flatGrid(int columns, int rows, bool damaged) {
        MoppTestMesh mesh;
        for (int j = 0; j <= rows; j++) {
            for (int i = 0; i <= columns; i++)
                mesh.vertices.insert(mesh.vertices.end(), {hkReal(i), 0.0f, hkReal(j)});
        }
        for (int j = 0; j < rows; j++) {
            for (int i = 0; i < columns; i++) {
                const hkUint32 a = hkUint32(j * (columns + 1) + i), b = a + 1, c = a + hkUint32(columns + 1), d = c + 1;
                mesh.indices.insert(mesh.indices.end(), {a, c, b, b, c, d});
            }
        }
        if (!damaged)
            return mesh;
        const int n = mesh.numTriangles();
        for (int t = 0; t < n; t += 7) {
            mesh.indices[3 * t + 2] = mesh.indices[3 * t + 1];
            if (t % 35 == 0)
                mesh.indices[3 * t + 1] = mesh.indices[3 * t];
        }
        for (int t = 3; t < n; t += 11)
            mesh.indices.insert(mesh.indices.end(),
                                {mesh.indices[3 * t], mesh.indices[3 * t + 1], mesh.indices[3 * t + 2]});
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
