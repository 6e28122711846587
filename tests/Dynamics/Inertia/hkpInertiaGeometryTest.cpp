// Mass properties of triangle geometries, shape trees and constraint trees, against closed-form answers and a
// tetrahedral decomposition in double precision.
#include "Dynamics/Inertia/hkpInertiaTensorComputer.h"
#include "Dynamics/Inertia/hkpTriangleGeometry.h"

#include "tests/Dynamics/Inertia/InertiaTestUtil.h"

#include "Collide/Shape/Compound/Collection/ExtendedMeshShape/hkpExtendedMeshShape.h"
#include "Collide/Shape/Compound/Collection/List/hkpListShape.h"
#include "Collide/Shape/Compound/Tree/hkpMoppBvTreeShape.h"
#include "Collide/Shape/Convex/Box/hkpBoxShape.h"
#include "Collide/Shape/Convex/Capsule/hkpCapsuleShape.h"
#include "Collide/Shape/Convex/ConvexTranslate/hkpConvexTranslateShape.h"
#include "Collide/Shape/Convex/ConvexVertices/hkpConvexVerticesShape.h"
#include "Collide/Shape/Convex/Sphere/hkpSphereShape.h"
#include "Collide/Shape/HeightField/Plane/hkpPlaneShape.h"
#include "Common/Base/Math/Functions/hkFloatFunctions.h"
#include "Dynamics/Entity/hkpRigidBody.h"
#include "constraints/Data/hkpConstraintData.h"
#include "constraints/Instance/hkpConstraintInstance.h"
#include "geometry/ConvexHull/hkgpConvexHull.h"
#include "scenes/ExtendedMeshTestUtil.h"
#include "support/MathTestUtil.h"
#include "support/MoppTestContext.h"
#include "support/RandomHull.h"
#include "support/RefusedScratchFrames.h"

#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace {

using inertiatest::expectDiagonalNear;
using inertiatest::expectMatrixNear;
using inertiatest::sameBytes;
using inertiatest::sentinelRecord;

class InertiaGeometryTest : public MoppTestContext {
protected:
    void TearDown() override {
        for (hkReferencedObject* o : m_objects)
            o->removeReference();
        MoppTestContext::TearDown();
    }
    template <class T> T* keep(T* object) {
        m_objects.push_back(object);
        return object;
    }
    std::vector<hkReferencedObject*> m_objects;
};

// Owns its arrays: the geometries of the tests are built from plain lists.
struct GeometryFixture {
    hkpTriangleGeometry geometry;
    GeometryFixture(const std::vector<hkVector4>& vertices, const std::vector<std::array<hkUint32, 3>>& triangles) {
        for (const hkVector4& v : vertices)
            geometry.vertices.pushBack(v);
        for (const auto& t : triangles)
            geometry.triangles.pushBack({t[0], t[1], t[2]});
    }
};

// The box [lo, hi] with outward faces; inward swaps every triangle's winding.
GeometryFixture boxGeometry(const hkVector4& lo, const hkVector4& hi, bool inward = false) {
    std::vector<hkVector4> v;
    for (int i = 0; i < 8; ++i)
        v.emplace_back(i & 1 ? hi(0) : lo(0), i & 2 ? hi(1) : lo(1), i & 4 ? hi(2) : lo(2), 0.0f);
    std::vector<std::array<hkUint32, 3>> t = {{0, 2, 1}, {1, 2, 3}, {4, 5, 6}, {5, 7, 6}, {0, 1, 4}, {1, 5, 4},
                                              {2, 6, 3}, {3, 6, 7}, {0, 4, 2}, {2, 4, 6}, {1, 3, 5}, {3, 7, 5}};
    if (inward)
        for (auto& tri : t)
            std::swap(tri[1], tri[2]);
    return GeometryFixture(v, t);
}

// Volume, centre and inertia about the centre of a closed mesh by tetrahedra from the origin, in double.
struct ExactMass {
    double volume = 0;
    double centre[3] = {0, 0, 0};
    double inertia[3][3] = {};
};

ExactMass exactMass(const hkpTriangleGeometry& g, double mass) {
    ExactMass r;
    double first[3] = {0, 0, 0};
    double second[3][3] = {};
    for (const auto& t : g.triangles) {
        double p[3][3];
        const hkUint32 idx[3] = {t.a, t.b, t.c};
        for (int i = 0; i < 3; ++i)
            for (int k = 0; k < 3; ++k)
                p[i][k] = g.vertices[int(idx[i])](k);
        const double det = p[0][0] * (p[1][1] * p[2][2] - p[1][2] * p[2][1]) -
                           p[0][1] * (p[1][0] * p[2][2] - p[1][2] * p[2][0]) +
                           p[0][2] * (p[1][0] * p[2][1] - p[1][1] * p[2][0]);
        const double v = det / 6.0;
        r.volume += v;
        double s[3];
        for (int k = 0; k < 3; ++k) {
            s[k] = p[0][k] + p[1][k] + p[2][k];
            first[k] += v * s[k] / 4.0;
        }
        for (int a = 0; a < 3; ++a)
            for (int b = 0; b < 3; ++b) {
                double sum = s[a] * s[b];
                for (int i = 0; i < 3; ++i)
                    sum += p[i][a] * p[i][b];
                second[a][b] += v * sum / 20.0;
            }
    }
    const double density = mass / r.volume;
    for (int k = 0; k < 3; ++k)
        r.centre[k] = first[k] / r.volume;
    double cov[3][3];
    for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b)
            cov[a][b] = density * second[a][b] - mass * r.centre[a] * r.centre[b];
    const double trace = cov[0][0] + cov[1][1] + cov[2][2];
    for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b)
            r.inertia[a][b] = (a == b ? trace : 0.0) - cov[a][b];
    return r;
}

