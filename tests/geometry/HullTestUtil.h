#pragma once
// Shared by the hull tests: hand-made meshes on the grid, a check of a hull mesh's topology, point families,
// containment, volume and brute-force references.
#include "geometry/ConvexHull/hkgpConvexHull.h"
#include "geometry/ConvexHull/hkgpConvexHullImpl.h"
#include "support/BaseTestContext.h"
#include "support/HullPointSets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <numbers>
#include <random>
#include <set>
#include <string>
#include <tuple>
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
        return ::testing::AssertionFailure()
               << "vertex count " << impl.mesh.getNumVertices() << " list " << numVertices;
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
        return ::testing::AssertionFailure()
               << "triangle count " << impl.mesh.getNumTriangles() << " list " << numTriangles;
    for (const auto& [v, n] : uses)
        if (v->refCount != n)
            return ::testing::AssertionFailure() << "refCount " << v->refCount << " used by " << n;
    const int edges = countHullEdges(impl);
    if (numVertices - edges + numTriangles != 2)
        return ::testing::AssertionFailure() << "Euler: V " << numVertices << " E " << edges << " T " << numTriangles;
    return ::testing::AssertionSuccess();
}

// ---- Point families and checks on built hulls ----

namespace hulltest {

// Corner i of the unit cube at the origin has x, y, z from bits 0, 1, 2 of i; every w is `w`.
inline std::vector<hkVector4> unitCubePoints(float w = 0.0f) {
    std::vector<hkVector4> points;
    for (int i = 0; i < 8; ++i)
        points.push_back(hkVector4(float(i & 1), float((i >> 1) & 1), float((i >> 2) & 1), w));
    return points;
}

inline int reportsWithId(const std::vector<RecordingError::Report>& reports, hkUint32 id) {
    int n = 0;
    for (const auto& r : reports)
        n += r.id == id;
    return n;
}

inline std::vector<hkVector4> spherePoints(unsigned seed, int n) {
    return hullSpherePoints(seed, n);
}
inline std::vector<hkVector4> ballPoints(unsigned seed, int n) {
    return hullBallPoints(seed, n);
}

// k^3 points of a lattice of spacing 1, shuffled.
inline std::vector<hkVector4> latticePoints(unsigned seed, int k) {
    std::vector<hkVector4> points;
    for (int x = 0; x < k; ++x)
        for (int y = 0; y < k; ++y)
            for (int z = 0; z < k; ++z)
                points.push_back(hkVector4(float(x), float(y), float(z), 0.0f));
    std::shuffle(points.begin(), points.end(), std::mt19937(seed));
    return points;
}

// n points in a unit square, flat or tilted, each moved by up to `jitter` off its plane.
inline std::vector<hkVector4> squarePoints(unsigned seed, int n, bool tilted, float jitter) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(0.0f, 1.0f), j(-jitter, jitter);
    std::vector<hkVector4> points;
    for (int i = 0; i < n; ++i) {
        const float a = u(rng), b = u(rng), off = jitter > 0.0f ? j(rng) : 0.0f;
        if (tilted)
            points.push_back(hkVector4(a, 0.6f * b + 0.8f * off, -0.8f * b + 0.6f * off + 0.3f * a, 0.0f));
        else
            points.push_back(hkVector4(a, b, off, 0.0f));
    }
    return points;
}

struct Double3 {
    double x, y, z;
};

inline Double3 gridPositionD(const hkgpConvexHullImpl& impl, const HullVertex* v) {
    return {double(impl.gridOffset(0)) + double(impl.gridScale(0)) * v->gridX,
            double(impl.gridOffset(1)) + double(impl.gridScale(1)) * v->gridY,
            double(impl.gridOffset(2)) + double(impl.gridScale(2)) * v->gridZ};
}

