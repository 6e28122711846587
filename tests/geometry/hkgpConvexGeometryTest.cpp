/*
 * Checks the conversions between the planes, vertices and triangles of a convex solid, then casts
 * rays at a shape made from a hull. A plane is an outward normal with an offset in the fourth
 * component, and points inside give dot(n, x) + w <= 0. In the ray test one random point set feeds
 * both the hull code, whose vertices and planes make the shape, and an exact reference, and the
 * two must agree on hit or miss and on distance. Rays too close to call at the hull's grid
 * resolution are left out.
 */
#include "geometry/Utils/hkgpConvexGeometry.h"
#include "Collide/Shape/Convex/ConvexVertices/hkpConvexVerticesShape.h"
#include "Collide/Shape/Query/hkpRayHit.h"
#include "Collide/Shape/Query/hkpShapeRayInput.h"
#include "support/BaseTestContext.h"
#include "support/MathTestUtil.h"
#include "support/RandomHull.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Appends without clearing, so out has to start empty. It returns the same array to let the call
// stand as an argument while the caller keeps the planes for later use.
hkArray<hkVector4>& convexGeometryPlanes(std::initializer_list<hkVector4> planes, hkArray<hkVector4>& out) {
    for (const hkVector4& p : planes)
        out.pushBack(p);
    return out;
}

// The offset is divided along with the normal, which leaves the plane where it was: (1,1,1,-1) is
// still x + y + z = 1, now with an offset of about -0.577.
hkVector4 convexGeometryUnitPlane(hkReal x, hkReal y, hkReal z, hkReal w) {
    const hkReal length = std::sqrt(x * x + y * y + z * z);
    return hkVector4(x / length, y / length, z / length, w / length);
}

// The exact face meets a neighbour at a cosine the hull merges into one plane.
bool convexGeometryMergedFace(const RandomHull& hull, int plane) {
    const auto& q = hull.planes[size_t(plane)];
    for (const auto& p : hull.planes) {
        const double cosine = p[0] * q[0] + p[1] * q[1] + p[2] * q[2];
        // A cosine of 0.9999 is an angle of about 0.8 degrees. The second condition keeps the face
        // from matching itself, for which both the cosine difference and the offset difference are
        // practically zero.
        if (cosine > 0.9999 && std::fabs(cosine - 1.0) + std::fabs(p[3] - q[3]) > 1e-9)
            return true;
    }
    return false;
}

} // namespace

class ConvexGeometryTest : public BaseTestContext {};

TEST_F(ConvexGeometryTest, VerticesFromPlanes) {
    // Tetrahedron with corners (0,0,0), (1,0,0), (0,1,0), (0,0,1).
    hkArray<hkVector4> tetrahedron;
    convexGeometryPlanes(
        {hkVector4(-1, 0, 0, 0), hkVector4(0, -1, 0, 0), hkVector4(0, 0, -1, 0), convexGeometryUnitPlane(1, 1, 1, -1)},
        tetrahedron);
    hkArray<hkVector4> corners;
    ASSERT_EQ(hkgpVerticesFromPlanes(tetrahedron, corners), HK_SUCCESS);
    ASSERT_EQ(corners.getSize(), 4);
    for (const hkVector4& expected : {hkVector4(0, 0, 0), hkVector4(1, 0, 0), hkVector4(0, 1, 0), hkVector4(0, 0, 1)}) {
        // Each expected corner must be met by exactly one output vertex. Together with the size
        // check this makes the match one to one, whatever order the vertices come in.
        int matches = 0;
        for (const hkVector4& c : corners) {
            hkVector4 d;
            d.setSub4(c, expected);
            matches += d.length3() < 1e-3f;
        }
        EXPECT_EQ(matches, 1);
    }

    struct Failing {
        const char* name;
        std::initializer_list<hkVector4> planes;
    };
    // Three planes cannot close off a volume. In the second case x >= 0 and x <= -1 contradict
    // each other, so no point satisfies all four planes.
    const Failing failing[] = {
        {"three planes", {hkVector4(-1, 0, 0, 0), hkVector4(0, -1, 0, 0), hkVector4(0, 0, -1, 0)}},
        {"no solid", {hkVector4(-1, 0, 0, 0), hkVector4(0, -1, 0, 0), hkVector4(0, 0, -1, 0), hkVector4(1, 0, 0, 1)}},
    };
    for (const Failing& f : failing) {
        hkArray<hkVector4> planes, out;
        EXPECT_EQ(hkgpVerticesFromPlanes(convexGeometryPlanes(f.planes, planes), out), HK_FAILURE) << f.name;
        EXPECT_EQ(out.getSize(), 0) << f.name;
        hkgpHullGeometry geometry;
        // The geometry starts with a vertex and a triangle, so finding it empty afterwards shows
        // that a failed conversion clears old contents and does not just leave them alone.
        geometry.m_vertices.pushBack(hkVector4(9, 9, 9));
        geometry.m_triangles.pushBack({0, 0, 0});
        hkgpGeometryFromPlanes(planes, geometry);
        EXPECT_EQ(geometry.m_vertices.getSize(), 0) << f.name;
        EXPECT_EQ(geometry.m_triangles.getSize(), 0) << f.name;
    }
}