// The closed, outward triangulation of a random hull: each face plane's points fanned around their centre. Four
// nearly coplanar points give two planes holding the same points: that face is fanned once, or it would be covered
// twice and the mesh no longer closed.
GeometryFixture triangulatedHull(const RandomHull& hull) {
    std::vector<std::array<hkUint32, 3>> triangles;
    std::set<std::vector<int>> faces;
    for (const auto& plane : hull.planes) {
        std::vector<int> onPlane;
        for (int i = 0; i < int(hull.points.size()); ++i) {
            const hkVector4& p = hull.points[i];
            const double d = plane[0] * p(0) + plane[1] * p(1) + plane[2] * p(2) + plane[3];
            if (std::fabs(d) < 1e-4)
                onPlane.push_back(i);
        }
        if (!faces.insert(onPlane).second)
            continue;
        double c[3] = {0, 0, 0};
        for (int i : onPlane)
            for (int k = 0; k < 3; ++k)
                c[k] += hull.points[i](k) / double(onPlane.size());
        // Two axes in the plane, counter-clockwise about the outward normal.
        const double n[3] = {plane[0], plane[1], plane[2]};
        double u[3] = {hull.points[onPlane[0]](0) - c[0], hull.points[onPlane[0]](1) - c[1],
                       hull.points[onPlane[0]](2) - c[2]};
        const double w[3] = {n[1] * u[2] - n[2] * u[1], n[2] * u[0] - n[0] * u[2], n[0] * u[1] - n[1] * u[0]};
        auto angle = [&](int i) {
            double d[3];
            for (int k = 0; k < 3; ++k)
                d[k] = hull.points[i](k) - c[k];
            return std::atan2(d[0] * w[0] + d[1] * w[1] + d[2] * w[2], d[0] * u[0] + d[1] * u[1] + d[2] * u[2]);
        };
        std::sort(onPlane.begin(), onPlane.end(), [&](int a, int b) { return angle(a) < angle(b); });
        for (std::size_t i = 1; i + 1 < onPlane.size(); ++i)
            triangles.push_back({hkUint32(onPlane[0]), hkUint32(onPlane[i]), hkUint32(onPlane[i + 1])});
    }
    return GeometryFixture(hull.points, triangles);
}

// Whether every edge is used once each way: a hull with nearly coplanar points can still fan into an open mesh,
// and an open mesh has no volume to compare.
bool isClosedMesh(const hkpTriangleGeometry& g) {
    std::map<std::pair<hkUint32, hkUint32>, int> edges;
    for (const auto& t : g.triangles) {
        ++edges[{t.a, t.b}];
        ++edges[{t.b, t.c}];
        ++edges[{t.c, t.a}];
    }
    for (const auto& [edge, count] : edges) {
        const auto back = edges.find({edge.second, edge.first});
        if (count != 1 || back == edges.end() || back->second != 1)
            return false;
    }
    return true;
}

// The reference-box floor applied to an exact answer: a moment under a tenth of the box's (twice the vertex box)
// is raised to that tenth, the centre goes to the box centre along that axis and the products of inertia of that
// axis lose their negative values. Borderline when a moment lies within 0.1% of its floor, where float and double
// may decide differently.
enum class FloorState { none, applied, borderline };

FloorState applyReferenceBoxFloor(const hkpTriangleGeometry& g, double mass, ExactMass& exact) {
    double lo[3] = {1e30, 1e30, 1e30}, hi[3] = {-1e30, -1e30, -1e30};
    for (const hkVector4& v : g.vertices)
        for (int k = 0; k < 3; ++k) {
            lo[k] = std::fmin(lo[k], v(k));
            hi[k] = std::fmax(hi[k], v(k));
        }
    FloorState state = FloorState::none;
    for (int i = 0; i < 3; ++i) {
        const double ej = hi[(i + 1) % 3] - lo[(i + 1) % 3], ek = hi[(i + 2) % 3] - lo[(i + 2) % 3];
        const double floor = 0.1 * mass / 3.0 * (ej * ej + ek * ek);
        if (std::fabs(exact.inertia[i][i] - floor) < 1e-3 * floor)
            return FloorState::borderline;
        if (exact.inertia[i][i] < floor) {
            state = FloorState::applied;
            exact.inertia[i][i] = floor;
            exact.centre[i] = 0.5 * (hi[i] + lo[i]);
            for (int j = 0; j < 3; ++j)
                if (j != i) {
                    exact.inertia[i][j] = std::fmax(exact.inertia[i][j], 0.0);
                    exact.inertia[j][i] = std::fmax(exact.inertia[j][i], 0.0);
                }
        }
    }
    return state;
}

void expectNearRelative(double actual, double expected, double scale, const char* what) {
    EXPECT_NEAR(actual, expected, 1e-4 * scale) << what;
}