// Volume and surface area of a solid hull, in double, over grid positions mapped back.
inline std::pair<double, double> hullVolumeAndArea(const hkgpConvexHull& hull) {
    const hkgpConvexHullImpl& impl = *hull.getImpl();
    double volume = 0.0, area = 0.0;
    for (const HullTriangle* t = impl.mesh.getFirstTriangle(); t; t = t->next) {
        const Double3 a = gridPositionD(impl, t->vertices[0]);
        const Double3 b = gridPositionD(impl, t->vertices[1]);
        const Double3 c = gridPositionD(impl, t->vertices[2]);
        volume += (a.x * (b.y * c.z - b.z * c.y) - a.y * (b.x * c.z - b.z * c.x) + a.z * (b.x * c.y - b.y * c.x)) / 6.0;
        const Double3 u{b.x - a.x, b.y - a.y, b.z - a.z}, w{c.x - a.x, c.y - a.y, c.z - a.z};
        const Double3 n{u.y * w.z - u.z * w.y, u.z * w.x - u.x * w.z, u.x * w.y - u.y * w.x};
        area += 0.5 * std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
    }
    return {volume, area};
}

// Every input point is exactly inside and within half a grid step (plus rounding) of or behind every triangle's
// plane, taken in double from grid positions mapped back.
// Large sets are checked on an evenly spread sample of about maxChecked points (each check visits every triangle).
inline ::testing::AssertionResult hullContainsPoints(const hkgpConvexHull& hull, const std::vector<hkVector4>& all,
                                                     size_t maxChecked = 20000) {
    std::vector<hkVector4> points;
    const size_t stride = all.size() > maxChecked ? all.size() / (maxChecked / 10) : 1;
    for (size_t i = 0; i < all.size(); i += stride)
        points.push_back(all[i]);
    const hkgpConvexHullImpl& impl = *hull.getImpl();
    double extent = 0.0, step = 0.0;
    for (int a = 0; a < 3; ++a) {
        extent = std::max(extent, 2.0 * 2047.0 * double(impl.gridScale(a)));
        step += double(impl.gridScale(a)) * double(impl.gridScale(a));
    }
    const double tolerance = 0.5 * std::sqrt(step) + 1e-6 * extent;
    for (size_t i = 0; i < points.size(); ++i) {
        if (!hull.isPointInside(points[i], false))
            return ::testing::AssertionFailure() << "point " << i << " not inside";
    }
    for (const HullTriangle* t = impl.mesh.getFirstTriangle(); t; t = t->next) {
        const Double3 a = gridPositionD(impl, t->vertices[0]);
        const Double3 b = gridPositionD(impl, t->vertices[1]);
        const Double3 c = gridPositionD(impl, t->vertices[2]);
        const Double3 u{b.x - a.x, b.y - a.y, b.z - a.z}, w{c.x - a.x, c.y - a.y, c.z - a.z};
        Double3 n{u.y * w.z - u.z * w.y, u.z * w.x - u.x * w.z, u.x * w.y - u.y * w.x};
        const double l = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
        n = {n.x / l, n.y / l, n.z / l};
        for (size_t i = 0; i < points.size(); ++i) {
            const double d = n.x * (points[i](0) - a.x) + n.y * (points[i](1) - a.y) + n.z * (points[i](2) - a.z);
            if (d > tolerance)
                return ::testing::AssertionFailure() << "point " << i << " is " << d << " in front of a triangle";
        }
    }
    return ::testing::AssertionSuccess();
}

} // namespace hulltest