TEST_F(ConvexGeometryTest, CubeGeometryFromPlanesAndShiftedPlanes) {
    hkArray<hkVector4> cube;
    convexGeometryPlanes({hkVector4(1, 0, 0, -1), hkVector4(-1, 0, 0, 0), hkVector4(0, 1, 0, -1),
                          hkVector4(0, -1, 0, 0), hkVector4(0, 0, 1, -1), hkVector4(0, 0, -1, 0)},
                         cube);
    hkgpHullGeometry geometry;
    hkgpGeometryFromPlanes(cube, geometry);
    // The unit cube has eight corners, and its six square faces are cut into two triangles each.
    EXPECT_EQ(geometry.m_vertices.getSize(), 8);
    EXPECT_EQ(geometry.m_triangles.getSize(), 12);

    for (hkReal d : {0.0f, 0.25f, -0.25f}) {
        // The shift works in place, so each distance starts from a fresh copy of the cube.
        hkArray<hkVector4> shifted;
        for (const hkVector4& p : cube)
            shifted.pushBack(p);
        hkgpShiftPlanes(shifted, d);
        for (int i = 0; i < cube.getSize(); ++i) {
            // A point on the old plane lies d inside the new one.
            const hkVector4 onPlane(0.5f + 0.5f * cube[i](0), 0.5f + 0.5f * cube[i](1), 0.5f + 0.5f * cube[i](2));
            // The point is the centre of the face: the normal (1,0,0) gives (1, 0.5, 0.5), and 1 -
            // 1 = 0.
            ASSERT_NEAR(cube[i].dot3(onPlane) + cube[i](3), 0.0f, 1e-6f);
            // A positive d moves the plane outwards by lowering its offset: with d = 0.25,
            // (1,0,0,-1) becomes (1,0,0,-1.25).
            EXPECT_NEAR(shifted[i].dot3(onPlane) + shifted[i](3), -d, 1e-6f);
            // The normal has to come through unchanged to the last bit; only the offset moves.
            expectVectorNear(shifted[i], cube[i], 0.0f);
        }
    }
}

TEST_F(ConvexGeometryTest, ConvexVerticesShapeFromPointsMatchesTheExactHull) {
    MathRandom random(31);
    int hits = 0, compared = 0;
    for (int set = 0; set < 20; ++set) {
        // The sets grow from 8 to 27 points.
        const RandomHull exact = makeRandomHull(random, 8 + set);
        const hkgpStridedVertices strided{reinterpret_cast<const hkReal*>(exact.points.data()),
                                          int(exact.points.size()), int(sizeof(hkVector4))};
        hkgpHullGeometry geometry;
        hkArray<hkVector4> planes;
        hkgpConvexHullGeometryAndPlanes(strided, geometry, planes);
        // These checks must stop the test before the shape is built, because taking the address of
        // vertex 0 needs a vertex to exist.
        ASSERT_GE(geometry.m_vertices.getSize(), 4);
        ASSERT_GE(planes.getSize(), 4);
        auto* shape = new hkpConvexVerticesShape(
            {&geometry.m_vertices[0](0), geometry.m_vertices.getSize(), int(sizeof(hkVector4))}, planes, 0.0f);

        // This second hull, from the same points, is built only to read its grid scale. The length
        // of that vector is the unit for the margins below.
        hkgpConvexHull hull;
        hkgpConvexHullBuildConfig config;
        config.allowPlanarFallback = true;
        hull.buildFromStridedVertices(strided, config);
        const double cell = hull.getImpl()->gridScale.length3();

        hkAabb box;
        box.setEmpty();
        for (const hkVector4& p : exact.points)
            box.includePoint(p);
        hkVector4 middle;
        middle.setAdd4(box.min, box.max);
        middle.mul4(0.5f);
        for (int r = 0; r < 1000; ++r) {
            // Rays start 4 to 10 units from the middle of the set and end at a random target
            // placed around that middle.
            hkVector4 from = random.unitVector(), to = random.vector(3.0f);
            from.mul4(random.real(4.0f, 10.0f));
            from.add4(middle);
            to.add4(middle);
            to(3) = 0.0f;
            const HullRayReference expected = bruteForceHullRay(exact, from, to);
            // Within two cells of a change in the answer, rounding to the grid may turn a hit into
            // a miss. Merged faces are skipped because the hull's plane there differs from the
            // exact one by more than that rounding. A negative fraction means the reference ray
            // misses.
            if (expected.margin < 2.0 * cell ||
                (expected.fraction >= 0 && convexGeometryMergedFace(exact, expected.plane)))
                continue;
            ++compared;
            hkpShapeRayInput ray;
            ray.from = from;
            ray.to = to;
            hkpRayHit hit;
            ASSERT_EQ(bool(shape->castRay(ray, hit)), expected.fraction >= 0) << "set " << set << " ray " << r;
            if (expected.fraction < 0)
                continue;
            ++hits;
            const auto& n = exact.planes[size_t(expected.plane)];
            double dir[3], length = 0, along = 0;
            for (int k = 0; k < 3; ++k) {
                dir[k] = double(to(k)) - from(k);
                length += dir[k] * dir[k];
                along += dir[k] * n[size_t(k)];
            }
            length = std::sqrt(length);
            // A face displaced by some distance along its normal moves the hit along the ray by
            // that distance divided by this cosine. At a cosine of 0.5 the allowance is therefore
            // four cells and not two.
            const double cosine = std::fabs(along) / length;
            EXPECT_LE(std::fabs(double(hit.hitFraction) - expected.fraction) * length, 2.0 * cell / cosine)
                << "set " << set << " ray " << r;
        }
        shape->removeReference();
    }
    // Of 20 * 1000 rays more than 15000 must survive the filters and more than 3000 must hit, so
    // the loop cannot pass by skipping nearly everything.
    EXPECT_GT(compared, 15000);
    EXPECT_GT(hits, 3000);
}
