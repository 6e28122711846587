#include "geometry/Utils/hkgpOrientedBox.h"
#include "geometry/Utils/hkgpBoxOptimization.h"
#include "support/BaseTestContext.h"
#include "support/MathTestUtil.h"
#include "support/RefusedScratchFrames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

hkgpStridedVertices orientedBoxStrided(const std::vector<hkVector4>& points) {
    return {reinterpret_cast<const hkReal*>(points.data()), int(points.size()), int(sizeof(hkVector4))};
}

hkArray<hkVector4>& orientedBoxArray(const std::vector<hkVector4>& points, hkArray<hkVector4>& out) {
    for (const hkVector4& p : points)
        out.pushBack(p);
    return out;
}

std::vector<hkVector4> orientedBoxCorners(const hkTransform& t, const hkVector4& half) {
    std::vector<hkVector4> corners;
    for (int i = 0; i < 8; ++i) {
        hkVector4 p;
        p.setTransformedPos(
            t, hkVector4(i & 1 ? half(0) : -half(0), i & 2 ? half(1) : -half(1), i & 4 ? half(2) : -half(2)));
        corners.push_back(p);
    }
    return corners;
}

// Every point lies in the box, within slack of its faces.
void expectInsideOrientedBox(const std::vector<hkVector4>& points, const hkVector4& half, const hkTransform& box,
                             hkReal slack) {
    for (const hkVector4& p : points) {
        const hkVector4 d(p(0) - box.m_translation(0), p(1) - box.m_translation(1), p(2) - box.m_translation(2));
        for (int k = 0; k < 3; ++k)
            ASSERT_LE(std::fabs(d.dot3(box.m_rotation.getColumn(k))), half(k) + slack);
    }
}

int orientedBoxCachedBlocks(const hkThreadMemory& memory) {
    int blocks = 0;
    for (int sizeClass = 0; sizeClass < hkMemorySizeClasses::NUM_CLASSES; ++sizeClass)
        blocks += memory.getNumCachedBlocks(sizeClass);
    return blocks;
}

} // namespace

// With a stack area, as the system runs: without one, every corner list would come from the heap with an error.
class OrientedBoxTest : public BaseTestContext {
protected:
    void SetUp() override {
        BaseTestContext::SetUp();
        m_threadMemory->setStackArea(m_stackArea, sizeof(m_stackArea));
    }
    alignas(16) char m_stackArea[64 * 1024];
};