// The edge cases of the geometry routines, each against its closed-form answer.
TEST_F(InertiaGeometryTest, GeometryEdgeCases) {
    // A closed unit cube of mass 6: m (1 + 1) / 12 = 1 on each axis.
    {
        GeometryFixture cube = boxGeometry(hkVector4(0, 0, 0), hkVector4(1, 1, 1));
        hkpMassProperties out = sentinelRecord();
        ASSERT_EQ(hkpInertiaTensorComputer::computeGeometryVolumeMassProperties(cube.geometry, 6.0f, out), HK_SUCCESS);
        EXPECT_NEAR(out.volume, 1.0f, 1e-6f);
        EXPECT_EQ(out.mass, 6.0f);
        expectVectorNear(out.centerOfMass, hkVector4(0.5f, 0.5f, 0.5f), 1e-6f);
        expectDiagonalNear(out.inertiaTensor, 1, 1, 1, 1e-5, "unit cube");
    }
    // Inward-facing: no volume; the strict routine writes nothing, the fallback gives the box twice the
    // bounding box (half extents 1) at the box centre.
    {
        GeometryFixture cube = boxGeometry(hkVector4(0, 0, 0), hkVector4(1, 1, 1), true);
        hkpMassProperties out = sentinelRecord();
        EXPECT_EQ(hkpInertiaTensorComputer::computeGeometryVolumeMassProperties(cube.geometry, 6.0f, out), HK_FAILURE);
        EXPECT_TRUE(sameBytes(out, sentinelRecord()));
        hkpInertiaTensorComputer::computeGeometryVolumeMassPropertiesWithFallback(cube.geometry, 6.0f, out);
        EXPECT_FLOAT_EQ(out.volume, 8.0f);
        EXPECT_EQ(out.mass, 6.0f);
        expectVectorNear(out.centerOfMass, hkVector4(0.5f, 0.5f, 0.5f), 1e-6f);
        expectDiagonalNear(out.inertiaTensor, 4, 4, 4, 1e-6, "reference box");
        // Mass <= 0 counts as 1.
        hkpInertiaTensorComputer::computeGeometryVolumeMassPropertiesWithFallback(cube.geometry, 0.0f, out);
        EXPECT_EQ(out.mass, 1.0f);
    }
    // A spindle along x (two pyramids on a diamond of half width w, tips at -1 and 3, mass 2). Against the
    // reference box (half extents 4, 2w, 2w) every moment is small: about x m w^2 / 5 under a tenth of
    // m (8 w^2) / 3. Each gets that tenth, and the centre moves from 0.5 to the box centre 1 along x.
    {
        const hkReal w = 0.1f;
        GeometryFixture spindle(
            {hkVector4(-1, 0, 0), hkVector4(3, 0, 0), hkVector4(0, w, 0), hkVector4(0, 0, w), hkVector4(0, -w, 0),
             hkVector4(0, 0, -w)},
            {{0, 3, 2}, {0, 4, 3}, {0, 5, 4}, {0, 2, 5}, {1, 2, 3}, {1, 3, 4}, {1, 4, 5}, {1, 5, 2}});
        hkpMassProperties out = sentinelRecord();
        ASSERT_EQ(hkpInertiaTensorComputer::computeGeometryVolumeMassProperties(spindle.geometry, 2.0f, out),
                  HK_SUCCESS);
        const ExactMass exact = exactMass(spindle.geometry, 2.0);
        EXPECT_NEAR(exact.inertia[0][0], 2.0 * w * w / 5.0, 1e-6);
        EXPECT_NEAR(exact.centre[0], 0.5, 1e-6);
        EXPECT_NEAR(out.volume, exact.volume, 1e-6);
        const double across = 0.1 * 2.0 / 3.0 * (16.0 + 4.0 * w * w);
        expectDiagonalNear(out.inertiaTensor, 0.1 * 2.0 / 3.0 * 8.0 * w * w, across, across, 1e-5, "floored");
        expectVectorNear(out.centerOfMass, hkVector4(1, 0, 0), 1e-6f);
    }
}

// A right triangle of mass 1 as a sheet and as a slab: about its centroid the sheet has Ixx = Iyy = 1/18,
// Izz = 1/9, Ixy = 1/36; the slab of thickness t adds t^2 / 12 about x and y and has volume t * area.
TEST_F(InertiaGeometryTest, TriangleSheetAndSlab) {
    const hkVector4 v0(0, 0, 0), v1(1, 0, 0), v2(0, 1, 0);
    struct Case {
        hkReal thickness;
        double volume;
        double extra;
    } cases[] = {{0.0f, 0.0, 0.0}, {0.1f, 0.05, 0.01 / 12.0}};
    for (const Case& c : cases) {
        hkpMassProperties out = sentinelRecord();
        ASSERT_EQ(hkpInertiaTensorComputer::computeTriangleSurfaceMassProperties(v0, v1, v2, 1.0f, c.thickness, out),
                  HK_SUCCESS);
        EXPECT_NEAR(out.volume, c.volume, 1e-7) << c.thickness;
        EXPECT_EQ(out.mass, 1.0f);
        expectVectorNear(out.centerOfMass, hkVector4(1.0f / 3, 1.0f / 3, 0), 1e-5f);
        const double expected[3][3] = {
            {1.0 / 18 + c.extra, 1.0 / 36, 0}, {1.0 / 36, 1.0 / 18 + c.extra, 0}, {0, 0, 1.0 / 9}};
        expectMatrixNear(out.inertiaTensor, expected, 1e-5, "triangle");
    }
    // A slab too small to have a plane is a point mass: nothing about its own centre, wherever it lies. Its
    // inertia about the origin used to be stored as if about the centre, counted twice by every caller.
    {
        const hkVector4 p(10, 0, 0);
        hkpMassProperties out = sentinelRecord();
        ASSERT_EQ(hkpInertiaTensorComputer::computeTriangleSurfaceMassProperties(p, p, p, 1.0f, 0.1f, out), HK_SUCCESS);
        expectVectorNear(out.centerOfMass, p, 1e-6f);
        expectDiagonalNear(out.inertiaTensor, 0, 0, 0, 1e-6, "point");
    }
    hkpMassProperties out = sentinelRecord();
    EXPECT_EQ(hkpInertiaTensorComputer::computeTriangleSurfaceMassProperties(v0, v1, v2, 1.0f, -0.1f, out), HK_FAILURE);
    EXPECT_EQ(hkpInertiaTensorComputer::computeTriangleSurfaceMassProperties(v0, v1, v2, 0.0f, 0.1f, out), HK_FAILURE);
    EXPECT_TRUE(sameBytes(out, sentinelRecord()));
}

