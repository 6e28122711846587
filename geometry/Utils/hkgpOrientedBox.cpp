/*
 * Fits an oriented box to a vertex set by way of its convex hull. If the hull's vertices are
 * recognised as those of a box, that box is read off directly. Otherwise two frames compete on
 * volume: the world axes and the eigenvectors of the hull surface's covariance, both improved by
 * descent at level 2. The hull's triangles are first unrolled into a flat corner array, three
 * entries each, which the covariance, the descent and the extents all read.
 */
#include "geometry/Utils/hkgpOrientedBox.h"

#include "Common/Base/Math/Random/hkGlobalRandom.h"
#include "Common/Base/Memory/Thread/hkThreadMemory.h"
#include "Common/Base/System/Error/hkErrStream.h"
#include "geometry/Utils/hkgpBoundingSphere.h"
#include "geometry/Utils/hkgpBoxOptimization.h"
#include "geometry/Utils/hkgpConvexGeometry.h"
#include "geometry/Utils/hkgpSymmetricEigenvectors.h"

#include <cmath>

// Compares x alone; the box detector passes scalars wrapped in the x component. The comparison is
// strict, so a tolerance of 0 accepts nothing.
bool hkgpApproxEqual(const hkVector4& a, const hkVector4& b, hkReal tolerance) {
    return std::fabs(a(0) - b(0)) < tolerance;
}

// For a unit vector, a largest component near 1 in size means it lies nearly along a coordinate
// axis, in either sense: (0.995, 0.1, 0) passes at 0.01. The length itself is not tested.
bool hkgpIsUnitAxis(const hkVector4& axis, hkReal tolerance) {
    const hkReal m = std::fmax(std::fabs(axis(0)), std::fmax(std::fabs(axis(1)), std::fabs(axis(2))));
    return std::fabs(m - 1.0f) < tolerance;
}

namespace {

// The eight candidate corners of the box detector.
constexpr int kOrientedBoxCornerBytes = 8 * int(sizeof(hkVector4));

// Uses the fact that all eight corners of a box lie on its bounding sphere. Exactly eight vertices
// must lie there; edges from one of them give a frame, and the corners and then all vertices are
// checked against the box in it. The outputs are written only on success.
bool orientedBoxDetect(const hkArray<hkVector4>& vertices, hkVector4* corners, hkVector4& halfExtentsOut,
                       hkTransform& transformOut, hkReal tolerance) {
    hkVector4 sphere;
    hkgpBoundingSphereOfVertices(
        sphere, {reinterpret_cast<const hkReal*>(vertices.begin()), vertices.getSize(), int(sizeof(hkVector4))},
        0.00001f);
    int n = 0;
    for (const hkVector4& v : vertices) {
        hkVector4 d;
        d.setSub4(v, sphere);
        if (std::fabs(d.length3() - sphere(3)) < tolerance) {
            // A ninth match is refused before it can be written past the eight slots.
            if (n == 8)
                return false;
            corners[n++] = v;
        }
    }
    if (n != 8)
        return false;

    // The two shortest edges from the first corner.
    hkVector4 e1, e2;
    e1.setSub4(corners[0], corners[1]);
    e2.setSub4(corners[0], corners[2]);
    for (int k = 3; k < 8; ++k) {
        hkVector4 d;
        d.setSub4(corners[0], corners[k]);
        // The pair is not kept in order, so the longer one must be dropped: with lengths 3 and 5 a
        // new 2 moves the 3 to e2, while with 5 and 3 it simply replaces the 5.
        if (d.length3() < e1.length3()) {
            if (e1.length3() < e2.length3())
                e2 = e1;
            e1 = d;
        } else if (d.length3() < e2.length3()) {
            e2 = d;
        }
    }
    if (e1.dot3(e2) > 0.00001f)
        return false;

    hkVector4 a0 = e1, a1 = e2, a2;
    a0.normalize3();
    a1.normalize3();
    a2.setCross(e1, e2);
    a2.normalize3();
    a0(3) = a1(3) = a2(3) = 0.0f;
    // Built from the box axes as columns and then inverted, so from here on it turns world
    // directions into box coordinates.
    hkRotation inverse;
    inverse.setCols(a0, a1, a2);
    // Two perpendicular edges always give a frame; a singular one comes from repeated or collinear corners, whose
    // extents in it would describe a flat or empty "box".
    if (inverse.invert(0.01f) != HK_SUCCESS)
        return false;

    hkReal lo[3], hi[3];
    hkVector4 local[8];
    for (int i = 0; i < 8; ++i) {
        local[i].setRotatedDir(inverse, corners[i]);
        for (int k = 0; k < 3; ++k) {
            lo[k] = i == 0 || local[i](k) < lo[k] ? local[i](k) : lo[k];
            hi[k] = i == 0 || local[i](k) > hi[k] ? local[i](k) : hi[k];
        }
    }
    // Each coordinate of a box corner sits at one end of its range. In a range of -1 to 1 a corner
    // at 0.5 rules the box out.
    for (int i = 0; i < 8; ++i)
        for (int k = 0; k < 3; ++k) {
            const hkVector4 c(local[i](k), 0.0f, 0.0f);
            if (!hkgpApproxEqual(c, hkVector4(lo[k], 0.0f, 0.0f), 0.001f) &&
                !hkgpApproxEqual(c, hkVector4(hi[k], 0.0f, 0.0f), 0.001f))
                return false;
        }

    hkVector4 half((hi[0] - lo[0]) * 0.5f, (hi[1] - lo[1]) * 0.5f, (hi[2] - lo[2]) * 0.5f, 0.0f);
    // Moves the middle of the ranges to the origin: a range of 2 to 6 gets translation -4 and half
    // extent 2, putting its corners at -2 and 2. The inverse of this is the box's placement in the
    // world.
    const hkTransform toBox(inverse,
                            hkVector4(-(hi[0] + lo[0]) * 0.5f, -(hi[1] + lo[1]) * 0.5f, -(hi[2] + lo[2]) * 0.5f, 0.0f));
    hkTransform box;
    box.setInverse(toBox);
    // A box along the world axes may still have its own axes permuted or reversed. Its half
    // extents are carried over to world order before the rotation is dropped: (1, 2, 3) with x and
    // y exchanged becomes (2, 1, 3). The centre is unaffected.
    if (hkgpIsUnitAxis(inverse.getColumn(0), tolerance) && hkgpIsUnitAxis(inverse.getColumn(1), tolerance) &&
        hkgpIsUnitAxis(inverse.getColumn(2), tolerance)) {
        hkVector4 world;
        world.setRotatedDir(box.getRotation(), half);
        half.set(std::fabs(world(0)), std::fabs(world(1)), std::fabs(world(2)), 0.0f);
        box.getRotation().setIdentity();
    }
    // Tests every vertex, including those off the sphere, against the final box with 0.1 percent
    // of slack: a half extent of 2 admits 2.002. The negated comparison also refuses NaN.
    for (const hkVector4& v : vertices) {
        hkVector4 p;
        p.setTransformedInversePos(box, v);
        for (int k = 0; k < 3; ++k)
            if (!(std::fabs(p(k)) <= 1.001f * half(k)))
                return false;
    }
    halfExtentsOut = half;
    transformOut = box;
    return true;
}

} // namespace