TEST_F(OrientedBoxTest, RotatedBoxCornersAreDetectedExactly) {
    MathRandom random(17);
    for (int trial = 0; trial < 100; ++trial) {
        hkTransform t = random.transform(5.0f);
        // Within about 8 degrees of the world axes the frame counts as aligned (below).
        while (hkgpIsUnitAxis(t.m_rotation.getColumn(0), 0.01f) && hkgpIsUnitAxis(t.m_rotation.getColumn(1), 0.01f) &&
               hkgpIsUnitAxis(t.m_rotation.getColumn(2), 0.01f))
            t = random.transform(5.0f);
        const hkVector4 half(random.real(0.5f, 3.0f), random.real(0.5f, 3.0f), random.real(0.5f, 3.0f));
        std::vector<hkVector4> points = orientedBoxCorners(t, half);
        // Inner points are not corners and change nothing.
        for (int i = 0; i < 5; ++i) {
            hkVector4 p;
            p.setTransformedPos(t, hkVector4(0.5f * half(0) * random.real(-1, 1), 0.5f * half(1) * random.real(-1, 1),
                                             0.5f * half(2) * random.real(-1, 1)));
            points.push_back(p);
        }
        hkArray<hkVector4> vertices;
        hkVector4 found;
        hkTransform frame;
        ASSERT_TRUE(hkgpDetectBox(orientedBoxArray(points, vertices), found, frame, 0.01f)) << trial;
        std::vector<hkReal> expected = {half(0), half(1), half(2)}, got = {found(0), found(1), found(2)};
        std::sort(expected.begin(), expected.end());
        std::sort(got.begin(), got.end());
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(got[k], expected[k], 1e-5f) << trial;
        EXPECT_TRUE(frame.m_rotation.isOrthonormal(1e-5f)) << trial;
        expectVectorNear(frame.m_translation, t.m_translation, 1e-5f);
        // Each corner sits on a corner of the found box.
        for (int i = 0; i < 8; ++i) {
            hkVector4 local;
            local.setTransformedInversePos(frame, points[size_t(i)]);
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(std::fabs(local(k)), found(k), 1e-5f) << trial;
        }
    }

    // Aligned with the world axes: identity rotation, extents in world order.
    hkTransform aligned = hkTransform::getIdentity();
    aligned.m_translation.set(1.0f, -2.0f, 3.0f);
    hkArray<hkVector4> vertices;
    hkVector4 found;
    hkTransform frame;
    ASSERT_TRUE(hkgpDetectBox(orientedBoxArray(orientedBoxCorners(aligned, hkVector4(1, 2, 3)), vertices), found, frame,
                              0.01f));
    expectVectorNear(found, hkVector4(1, 2, 3), 1e-6f);
    EXPECT_TRUE(frame.m_rotation.isApproximatelyEqual(hkMatrix3::getIdentity(), 0.0f));
    expectVectorNear(frame.m_translation, aligned.m_translation, 1e-6f);

    // Turned by 6 degrees: taken for aligned at this tolerance, so the world-axis box fails the containment and no
    // box is detected; the oriented box still finds the exact one from the principal axes.
    hkTransform turned = aligned;
    turned.m_rotation.setAxisAngle(hkVector4(0.0f, 0.0f, 1.0f), 0.105f);
    const std::vector<hkVector4> corners = orientedBoxCorners(turned, hkVector4(1, 2, 3));
    hkArray<hkVector4> turnedVertices;
    EXPECT_FALSE(hkgpDetectBox(orientedBoxArray(corners, turnedVertices), found, frame, 0.01f));
    hkgpComputeOrientedBox(orientedBoxStrided(corners), found, frame, 0);
    EXPECT_NEAR(found(0) * found(1) * found(2), 6.0f, 1e-4f);
    expectInsideOrientedBox(corners, found, frame, 1e-5f);
}

TEST_F(OrientedBoxTest, NonBoxesAreRejected) {
    // A cube whose top face is turned by 45 degrees: eight points on one sphere, no box.
    std::vector<hkVector4> antiprism;
    for (int i = 0; i < 8; ++i) {
        const float a = 0.7853982f * float(2 * (i % 4) + (i / 4));
        antiprism.push_back(hkVector4(std::cos(a), std::sin(a), i < 4 ? -0.7f : 0.7f));
    }
    // Shortest edges from the first corner at an acute angle; every corner passes the sphere test at this tolerance.
    std::vector<hkVector4> parallelepiped;
    for (int i = 0; i < 8; ++i)
        parallelepiped.push_back(
            hkVector4((i & 1 ? 1.0f : 0.0f) + (i & 2 ? 0.3f : 0.0f), i & 2 ? 1.2f : 0.0f, i & 4 ? 1.5f : 0.0f));
    struct Case {
        const char* name;
        std::vector<hkVector4> points;
        hkReal tolerance;
    };
    const Case cases[] = {{"eight points on a sphere", antiprism, 0.01f},
                          {"acute parallelepiped", parallelepiped, 10.0f},
                          {"seven corners", std::vector<hkVector4>(antiprism.begin(), antiprism.begin() + 7), 0.01f},
                          // Repeated points give a zero edge and no frame: a square's corners twice would come out
                          // as a segment, one point eight times as a box without a rotation.
                          {"a square's corners twice",
                           {hkVector4(0, 0, 0), hkVector4(0, 0, 0), hkVector4(1, 0, 0), hkVector4(1, 0, 0),
                            hkVector4(1, 1, 0), hkVector4(1, 1, 0), hkVector4(0, 1, 0), hkVector4(0, 1, 0)},
                           0.01f},
                          {"one point eight times", std::vector<hkVector4>(8, hkVector4(1, 2, 3)), 0.01f}};
    for (const Case& c : cases) {
        hkArray<hkVector4> vertices;
        hkVector4 found;
        hkTransform frame;
        EXPECT_FALSE(hkgpDetectBox(orientedBoxArray(c.points, vertices), found, frame, c.tolerance)) << c.name;
    }
    // Each path gives its scratch back: a second call takes its blocks from the thread memory's cache and returns
    // every one of them.
    for (const Case& c : cases) {
        hkArray<hkVector4> vertices;
        orientedBoxArray(c.points, vertices);
        hkVector4 found;
        hkTransform frame;
        hkgpDetectBox(vertices, found, frame, c.tolerance);
        const int cached = orientedBoxCachedBlocks(*m_threadMemory);
        hkgpDetectBox(vertices, found, frame, c.tolerance);
        EXPECT_EQ(orientedBoxCachedBlocks(*m_threadMemory), cached) << c.name;
    }
}

