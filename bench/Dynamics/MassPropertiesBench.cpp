// Volume mass properties of a closed 20,000-triangle ellipsoid mesh, next to Bullet's principal-axis computation of
// a convex triangle mesh on the same triangles in the same run. The case reports its time ratio to Bullet and fails
// when the two volumes differ by more than 1e-3 relative.
#include "support/BenchMemory.h"

#include "Dynamics/Inertia/hkpInertiaTensorComputer.h"
#include "Dynamics/Inertia/hkpTriangleGeometry.h"

#include <BulletCollision/CollisionShapes/btConvexTriangleMeshShape.h>
#include <BulletCollision/CollisionShapes/btTriangleIndexVertexArray.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>

namespace {

// Rings of an ellipsoid between two poles, outward-facing: 2 slices (stacks - 1) triangles.
void massBenchEllipsoid(int slices, int stacks, hkpTriangleGeometry& g) {
    const hkReal radii[3] = {2.0f, 1.0f, 0.5f};
    const hkReal pi = 3.14159265f;
    g.vertices.pushBack(hkVector4(0, 0, radii[2], 0));
    // The poles are single vertices, so the rings run from 1 to stacks - 1. With 100 slices and
    // 101 stacks that gives 100 * 100 + 2 = 10,002 vertices.
    for (int s = 1; s < stacks; ++s) {
        const hkReal theta = pi * hkReal(s) / hkReal(stacks);
        for (int l = 0; l < slices; ++l) {
            const hkReal phi = 2.0f * pi * hkReal(l) / hkReal(slices);
            g.vertices.pushBack(hkVector4(radii[0] * std::sin(theta) * std::cos(phi),
                                          radii[1] * std::sin(theta) * std::sin(phi), radii[2] * std::cos(theta), 0));
        }
    }
    // Taken before the push, so the count is the index the south pole is about to get.
    const hkUint32 south = hkUint32(g.vertices.getSize());
    g.vertices.pushBack(hkVector4(0, 0, -radii[2], 0));
    // Index 0 is the north pole, hence the 1. The modulo joins the last slice to the first: with
    // 100 slices, ring(2, 100) is 101, the same vertex as ring(2, 0). Without it the mesh would
    // not be closed.
    const auto ring = [&](int s, int l) { return hkUint32(1 + (s - 1) * slices + (l % slices)); };
    for (int l = 0; l < slices; ++l) {
        g.triangles.pushBack({0, ring(1, l), ring(1, l + 1)});
        // The ring vertices come in the opposite order to the north cap's, which keeps the face
        // outward.
        g.triangles.pushBack({south, ring(stacks - 1, l + 1), ring(stacks - 1, l)});
        // Two triangles for each quad between neighbouring rings, split along the same diagonal.
        // For 101 stacks that is 99 quads a slice, so 198 triangles and the two caps, 200 in all.
        for (int s = 1; s + 1 < stacks; ++s) {
            g.triangles.pushBack({ring(s, l), ring(s + 1, l), ring(s + 1, l + 1)});
            g.triangles.pushBack({ring(s, l), ring(s + 1, l + 1), ring(s, l + 1)});
        }
    }
}

struct MassBenchBullet {
    double seconds;
    double volume;
};

// Bullet's time as the best of a few runs, and its volume.
MassBenchBullet massBenchBullet(hkpTriangleGeometry& g) {
    // Bullet gets pointers into the geometry's own arrays, not copies, so these must stay in place
    // until the runs are over.
    btIndexedMesh part;
    part.m_numTriangles = g.triangles.getSize();
    part.m_triangleIndexBase = reinterpret_cast<const unsigned char*>(g.triangles.begin());
    part.m_triangleIndexStride = sizeof(hkpTriangleGeometry::Triangle);
    part.m_numVertices = g.vertices.getSize();
    part.m_vertexBase = reinterpret_cast<const unsigned char*>(g.vertices.begin());
    // The stride steps over the fourth component, as Bullet reads three floats a vertex.
    part.m_vertexStride = sizeof(hkVector4);
    part.m_indexType = PHY_INTEGER;
    part.m_vertexType = PHY_FLOAT;
    btTriangleIndexVertexArray mesh;
    mesh.addIndexedMesh(part, PHY_INTEGER);
    // The false skips the local bounding box, which the mass computation does not need. The shape
    // refers to the mesh, so the mesh has to outlive it.
    btConvexTriangleMeshShape shape(&mesh, false);
    double best = 1e30;
    btScalar volume = 0;
    for (int run = 0; run < 3; ++run) {
        btTransform principal;
        btVector3 inertia;
        const auto start = std::chrono::steady_clock::now();
        shape.calculatePrincipalAxisTransform(principal, inertia, volume);
        benchmark::DoNotOptimize(inertia);
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return {best, double(volume)};
}

// Times each call itself as well, because the ratio needs the fastest run, to match Bullet's
// figure, and not the mean that the library reports.
void BM_GeometryVolumeMassProperties(benchmark::State& state) {
    BenchMemory memory;
    hkpTriangleGeometry geometry;
    massBenchEllipsoid(100, 101, geometry);
    hkpMassProperties out;
    double best = 1e30;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(hkpInertiaTensorComputer::computeGeometryVolumeMassProperties(geometry, 1.0f, out));
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    // Runs after the loop, so Bullet's time stays out of the reported one.
    const MassBenchBullet bullet = massBenchBullet(geometry);
    // Written as a negated <= so that a NaN volume fails too. For a volume near 4.18 the allowed
    // difference is about 0.004.
    if (!(std::fabs(double(out.volume) - bullet.volume) <= 1e-3 * bullet.volume))
        state.SkipWithError(
            ("volumes differ: " + std::to_string(out.volume) + " vs " + std::to_string(bullet.volume)).c_str());
    state.SetLabel(std::to_string(geometry.triangles.getSize()) + " triangles");
    // Below 1 means faster than Bullet: 2 ms against 4 ms gives 0.5.
    state.counters["ratio"] = best / bullet.seconds;
    state.counters["bullet ms"] = 1e3 * bullet.seconds;
}

BENCHMARK(BM_GeometryVolumeMassProperties)->Unit(benchmark::kMillisecond);

} // namespace