namespace hulltest {

// The volume of the points' hull by brute force in double: every triangle of points with all others behind it
// adds its cone from the centroid. Points are assumed in general position (no four on a face).
inline double bruteForceVolume(const std::vector<hkVector4>& points) {
    const int n = int(points.size());
    double c[3] = {0, 0, 0};
    for (const hkVector4& p : points)
        for (int k = 0; k < 3; ++k)
            c[k] += double(p(k)) / n;
    double volume = 0.0;
    for (int i = 0; i < n; ++i)
        for (int j = i + 1; j < n; ++j)
            for (int k = j + 1; k < n; ++k) {
                double a[3], b[3], d[3], nrm[3];
                for (int m = 0; m < 3; ++m) {
                    a[m] = double(points[j](m)) - points[i](m);
                    b[m] = double(points[k](m)) - points[i](m);
                    d[m] = double(points[i](m)) - c[m];
                }
                nrm[0] = a[1] * b[2] - a[2] * b[1];
                nrm[1] = a[2] * b[0] - a[0] * b[2];
                nrm[2] = a[0] * b[1] - a[1] * b[0];
                const double len = std::sqrt(nrm[0] * nrm[0] + nrm[1] * nrm[1] + nrm[2] * nrm[2]);
                if (len < 1e-12)
                    continue;
                int above = 0, below = 0;
                for (int m = 0; m < n; ++m) {
                    const double s = (nrm[0] * (double(points[m](0)) - points[i](0)) +
                                      nrm[1] * (double(points[m](1)) - points[i](1)) +
                                      nrm[2] * (double(points[m](2)) - points[i](2))) /
                                     len;
                    above += s > 1e-9;
                    below += s < -1e-9;
                }
                if (above && below)
                    continue;
                volume += std::fabs(nrm[0] * d[0] + nrm[1] * d[1] + nrm[2] * d[2]) / 6.0;
            }
    return volume;
}

struct PointFamily {
    std::string name;
    std::vector<hkVector4> points;
};

// The families of tens of thousands of points: seconds of a core each, so most checks take them in the long suite.
inline std::vector<PointFamily> largeRobustFamilies(unsigned seed) {
    std::vector<PointFamily> f;
    f.push_back({"sphere 100k", spherePoints(seed, 100000)});
    f.push_back({"ball 100k", ballPoints(seed, 100000)});
    auto far = spherePoints(seed, 100000);
    far.push_back(hkVector4(-10.0f, 0.0f, 0.0f, 0.0f)); // inserted last: it removes most of the hull
    f.push_back({"sphere 100k and one point far out", far});
    f.push_back({"lattice 20^3", latticePoints(seed, 20)});
    return f;
}

// The families the robustness and equivalence tests run on, for one seed.
inline std::vector<PointFamily> robustFamilies(unsigned seed, bool large) {
    std::vector<PointFamily> f;
    f.push_back({"sphere 10k", spherePoints(seed, 10000)});
    f.push_back({"ball 10k", ballPoints(seed, 10000)});
    if (large) {
        for (auto& family : largeRobustFamilies(seed))
            f.push_back(std::move(family));
    }
    f.push_back({"lattice 5^3", latticePoints(seed, 5)});
    f.push_back({"square with jitter", squarePoints(seed, 2000, false, 1e-7f)});
    f.push_back({"tilted square with jitter", squarePoints(seed, 2000, true, 1e-7f)});
    auto dup = ballPoints(seed, 2000);
    const size_t base = dup.size();
    for (size_t i = 0; i < 2 * base; ++i)
        dup.push_back(dup[i % base]);
    std::shuffle(dup.begin(), dup.end(), std::mt19937(seed));
    f.push_back({"duplicates", dup});
    auto out = ballPoints(seed, 5000);
    out.insert(out.begin() + 2500, hkVector4(0.0f, 0.0f, 50.0f, 0.0f));
    f.push_back({"ball and one point far out", out});
    return f;
}

// Triangles by their corners' grid coordinates, rotated to start at the smallest corner.
using GridTriangle = std::array<std::tuple<int, int, int>, 3>;
inline std::set<GridTriangle> gridTriangles(const hkgpConvexHull& hull) {
    std::set<GridTriangle> set;
    for (const auto* t = hull.getFirstTriangle(); t; t = t->next) {
        GridTriangle key;
        for (int i = 0; i < 3; ++i)
            key[i] = {t->vertices[i]->gridX, t->vertices[i]->gridY, t->vertices[i]->gridZ};
        std::rotate(key.begin(), std::min_element(key.begin(), key.end()), key.end());
        set.insert(key);
    }
    return set;
}

// The build's walk to each new point's first visible triangle must give the hull that scanning every triangle
// gives: the same vertices in the same order and the same triangles. The caller resets
// hkgpConvexHullImpl::s_referenceSeedScan when the test ends.
inline void expectSeedWalkGivesTheReferenceScansHull(const PointFamily& family) {
    hkgpConvexHull walked, scanned;
    hkgpConvexHullImpl::s_referenceSeedScan = false;
    const int dimension = walked.build(family.points.data(), int(family.points.size()));
    hkgpConvexHullImpl::s_referenceSeedScan = true;
    ASSERT_EQ(scanned.build(family.points.data(), int(family.points.size())), dimension);
    ASSERT_EQ(walked.getNumVertices(), scanned.getNumVertices());
    for (const auto *a = walked.getFirstVertex(), *b = scanned.getFirstVertex(); a; a = a->next, b = b->next)
        ASSERT_TRUE(a->gridX == b->gridX && a->gridY == b->gridY && a->gridZ == b->gridZ &&
                    a->position(0) == b->position(0) && a->position(1) == b->position(1) &&
                    a->position(2) == b->position(2));
    EXPECT_EQ(gridTriangles(walked), gridTriangles(scanned));
}

// The length of the hull's grid cell diagonal: the scale of its rounding.
inline double robustGridScaleLength(const hkgpConvexHull& hull) {
    const hkVector4& s = hull.getImpl()->gridScale;
    return std::sqrt(double(s(0)) * s(0) + double(s(1)) * s(1) + double(s(2)) * s(2));
}

// A family's hull is closed, holds every point, and (on the sets small enough to check vertices times planes)
// every vertex lies inside every plane; the 100,000 points on the unit sphere give its volume.
inline void expectClosedHullContainingItsPoints(const PointFamily& family) {
    hkgpConvexHull hull;
    hkgpConvexHullBuildConfig config;
    const bool enclosing = family.points.size() <= 20000;
    config.ensurePlaneEnclosing = enclosing;
    ASSERT_EQ(hull.build(family.points.data(), int(family.points.size()), config), 3);
    ASSERT_TRUE(hullMeshIsClosed(*hull.getImpl()));
    EXPECT_TRUE(hullContainsPoints(hull, family.points));
    const double extent = 2.0 * 2047.0 * robustGridScaleLength(hull);
    hkArray<hkVector4> planes;
    hull.getPlanes(planes);
    for (const hkVector4& plane : planes) {
        for (const auto* v = hull.getFirstVertex(); v && enclosing; v = v->next)
            ASSERT_LE(plane.dot3(v->position) + plane(3), 1e-6 * extent);
    }
    if (family.name == "sphere 100k") {
        EXPECT_NEAR(hullVolumeAndArea(hull).first, 4.0 * std::numbers::pi / 3.0, 1e-3);
    }
}

} // namespace hulltest