TEST_F(OrientedBoxTest, ThinRotatedCylinderTakesThePrincipalAxes) {
    hkRotation r;
    r.setAxisAngle(hkVector4(0.48f, 0.6f, 0.64f), 0.9f);
    std::vector<hkVector4> points;
    for (int ring = 0; ring < 20; ++ring)
        for (int k = 0; k < 12; ++k) {
            const float a = 0.5235988f * float(k);
            hkVector4 p;
            p.setRotatedDir(r, hkVector4(0.2f * std::cos(a), 0.2f * std::sin(a), -5.0f + 0.5f * float(ring)));
            points.push_back(p);
        }
    hkVector4 half;
    hkTransform box;
    hkgpComputeOrientedBox(orientedBoxStrided(points), half, box, 0);
    // Box B: one axis along the cylinder, the box far smaller than the axis-aligned one.
    int along = 0;
    for (int k = 1; k < 3; ++k)
        if (std::fabs(box.m_rotation.getColumn(k).dot3(r.getColumn(2))) >
            std::fabs(box.m_rotation.getColumn(along).dot3(r.getColumn(2))))
            along = k;
    EXPECT_GT(std::fabs(box.m_rotation.getColumn(along).dot3(r.getColumn(2))), 0.999f);
    EXPECT_NEAR(half(along), 4.75f, 1e-3f);
    EXPECT_LT(half(0) * half(1) * half(2), 4.75f * 0.2f * 0.2f * 1.1f);
    expectInsideOrientedBox(points, half, box, 1e-5f);
}

TEST_F(OrientedBoxTest, RandomSetsAreEnclosedAndTheDescentNeverGrows) {
    MathRandom random(9);
    for (int trial = 0; trial < 30; ++trial) {
        hkRotation r;
        r.set(random.rotation());
        std::vector<hkVector4> points;
        for (int i = 0; i < 10 + trial; ++i) {
            hkVector4 p;
            p.setRotatedDir(r, hkVector4(random.real(-1, 1), random.real(-3, 3), random.real(-0.5f, 0.5f)));
            points.push_back(p);
        }
        hkVector4 half0, half2;
        hkTransform box0, box2;
        hkgpComputeOrientedBox(orientedBoxStrided(points), half0, box0, 0);
        hkgpComputeOrientedBox(orientedBoxStrided(points), half2, box2, 2);
        expectInsideOrientedBox(points, half0, box0, 1e-5f);
        expectInsideOrientedBox(points, half2, box2, 1e-5f);
        EXPECT_LE(half2(0) * half2(1) * half2(2), half0(0) * half0(1) * half0(2)) << trial;
    }
}

