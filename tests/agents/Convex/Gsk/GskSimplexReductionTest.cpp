#include "agents/Convex/Gsk/hkpGskSimplex.h"

#include "Common/Base/Types/Geometry/Aabb/hkAabb.h"
#include "support/MathTestUtil.h"

#include <initializer_list>

namespace {

// A simplex with B's space equal to A's: B's own-space copies carry ids 10, 11, ... so moves can be followed.
hkpGskSimplex gskReductionSimplex(std::initializer_list<hkVector4> a, std::initializer_list<hkVector4> b,
                                  int previousDimB) {
    hkpGskSimplex s{};
    s.dimA = int(a.size());
    s.dimB = int(b.size());
    int i = 0;
    for (const hkVector4& v : a) {
        s.verticesA[i] = v;
        hkpSetVertexId(s.verticesA[i], i);
        i++;
    }
    i = 0;
    for (const hkVector4& v : b) {
        s.verticesBInA[i] = v;
        s.verticesB[i] = v;
        hkpSetVertexId(s.verticesB[i], 10 + i);
        i++;
    }
    s.previousDimB = previousDimB;
    return s;
}

int gskReductionBId(const hkpGskSimplex& s, int slot) {
    return hkpGetVertexId(s.verticesB[slot]);
}

// The unit triangle in z = 0, normal +z with this winding.
const hkVector4 triangleT0(0, 0, 0), triangleT1(1, 0, 0), triangleT2(0, 1, 0);

TEST(GskSimplexReductionTest, PointOverVertexBehindBothEdgesKeepsTheVertex) {
    hkpGskSimplex s = gskReductionSimplex({hkVector4(-1, -1, 1)}, {triangleT0, triangleT1, triangleT2}, 2);
    ASSERT_TRUE(s.reduce());
    EXPECT_EQ(s.dimA, 1);
    EXPECT_EQ(s.dimB, 1);
    EXPECT_EQ(gskReductionBId(s, 0), 10);
    expectVectorNear(s.separatingDirection, hkVector4(-1, -1, 1), 0.0f);

    // Around the obtuse corner T1, ahead of the start of edge T1-T2: that edge remains, n perpendicular to it.
    const hkVector4 obtuse[3] = {hkVector4(-4, 0, 0), hkVector4(0, 1, 0), hkVector4(4, 0, 0)};
    s = gskReductionSimplex({hkVector4(1.5f, 5, 0)}, {obtuse[0], obtuse[1], obtuse[2]}, 2);
    ASSERT_TRUE(s.reduce());
    EXPECT_EQ(s.dimB, 2);
    EXPECT_NEAR(s.separatingDirection.dot3(hkVector4(4, -1, 0)), 0.0f, 1e-5f);
    EXPECT_GT(s.separatingDirection.dot3(hkVector4(1.5f, 4, 0)), 0.0f);
}

TEST(GskSimplexReductionTest, PointAgainstEdge) {
    struct {
        hkVector4 point;
        int dimB;
        int keptId;
        hkVector4 direction;
    } cases[] = {
        {hkVector4(-1, 0, 0), 1, 10, hkVector4(-1, 0, 0)}, // on the edge's line before B0: both products >= 0
        {hkVector4(-1, 2, 0), 1, 10, hkVector4(-1, 2, 0)},
        {hkVector4(3, 1, 0), 1, 11, hkVector4(1, 1, 0)},
        {hkVector4(0.5f, 0, 2), 2, 10, hkVector4(0, 0, 1)}, // projects inside: the edge stays
    };
    for (const auto& c : cases) {
        hkpGskSimplex s = gskReductionSimplex({c.point}, {hkVector4(0, 0, 0), hkVector4(2, 0, 0)}, 2);
        ASSERT_TRUE(s.reduce());
        EXPECT_EQ(s.dimB, c.dimB) << c.point(0);
        EXPECT_EQ(gskReductionBId(s, 0), c.keptId);
        hkVector4 n = s.separatingDirection;
        n.normalize3();
        hkVector4 expected = c.direction;
        expected.normalize3();
        expectVectorNear(n, expected, 1e-6f);
    }
}

TEST(GskSimplexReductionTest, TriangleWindingFacingAwayIsFlipped) {
    // N = (T2 - T1) x (T0 - T2) points to -z for this winding; A is above.
    hkpGskSimplex s = gskReductionSimplex({hkVector4(0.2f, 0.2f, 1)}, {triangleT0, triangleT2, triangleT1}, 2);
    ASSERT_TRUE(s.reduce());
    EXPECT_EQ(s.dimB, 3);
    EXPECT_EQ(s.cacheChanged, 1);
    EXPECT_EQ(gskReductionBId(s, 0), 11);
    EXPECT_EQ(gskReductionBId(s, 1), 10);
    expectVectorNear(s.verticesBInA[0], triangleT2, 0.0f);
    expectVectorNear(s.separatingDirection, hkVector4(0, 0, 1), 0.0f);

    // Already facing A: nothing changes.
    s = gskReductionSimplex({hkVector4(0.2f, 0.2f, 1)}, {triangleT0, triangleT1, triangleT2}, 2);
    ASSERT_TRUE(s.reduce());
    EXPECT_EQ(s.cacheChanged, 0);
    EXPECT_EQ(gskReductionBId(s, 0), 10);
}

TEST(GskSimplexReductionTest, PointAgainstTetrahedron) {
    const hkVector4 proper[4] = {triangleT0, triangleT1, triangleT2, hkVector4(0.2f, 0.2f, 1)};
    EXPECT_EQ(hkpGskReducePointTetrahedron(hkVector4(0.2f, 0.2f, 0.3f), proper, 1.0f), -1);
    EXPECT_EQ(hkpGskReducePointTetrahedron(hkVector4(1, 1, 0.5f), proper, 1.0f), 0);
    // The same tetrahedron seen from B's point against A: the sign turns it inside out.
    EXPECT_EQ(hkpGskReducePointTetrahedron(hkVector4(0.2f, 0.2f, 0.3f), proper, -1.0f), 0);

    // T3 on the line through T0 and T1: face 2 has no area, scores 3.40282e38 and is chosen.
    const hkVector4 collinear[4] = {triangleT0, triangleT1, triangleT2, hkVector4(2, 0, 0)};
    EXPECT_EQ(hkpGskReducePointTetrahedron(hkVector4(5, 5, 5), collinear, 1.0f), 2);
    EXPECT_EQ(HK_AABB_EMPTY_BOUND, std::bit_cast<hkReal>(0x7F7FFFEEu));

    // A point inside takes the overlap path of the whole reduction.
    hkpGskSimplex s =
        gskReductionSimplex({hkVector4(0.2f, 0.2f, 0.3f)}, {proper[0], proper[1], proper[2], proper[3]}, 3);
    EXPECT_FALSE(s.reduce());
    // Outside face 0 (T1, T2, T3): T0 is dropped (slot 3 moves in) and the point is over that face.
    s = gskReductionSimplex({hkVector4(1, 1, 0.5f)}, {proper[0], proper[1], proper[2], proper[3]}, 3);
    ASSERT_TRUE(s.reduce());
    EXPECT_EQ(s.dimB, 3);
    EXPECT_EQ(s.separatingDirection.dot3(hkVector4(1, 1, 0.6f)) > 0.0f, true);
}

TEST(GskSimplexReductionTest, FaceTieKeepsTheFaceOnThePointsSide) {
    // Scores within 10 %: 1 and 1.0816 for faces 1 and 2, which share the edge T0-T3.
    const hkVector4 upright[4] = {triangleT0, triangleT1, triangleT2, hkVector4(0, 0, 1)};
    EXPECT_EQ(hkpGskReducePointTetrahedron(hkVector4(-1, -1.04f, 0.5f), upright, 1.0f), 2);

    // With T3 leaning over the edge the tie test, not the larger value, decides.
    const hkVector4 leaning[4] = {triangleT0, triangleT1, triangleT2, hkVector4(0.5f, 0.5f, 1)};
    const hkReal values[3] = {-1.0f, 0.5f, 0.6f};
    EXPECT_EQ(hkpGskResolveTetrahedronFaceTie(leaning, hkVector4(-1, -0.5f, 0.5f), values), 1);
    EXPECT_EQ(hkpGskResolveTetrahedronFaceTie(leaning, hkVector4(-0.5f, -1, 0.5f), values), 2);
    const hkReal noneLeft[3] = {-1.0f, -0.5f, 0.0f};
    EXPECT_EQ(hkpGskResolveTetrahedronFaceTie(leaning, hkVector4(-0.5f, -1, 0.5f), noneLeft), -1);
}

TEST(GskSimplexReductionTest, EdgeAgainstTriangle) {
    const hkVector4 top(0.2f, 0.2f, 1), bottom(0.2f, 0.2f, -1);
    // The triangle just grew (B had two vertices): an edge through its interior is an overlap.
    hkpGskSimplex s = gskReductionSimplex({top, bottom}, {triangleT0, triangleT1, triangleT2}, 2);
    EXPECT_EQ(s.reduceEdgeTriangle(hkpGskSimplex::SIDE_A, hkpGskSimplex::SIDE_B, true, hkpGskSimplex::SKIP_SEARCH_A),
              1);
    // The triangle is old (n holds its normal) and A's edge grew through it.
    s = gskReductionSimplex({top, bottom}, {triangleT0, triangleT1, triangleT2}, 3);
    s.separatingDirection.set(0, 0, 1, 0);
    EXPECT_FALSE(s.reduce());

    // Old triangle, new vertex still over it and nearer: A keeps it alone and the next search skips A.
    s = gskReductionSimplex({hkVector4(0.2f, 0.2f, 2), hkVector4(0.3f, 0.3f, 1)}, {triangleT0, triangleT1, triangleT2},
                            3);
    s.separatingDirection.set(0, 0, 1, 0);
    ASSERT_TRUE(s.reduce());
    EXPECT_EQ(s.dimA, 1);
    EXPECT_EQ(s.skipSearch, hkpGskSimplex::SKIP_SEARCH_A);
    expectVectorNear(s.verticesA[0], hkVector4(0.3f, 0.3f, 1), 0.0f);

    // Grown triangle, edge hanging beside edge T1-T2 and lying below the plane's reach: edge-edge with T2-T1.
    s = gskReductionSimplex({hkVector4(1, 1, 1), hkVector4(1, 1, -1)}, {triangleT0, triangleT1, triangleT2}, 2);
    ASSERT_TRUE(s.reduce());
    EXPECT_EQ(s.dimA, 2);
    EXPECT_EQ(s.dimB, 2);
    hkVector4 n = s.separatingDirection;
    n.normalize3();
    expectVectorNear(n, hkVector4(0.70710677f, 0.70710677f, 0), 1e-6f);
}

TEST(GskSimplexReductionTest, EdgeAgainstEdge) {
    // Crossing edges, 1 apart: n along the cross product, turned toward A.
    hkpGskSimplex s =
        gskReductionSimplex({hkVector4(-1, 0, -1), hkVector4(1, 0, -1)}, {hkVector4(0, -1, 0), hkVector4(0, 1, 0)}, 2);
    ASSERT_TRUE(s.reduce());
    EXPECT_EQ(s.dimA + s.dimB, 4);
    hkVector4 n = s.separatingDirection;
    n.normalize3();
    expectVectorNear(n, hkVector4(0, 0, -1), 0.0f);
    EXPECT_FLOAT_EQ(s.edgeResult[2](0), 1.0f);

    // B's edge ends before A's: B keeps its end vertex.
    s = gskReductionSimplex({hkVector4(-1, 0, -1), hkVector4(1, 0, -1)}, {hkVector4(0, 1, 0), hkVector4(0, 2, 0)}, 2);
    ASSERT_TRUE(s.reduce());
    EXPECT_EQ(s.dimB, 1);
    EXPECT_EQ(gskReductionBId(s, 0), 10);
    EXPECT_EQ(s.dimA, 2);
}

TEST(GskSimplexReductionTest, ContactFromFeatures) {
    const hkVector4 reference(0, 0, 1, 0);
    hkVector4 point, normal;
    // Coincident points: the reference normal, distance 0.
    const hkVector4 same[1] = {hkVector4(1, 2, 3)};
    hkpGskComputeContactFromFeatures(same, same, 1, 1, reference, point, normal);
    expectVectorNear(normal, hkVector4(0, 0, 1, 0), 0.0f, 4);

    const hkVector4 a[1] = {hkVector4(0, 0, 2)};
    const hkVector4 b[1] = {hkVector4(0, 1, 0)};
    hkpGskComputeContactFromFeatures(a, b, 1, 1, reference, point, normal);
    EXPECT_FLOAT_EQ(normal(3), std::sqrt(5.0f));
    // Pointing against the reference: the reference is kept and the distance is the projection.
    hkpGskComputeContactFromFeatures(b, a, 1, 1, reference, point, normal);
    expectVectorNear(normal, hkVector4(0, 0, 1, -2), 0.0f, 4);

    const hkVector4 tri[3] = {triangleT0, triangleT2, triangleT1};
    const hkVector4 above[1] = {hkVector4(0.2f, 0.2f, 0.5f)};
    hkpGskComputeContactFromFeatures(above, tri, 1, 3, reference, point, normal);
    expectVectorNear(normal, hkVector4(0, 0, 1, 0.5f), 1e-6f, 4);
    hkpGskComputeContactFromFeatures(tri, above, 3, 1, hkVector4(0, 0, -1, 0), point, normal);
    expectVectorNear(normal, hkVector4(0, 0, -1, 0.5f), 1e-6f, 4);
    expectVectorNear(point, hkVector4(0.2f, 0.2f, 0), 1e-6f);

    // Unknown feature pairs write nothing.
    point.set(7, 7, 7, 7);
    hkpGskComputeContactFromFeatures(tri, tri, 3, 3, reference, point, normal);
    EXPECT_EQ(point(0), 7.0f);
}

} // namespace