// Two triangles far apart, one four times the other's area: by area the centre lies near the large one, without
// the flag halfway. Thickness 0 is refused.
TEST_F(InertiaGeometryTest, SurfaceWeightsByAreaOrEqually) {
    GeometryFixture pair({hkVector4(0, 0, 0), hkVector4(1, 0, 0), hkVector4(0, 1, 0), hkVector4(10, 0, 0),
                          hkVector4(12, 0, 0), hkVector4(10, 2, 0)},
                         {{0, 1, 2}, {3, 4, 5}});
    const double small = 1.0 / 3, large = 10.0 + 2.0 / 3;
    struct Case {
        bool areaWeighted;
        double centreX;
    } cases[] = {{true, (small + 4 * large) / 5}, {false, (small + large) / 2}};
    for (const Case& c : cases) {
        hkpMassProperties out = sentinelRecord();
        ASSERT_EQ(hkpInertiaTensorComputer::computeGeometrySurfaceMassProperties(pair.geometry, 0.01f, c.areaWeighted,
                                                                                 5.0f, out),
                  HK_SUCCESS);
        EXPECT_EQ(out.mass, 5.0f);
        EXPECT_NEAR(out.centerOfMass(0), c.centreX, 1e-4) << c.areaWeighted;
        EXPECT_EQ(out.volume, sentinelRecord().volume) << "the volume is the caller's";
    }
    hkpMassProperties out = sentinelRecord();
    EXPECT_EQ(hkpInertiaTensorComputer::computeGeometrySurfaceMassProperties(pair.geometry, 0.0f, true, 5.0f, out),
              HK_FAILURE);
    EXPECT_TRUE(sameBytes(out, sentinelRecord()));
}

// A triangle naming a vertex past the end used to be read outside the array, and a surface without triangles
// divided by a total weight of 0 and wrote NaN while reporting success. Both are refused now.
TEST_F(InertiaGeometryTest, BrokenGeometriesAreRefused) {
    GeometryFixture cube = boxGeometry(hkVector4(0, 0, 0), hkVector4(1, 1, 1));
    cube.geometry.triangles[5].b = 8;
    hkpMassProperties out = sentinelRecord();
    EXPECT_EQ(hkpInertiaTensorComputer::computeGeometryVolumeMassProperties(cube.geometry, 6.0f, out), HK_FAILURE);
    EXPECT_EQ(hkpInertiaTensorComputer::computeGeometrySurfaceMassProperties(cube.geometry, 0.1f, true, 6.0f, out),
              HK_FAILURE);
    EXPECT_TRUE(sameBytes(out, sentinelRecord()));
    hkpInertiaTensorComputer::computeGeometryVolumeMassPropertiesWithFallback(cube.geometry, 6.0f, out);
    EXPECT_FLOAT_EQ(out.volume, 8.0f);
    expectDiagonalNear(out.inertiaTensor, 4, 4, 4, 1e-6, "reference box");

    // A non-finite vertex used to drop the faces that touch it, leaving an open mesh whose volume was reported as
    // a success; it gives no volume now, whichever vertex it is.
    for (int vertex : {0, 7}) {
        GeometryFixture broken = boxGeometry(hkVector4(0, 0, 0), hkVector4(1, 1, 1));
        broken.geometry.vertices[vertex](0) = std::numeric_limits<hkReal>::quiet_NaN();
        out = sentinelRecord();
        EXPECT_EQ(hkpInertiaTensorComputer::computeGeometryVolumeMassProperties(broken.geometry, 6.0f, out),
                  HK_FAILURE)
            << vertex;
        EXPECT_TRUE(sameBytes(out, sentinelRecord())) << vertex;
    }

    GeometryFixture empty({hkVector4(0, 0, 0), hkVector4(1, 0, 0)}, {});
    out = sentinelRecord();
    EXPECT_EQ(hkpInertiaTensorComputer::computeGeometrySurfaceMassProperties(empty.geometry, 0.1f, true, 1.0f, out),
              HK_FAILURE);
    EXPECT_EQ(hkpInertiaTensorComputer::computeGeometrySurfaceMassProperties(empty.geometry, 0.1f, false, 1.0f, out),
              HK_FAILURE);
    EXPECT_TRUE(sameBytes(out, sentinelRecord()));
}

