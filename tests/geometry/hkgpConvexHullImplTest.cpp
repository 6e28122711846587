/*
 * Exercises the hull's implementation record directly, without going through the public hull
 * class. Each test gets a fresh record from the fixture, fills its mesh by hand from integer grid
 * points and a triangle list, and then checks one operation on it: reset, copy, edge walking,
 * removal of the region a point sees, or sorting. Tests that go through several shapes reset the
 * same record between them, so they also depend on reset leaving nothing behind.
 */
#include "tests/geometry/HullTestUtil.h"

#include "support/BaseTestContext.h"

#include <set>

class HullImplTest : public BaseTestContext {
protected:
    // The base context is set up before the record is created, and TearDown runs in the reverse
    // order, so the record lives entirely within the base context.
    void SetUp() override {
        BaseTestContext::SetUp();
        impl = hkgpConvexHullImpl::create();
    }
    void TearDown() override {
        hkgpConvexHullImpl::destroy(impl);
        BaseTestContext::TearDown();
    }
    hkgpConvexHullImpl* impl = nullptr;
};

TEST_F(HullImplTest, ResetLeavesEmptyStateAndMayKeepProjectionPlane) {
    addHullMesh(*impl, kTetrahedronPoints, kTetrahedronTriangles);
    impl->dimension = 3;
    impl->hasIndices = true;
    impl->volume = 2.0f;
    impl->projectionPlane.set(0.0f, 0.0f, 1.0f, -2.0f);
    impl->inertiaTensor.setZero();
    impl->boxes[1][0].setZero4();

    // The keeping pass has to come first. It finds the plane set above and must leave its -2 in
    // place, and the second pass then clears it to 0. In the other order the plane would already
    // be gone when it should be kept.
    for (bool keep : {true, false}) {
        impl->reset(keep);
        EXPECT_EQ(impl->mesh.getNumVertices(), 0);
        EXPECT_EQ(impl->mesh.getNumTriangles(), 0);
        EXPECT_EQ(impl->mesh.getFirstVertex(), nullptr);
        EXPECT_EQ(impl->dimension, -1);
        EXPECT_FALSE(impl->hasIndices);
        EXPECT_EQ(impl->volume, 0.0f);
        EXPECT_EQ(impl->projectionPlane(3), keep ? -2.0f : 0.0f);
        // Compared as bits to pin the exact value: a finite float 17 steps below the largest one
        // (0x7F7FFFFF - 0x7F7FFFEE = 0x11).
        EXPECT_EQ(std::bit_cast<hkUint32>(impl->vertexAverage(3)), 0x7F7FFFEEu);
        // The box comes back inverted, with its lower corner at the largest value and its upper
        // corner at the smallest, so the first point taken in sets both. The index c % 3 folds the
        // fourth component back to 0, since the matrices have only three rows.
        for (int c = 0; c < 4; ++c) {
            EXPECT_EQ(impl->boxes[1][0](c), hkgpConvexHullImpl::s_maxReal);
            EXPECT_EQ(impl->boxes[1][1](c), -hkgpConvexHullImpl::s_maxReal);
            EXPECT_EQ(impl->inertiaTensor(c % 3, c % 3), 1.0f);
            EXPECT_EQ(impl->principalFrame.getRotation()(c % 3, c % 3), 1.0f);
        }
    }
}

TEST_F(HullImplTest, NewRecordsTakeConsecutiveIdentifiers) {
    hkgpConvexHullImpl* second = hkgpConvexHullImpl::create();
    // Holds only while no other record is created between SetUp and this test's own create call.
    EXPECT_EQ(second->uid, impl->uid + 1);
    hkgpConvexHullImpl::destroy(second);
}