// Each path gives back the scratch it took; and with the stack area full and its heap frame refused, the hull's
// corners go elsewhere and a set with a hull gets the same box, bit for bit.
TEST_F(OrientedBoxTest, ScratchComesBackOnEveryPathAndARefusedOneChangesNoBox) {
    hkTransform turned = hkTransform::getIdentity();
    turned.m_rotation.setAxisAngle(hkVector4(0.6f, 0.0f, 0.8f), 0.7f);
    MathRandom random(5);
    std::vector<hkVector4> cloud;
    for (int i = 0; i < 40; ++i)
        cloud.push_back(random.vector(2.0f));
    struct Case {
        const char* name;
        std::vector<hkVector4> points;
        bool hull;
    };
    const Case cases[] = {{"no points", {}, false},
                          {"one point", {hkVector4(1, 2, 3)}, false},
                          {"a box", orientedBoxCorners(turned, hkVector4(1, 2, 3)), true},
                          {"a cloud", cloud, true}};
    // The box's nine axis values, its centre and its half extents; the w lanes carry nothing.
    auto bits = [](const hkVector4& half, const hkTransform& box) {
        std::vector<hkReal> values;
        for (int k = 0; k < 3; ++k) {
            values.push_back(half(k));
            values.push_back(box.m_translation(k));
            for (int c = 0; c < 3; ++c)
                values.push_back(box.m_rotation.getColumn(c)(k));
        }
        return values;
    };
    for (const Case& c : cases)
        for (int level : {0, 2}) {
            const hkgpStridedVertices vertices =
                c.points.empty() ? hkgpStridedVertices{nullptr, 0, 16} : orientedBoxStrided(c.points);
            hkVector4 half;
            hkTransform box;
            hkgpComputeOrientedBox(vertices, half, box, level);
            const char* top = m_threadMemory->getStack().m_current;
            const int cached = orientedBoxCachedBlocks(*m_threadMemory);
            const int inUse = poolBytesInUse();
            hkgpComputeOrientedBox(vertices, half, box, level);
            EXPECT_EQ(m_threadMemory->getStack().m_current, top) << c.name << " level " << level;
            EXPECT_EQ(orientedBoxCachedBlocks(*m_threadMemory), cached) << c.name << " level " << level;
            EXPECT_EQ(poolBytesInUse(), inUse) << c.name << " level " << level;
            if (!c.hull)
                continue;
            hkVector4 refusedHalf;
            hkTransform refusedBox;
            {
                RefusedScratchFrames refused;
                hkgpComputeOrientedBox(vertices, refusedHalf, refusedBox, level);
            }
            const std::vector<hkReal> expected = bits(half, box), got = bits(refusedHalf, refusedBox);
            EXPECT_EQ(std::memcmp(expected.data(), got.data(), expected.size() * sizeof(hkReal)), 0)
                << c.name << " level " << level;
        }
    EXPECT_TRUE(reports().empty());
}

// The corners taken from the heap when the stack area refused them are not the stack's to take back: afterwards the
// stack stands where it stood, and its next block lies in the area, not in the freed corners.
TEST_F(OrientedBoxTest, CornersRefusedByTheStackLeaveTheStackWhereItStood) {
    MathRandom random(11);
    std::vector<hkVector4> cloud;
    for (int i = 0; i < 40; ++i)
        cloud.push_back(random.vector(2.0f));
    for (int level : {0, 2}) {
        RefusedScratchFrames refused(256);
        hkThreadMemory& memory = hkThreadMemory::getInstance();
        const hkThreadMemory::Stack before = memory.getStack();
        hkVector4 half;
        hkTransform box;
        hkgpComputeOrientedBox(orientedBoxStrided(cloud), half, box, level);
        EXPECT_EQ(memory.getStack().m_current, before.m_current) << "level " << level;
        EXPECT_EQ(memory.getStack().m_end, before.m_end) << "level " << level;
        void* next = memory.allocateStack(16);
        ASSERT_EQ(next, before.m_current) << "level " << level;
        std::memset(next, 0x5A, 16);
        memory.deallocateStack(next);
    }
    EXPECT_TRUE(reports().empty());
}