namespace hulltest {

// n points on the ellipsoid with semi-axes a, b, c about the origin.
inline std::vector<hkVector4> ellipsoidPoints(unsigned seed, int n, float a, float b, float c) {
    std::vector<hkVector4> points = spherePoints(seed, n);
    for (hkVector4& p : points)
        p.set(p(0) * a, p(1) * b, p(2) * c, 0.0f);
    return points;
}

struct MassReference {
    double volume = 0.0;
    double centroid[3] = {0, 0, 0};
    // About the centroid, for unit mass.
    double inertia[3][3] = {};
};

// Volume, centroid and inertia of a solid hull in double, over the grid positions mapped back: each triangle and the
// origin form a tetrahedron whose second moments are the canonical tetrahedron's covariance carried over by its
// corner matrix.
inline MassReference hullMassReference(const hkgpConvexHull& hull) {
    const hkgpConvexHullImpl& impl = *hull.getImpl();
    double volume = 0.0, first[3] = {0, 0, 0}, second[3][3] = {};
    for (const HullTriangle* t = impl.mesh.getFirstTriangle(); t; t = t->next) {
        const Double3 p[3] = {gridPositionD(impl, t->vertices[0]), gridPositionD(impl, t->vertices[1]),
                              gridPositionD(impl, t->vertices[2])};
        double a[3][3]; // columns are the corners
        for (int c = 0; c < 3; ++c) {
            a[0][c] = p[c].x;
            a[1][c] = p[c].y;
            a[2][c] = p[c].z;
        }
        const double det = a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) -
                           a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
                           a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
        volume += det / 6.0;
        for (int r = 0; r < 3; ++r)
            first[r] += det / 24.0 * (a[r][0] + a[r][1] + a[r][2]);
        // Canonical covariance: 1/120 with 2 on the diagonal and 1 elsewhere.
        for (int r = 0; r < 3; ++r)
            for (int s = 0; s < 3; ++s) {
                double sum = 0.0;
                for (int i = 0; i < 3; ++i)
                    for (int j = 0; j < 3; ++j)
                        sum += a[r][i] * (i == j ? 2.0 : 1.0) * a[s][j];
                second[r][s] += det * sum / 120.0;
            }
    }
    MassReference m;
    m.volume = volume;
    for (int r = 0; r < 3; ++r)
        m.centroid[r] = first[r] / volume;
    double central[3][3];
    for (int r = 0; r < 3; ++r)
        for (int s = 0; s < 3; ++s)
            central[r][s] = second[r][s] / volume - m.centroid[r] * m.centroid[s];
    const double trace = central[0][0] + central[1][1] + central[2][2];
    for (int r = 0; r < 3; ++r)
        for (int s = 0; s < 3; ++s)
            m.inertia[r][s] = (r == s ? trace : 0.0) - central[r][s];
    return m;
}

