#include "geometry/Utils/hkgpPlaneEdgeWalk.h"
#include "support/BaseTestContext.h"
#include "support/MathTestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

hkArray<hkVector4>& planeWalkBox(hkReal half, hkArray<hkVector4>& planes) {
    for (int k = 0; k < 3; ++k)
        for (hkReal sign : {1.0f, -1.0f}) {
            hkVector4 p(0, 0, 0, -half);
            p(k) = sign;
            planes.pushBack(p);
        }
    return planes;
}

// Every corner of the region: the first edge, the walk from its first end, then the found points sorted by x
// without duplicates.
hkResult planeWalkCorners(const hkArray<hkVector4>& planes, hkReal squaredTolerance, hkArray<hkVector4>& corners) {
    hkgpPlaneVertex endA, endB;
    if (hkgpFindFirstPlaneEdge(planes, endA, endB) != HK_SUCCESS)
        return HK_FAILURE;
    hkArray<hkgpPlaneVertex> records;
    records.pushBack(endA);
    hkgpPlaneEdge edge;
    edge.planes[0] = endA.planes[0];
    edge.planes[1] = endA.planes[1];
    edge.vertex = 0;
    edge.padding = 0;
    hkgpPlaneEdgeDirection(planes, endA.planes[0], endA.planes[1], endA.planes[2], edge.direction);
    hkArray<hkUint64> visited;
    hkgpWalkPlaneEdges(edge, planes, records, visited, corners);
    std::sort(corners.begin(), corners.end(), [](const hkVector4& a, const hkVector4& b) { return a(0) < b(0); });
    int count = 0;
    hkgpRemoveDuplicatePoints(corners, squaredTolerance, count);
    EXPECT_EQ(count, corners.getSize());
    return HK_SUCCESS;
}

} // namespace

class PlaneEdgeWalkTest : public BaseTestContext {};

TEST_F(PlaneEdgeWalkTest, BoxCornersAtAnySize) {
    // Edges far longer than the distance the ends of an unbounded line start at must still clip to the corners.
    for (hkReal half : {1.0f, 1000.0f, 1e6f}) {
        SCOPED_TRACE(half);
        hkArray<hkVector4> planes;
        planeWalkBox(half, planes);
        hkgpPlaneVertex endA, endB;
        ASSERT_EQ(hkgpFindFirstPlaneEdge(planes, endA, endB), HK_SUCCESS);
        for (const hkgpPlaneVertex* end : {&endA, &endB}) {
            for (int k = 0; k < 3; ++k)
                EXPECT_EQ(std::fabs(end->point(k)), half);
            EXPECT_GE(end->planes[2], 0);
        }
        hkVector4 span;
        span.setSub4(endB.point, endA.point);
        EXPECT_EQ(span.length3(), 2.0f * half);

        hkArray<hkVector4> corners;
        ASSERT_EQ(planeWalkCorners(planes, half * half * 1e-6f, corners), HK_SUCCESS);
        ASSERT_EQ(corners.getSize(), 8);
        for (const hkVector4& c : corners)
            for (int k = 0; k < 3; ++k)
                EXPECT_EQ(std::fabs(c(k)), half);
    }
}

TEST_F(PlaneEdgeWalkTest, ClippingOpenAndEmptyLines) {
    // x <= 1, y <= 1, z <= 1 and x + y + z >= -3: a tetrahedron with corners (1,1,1), (-5,1,1), (1,-5,1), (1,1,-5).
    hkArray<hkVector4> planes;
    const hkReal r = 1.0f / std::sqrt(3.0f);
    for (const hkVector4& p :
         {hkVector4(1, 0, 0, -1), hkVector4(0, 1, 0, -1), hkVector4(0, 0, 1, -1), hkVector4(-r, -r, -r, -3 * r)})
        planes.pushBack(p);
    hkArray<hkVector4> corners;
    ASSERT_EQ(planeWalkCorners(planes, 1e-6f, corners), HK_SUCCESS);
    EXPECT_EQ(corners.getSize(), 4);

    // The line of the first two planes without the last, running down: only z <= 1 bounds it, behind, so endB
    // stays far out ahead and takes endA's planes.
    planes.setSize(3);
    hkVector4 direction(0, 0, -1);
    hkgpPlaneVertex endA, endB;
    ASSERT_EQ(hkgpClipPlaneLine(direction, endA, planes, 0, 1, endB), HK_SUCCESS);
    expectVectorNear(endA.point, hkVector4(1, 1, 1), 1e-6f);
    EXPECT_EQ(endA.planes[2], 2);
    expectVectorNear(endB.point, hkVector4(1, 1, 1 - 100000.0f), 0.01f);
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(endA.planes[k], endB.planes[k]);
    // Two planes only: nothing bounds the line.
    planes.setSize(2);
    EXPECT_EQ(hkgpClipPlaneLine(direction, endA, planes, 0, 1, endB), HK_FAILURE);
    EXPECT_EQ(hkgpFindFirstPlaneEdge(planes, endA, endB), HK_FAILURE);
}

TEST_F(PlaneEdgeWalkTest, DuplicateRemoval) {
    hkArray<hkVector4> points;
    // Sorted by x: a close pair (the first kept), a run close to one kept point, and two points whose x differ by
    // more than 0.01 that the backward search never compares.
    for (const hkVector4& p :
         {hkVector4(0, 0, 0, 1), hkVector4(0.001f, 0, 0, 2), hkVector4(1, 0, 0, 3), hkVector4(1.002f, 0, 0, 4),
          hkVector4(1.004f, 0, 0, 5), hkVector4(2, 5, 0, 6), hkVector4(2.02f, 5, 0, 7)})
        points.pushBack(p);
    int count = -1;
    hkgpRemoveDuplicatePoints(points, 0.01f, count);
    ASSERT_EQ(count, 4);
    ASSERT_EQ(points.getSize(), 4);
    const hkReal kept[] = {1, 3, 6, 7};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(points[i](3), kept[i]);
}