bool hkgpDetectBox(const hkArray<hkVector4>& vertices, hkVector4& halfExtentsOut, hkTransform& transformOut,
                   hkReal tolerance) {
    hkThreadMemory& memory = hkThreadMemory::getInstance();
    // The scratch block is owned here, outside the detector, so that its many early returns need
    // no cleanup. It must go back with the same size and memory class.
    auto* corners = static_cast<hkVector4*>(memory.allocateChunk(kOrientedBoxCornerBytes, HK_MEMORY_CLASS_ARRAY));
    const bool found = orientedBoxDetect(vertices, corners, halfExtentsOut, transformOut, tolerance);
    memory.deallocateChunk(corners, kOrientedBoxCornerBytes, HK_MEMORY_CLASS_ARRAY);
    return found;
}

// Integrates the outer product x x^T exactly over each triangle as area / 12 times (9 c c^T + the
// sum over its corners), c being the centroid, then shifts the sum to the mean. As a check, a
// triangle shrunk to a point p gives (9 + 3) / 12 = 1 times area p p^T. The result is not divided
// by the total area, which scales the eigenvalues but leaves the eigenvectors alone.
void hkgpTriangleCovariance(hkMatrix3& matrixOut, const hkReal* corners, int count, int stride, hkVector4& meanOut,
                            bool jitter) {
    hkReal total = 0.0f;
    hkVector4 centroidSum;
    centroidSum.setZero4();
    hkMatrix3 moment;
    moment.setZero();
    auto corner = [&](int i) {
        const hkReal* p = reinterpret_cast<const hkReal*>(reinterpret_cast<const char*>(corners) + hkLong(i) * stride);
        return hkVector4(p[0], p[1], p[2], 0.0f);
    };
    auto addOuter = [&moment](hkReal s, const hkVector4& v) {
        for (int c = 0; c < 3; ++c)
            moment.getColumn(c).addMul4(s * v(c), v);
    };
    // Only whole triples are read: a count of 7 uses the triangles at 0 and 3.
    for (int t = 0; t + 2 < count; t += 3) {
        const hkVector4 p0 = corner(t), p1 = corner(t + 1), p2 = corner(t + 2);
        hkVector4 e0, e1, n;
        e0.setSub4(p0, p1);
        e1.setSub4(p0, p2);
        // Jitter alters one edge and so only the area used as weight, not the corners summed
        // below. It draws from the global generator, so the result depends on that generator's
        // state.
        if (jitter)
            for (int k = 0; k < 3; ++k)
                e0(k) += 0.01f * hkGlobalRandomReal();
        n.setCross(e0, e1);
        const hkReal area = n.length3() * 0.5f;
        // A triangle without area has no surface to weigh: its corners' outer products, unweighted, would tilt the
        // area-weighted sum of the others.
        if (!(area > 0.0f))
            continue;
        hkVector4 c;
        c.setAdd4(p0, p1);
        c.add4(p2);
        c.mul4(1.0f / 3.0f);
        total += area;
        centroidSum.addMul4(area, c);
        addOuter(9.0f * area, c);
        addOuter(area, p0);
        addOuter(area, p1);
        addOuter(area, p2);
    }
    if (total > 0.0f) {
        hkVector4 mean;
        mean.setMul4(1.0f / total, centroidSum);
        moment.mulScalar(1.0f / 12.0f);
        // Takes total times mean mean^T off the moment about the origin, column by column; the
        // scaling by 1/12 has to come first.
        for (int c = 0; c < 3; ++c)
            moment.getColumn(c).addMul4(-total * mean(c), mean);
        matrixOut = moment;
        meanOut = mean;
    } else {
        // Without any area there is no direction to prefer, so callers get the identity and a mean
        // at the origin.
        matrixOut.setIdentity();
        meanOut.setZero4();
    }
}