// The eight corners of a box with the given half extents, turned by rotation and moved by centre.
inline std::vector<hkVector4> boxCorners(const hkVector4& halfExtents, const hkRotation& rotation,
                                         const hkVector4& centre) {
    std::vector<hkVector4> points;
    for (int i = 0; i < 8; ++i) {
        hkVector4 local((i & 1 ? 1.0f : -1.0f) * halfExtents(0), (i & 2 ? 1.0f : -1.0f) * halfExtents(1),
                        (i & 4 ? 1.0f : -1.0f) * halfExtents(2), 0.0f);
        hkVector4 p;
        p.setRotatedDir(rotation, local);
        p.add4(centre);
        p(3) = 0.0f;
        points.push_back(p);
    }
    return points;
}

} // namespace hulltest

namespace hulltest {

// Half the diagonal of one grid cell of the hull.
inline double halfGridCell(const hkgpConvexHull& hull) {
    const hkgpConvexHullImpl& impl = *hull.getImpl();
    double step = 0.0;
    for (int a = 0; a < 3; ++a)
        step += double(impl.gridScale(a)) * double(impl.gridScale(a));
    return 0.5 * std::sqrt(step);
}

inline std::vector<hkVector4> storedPositions(const hkgpConvexHull& hull) {
    std::vector<hkVector4> out;
    for (const HullVertex* v = hull.getFirstVertex(); v; v = v->next)
        out.push_back(v->position);
    return out;
}

inline std::vector<const HullVertex*> vertexAddresses(const hkgpConvexHull& hull) {
    std::vector<const HullVertex*> out;
    for (const HullVertex* v = hull.getFirstVertex(); v; v = v->next)
        out.push_back(v);
    return out;
}

} // namespace hulltest