// Random hulls, triangulated closed, against tetrahedra in double; a rigid transform of the geometry moves the
// centre and turns the inertia with it.
TEST_F(InertiaGeometryTest, RandomHullsMatchTetrahedraAndFollowTransforms) {
    MathRandom random(55);
    std::mt19937 rng(55);
    int skipped = 0;
    int floored = 0;
    for (int n = 0; n < 200; ++n) {
        const RandomHull hull = makeRandomHull(random, 12);
        GeometryFixture mesh = triangulatedHull(hull);
        const double mass = 3.0;
        ExactMass exact = exactMass(mesh.geometry, mass);
        const FloorState floor = applyReferenceBoxFloor(mesh.geometry, mass, exact);
        if (floor == FloorState::borderline || !isClosedMesh(mesh.geometry)) {
            ++skipped;
            continue;
        }
        hkpMassProperties out;
        ASSERT_EQ(hkpInertiaTensorComputer::computeGeometryVolumeMassProperties(mesh.geometry, hkReal(mass), out),
                  HK_SUCCESS)
            << n;
        const double size = std::cbrt(exact.volume);
        const double inertiaScale =
            std::fmax(std::fabs(exact.inertia[0][0]), std::fmax(exact.inertia[1][1], exact.inertia[2][2]));
        expectNearRelative(out.volume, exact.volume, exact.volume, "volume");
        for (int k = 0; k < 3; ++k)
            expectNearRelative(out.centerOfMass(k), exact.centre[k], size, "centre");
        for (int a = 0; a < 3; ++a)
            for (int b = 0; b < 3; ++b)
                expectNearRelative(out.inertiaTensor(a, b), exact.inertia[a][b], inertiaScale, "inertia");

        hkTransform t;
        t.getRotation() = inertiatest::randomRotation(rng);
        t.getTranslation() = random.vector(5.0f);
        t.getTranslation()(3) = 0.0f;
        GeometryFixture moved = triangulatedHull(hull);
        for (hkVector4& v : moved.geometry.vertices)
            v.setTransformedPos(t, hkVector4(v(0), v(1), v(2), 0.0f));
        // The floor depends on the box around the vertices, which turns with them only when nothing is raised.
        ExactMass movedExact = exactMass(moved.geometry, mass);
        if (floor != FloorState::none || applyReferenceBoxFloor(moved.geometry, mass, movedExact) != FloorState::none) {
            floored += floor == FloorState::applied;
            continue;
        }
        hkpMassProperties movedOut;
        ASSERT_EQ(hkpInertiaTensorComputer::computeGeometryVolumeMassProperties(moved.geometry, hkReal(mass), movedOut),
                  HK_SUCCESS);
        hkVector4 centre;
        centre.setTransformedPos(t, out.centerOfMass);
        hkMatrix3 turned = out.inertiaTensor;
        turned.changeBasis(t.getRotation());
        expectNearRelative(movedOut.volume, out.volume, exact.volume, "moved volume");
        for (int k = 0; k < 3; ++k)
            expectNearRelative(movedOut.centerOfMass(k), centre(k), size, "moved centre");
        for (int a = 0; a < 3; ++a)
            for (int b = 0; b < 3; ++b)
                expectNearRelative(movedOut.inertiaTensor(a, b), turned(a, b), inertiaScale, "moved inertia");
        if (HasFailure())
            FAIL() << "hull " << n;
    }
    EXPECT_LT(skipped, 10) << "too few hulls compared";
    EXPECT_GT(floored, 0) << "no hull exercised the floor";
}

hkpMassProperties walked(const hkpShape* shape, hkReal mass) {
    hkpMassProperties out = sentinelRecord();
    hkpInertiaTensorComputer::computeShapeVolumeMassProperties(shape, mass, out);
    return out;
}

// The simple shape trees of the edge cases.
TEST_F(InertiaGeometryTest, ShapeTreeEdgeCases) {
    // A box grown by its convex radius.
    const hkpMassProperties box = walked(keep(new hkpBoxShape(hkVector4(1, 1, 1), 0.05f)), 10.0f);
    const hkReal h = 1.05f;
    EXPECT_NEAR(box.volume, 8.0f * h * h * h, 1e-5f);
    EXPECT_FLOAT_EQ(box.mass, 10.0f);
    expectDiagonalNear(box.inertiaTensor, 10.0 / 3 * 2 * h * h, 10.0 / 3 * 2 * h * h, 10.0 / 3 * 2 * h * h, 1e-5,
                       "box");

    // Two equal spheres at -x and +x balance at the origin.
    auto* sphere = keep(new hkpSphereShape(0.5f));
    const hkpShape* pair[] = {keep(new hkpConvexTranslateShape(sphere, hkVector4(-2, 0, 0))),
                              keep(new hkpConvexTranslateShape(sphere, hkVector4(2, 0, 0)))};
    const hkpMassProperties spheres = walked(keep(new hkpListShape(pair, 2)), 1.0f);
    EXPECT_NEAR(spheres.volume, 2.0 * 4.0 / 3.0 * M_PI * 0.125, 1e-5);
    expectVectorNear(spheres.centerOfMass, hkVector4(0, 0, 0), 1e-6f);

    // Planes have no volume: the record stays as passed, a construction info gets mass 0.
    auto* plane = keep(new hkpPlaneShape(hkVector4(0, 1, 0), hkVector4(0, 0, 0), hkVector4(10, 1, 10)));
    EXPECT_TRUE(sameBytes(walked(plane, 5.0f), sentinelRecord()));
    hkpRigidBodyCinfo info;
    info.mass = 3.0f;
    info.centerOfMass.set(1, 2, 3);
    hkpInertiaTensorComputer::setShapeVolumeMassProperties(plane, 5.0f, info);
    EXPECT_EQ(info.mass, 0.0f);
    expectVectorNear(info.centerOfMass, hkVector4(0, 0, 0), 0.0f);
    expectDiagonalNear(info.inertiaTensor, 0, 0, 0, 0, "planes");
}