TEST_F(HullImplTest, VerticesGoToTheHeadAndCopyKeepsOrderLinksAndData) {
    auto v = addHullMesh(*impl, kTetrahedronPoints, kTetrahedronTriangles);
    // P, Q, R, S added in that order read back S, R, Q, P.
    std::vector<HullVertex*> order;
    for (HullVertex* x = impl->mesh.getFirstVertex(); x; x = x->next)
        order.push_back(x);
    EXPECT_EQ(order, (std::vector<HullVertex*>{v[3], v[2], v[1], v[0]}));
    impl->dimension = 3;
    impl->volume = 5.0f;
    impl->hasIndices = true;
    impl->planes.pushBack(hkVector4(1.0f, 0.0f, 0.0f, -1.0f));
    impl->workPoints.pushBack(makeHullVertex({7, 8, 9}));
    // Makes the average look computed (w = 0), so that the maximum found in the copy below shows
    // the cache was not carried over.
    impl->vertexAverage.setZero4();

    hkgpConvexHullImpl* copy = impl->copy();
    EXPECT_NE(copy->uid, impl->uid);
    EXPECT_EQ(copy->dimension, 3);
    EXPECT_EQ(copy->volume, 5.0f);
    EXPECT_TRUE(copy->hasIndices);
    ASSERT_EQ(copy->planes.getSize(), 1);
    EXPECT_EQ(copy->planes[0](3), -1.0f);
    ASSERT_EQ(copy->workPoints.getSize(), 1);
    EXPECT_EQ(copy->workPoints[0].gridZ, 9);
    // Caches are recomputed on demand.
    EXPECT_EQ(copy->vertexAverage(3), hkgpConvexHullImpl::s_maxReal);

    EXPECT_TRUE(hullMeshIsClosed(*copy));
    const HullVertex* a = impl->mesh.getFirstVertex();
    const HullVertex* b = copy->mesh.getFirstVertex();
    for (; a && b; a = a->next, b = b->next)
        EXPECT_EQ(std::make_tuple(a->gridX, a->gridY, a->gridZ), std::make_tuple(b->gridX, b->gridY, b->gridZ));
    // The loop stops at the end of the shorter list. The two lists share no nodes, so the pointers
    // can be equal only when both are null, which means the lists have the same length.
    EXPECT_EQ(a, b);
    const HullTriangle* s = impl->mesh.getFirstTriangle();
    const HullTriangle* t = copy->mesh.getFirstTriangle();
    for (; s && t; s = s->next, t = t->next) {
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(t->vertices[i]->gridX, s->vertices[i]->gridX);
            EXPECT_EQ(t->normal[i], s->normal[i]);
            // A link holds both a triangle and an edge number. The copy has to keep the edge
            // number but refer to its own triangle, or a walk over the copy would cross into the
            // original's mesh.
            EXPECT_EQ(hkgpConvexHullImpl::linkEdge(t->links[i]), hkgpConvexHullImpl::linkEdge(s->links[i]));
            EXPECT_NE(hkgpConvexHullImpl::linkTriangle(t->links[i]), hkgpConvexHullImpl::linkTriangle(s->links[i]));
        }
    }
    EXPECT_EQ(s, t);
    hkgpConvexHullImpl::destroy(copy);
}

TEST_F(HullImplTest, EdgeIterationVisitsEachUndirectedEdgeOnce) {
    struct Case {
        const char* name;
        std::vector<GridPoint> points;
        const std::vector<std::array<int, 3>>* triangles;
        int edges;
    };
    // In a closed mesh two triangles share each edge, so there are 3 / 2 edges per triangle: 4 * 3
    // / 2 = 6 and 12 * 3 / 2 = 18. The cube's 18 include the diagonal of each of its six faces.
    const Case cases[] = {{"tetrahedron", kTetrahedronPoints, &kTetrahedronTriangles, 6},
                          {"cube", cubeGridPoints(100), &kCubeTriangles, 18}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        impl->reset(false);
        addHullMesh(*impl, c.points, *c.triangles);
        std::set<std::pair<const HullVertex*, const HullVertex*>> seen;
        for (HullEdge e = HullEdge::start(impl->mesh.getFirstTriangle(), 0); e.triangle; e.advance()) {
            const HullVertex* a = e.startVertex();
            const HullVertex* b = e.endVertex();
            // The pair is ordered by address so that both directions of an edge give the same key.
            // A second visit from the other side then makes the insertion fail.
            EXPECT_TRUE(seen.insert({std::min(a, b), std::max(a, b)}).second);
        }
        EXPECT_EQ(int(seen.size()), c.edges);
        EXPECT_TRUE(hullMeshIsClosed(*impl));
    }
}

TEST_F(HullImplTest, EdgeIterationVisitsEdgesWithoutNeighbourFromBothSides) {
    // A lone triangle: every edge lacks a twin, so all three are visited.
    addHullMesh(*impl, {{0, 0, 0}, {10, 0, 0}, {0, 10, 0}}, {{0, 1, 2}});
    EXPECT_EQ(countHullEdges(*impl), 3);
}