TEST_F(OrientedBoxTest, EmptySetGivesTheUntouchedExtents) {
    for (int level : {0, 2}) {
        hkVector4 half;
        hkTransform box;
        hkgpComputeOrientedBox({nullptr, 0, 16}, half, box, level);
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(half(k), -1.3611281e38f);
    }
}

TEST_F(OrientedBoxTest, CovarianceOfATriangleSurface) {
    // Two triangles of a surface, and the same with zero-area triangles added: a sliver with far corners and a
    // repeated point. They have no surface and must leave the covariance as it is.
    const std::vector<hkVector4> surface = {hkVector4(0, 0, 0), hkVector4(2, 0, 0), hkVector4(0, 1, 0),
                                            hkVector4(2, 0, 0), hkVector4(2, 1, 1), hkVector4(0, 1, 0)};
    std::vector<hkVector4> withSlivers = surface;
    for (const hkVector4& p : {hkVector4(0, 0, 0), hkVector4(50, 0, 0), hkVector4(100, 0, 0), hkVector4(0, 9, 0),
                               hkVector4(0, 9, 0), hkVector4(0, 9, 0)})
        withSlivers.push_back(p);

    // Reference: the second moment about the mean by midpoint quadrature over a fine subdivision, in double.
    double area = 0, mean[3] = {}, second[3][3] = {};
    const int n = 200;
    for (size_t t = 0; t < surface.size(); t += 3) {
        double a[3], e1[3], e2[3];
        for (int k = 0; k < 3; ++k) {
            a[k] = surface[t](k);
            e1[k] = double(surface[t + 1](k)) - a[k];
            e2[k] = double(surface[t + 2](k)) - a[k];
        }
        const double cx = e1[1] * e2[2] - e1[2] * e2[1], cy = e1[2] * e2[0] - e1[0] * e2[2],
                     cz = e1[0] * e2[1] - e1[1] * e2[0];
        const double cell = 0.5 * std::sqrt(cx * cx + cy * cy + cz * cz) / double(n * n);
        for (int i = 0; i < n; ++i)
            for (int j = 0; i + j < n; ++j)
                for (int up = 0; up < (i + j + 1 < n ? 2 : 1); ++up) {
                    const double u = (i + (up ? 2.0 : 1.0) / 3.0) / n, v = (j + (up ? 2.0 : 1.0) / 3.0) / n;
                    double p[3];
                    for (int k = 0; k < 3; ++k)
                        p[k] = a[k] + u * e1[k] + v * e2[k];
                    area += cell;
                    for (int r = 0; r < 3; ++r) {
                        mean[r] += cell * p[r];
                        for (int c = 0; c < 3; ++c)
                            second[r][c] += cell * p[r] * p[c];
                    }
                }
    }
    for (double& m : mean)
        m /= area;

    const std::vector<hkVector4>* sets[] = {&surface, &withSlivers};
    for (const std::vector<hkVector4>* set : sets) {
        hkMatrix3 m;
        hkVector4 got;
        hkgpTriangleCovariance(m, reinterpret_cast<const hkReal*>(set->data()), int(set->size()), sizeof(hkVector4),
                               got, false);
        for (int r = 0; r < 3; ++r) {
            EXPECT_NEAR(got(r), mean[r], 1e-4);
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(m(r, c), second[r][c] - area * mean[r] * mean[c], 1e-3) << r << c;
        }
    }

    // Nothing with area: the identity.
    hkMatrix3 m;
    hkVector4 got;
    hkgpTriangleCovariance(m, reinterpret_cast<const hkReal*>(withSlivers.data() + 6), 6, sizeof(hkVector4), got,
                           false);
    EXPECT_TRUE(m.isApproximatelyEqual(hkMatrix3::getIdentity(), 0.0f));
    expectVectorNear(got, hkVector4(0, 0, 0), 0.0f);
}