// A box, a capsule and a translated sphere walk to the combination of their own records placed by the list.
TEST_F(InertiaGeometryTest, ListWalksToTheCombinationOfItsLeaves) {
    auto* box = keep(new hkpBoxShape(hkVector4(1, 0.5f, 0.25f), 0.05f));
    auto* capsule = keep(new hkpCapsuleShape(hkVector4(0, 1, 0), hkVector4(0, 3, 1), 0.3f));
    auto* sphere = keep(new hkpSphereShape(0.7f));
    auto* translated = keep(new hkpConvexTranslateShape(sphere, hkVector4(-3, 0, 1)));
    const hkpShape* children[] = {box, capsule, translated};
    const hkpMassProperties list = walked(keep(new hkpListShape(children, 3)), 12.0f);

    hkpPlacedMassProperties parts[3];
    for (auto& p : parts)
        p.transform.setIdentity();
    hkpInertiaTensorComputer::computeBoxVolumeMassProperties(hkVector4(1.05f, 0.55f, 0.3f), 1.0f,
                                                             parts[0].massProperties);
    hkpInertiaTensorComputer::computeCapsuleVolumeMassProperties(hkVector4(0, 1, 0), hkVector4(0, 3, 1), 0.3f, 1.0f,
                                                                 parts[1].massProperties);
    hkpInertiaTensorComputer::computeSphereVolumeMassProperties(0.7f, 1.0f, parts[2].massProperties);
    parts[2].transform.getTranslation().set(-3, 0, 1);
    for (auto& p : parts)
        p.massProperties.scale(p.massProperties.volume);
    hkpMassProperties expected;
    ASSERT_EQ(hkpInertiaTensorComputer::combineMassProperties(parts, 3, expected), HK_SUCCESS);
    expected.scale(12.0f / expected.volume);

    EXPECT_NEAR(list.volume, expected.volume, 1e-5f * expected.volume);
    EXPECT_FLOAT_EQ(list.mass, 12.0f);
    expectVectorNear(list.centerOfMass, expected.centerOfMass, 1e-5f);
    for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b)
            EXPECT_NEAR(list.inertiaTensor(a, b), expected.inertiaTensor(a, b), 1e-5f * expected.inertiaTensor(a, a));
}

// A MOPP tree over a strip of 100 triangles walks to its triangles as slabs of the mesh's convex radius.
TEST_F(InertiaGeometryTest, MoppTreeWalksToItsTrianglesAsSlabs) {
    std::vector<hkReal> vertices;
    std::vector<hkUint32> indices;
    for (int i = 0; i < 51; ++i) {
        vertices.insert(vertices.end(), {hkReal(i), 0.1f * hkReal(i % 3), 0.0f, hkReal(i), 0.0f, 1.0f});
    }
    for (int i = 0; i < 50; ++i) {
        const hkUint32 a = 2 * i, b = 2 * i + 1, c = 2 * i + 2, d = 2 * i + 3;
        indices.insert(indices.end(), {a, b, c, b, d, c});
    }
    const hkReal radius = 0.05f;
    auto* mesh = keep(new hkpExtendedMeshShape(radius, 12));
    mesh->addTrianglesSubpart(makeTrianglesSubpart(vertices.data(), 102, indices.data(), 100));
    auto* code = keep(new hkpMoppCode);
    code->data.setSize(1);
    code->data[0] = 0;
    auto* tree = keep(new hkpMoppBvTreeShape(mesh, code));
    const hkpMassProperties walkedTree = walked(tree, 7.0f);

    std::vector<hkpPlacedMassProperties> parts(100);
    for (int t = 0; t < 100; ++t) {
        hkVector4 v[3];
        for (int k = 0; k < 3; ++k) {
            const hkReal* p = &vertices[3 * indices[3 * t + k]];
            v[k].set(p[0], p[1], p[2]);
        }
        hkpMassProperties& part = parts[t].massProperties;
        ASSERT_EQ(hkpInertiaTensorComputer::computeTriangleSurfaceMassProperties(v[0], v[1], v[2], 1.0f, radius, part),
                  HK_SUCCESS);
        part.scale(part.volume);
        parts[t].transform.setIdentity();
    }
    hkpMassProperties expected;
    ASSERT_EQ(hkpInertiaTensorComputer::combineMassProperties(parts.data(), 100, expected), HK_SUCCESS);
    expected.scale(7.0f / expected.volume);
    const hkReal largest =
        hkRealMax(hkRealMax(expected.inertiaTensor(0, 0), expected.inertiaTensor(1, 1)), expected.inertiaTensor(2, 2));
    EXPECT_NEAR(walkedTree.volume, expected.volume, 1e-5f * expected.volume);
    expectVectorNear(walkedTree.centerOfMass, expected.centerOfMass, 1e-4f);
    for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b)
            EXPECT_NEAR(walkedTree.inertiaTensor(a, b), expected.inertiaTensor(a, b), 1e-5f * largest);
}

