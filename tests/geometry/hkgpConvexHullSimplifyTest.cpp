/*
 * Exercises the operations that derive new hulls from existing ones: simplifying in place,
 * merging, halving into pieces, and cutting one hull by another through intersection and
 * subtraction. Small boxes, squares and a wedge give results that can be worked out by hand, and
 * random pairs are compared with a separate clipping computation. Hulls handed back by pointer
 * belong to the caller, so the tests delete them, and the random test also compares pool use
 * before and after. Refused input is checked through the reports collected by the fixture and
 * through the outputs being emptied.
 */
#include "tests/geometry/HullTestUtil.h"

#include "support/BaseTestContext.h"
#include "support/MathTestUtil.h"
#include "support/RandomHull.h"

#include <cmath>
#include <functional>

namespace {

// Each bit of i picks one coordinate: bit 0 chooses x0 or x1, bit 1 chooses 0 or y, bit 2 chooses
// 0 or z. For example i = 5 gives (x1, 0, z).
std::vector<hkVector4> simplifyBox(float x0, float x1, float y, float z) {
    std::vector<hkVector4> points;
    for (int i = 0; i < 8; ++i)
        points.push_back(hkVector4(i & 1 ? x1 : x0, i & 2 ? y : 0.0f, i & 4 ? z : 0.0f, 0.0f));
    return points;
}

// A triangular prism 1 long along x over a triangle with legs 1 and t.
std::vector<hkVector4> simplifyThinWedge(float t) {
    return {{0, 0, 0, 0}, {1, 0, 0, 0}, {0, 0, 1, 0}, {1, 0, 1, 0}, {0, t, 0, 0}, {1, t, 0, 0}};
}

// Reads the bounds from grid positions, so they carry grid rounding and the callers compare them
// with a tolerance.
void simplifyBoxOf(const hkgpConvexHull& hull, hkAabb& box) {
    hull.getBoundingBox(hkgpConvexHull::GRID_POSITIONS, 1.0f, 0.0f, box);
}

// Clears the array after deleting, so it holds no dangling pointers and can be passed to the next
// call.
void simplifyDeleteAll(hkArray<hkgpConvexHull*>& hulls) {
    for (hkgpConvexHull* h : hulls)
        delete h;
    hulls.clear();
}

} // namespace

class HullSimplifyTest : public BaseTestContext {};