// Removal of the region a point sees from a cube of side 100, seeded at the triangle containing the first face.
TEST_F(HullImplTest, RemoveVisibleTrianglesTakesTheConnectedRegion) {
    struct Case {
        const char* name;
        GridPoint point;
        int seed; // triangle number in kCubeTriangles
        int trianglesLeft;
        int verticesLeft;
        int horizonEdges;
    };
    // A cube face is two triangles. The first point sees one face (12 - 2 = 10 left, four border
    // edges). The second sees the three faces around corner 7 (6 left, six border edges), and that
    // corner loses its last triangle, so it goes too. The third takes two neighbouring faces (8
    // left, six border edges) and frees no corner.
    const Case cases[] = {
        {"above +z", {50, 50, 200}, 10, 10, 8, 4},
        {"beyond corner 7 frees it", {1000, 1000, 1000}, 2, 6, 7, 6},
        // On the +y plane: removed too, since the region test is >=.
        {"beyond +x, on +y", {200, 100, 50}, 2, 8, 8, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        impl->reset(false);
        addHullMesh(*impl, cubeGridPoints(100), kCubeTriangles);
        HullTriangle* seed = impl->mesh.getFirstTriangle();
        // New triangles go to the head of the list, so number 11 is first and number s is 11 - s
        // steps on: one step for seed 10, nine for seed 2.
        for (int i = 0; i < 11 - c.seed; ++i)
            seed = seed->next;
        HullVertex p = makeHullVertex(c.point);
        ASSERT_GT(hkgpConvexHullImpl::planeValue(seed, &p), 0.0);
        impl->insertionStamp++;
        HullEdge horizon;
        impl->removeVisibleTriangles(&p, HullEdge{seed, 0}, horizon);
        EXPECT_EQ(impl->mesh.getNumTriangles(), c.trianglesLeft);
        EXPECT_EQ(impl->mesh.getNumVertices(), c.verticesLeft);
        int unlinked = 0;
        for (const HullTriangle* t = impl->mesh.getFirstTriangle(); t; t = t->next) {
            // Strictly less than zero: a triangle whose plane holds the point must have been
            // removed as well.
            EXPECT_LT(hkgpConvexHullImpl::planeValue(t, &p), 0.0);
            for (auto link : t->links)
                unlinked += link == 0;
        }
        EXPECT_EQ(unlinked, c.horizonEdges);
        ASSERT_NE(horizon.triangle, nullptr);
        // The edge handed back must itself be one of the opened ones, with its link cleared.
        EXPECT_EQ(horizon.triangle->links[horizon.index], 0u);
    }
}

TEST_F(HullImplTest, SortsOrderByTheirKeys) {
    // Three points share x = 1 and two of those also share y = 5, so the second and third keys are
    // needed. No two points are equal, which is why the order below can be checked as strict.
    const GridPoint grid[] = {{3, 0, 0}, {1, 5, 2}, {1, 5, 1}, {-4, 9, 9}, {1, 2, 7}, {3, -1, 0}};
    for (const GridPoint& g : grid)
        impl->workPoints.pushBack(makeHullVertex(g));
    impl->sortWorkPoints();
    for (int i = 1; i < impl->workPoints.getSize(); ++i) {
        const HullVertex& a = impl->workPoints[i - 1];
        const HullVertex& b = impl->workPoints[i];
        EXPECT_LT(std::make_tuple(a.gridX, a.gridY, a.gridZ), std::make_tuple(b.gridX, b.gridY, b.gridZ));
        EXPECT_EQ(b.position(0), hkReal(b.gridX)) << "contents move with their keys";
    }

    HullTriangle triangles[5]{};
    HullTriangle* pointers[5];
    hkgpConvexHullImpl::TriangleArea areas[5];
    // The negative key and the repeated 2 are deliberate cases. Equal keys may land in either
    // order, so the checks below accept equality.
    const int keys[5] = {4, -1, 2, 2, 0};
    for (int i = 0; i < 5; ++i) {
        triangles[i].planeIndex = keys[i];
        pointers[i] = &triangles[i];
        areas[i] = {&triangles[i], hkReal(keys[i])};
    }
    hkgpConvexHullImpl::sortByPlaneIndex(pointers, 5);
    hkgpConvexHullImpl::sortByAreaDescending(areas, 5);
    for (int i = 1; i < 5; ++i) {
        EXPECT_LE(pointers[i - 1]->planeIndex, pointers[i]->planeIndex);
        EXPECT_GE(areas[i - 1].area, areas[i].area);
        // Area and plane index were set from the same key, so this shows that each triangle
        // pointer moved together with its area.
        EXPECT_EQ(areas[i].triangle->planeIndex, int(areas[i].area));
    }
}