hkpConvexVerticesShape* convexVertices(const std::vector<hkVector4>& points, hkReal radius) {
    hkpConvexVerticesShape::StridedVertices strided;
    strided.vertices = reinterpret_cast<const hkReal*>(points.data());
    strided.numVertices = int(points.size());
    strided.striding = sizeof(hkVector4);
    hkArray<hkVector4> planes;
    return new hkpConvexVerticesShape(strided, planes, radius);
}

// A rounded cube is the hull of its corners pushed out from the centre by 1.25 r and grown by that distance.
TEST_F(InertiaGeometryTest, ConvexVerticesLeafIsTheGrownHull) {
    std::vector<hkVector4> corners;
    for (int i = 0; i < 8; ++i)
        corners.emplace_back(i & 1 ? 1.0f : -1.0f, i & 2 ? 1.0f : 0.0f, i & 4 ? 2.0f : -0.5f, 0.0f);
    auto* shape = keep(convexVertices(corners, 0.05f));
    const hkpMassProperties leaf = walked(shape, 1.0f);

    hkgpStridedVertices strided{reinterpret_cast<const hkReal*>(corners.data()), 8, sizeof(hkVector4)};
    hkpMassProperties core;
    ASSERT_EQ(hkpInertiaTensorComputer::computeConvexHullMassProperties(strided, 0.0f, core), HK_SUCCESS);
    const hkReal d = 1.25f * 0.05f;
    std::vector<hkVector4> pushed = corners;
    for (hkVector4& v : pushed) {
        hkVector4 out;
        out.setSub4(v, core.centerOfMass);
        v.addMul4(d / out.length3(), out);
    }
    hkgpStridedVertices pushedStrided{reinterpret_cast<const hkReal*>(pushed.data()), 8, sizeof(hkVector4)};
    hkpMassProperties expected;
    ASSERT_EQ(hkpInertiaTensorComputer::computeConvexHullMassProperties(pushedStrided, d, expected), HK_SUCCESS);
    expected.scale(expected.volume); // the walk's density 1
    expected.scale(1.0f / expected.volume);

    EXPECT_NEAR(leaf.volume, expected.volume, 1e-5f * expected.volume);
    expectVectorNear(leaf.centerOfMass, expected.centerOfMass, 1e-5f);
    for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b)
            EXPECT_NEAR(leaf.inertiaTensor(a, b), expected.inertiaTensor(a, b), 1e-5f);
    EXPECT_TRUE(reports().empty());
}

// A leaf with a non-finite vertex is reported once, value by value, and adds nothing to the list it is in.
TEST_F(InertiaGeometryTest, BrokenConvexVerticesLeafIsReportedAndSkipped) {
    std::vector<hkVector4> corners;
    for (int i = 0; i < 8; ++i)
        corners.emplace_back(i & 1 ? 1.0f : -1.0f, i & 2 ? 1.0f : -1.0f, i & 4 ? 1.0f : -1.0f, 0.0f);
    corners[3](1) = std::numeric_limits<hkReal>::quiet_NaN();
    auto* broken = keep(convexVertices(corners, 0.05f));
    auto* box = keep(new hkpBoxShape(hkVector4(1, 1, 1), 0.0f));
    const hkpShape* children[] = {broken, box};
    const hkpMassProperties list = walked(keep(new hkpListShape(children, 2)), 4.0f);
    EXPECT_FLOAT_EQ(list.volume, 8.0f);
    expectDiagonalNear(list.inertiaTensor, 8.0 / 3, 8.0 / 3, 8.0 / 3, 1e-5, "the box alone");

    const char* texts[] = {"Invalid mass properties:",          "\tVolume: 0.000000",
                           "\tCOM: 0.000000,0.000000,0.000000", "\tIx0: 0.000000,0.000000,0.000000",
                           "\tIx1: 0.000000,0.000000,0.000000", "\tIx2: 0.000000,0.000000,0.000000"};
    // The hull builder reports the bad input as an error of its own; the leaf adds its six reports.
    std::vector<RecordingError::Report> leafReports;
    for (const auto& r : reports())
        if (r.kind == hkError::MESSAGE_REPORT)
            leafReports.push_back(r);
    ASSERT_EQ(leafReports.size(), 6u);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(leafReports[i].id, 0xFFFFFFFFu);
        EXPECT_EQ(leafReports[i].text, texts[i]);
        EXPECT_EQ(leafReports[i].line, 1073 + i);
    }
}

// The raising reads only a joint's two bodies; the data is never built into a solver.
class InertiaChainJointData : public hkpConstraintData {
public:
    bool isValid() const override { return true; }
    ConstraintType getType() const override { return CONSTRAINT_TYPE_BALLANDSOCKET; }
    void getRuntimeInfo(bool, hkpConstraintRuntimeInfo&) const override {}
    void getConstraintInfo(hkpConstraintInfo&) const override {}
};

