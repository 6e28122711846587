/*
 * Checks cutting a hull by a plane into a front and a back hull. The return value tells where the
 * hull lies: 3 for a real cut, 1 or 2 when it is all in front or all behind, 0 when it is within
 * the tolerance of the plane, and 4 when it is not solid. Halves are new hulls that the caller
 * must free, so tests that expect a cut hand them straight to owning pointers. Random cuts are
 * compared with volumes from a separate clip in double precision.
 */
#include "tests/geometry/HullTestUtil.h"

#include "support/BaseTestContext.h"
#include "support/MathTestUtil.h"
#include "support/RandomHull.h"

#include <cmath>
#include <memory>

namespace {

// Lets a unique_ptr own a half returned by split. A null half is fine, since unique_ptr does not
// call its deleter for null.
struct SplitHullDeleter {
    void operator()(hkgpConvexHull* h) const { delete h; }
};
using SplitOwned = std::unique_ptr<hkgpConvexHull, SplitHullDeleter>;

// Compares offset, scale and inverse scale with no tolerance: halves must take over the grid of
// the source unchanged, not one recomputed from their own smaller box.
bool splitSameGrid(const hkgpConvexHull& a, const hkgpConvexHull& b) {
    const hkgpConvexHullImpl &x = *a.getImpl(), &y = *b.getImpl();
    for (int i = 0; i < 3; ++i)
        if (x.gridOffset(i) != y.gridOffset(i) || x.gridScale(i) != y.gridScale(i) ||
            x.gridInvScale(i) != y.gridInvScale(i))
            return false;
    return true;
}

} // namespace

class HullSplitTest : public BaseTestContext {};

TEST_F(HullSplitTest, CubeThroughItsCentre) {
    const auto cube = hulltest::unitCubePoints();
    hkgpConvexHull hull;
    ASSERT_EQ(hull.build(cube.data(), 8), 3);
    hkgpConvexHull *front = nullptr, *back = nullptr;
    ASSERT_EQ(hull.split(hkVector4(1, 0, 0, -0.5f), front, back, 1e-4f), 3);
    // Ownership is taken before the next assertion, which would leave the test and leak the
    // halves.
    SplitOwned ownFront(front), ownBack(back);
    ASSERT_TRUE(front && back);
    for (const hkgpConvexHull* half : {front, back}) {
        EXPECT_EQ(half->getDimension(), 3);
        // Each half keeps four corners of the cube and gains four where the plane crosses its
        // edges.
        EXPECT_EQ(half->getNumVertices(), 8);
        EXPECT_NEAR(hulltest::hullVolumeAndArea(*half).first, 0.5, 1e-6);
        EXPECT_TRUE(splitSameGrid(*half, hull));
        EXPECT_TRUE(hullMeshIsClosed(*half->getImpl()));
    }
    hkAabb box;
    front->getBoundingBox(hkgpConvexHull::GRID_POSITIONS, 1.0f, 0.0f, box);
    // The front is the side where x - 0.5 is positive, so its box spans 0.5 to 1. The cut face
    // gets a wider margin than the untouched face at x = 1.
    EXPECT_NEAR(box.min(0), 0.5f, 1e-3f);
    EXPECT_NEAR(box.max(0), 1.0f, 1e-6f);
    // The source is left as it was.
    EXPECT_EQ(hull.getNumVertices(), 8);
}