namespace hulltest {

// A plane in double: a point x is inside when n . x + w <= 0.
struct PlaneD {
    double n[3];
    double w;
    double distance(const Double3& p) const { return n[0] * p.x + n[1] * p.y + n[2] * p.z + w; }
};

inline PlaneD planeD(const hkVector4& plane) {
    return {{double(plane(0)), double(plane(1)), double(plane(2))}, double(plane(3))};
}

// The part of a convex polygon inside the plane.
inline std::vector<Double3> clipPolygonD(const std::vector<Double3>& polygon, const PlaneD& plane) {
    std::vector<Double3> out;
    for (size_t i = 0; i < polygon.size(); ++i) {
        const Double3& a = polygon[i];
        const Double3& b = polygon[(i + 1) % polygon.size()];
        const double da = plane.distance(a), db = plane.distance(b);
        if (da <= 0.0)
            out.push_back(a);
        if ((da < 0.0 && db > 0.0) || (da > 0.0 && db < 0.0)) {
            const double t = da / (da - db);
            out.push_back({a.x + t * (b.x - a.x), a.y + t * (b.y - a.y), a.z + t * (b.z - a.z)});
        }
    }
    return out;
}

// The faces of the convex polyhedron inside every plane (assumed bounded, within 1e4 of the origin): each plane's
// polygon is a large square in it clipped by all the others.
inline std::vector<std::vector<Double3>> polyhedronFacesD(const std::vector<PlaneD>& planes) {
    std::vector<std::vector<Double3>> faces;
    for (size_t i = 0; i < planes.size(); ++i) {
        const PlaneD& p = planes[i];
        const double len = std::sqrt(p.n[0] * p.n[0] + p.n[1] * p.n[1] + p.n[2] * p.n[2]);
        const Double3 n{p.n[0] / len, p.n[1] / len, p.n[2] / len};
        const Double3 o{-p.w / len * n.x, -p.w / len * n.y, -p.w / len * n.z};
        // Two axes in the plane.
        Double3 u = std::fabs(n.x) < 0.6 ? Double3{0.0, n.z, -n.y} : Double3{-n.z, 0.0, n.x};
        const double ul = std::sqrt(u.x * u.x + u.y * u.y + u.z * u.z);
        u = {u.x / ul, u.y / ul, u.z / ul};
        const Double3 v{n.y * u.z - n.z * u.y, n.z * u.x - n.x * u.z, n.x * u.y - n.y * u.x};
        const double r = 1e4;
        std::vector<Double3> polygon;
        for (const auto& [a, b] : std::vector<std::pair<double, double>>{{-r, -r}, {r, -r}, {r, r}, {-r, r}})
            polygon.push_back({o.x + a * u.x + b * v.x, o.y + a * u.y + b * v.y, o.z + a * u.z + b * v.z});
        for (size_t j = 0; j < planes.size() && polygon.size() >= 3; ++j)
            if (j != i)
                polygon = clipPolygonD(polygon, planes[j]);
        if (polygon.size() >= 3)
            faces.push_back(polygon);
    }
    return faces;
}

// Volume of the polyhedron inside every plane: cones from the average of its face corners.
inline double polyhedronVolumeD(const std::vector<PlaneD>& planes) {
    const auto faces = polyhedronFacesD(planes);
    Double3 c{0, 0, 0};
    size_t count = 0;
    for (const auto& f : faces)
        for (const Double3& p : f) {
            c = {c.x + p.x, c.y + p.y, c.z + p.z};
            ++count;
        }
    if (!count)
        return 0.0;
    c = {c.x / count, c.y / count, c.z / count};
    double volume = 0.0;
    for (const auto& f : faces) {
        Double3 area{0, 0, 0};
        for (size_t i = 0; i < f.size(); ++i) {
            const Double3& a = f[i];
            const Double3& b = f[(i + 1) % f.size()];
            area = {area.x + a.y * b.z - a.z * b.y, area.y + a.z * b.x - a.x * b.z, area.z + a.x * b.y - a.y * b.x};
        }
        const double a2 = std::sqrt(area.x * area.x + area.y * area.y + area.z * area.z);
        const Double3 n{area.x / a2, area.y / a2, area.z / a2};
        const double height = std::fabs(n.x * (f[0].x - c.x) + n.y * (f[0].y - c.y) + n.z * (f[0].z - c.z));
        volume += a2 * 0.5 * height / 3.0;
    }
    return volume;
}

// The triangle planes of a solid hull in double, from grid positions mapped back.
inline std::vector<PlaneD> hullPlanesD(const hkgpConvexHull& hull) {
    const hkgpConvexHullImpl& impl = *hull.getImpl();
    std::vector<PlaneD> planes;
    for (const HullTriangle* t = impl.mesh.getFirstTriangle(); t; t = t->next) {
        const Double3 a = gridPositionD(impl, t->vertices[0]);
        const Double3 b = gridPositionD(impl, t->vertices[1]);
        const Double3 c = gridPositionD(impl, t->vertices[2]);
        const Double3 u{b.x - a.x, b.y - a.y, b.z - a.z}, w{c.x - a.x, c.y - a.y, c.z - a.z};
        Double3 n{u.y * w.z - u.z * w.y, u.z * w.x - u.x * w.z, u.x * w.y - u.y * w.x};
        const double l = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
        if (l == 0.0)
            continue;
        n = {n.x / l, n.y / l, n.z / l};
        planes.push_back({{n.x, n.y, n.z}, -(n.x * a.x + n.y * a.y + n.z * a.z)});
    }
    return planes;
}

// The volume of a solid hull clipped in double by each plane in turn (kept: n . x + w <= 0).
inline double clippedHullVolumeD(const hkgpConvexHull& hull, const std::vector<PlaneD>& clips) {
    std::vector<PlaneD> planes = hullPlanesD(hull);
    planes.insert(planes.end(), clips.begin(), clips.end());
    return polyhedronVolumeD(planes);
}

// The largest distance, in double, of a point in front of a triangle plane of a solid hull (grid positions mapped
// back); negative when every point is strictly inside.
inline double largestPlaneDistance(const hkgpConvexHull& hull, const std::vector<hkVector4>& points) {
    double largest = -1e300;
    for (const PlaneD& plane : hullPlanesD(hull))
        for (const hkVector4& p : points)
            largest = std::max(largest, plane.distance({p(0), p(1), p(2)}));
    return largest;
}

} // namespace hulltest