// fixed - a - b - c: c (a leaf) passes its largest moment up, b and a raise their small moments to
// max(min(largest f, children's sum), largest child value), and the fixed root is left alone. The same whether the
// constraint list finds room in the thread's stack area or the area is full and its heap frame refused.
TEST_F(InertiaGeometryTest, ConstraintChainRaisesSmallMoments) {
    auto body = [&](int motionType, hkReal i0, hkReal i1, hkReal i2) {
        hkpRigidBodyCinfo info;
        info.motionType = hkInt8(motionType);
        info.mass = 1.0f;
        info.inertiaTensor.setCols(hkVector4(i0, 0, 0), hkVector4(0, i1, 0), hkVector4(0, 0, i2));
        return keep(new hkpRigidBody(info));
    };
    auto inertia = [](hkpRigidBody* rb) {
        hkMatrix3 m;
        rb->getMotion()->getInertiaLocal(m);
        return m;
    };
    const hkReal f = 0.5f;
    InertiaChainJointData data;
    for (const bool scratchRefused : {false, true}) {
        SCOPED_TRACE(scratchRefused ? "scratch refused" : "scratch");
        hkpRigidBody* root = body(hkpMotion::MOTION_FIXED, 1, 1, 1);
        hkpRigidBody* a = body(hkpMotion::MOTION_BOX_INERTIA, 10.0f, 0.5f, 2.0f);
        hkpRigidBody* b = body(hkpMotion::MOTION_BOX_INERTIA, 4.0f, 0.1f, 0.2f);
        hkpRigidBody* c = body(hkpMotion::MOTION_BOX_INERTIA, 3.0f, 0.05f, 1.0f);
        hkpConstraintInstance* joints[] = {
            keep(new hkpConstraintInstance(b, c, &data, hkpConstraintInstance::PRIORITY_PSI)),
            keep(new hkpConstraintInstance(root, a, &data, hkpConstraintInstance::PRIORITY_PSI)),
            keep(new hkpConstraintInstance(a, b, &data, hkpConstraintInstance::PRIORITY_PSI)),
        };
        {
            std::optional<RefusedScratchFrames> refused;
            if (scratchRefused)
                refused.emplace();
            hkpInertiaTensorComputer::raiseInertiasOverConstraintTree(joints, 3, root, f);
        }
        // c: a leaf, unchanged; passes 3 up. b: z = max(min(4 f, 3), 3) = 3, passes max(3, min(2, 7)) = 3.
        // a: z = max(min(10 f, 3), 3) = 3.
        expectDiagonalNear(inertia(c), 3.0, 0.05, 1.0, 1e-5, "leaf");
        expectDiagonalNear(inertia(b), 4.0, 3.0, 3.0, 1e-5, "inner");
        expectDiagonalNear(inertia(a), 10.0, 3.0, 3.0, 1e-5, "next to the root");
        // The step alone: a fixed body returns 0 whatever hangs on it; a body with no children its largest
        // moment.
        hkpConstraintInstance* scratch[] = {joints[1]};
        hkArray<hkpConstraintInstance*> list(scratch, 1, 1);
        EXPECT_EQ(hkpInertiaTensorComputer::raiseInertiasOverConstraintTreeStep(list, root, f), 0.0f);
        EXPECT_EQ(list.getSize(), 0);
        EXPECT_FLOAT_EQ(hkpInertiaTensorComputer::raiseInertiasOverConstraintTreeStep(list, c, f), 3.0f);
    }
    EXPECT_TRUE(reports().empty());
}

// A body (largest moment 10) with two leaves passing up 3 and 2: in a chain the one child's value decides alone;
// here each term of z = max(min(10 f, 5), 3) and of the returned max(z, min(10 f, 15)) decides for some f.
TEST_F(InertiaGeometryTest, BranchRaisesToTheSmallestOfFactorAndChildrenSum) {
    struct Case {
        hkReal factor;
        hkReal raised;
        hkReal passedUp;
    } cases[] = {{0.4f, 4.0f, 4.0f}, {0.7f, 5.0f, 7.0f}, {0.2f, 3.0f, 3.0f}};
    InertiaChainJointData data;
    for (const Case& c : cases) {
        auto body = [&](hkReal i0, hkReal i1, hkReal i2) {
            hkpRigidBodyCinfo info;
            info.motionType = hkpMotion::MOTION_BOX_INERTIA;
            info.mass = 1.0f;
            info.inertiaTensor.setCols(hkVector4(i0, 0, 0), hkVector4(0, i1, 0), hkVector4(0, 0, i2));
            return keep(new hkpRigidBody(info));
        };
        hkpRigidBody* parent = body(0.5f, 10.0f, 1.0f);
        hkpRigidBody* left = body(3.0f, 1.0f, 1.0f);
        hkpRigidBody* right = body(1.0f, 1.0f, 2.0f);
        hkpConstraintInstance* joints[] = {
            keep(new hkpConstraintInstance(parent, left, &data, hkpConstraintInstance::PRIORITY_PSI)),
            keep(new hkpConstraintInstance(right, parent, &data, hkpConstraintInstance::PRIORITY_PSI)),
        };
        hkArray<hkpConstraintInstance*> list(joints, 2, 2);
        EXPECT_FLOAT_EQ(hkpInertiaTensorComputer::raiseInertiasOverConstraintTreeStep(list, parent, c.factor),
                        c.passedUp)
            << c.factor;
        hkMatrix3 m;
        parent->getMotion()->getInertiaLocal(m);
        expectDiagonalNear(m, c.raised, 10.0, c.raised, 1e-5, "parent");
    }
}

} // namespace