TEST_F(HullSplitTest, PlanesThatDoNotCutCreateNothing) {
    const auto cube = hulltest::unitCubePoints();
    struct Case {
        const char* name;
        hkVector4 plane;
        hkReal tolerance;
        int expected;
    };
    // Vertices within the tolerance belong to neither side. With w = -0.9995 the face x = 1 is
    // only 0.0005 in front, under 0.001, so the hull counts as behind. In the last case all
    // distances are 0.5, under the tolerance of 2, so no side is left and the result is 0.
    const Case cases[] = {
        {"misses, hull behind", hkVector4(1, 0, 0, -5), 1e-4f, 2},
        {"misses, hull in front", hkVector4(1, 0, 0, 5), 1e-4f, 1},
        {"on a face, hull behind", hkVector4(1, 0, 0, -1), 1e-4f, 2},
        {"within the tolerance of a face", hkVector4(1, 0, 0, -0.9995f), 1e-3f, 2},
        {"within the tolerance of the opposite face", hkVector4(-1, 0, 0, 0.0005f), 1e-3f, 2},
        {"thinner than the tolerance", hkVector4(0, 0, 1, -0.5f), 2.0f, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        hkgpConvexHull hull;
        ASSERT_EQ(hull.build(cube.data(), 8), 3);
        // Both pointers start out non-null, so finding null afterwards proves that split clears
        // them even when it creates nothing.
        hkgpConvexHull* front = &hull;
        hkgpConvexHull* back = &hull;
        EXPECT_EQ(hull.split(c.plane, front, back, c.tolerance), c.expected);
        EXPECT_EQ(front, nullptr);
        EXPECT_EQ(back, nullptr);
    }
}

TEST_F(HullSplitTest, RandomCutsMatchTheDoubleClip) {
    MathRandom random(7);
    const hkReal tolerance = 1e-4f;
    int cuts = 0;
    for (int i = 0; i < 200; ++i) {
        SCOPED_TRACE(i);
        const RandomHull source = makeRandomHull(random, 14);
        hkgpConvexHull hull;
        ASSERT_EQ(hull.build(source.points.data(), int(source.points.size())), 3);
        // Through a point between the average and a vertex, so that most planes cut.
        hkVector4 through = hull.getVertexAverage();
        // Moves from the average up to 80% of the way towards one input point, which stays inside
        // the hull. The lambda is there because setSub4 writes into a vector and has to fill d
        // first.
        through.addMul4(random.real(0.0f, 0.8f), [&] {
            hkVector4 d;
            d.setSub4(source.points[i % source.points.size()], hull.getVertexAverage());
            return d;
        }());
        hkVector4 plane = random.unitVector();
        // Solves n.p + w = 0 for w, so the plane passes through the chosen point.
        plane(3) = -plane.dot3(through);

        hkgpConvexHull *front = nullptr, *back = nullptr;
        const int result = hull.split(plane, front, back, tolerance);
        SplitOwned ownFront(front), ownBack(back);
        if (result != 3) {
            EXPECT_TRUE(result == 1 || result == 2);
            EXPECT_TRUE(!front && !back);
            continue;
        }
        ++cuts;
        const double whole = hulltest::hullVolumeAndArea(hull).first;
        // The clip keeps what is behind its plane. That suits the back half as it is; for the
        // front half both the normal and w are negated, which gives the same plane facing the
        // other way.
        hulltest::PlaneD keepBack = hulltest::planeD(plane), keepFront = keepBack;
        for (double& n : keepFront.n)
            n = -n;
        keepFront.w = -keepFront.w;
        double sum = 0.0;
        const struct {
            hkgpConvexHull* half;
            hulltest::PlaneD keep;
            double sign;
        } halves[] = {{front, keepFront, 1.0}, {back, keepBack, -1.0}};
        for (const auto& h : halves) {
            const double clip = hulltest::clippedHullVolumeD(hull, {h.keep});
            if (!h.half) {
                // Only a sliver may fail to come out solid.
                EXPECT_LT(clip, 1e-3 * whole);
                // A missing half still counts with its clipped volume, so that the sum below can
                // be held against the whole.
                sum += clip;
                continue;
            }
            EXPECT_TRUE(splitSameGrid(*h.half, hull));
            const double volume = hulltest::hullVolumeAndArea(*h.half).first;
            // The margin is relative to the whole hull, since a thin half would otherwise get
            // hardly any.
            EXPECT_NEAR(volume, clip, 1e-3 * whole);
            sum += volume;
            // The sign makes the half's own side positive, so a stored position may stray across
            // the plane by no more than the tolerance.
            for (const hkVector4& p : hulltest::storedPositions(*h.half))
                EXPECT_GE(h.sign * (plane.dot3(p) + plane(3)), -tolerance);
        }
        EXPECT_NEAR(sum, whole, 1e-3 * whole);
    }
    // Guards against a run in which most planes miss and little is compared.
    EXPECT_GT(cuts, 150);
}

TEST_F(HullSplitTest, FlatHullIsReported) {
    const hkVector4 square[4] = {{0, 0, 0, 0}, {1, 0, 0, 0}, {1, 1, 0, 0}, {0, 1, 0, 0}};
    hkgpConvexHull hull;
    ASSERT_EQ(hull.buildPlanar(square, 4, hkVector4(0, 0, 1, 0)), 2);
    hkgpConvexHull *front = &hull, *back = &hull;
    // A flat hull is refused with its own code, 4, even though this plane would cut the square in
    // two. The outputs are cleared and exactly one message is reported.
    EXPECT_EQ(hull.split(hkVector4(1, 0, 0, -0.5f), front, back, 1e-4f), 4);
    EXPECT_EQ(front, nullptr);
    EXPECT_EQ(back, nullptr);
    ASSERT_EQ(reports().size(), 1u);
    EXPECT_EQ(reports()[0].id, 0x1169u);
    EXPECT_EQ(reports()[0].line, 1949);
    EXPECT_EQ(reports()[0].text, "Current dimension not implemented for that operation");
}
