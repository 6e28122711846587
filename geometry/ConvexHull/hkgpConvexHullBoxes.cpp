// Box fits from a built hull and its plane index: a rectangle around the projection onto a plane, oriented along
// the outline's edges, and the box that lays one face on each bounding plane in turn.
#include "geometry/ConvexHull/hkgpConvexHull.h"

namespace {

constexpr int kBoxesNoIndexId = 0xE0E7;
constexpr int kBoxesNoIndexLine = 314;

} // namespace

hkReal hkgpConvexHull::getBoundingRectangle(const hkVector4& plane, hkVector4& halfExtents, hkTransform& frame) const {
    return m_impl->getBoundingRectangle(plane, halfExtents, frame);
}

void hkgpConvexHull::getOrientedBoundingBox(hkVector4& halfExtents, hkTransform& frame) const {
    m_impl->getOrientedBoundingBox(halfExtents, frame);
}

hkReal hkgpConvexHullImpl::getBoundingRectangle(const hkVector4& plane, hkVector4& halfExtentsOut,
                                                hkTransform& frameOut) {
    if (!hasIndices)
        report(kBoxesNoIndexId, kBoxesNoIndexLine, "No index available (", &uid);
    hkReal bestArea = s_maxReal;
    hkVector4 bestU, bestV;
    bestU.setZero4();
    bestV.setZero4();
    hkReal bestWidthU = s_maxReal, bestWidthV = s_maxReal, bestMidU = s_maxReal, bestMidV = s_maxReal;
    hkVector4 axis = plane;
    axis(3) = 0.0f;
    auto tryAxes = [&](const hkVector4& u, const hkVector4& v) {
        hkReal minU, maxU, minV, maxV;
        const hkReal widthU = getExtent(u, minU, maxU);
        const hkReal widthV = getExtent(v, minV, maxV);
        const hkReal area = widthU * widthV;
        if (area < bestArea) {
            bestArea = area;
            bestU = u;
            bestV = v;
            bestWidthU = widthU;
            bestWidthV = widthV;
            bestMidU = (minU + maxU) * 0.5f;
            bestMidV = (minV + maxV) * 0.5f;
        }
    };
    // Normalised, or false for a zero vector.
    auto unit = [](hkVector4& d) {
        d(3) = 0.0f;
        if (d.lengthSquared3() == 0.0f)
            return false;
        d.normalize3();
        return true;
    };
    const int numPlanes = planes.getSize();
    if (dimension == 3) {
        for (Edge e = Edge::start(mesh.getFirstTriangle(), 0); e.triangle; e.advance()) {
            const Triangle* n = e.neighbour();
            if (!n)
                continue;
            const int p1 = e.triangle->planeIndex, p2 = n->planeIndex;
            // Without an index the plane numbers are not set.
            if (p1 == p2 || p1 < 0 || p1 >= numPlanes || p2 < 0 || p2 >= numPlanes)
                continue;
            const hkVector4& n1 = planes[p1];
            const hkVector4& n2 = planes[p2];
            // On the outline seen along the axis: one side faces it, the other does not.
            if (n1.dot3(axis) * n2.dot3(axis) > 0.0f)
                continue;
            hkVector4 edge, u, v;
            edge.setCross(n1, n2);
            u.setCross(axis, edge);
            if (!unit(u))
                continue;
            v.setCross(u, axis);
            if (!unit(v))
                continue;
            tryAxes(u, v);
        }
    } else if (dimension == 2) {
        for (int i = 0; i < numPlanes; ++i) {
            hkVector4 u = planes[i], v;
            u(3) = 0.0f;
            v.setCross(axis, u);
            if (!unit(v))
                continue;
            tryAxes(u, v);
        }
    }
    frameOut.getRotation().setCols(bestU, bestV, axis);
    hkVector4 centre;
    centre.setMul4(bestMidU, bestU);
    centre.addMul4(bestMidV, bestV);
    centre.addMul4(-plane(3), axis);
    centre(3) = 0.0f;
    frameOut.getTranslation() = centre;
    halfExtentsOut.set(bestWidthU * 0.5f, bestWidthV * 0.5f, 0.0f, 0.0f);
    return bestArea;
}

void hkgpConvexHullImpl::getOrientedBoundingBox(hkVector4& halfExtentsOut, hkTransform& frameOut) {
    if (dimension < 3) {
        getBoundingRectangle(projectionPlane, halfExtentsOut, frameOut);
        return;
    }
    if (!hasIndices)
        report(kBoxesNoIndexId, kBoxesNoIndexLine, "No index available (", &uid);
    // Without planes to try, an empty box at the origin rather than whatever the caller held.
    halfExtentsOut.setZero4();
    frameOut.setIdentity();
    hkReal bestWidth = s_maxReal, bestVolume = s_maxReal;
    for (int i = 0; i < planes.getSize(); ++i) {
        const hkVector4& plane = planes[i];
        hkVector4 normal = plane;
        normal(3) = 0.0f;
        hkReal lo, hi;
        const hkReal width = getExtent(normal, lo, hi);
        // A rectangle costs two extents per outline edge: only planes thinner than the best box so far get one.
        if (!(width < bestWidth))
            continue;
        hkVector4 half;
        hkTransform frame;
        const hkReal volume = getBoundingRectangle(plane, half, frame) * width;
        if (volume < bestVolume) {
            bestWidth = width;
            bestVolume = volume;
            halfExtentsOut = half;
            halfExtentsOut(2) = width;
            frameOut = frame;
        }
    }
    // The rectangle lies in the plane; the hull lies behind it.
    halfExtentsOut(2) *= 0.5f;
    frameOut.getTranslation().addMul4(-halfExtentsOut(2), frameOut.getRotation().getColumn(2));
}