TEST_F(HullSimplifyTest, EdgeCases) {
    const auto cube = hulltest::unitCubePoints();
    const hkReal tol = 1e-4f;
    struct Case {
        const char* name;
        // Each case is a function of its own, so a failed ASSERT leaves that case alone and the
        // later ones still run.
        std::function<void()> run;
    };
    const Case cases[] = {
        {"default configuration leaves the hull",
         [&] {
             hkgpConvexHull hull;
             ASSERT_EQ(hull.build(cube.data(), 8), 3);
             const auto before = hulltest::vertexAddresses(hull);
             hull.simplify({});
             EXPECT_EQ(hulltest::vertexAddresses(hull), before);
         }},
        {"forced rebuild restores index and mass properties",
         [&] {
             hkgpConvexHullBuildConfig config;
             config.buildIndices = false;
             hkgpConvexHull hull;
             ASSERT_EQ(hull.build(cube.data(), 8, config), 3);
             // The index and mass properties are added after a build that did not ask for an
             // index. The rebuild must therefore go by what the hull has now, not by the
             // configuration it was first built with.
             hull.buildIndex(0.9999f, false);
             hull.computeMassProperties();
             // The hull must keep its identity through the rebuild, so the uid is compared
             // afterwards.
             const hkUint32 uid = hull.getUid();
             hkgpConvexHullSimplifyConfig simplify;
             simplify.forceRebuild = true;
             hull.simplify(simplify);
             EXPECT_EQ(hull.getUid(), uid);
             EXPECT_EQ(hull.getNumVertices(), 8);
             EXPECT_TRUE(hull.getImpl()->hasIndices);
             // The cube's surface is twelve triangles; six planes means that the restored index
             // merged the coplanar pairs again.
             EXPECT_EQ(hull.getNumPlanes(), 6);
             EXPECT_TRUE(hull.getImpl()->hasMassProperties);
             EXPECT_NEAR(hull.getVolume(), 1.0f, 1e-5f);
         }},
        // Every triangle of the wedge is below the threshold after each removal: one vertex goes per pass until
        // three are left, which are no longer solid.
        {"minimum area on a thin wedge",
         [&] {
             const auto wedge = simplifyThinWedge(0.01f);
             for (bool indexed : {true, false}) {
                 SCOPED_TRACE(indexed ? "indexed" : "built without an index");
                 hkgpConvexHullBuildConfig config;
                 config.buildIndices = indexed;
                 hkgpConvexHull hull;
                 ASSERT_EQ(hull.build(wedge.data(), 6, config), 3);
                 hkgpConvexHullSimplifyConfig simplify;
                 // The largest triangles of the wedge are halves of its unit-sized faces, about
                 // 0.5 in area, so 10 is above all of them.
                 simplify.minArea = 10.0f;
                 hull.simplify(simplify);
                 EXPECT_EQ(hull.getDimension(), 2);
                 EXPECT_EQ(hull.getNumVertices(), 3);
             }
         }},
        {"minimum area below every triangle changes nothing",
         [&] {
             hkgpConvexHull hull;
             ASSERT_EQ(hull.build(cube.data(), 8), 3);
             const auto before = hulltest::vertexAddresses(hull);
             hkgpConvexHullSimplifyConfig simplify;
             // Each triangle of the unit cube is half a face, with area 0.5, so a threshold of 0.4
             // selects none.
             simplify.minArea = 0.4f;
             hull.simplify(simplify);
             EXPECT_EQ(hulltest::vertexAddresses(hull), before);
         }},
        {"vertex reduction through the simplification",
         [&] {
             const auto sphere = hulltest::spherePoints(5, 500);
             hkgpConvexHull hull;
             ASSERT_EQ(hull.build(sphere.data(), int(sphere.size())), 3);
             hkgpConvexHullSimplifyConfig simplify;
             simplify.maxVertices = 32;
             simplify.keepContaining = false;
             hull.simplify(simplify);
             EXPECT_EQ(hull.getDimension(), 3);
             EXPECT_LE(hull.getNumVertices(), 32);
             EXPECT_TRUE(hull.getImpl()->hasIndices);
         }},
        {"two disjoint cubes merge into one box",
         [&] {
             // The second cube spans x from 2 to 3, leaving a gap from 1 to 2. The merged hull is
             // convex and fills it, so the volume is 3 rather than the sum of 2, and the four
             // corners on each side of the gap disappear into the box's long edges.
             const auto second = simplifyBox(2, 3, 1, 1);
             hkgpConvexHull a, b;
             ASSERT_EQ(a.build(cube.data(), 8), 3);
             ASSERT_EQ(b.build(second.data(), 8), 3);
             hkgpConvexHull* merged = hkgpConvexHull::createMerged(hkgpConvexHull::STORED_POSITIONS, &a, &b);
             ASSERT_NE(merged, nullptr);
             EXPECT_EQ(merged->getDimension(), 3);
             EXPECT_EQ(merged->getNumVertices(), 8);
             EXPECT_NEAR(hulltest::hullVolumeAndArea(*merged).first, 3.0, 1e-5);
             delete merged;
         }},
        {"two coplanar squares merge into a polygon",
         [&] {
             const hkVector4 s1[4] = {{0, 0, 0, 0}, {1, 0, 0, 0}, {1, 1, 0, 0}, {0, 1, 0, 0}};
             const hkVector4 s2[4] = {{2, 0, 0, 0}, {3, 0, 0, 0}, {3, 1, 0, 0}, {2, 1, 0, 0}};
             hkgpConvexHull a, b;
             ASSERT_EQ(a.buildPlanar(s1, 4, hkVector4(0, 0, 1, 0)), 2);
             ASSERT_EQ(b.buildPlanar(s2, 4, hkVector4(0, 0, 1, 0)), 2);
             const hkgpConvexHull* const list[2] = {&a, &b};
             hkgpConvexHull* merged = hkgpConvexHull::createMerged(hkgpConvexHull::GRID_POSITIONS, list, 2);
             ASSERT_NE(merged, nullptr);
             EXPECT_EQ(merged->getDimension(), 2);
             // Of the eight input corners, those at x = 1 and x = 2 lie on the long sides of the 3
             // x 1 rectangle and drop out.
             EXPECT_EQ(merged->getNumVertices(), 4);
             delete merged;
             // An empty list gives null rather than an empty hull, so a caller has to test the
             // result before using it.
             EXPECT_EQ(hkgpConvexHull::createMerged(hkgpConvexHull::STORED_POSITIONS, list, 0), nullptr);
         }},
        {"a 4 x 1 x 1 box halves across its length",
         [&] {
             const auto bar = simplifyBox(0, 4, 1, 1);
             hkgpConvexHull hull;
             ASSERT_EQ(hull.build(bar.data(), 8), 3);
             // The same hull is decomposed twice, so the first call must leave it unchanged. Each
             // pass halves every piece: one pass gives 2 pieces of length 2, two passes give 4 of
             // length 1.
             for (int passes : {1, 2}) {
                 SCOPED_TRACE(passes);
                 hkArray<hkgpConvexHull*> pieces;
                 hull.decompose(passes, pieces, tol);
                 const int n = passes == 1 ? 2 : 4;
                 ASSERT_EQ(pieces.getSize(), n);
                 std::vector<float> starts;
                 for (hkgpConvexHull* piece : pieces) {
                     EXPECT_EQ(piece->getNumVertices(), 8);
                     EXPECT_NEAR(hulltest::hullVolumeAndArea(*piece).first, 4.0 / n, 1e-3);
                     hkAabb box;
                     simplifyBoxOf(*piece, box);
                     EXPECT_NEAR(box.max(0) - box.min(0), 4.0f / n, 2e-3f);
                     starts.push_back(box.min(0));
                 }
                 // No order is expected of the pieces, so their left ends are sorted first. For n
                 // = 4 they should then be 0, 1, 2 and 3, which also shows that the pieces neither
                 // overlap nor leave a gap.
                 std::sort(starts.begin(), starts.end());
                 for (int i = 0; i < n; ++i)
                     EXPECT_NEAR(starts[i], 4.0f / n * i, 2e-3f);
                 simplifyDeleteAll(pieces);
             }
         }},
        {"cubes offset by half a side",
         [&] {
             // The cubes share x from 0.5 to 1, a slab of volume 0.5. Subtracting leaves the part
             // of the first from 0 to 0.5 as a single box, because the other faces of the second
             // cube cut nothing off.
             const auto shifted = simplifyBox(0.5f, 1.5f, 1, 1);
             hkgpConvexHull a, b;
             ASSERT_EQ(a.build(cube.data(), 8), 3);
             ASSERT_EQ(b.build(shifted.data(), 8), 3);
             hkgpConvexHull* inside = nullptr;
             ASSERT_TRUE(hkgpConvexHull::intersect(&a, &b, inside, tol));
             hkAabb box;
             simplifyBoxOf(*inside, box);
             expectVectorNear(box.min, hkVector4(0.5f, 0, 0, 0), 1e-3f);
             expectVectorNear(box.max, hkVector4(1, 1, 1, 0), 1e-3f);
             EXPECT_NEAR(hulltest::hullVolumeAndArea(*inside).first, 0.5, 1e-3);
             delete inside;
             hkArray<hkgpConvexHull*> pieces;
             EXPECT_TRUE(hkgpConvexHull::subtract(&a, &b, pieces, tol));
             ASSERT_EQ(pieces.getSize(), 1);
             simplifyBoxOf(*pieces[0], box);
             expectVectorNear(box.min, hkVector4(0, 0, 0, 0), 1e-3f);
             expectVectorNear(box.max, hkVector4(0.5f, 1, 1, 0), 1e-3f);
             simplifyDeleteAll(pieces);
         }},
        {"cubes far apart",
         [&] {
             const auto far = simplifyBox(5, 6, 1, 1);
             hkgpConvexHull a, b;
             ASSERT_EQ(a.build(cube.data(), 8), 3);
             ASSERT_EQ(b.build(far.data(), 8), 3);
             // Starts out non-null so that the check below proves the call resets the pointer even
             // when it finds no overlap.
             hkgpConvexHull* inside = &a;
             EXPECT_FALSE(hkgpConvexHull::intersect(&a, &b, inside, tol));
             EXPECT_EQ(inside, nullptr);
             hkArray<hkgpConvexHull*> pieces;
             // Subtracting a hull that does not touch the first returns false with no pieces, not
             // a copy of the first. A caller must read the return value to tell this from a hull
             // that was cut away completely.
             EXPECT_FALSE(hkgpConvexHull::subtract(&a, &b, pieces, tol));
             EXPECT_EQ(pieces.getSize(), 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.run();
    }
    EXPECT_TRUE(reports().empty());
}

TEST_F(HullSimplifyTest, FaceCentreVertexIsRemoved) {
    // A few grid steps above the top face: a vertex of its own, inside the face that the index merges.
    auto points = hulltest::unitCubePoints();
    points.push_back(hkVector4(0.5f, 0.5f, 1.001f, 0.0f));
    // The removal needs an index, so it is tried both with one already there and on a hull that
    // has none at the start.
    for (bool indexed : {true, false}) {
        SCOPED_TRACE(indexed ? "indexed" : "built without an index");
        hkgpConvexHullBuildConfig config;
        config.buildIndices = indexed;
        hkgpConvexHull hull;
        ASSERT_EQ(hull.build(points.data(), int(points.size()), config), 3);
        // Confirms that the raised point survived the build as a ninth vertex. Had the grid
        // swallowed it, the count of eight below would prove nothing.
        ASSERT_EQ(hull.getNumVertices(), 9);
        hkgpConvexHullSimplifyConfig simplify;
        simplify.removeUnreferencedVertices = true;
        hull.simplify(simplify);
        EXPECT_EQ(hull.getDimension(), 3);
        EXPECT_EQ(hull.getNumVertices(), 8);
        // The index the removal needed stays.
        EXPECT_TRUE(hull.getImpl()->hasIndices);
    }
    EXPECT_TRUE(reports().empty());
}

// A split leaves a piece null when it is not solid; merging what it gave must not need both.
TEST_F(HullSimplifyTest, MergeSkipsMissingHulls) {
    const auto cube = hulltest::unitCubePoints();
    hkgpConvexHull a;
    ASSERT_EQ(a.build(cube.data(), 8), 3);
    hkgpConvexHull* merged = hkgpConvexHull::createMerged(hkgpConvexHull::STORED_POSITIONS, nullptr, &a);
    ASSERT_NE(merged, nullptr);
    EXPECT_EQ(merged->getDimension(), 3);
    EXPECT_EQ(merged->getNumVertices(), 8);
    delete merged;
    // With nothing but null entries there is no hull to merge, so the result is null, and as the
    // last check shows this is not reported as an error.
    const hkgpConvexHull* const none[2] = {nullptr, nullptr};
    EXPECT_EQ(hkgpConvexHull::createMerged(hkgpConvexHull::STORED_POSITIONS, none, 2), nullptr);
    EXPECT_TRUE(reports().empty());
}

TEST_F(HullSimplifyTest, EmptyHullIsReported) {
    hkgpConvexHull hull;
    // The default configuration asks for no change, yet the hull without a dimension is still
    // reported, and it stays at -1.
    hull.simplify({});
    EXPECT_EQ(hull.getDimension(), -1);
    ASSERT_EQ(reports().size(), 1u);
    EXPECT_EQ(reports()[0].id, 0x225Du);
    EXPECT_EQ(reports()[0].line, 1303);
    EXPECT_EQ(reports()[0].text, "Operation not implemented for that dimension");
}

class HullCutTest : public BaseTestContext {};

TEST_F(HullCutTest, FlatOrUnindexedHullsGiveNothing) {
    const auto cube = hulltest::unitCubePoints();
    // The square lies in the plane z = 0.5, which the planar build is given as normal (0, 0, 1)
    // with offset -0.5. It passes through the middle of the unit cube.
    const hkVector4 square[4] = {{0, 0, 0.5f, 0}, {1, 0, 0.5f, 0}, {1, 1, 0.5f, 0}, {0, 1, 0.5f, 0}};
    // Far from every other hull, so that a whole copy of `a` coming out as inside would be plainly wrong.
    const auto far = simplifyBox(10, 11, 1, 1);
    hkgpConvexHullBuildConfig bare;
    bare.buildIndices = false;
    struct Case {
        const char* name;
        bool aFlat, bFlat, bIndexed;
        hkUint32 report;
    };
    const Case cases[] = {
        {"flat a", true, false, true, 0xE4D0},
        {"flat b", false, true, true, 0xE4D0},
        {"b without an index", false, false, false, 0xE0E7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one report list, and each counts its own two entries.
        m_error.reports.clear();
        hkgpConvexHull a, b;
        if (c.aFlat)
            ASSERT_EQ(a.buildPlanar(square, 4, hkVector4(0, 0, 1, -0.5f)), 2);
        else
            ASSERT_EQ(a.build(far.data(), 8), 3);
        if (c.bFlat)
            ASSERT_EQ(b.buildPlanar(square, 4, hkVector4(0, 0, 1, -0.5f)), 2);
        else
            ASSERT_EQ(b.build(cube.data(), 8, c.bIndexed ? hkgpConvexHullBuildConfig() : bare), 3);
        // Points at a hull on the stack, which must not be deleted. The call has to overwrite it
        // with null even though it refuses the input.
        hkgpConvexHull* inside = &a;
        EXPECT_FALSE(hkgpConvexHull::intersect(&a, &b, inside, 1e-4f));
        EXPECT_EQ(inside, nullptr);
        hkArray<hkgpConvexHull*> pieces;
        pieces.pushBack(&a); // dropped, not destroyed
        EXPECT_FALSE(hkgpConvexHull::subtract(&a, &b, pieces, 1e-4f));
        EXPECT_EQ(pieces.getSize(), 0);
        // One report from the intersection and one from the subtraction, so neither call fails
        // silently or reports twice.
        ASSERT_EQ(reports().size(), 2u);
        EXPECT_EQ(reports()[0].id, c.report);
        // The message about the missing index carries the uid of b, since it is the index of the
        // cutting hull that is required.
        if (c.report == 0xE4D0u)
            EXPECT_EQ(reports()[0].text, "Invalid dimension for this operation (3 required)");
        else
            EXPECT_EQ(reports()[0].text, "No index available (" + std::to_string(b.getUid()) + ")");
    }
}

TEST_F(HullCutTest, RandomCutsMatchTheDoubleClip) {
    MathRandom random(99);
    const hkReal tol = 1e-4f;
    int overlapping = 0;
    for (int i = 0; i < 100; ++i) {
        SCOPED_TRACE(i);
        const RandomHull ra = makeRandomHull(random, 12);
        RandomHull rb = makeRandomHull(random, 12);
        hkgpConvexHull a, b;
        ASSERT_EQ(a.build(ra.points.data(), int(ra.points.size())), 3);
        // b near a, so that most pairs overlap.
        ASSERT_EQ(b.build(rb.points.data(), int(rb.points.size())), 3);
        hkVector4 shift;
        // The difference of the two averages moves b's average onto a's: with x averages of 5 and
        // 1 the shift is 4. The random vector added next then pushes b off centre by a varying
        // amount. The first build of b is needed just to obtain its average.
        shift.setSub4(a.getVertexAverage(), b.getVertexAverage());
        shift.add4(random.vector(2.0f));
        shift(3) = 0.0f;
        for (hkVector4& p : rb.points)
            p.add4(shift);
        // Building again on the same object replaces the hull made from the unshifted points.
        ASSERT_EQ(b.build(rb.points.data(), int(rb.points.size())), 3);
        // The support cache of b fills on first use; it is b's, not a leak of the cut.
        b.getMinimumDistanceToPlane(b.getPlane(0));
        // Blocks held in the thread's cache are handed back before each reading of the pool, so
        // that the two readings can be compared.
        m_threadMemory->releaseCachedMemory();
        const int inUse = poolBytesInUse();
        {
            // The inner block ends before the second reading, so the array's own storage is
            // released by then as well as the hulls.
            hkgpConvexHull* inside = nullptr;
            hkArray<hkgpConvexHull*> pieces;
            hkgpConvexHull::subtractAndIntersect(&a, &b, &inside, &pieces, tol);
            const double whole = hulltest::hullVolumeAndArea(a).first;
            std::vector<hulltest::PlaneD> planesOfB;
            for (int p = 0; p < b.getNumPlanes(); ++p)
                planesOfB.push_back(hulltest::planeD(b.getPlane(p)));
            // The reference volume comes from clipping a by b's planes in double precision,
            // independently of the hulls that the cut produced.
            const double clip = hulltest::clippedHullVolumeD(a, planesOfB);
            const double insideVolume = inside ? hulltest::hullVolumeAndArea(*inside).first : 0.0;
            EXPECT_NEAR(insideVolume, clip, 1e-3 * whole);
            // A null intersection counts as zero volume, in which case the pieces alone must make
            // up the whole of a.
            double sum = insideVolume;
            for (hkgpConvexHull* piece : pieces) {
                sum += hulltest::hullVolumeAndArea(*piece).first;
                piece->computeMassProperties();
                // A positive largest distance means that the centroid is beyond at least one plane
                // of b, so the piece is outside it. The centroid is part of the mass properties,
                // which is why they are computed first.
                EXPECT_GT(b.getMaximumPlaneDistance(piece->getCentroid()), 0.0f);
            }
            // Both sides of a cut share its points snapped to a's grid, which need not be coplanar there, so the
            // two pieces can overlap by up to a cell over the cut face (about 1.5e-4 of the volume per cut): over
            // a dozen cuts the sum can exceed a's by more than 1e-3. It may not fall short: that is a lost piece.
            EXPECT_GE(sum, whole * (1.0 - 1e-3));
            EXPECT_LE(sum, whole * (1.0 + 3e-3));
            const bool overlap = inside != nullptr;
            overlapping += overlap;
            // The pointer is null when the pair does not overlap, and deleting null does nothing.
            delete inside;
            simplifyDeleteAll(pieces);

            // The separate calls must agree with the combined one on whether the hulls overlap.
            // The piece array can be reused because it was emptied above.
            hkgpConvexHull* again = nullptr;
            EXPECT_EQ(hkgpConvexHull::intersect(&a, &b, again, tol), overlap);
            delete again;
            EXPECT_EQ(hkgpConvexHull::subtract(&a, &b, pieces, tol), overlap);
            simplifyDeleteAll(pieces);
        }
        m_threadMemory->releaseCachedMemory();
        // Equal readings show that everything the three cuts allocated from the pool has been
        // returned.
        EXPECT_EQ(poolBytesInUse(), inUse);
    }
    // Guards the test itself: if few of the 100 pairs met, most rounds would compare zero with
    // zero and say little about cutting.
    EXPECT_GT(overlapping, 50);
}