void hkgpComputeOrientedBox(const hkgpStridedVertices& vertices, hkVector4& halfExtentsOut, hkTransform& transformOut,
                            int level) {
    hkgpHullGeometry geometry;
    hkgpConvexHullGeometry(vertices, geometry);

    hkThreadMemory& memory = hkThreadMemory::getInstance();
    // Being a multiple of 3, this count loses no corner to the extents code, which reads whole
    // triples only.
    const int numCorners = 3 * geometry.m_triangles.getSize();
    auto* const stackCorners = static_cast<hkVector4*>(memory.allocateStack(int(sizeof(hkVector4)) * numCorners));
    hkVector4* corners = stackCorners;
    // Refused (the stack area full and its heap frame refused), the corners go to the heap instead.
    hkArray<hkVector4> heapCorners;
    if (!corners) {
        if (heapCorners.setSize(numCorners) != HK_SUCCESS) {
            HK_WARN(HK_GP_ORIENTED_BOX_NO_MEMORY_ID, "hkgpComputeOrientedBox: no memory for the hull's corners; "
                                                     "the box is left as it was");
            return;
        }
        corners = heapCorners.begin();
    }
    for (int t = 0; t < geometry.m_triangles.getSize(); ++t) {
        const hkgpHullGeometry::Triangle& tri = geometry.m_triangles[t];
        corners[3 * t] = geometry.m_vertices[tri.a];
        corners[3 * t + 1] = geometry.m_vertices[tri.b];
        corners[3 * t + 2] = geometry.m_vertices[tri.c];
    }

    // Works on the hull's vertices, so input points inside the hull cannot hide a box. The 0.01
    // serves both as the distance from the sphere and as the limit for alignment with the world
    // axes.
    if (!hkgpDetectBox(geometry.m_vertices, halfExtentsOut, transformOut, 0.01f)) {
        const hkReal* points = reinterpret_cast<const hkReal*>(corners);
        const int stride = int(sizeof(hkVector4));
        hkMatrix3 frameA = hkMatrix3::getIdentity();
        hkMatrix3 covariance;
        hkVector4 mean;
        hkgpTriangleCovariance(covariance, points, numCorners, stride, mean, false);
        hkVector4 axes[3];
        hkDiagonalizeSymmetricMatrix3(covariance, axes[0], axes[1], axes[2]);
        hkMatrix3 frameB(axes[0], axes[1], axes[2]);
        // Any other level skips the descent and compares the two starting frames as they are. The
        // 20 limits the descent rounds and also each loop inside a line search.
        if (level == 2) {
            hkMatrix3 optimised;
            hkgpBoxOptimizeFrame(optimised, frameA, points, numCorners, stride, 20);
            frameA = optimised;
            hkgpBoxOptimizeFrame(optimised, frameB, points, numCorners, stride, 20);
            frameB = optimised;
        }
        hkVector4 centreA, halfA, centreB, halfB;
        hkgpBoxExtentsInFrame(points, frameA, centreA, numCorners, stride, halfA);
        hkgpBoxExtentsInFrame(points, frameB, centreB, numCorners, stride, halfB);
        const hkReal va = halfA(0) * halfA(1) * halfA(2);
        const hkReal vb = halfB(0) * halfB(1) * halfB(2);
        // Products of half extents rank the boxes as their volumes would. A tie goes to the
        // eigenvector frame.
        const bool takeA = vb > va;
        // w comes along as the extents code set it, -1.3611281e38, whereas a detected box has w 0.
        halfExtentsOut = takeA ? halfA : halfB;
        transformOut.getRotation().setCols((takeA ? frameA : frameB).getColumn(0),
                                           (takeA ? frameA : frameB).getColumn(1),
                                           (takeA ? frameA : frameB).getColumn(2));
        transformOut.getTranslation() = takeA ? centreA : centreB;
    }
    // Corners the heap gave are the array's to free; only the stack's own block goes back to it.
    memory.deallocateStack(stackCorners);
}
