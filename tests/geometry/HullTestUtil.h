#pragma once
// Shared by the hull tests: hand-made meshes on the grid and a check of a hull mesh's topology.
#include "geometry/ConvexHull/hkgpConvexHullImpl.h"

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <utility>
#include <vector>

using HullVertex = hkgpConvexHullImpl::Vertex;
using HullTriangle = hkgpConvexHullImpl::Triangle;
using HullEdge = hkgpConvexHullImpl::Edge;

struct GridPoint {
    int x, y, z;
};

inline HullVertex makeHullVertex(const GridPoint& g) {
    HullVertex v{};
    v.position.set(hkReal(g.x), hkReal(g.y), hkReal(g.z), 0.0f);
    v.gridX = g.x;
    v.gridY = g.y;
    v.gridZ = g.z;
    v.index = -1;
    return v;
}

// Adds the points as vertices (in order, so the list runs backwards) and the triangles (corner numbers into the
// points) with their planes, reference counts and twin links. Returns the vertices by point number.
inline std::vector<HullVertex*> addHullMesh(hkgpConvexHullImpl& impl, const std::vector<GridPoint>& points,
                                            const std::vector<std::array<int, 3>>& triangles) {
    std::vector<HullVertex*> vertices;
    for (const GridPoint& g : points)
        vertices.push_back(impl.mesh.addVertex(makeHullVertex(g)));
    std::map<std::pair<int, int>, std::pair<HullTriangle*, int>> open;
    for (const auto& corners : triangles) {
        HullTriangle from{};
        for (int i = 0; i < 3; ++i) {
            from.vertices[i] = vertices[corners[i]];
            vertices[corners[i]]->refCount++;
        }
        from.planeIndex = -1;
        from.index = -1;
        HullTriangle* t = impl.mesh.addTriangle(from);
        hkgpConvexHullImpl::setPlane(t);
        for (int e = 0; e < 3; ++e) {
            const int a = corners[e], b = corners[hkgpConvexHullImpl::nextEdge(e)];
            auto twin = open.find({b, a});
            if (twin != open.end()) {
                hkgpConvexHullImpl::bind(t, e, twin->second.first, twin->second.second);
                open.erase(twin);
            } else {
                open[{a, b}] = {t, e};
            }
        }
    }
    return vertices;
}

// Corner i of the cube of side `size` at the origin has x, y, z from bits 0, 1, 2 of i.
inline std::vector<GridPoint> cubeGridPoints(int size) {
    std::vector<GridPoint> points;
    for (int i = 0; i < 8; ++i)
        points.push_back({(i & 1) * size, ((i >> 1) & 1) * size, ((i >> 2) & 1) * size});
    return points;
}
// Outward, counter-clockwise seen from outside.
inline const std::vector<std::array<int, 3>> kCubeTriangles = {{0, 4, 6}, {0, 6, 2}, {1, 3, 7}, {1, 7, 5},
                                                               {0, 1, 5}, {0, 5, 4}, {2, 6, 7}, {2, 7, 3},
                                                               {0, 2, 3}, {0, 3, 1}, {4, 5, 7}, {4, 7, 6}};
inline const std::vector<GridPoint> kTetrahedronPoints = {{0, 0, 0}, {100, 0, 0}, {0, 100, 0}, {0, 0, 100}};
inline const std::vector<std::array<int, 3>> kTetrahedronTriangles = {{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 3}};

inline int countHullEdges(const hkgpConvexHullImpl& impl) {
    int edges = 0;
    for (HullEdge e = HullEdge::start(impl.mesh.getFirstTriangle(), 0); e.triangle; e.advance())
        ++edges;
    return edges;
}

// Counts agree with the lists, every link is set and its twin links back running the other way, reference
// counts match the triangles, no triangle has a zero normal, and V - E + T = 2 for a solid hull.
inline ::testing::AssertionResult hullMeshIsClosed(const hkgpConvexHullImpl& impl) {
    std::map<const HullVertex*, int> uses;
    int numVertices = 0;
    for (const HullVertex* v = impl.mesh.getFirstVertex(); v; v = v->next) {
        if (v->next && v->next->prev != v)
            return ::testing::AssertionFailure() << "vertex list back link broken";
        uses[v] = 0;
        ++numVertices;
    }
    if (numVertices != impl.mesh.getNumVertices())
        return ::testing::AssertionFailure() << "vertex count " << impl.mesh.getNumVertices() << " list " << numVertices;
    int numTriangles = 0;
    for (const HullTriangle* t = impl.mesh.getFirstTriangle(); t; t = t->next) {
        ++numTriangles;
        if (t->next && t->next->prev != t)
            return ::testing::AssertionFailure() << "triangle list back link broken";
        if (t->normal[0] == 0 && t->normal[1] == 0 && t->normal[2] == 0)
            return ::testing::AssertionFailure() << "zero normal";
        for (int e = 0; e < 3; ++e) {
            if (!uses.count(t->vertices[e]))
                return ::testing::AssertionFailure() << "triangle uses a vertex outside the list";
            uses[t->vertices[e]]++;
            const HullTriangle* n = hkgpConvexHullImpl::linkTriangle(t->links[e]);
            if (!n)
                return ::testing::AssertionFailure() << "unset link";
            const int ne = hkgpConvexHullImpl::linkEdge(t->links[e]);
            if (n->links[ne] != hkgpConvexHullImpl::makeLink(t, e))
                return ::testing::AssertionFailure() << "twin does not link back";
            if (n->vertices[ne] != t->vertices[hkgpConvexHullImpl::nextEdge(e)] ||
                n->vertices[hkgpConvexHullImpl::nextEdge(ne)] != t->vertices[e])
                return ::testing::AssertionFailure() << "twin does not run the other way";
        }
    }
    if (numTriangles != impl.mesh.getNumTriangles())
        return ::testing::AssertionFailure() << "triangle count " << impl.mesh.getNumTriangles() << " list "
                                             << numTriangles;
    for (const auto& [v, n] : uses)
        if (v->refCount != n)
            return ::testing::AssertionFailure() << "refCount " << v->refCount << " used by " << n;
    const int edges = countHullEdges(impl);
    if (numVertices - edges + numTriangles != 2)
        return ::testing::AssertionFailure() << "Euler: V " << numVertices << " E " << edges << " T " << numTriangles;
    return ::testing::AssertionSuccess();
}
