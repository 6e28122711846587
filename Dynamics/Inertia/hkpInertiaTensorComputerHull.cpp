// Mass properties of convex point sets through the hull builder, and the principal axes a shape is longest along.
#include "Dynamics/Inertia/hkpInertiaTensorComputer.h"

#include "Collide/Shape/Convex/hkpConvexShape.h"
#include "Common/Base/Types/Geometry/Aabb/hkAabb.h"
#include "geometry/ConvexHull/hkgpConvexHull.h"
#include "geometry/Utils/hkgpSymmetricEigenvectors.h"

#include <cmath>

namespace {

// Below this volume (m^3) a hull counts as flat and is widened.
constexpr hkReal hullMassMinVolume = 1.1920929e-05f;
// Widening starts at a fifth of the default convex radius and doubles; 64 passes reach 0.01 * 2^63, far beyond any
// coordinate a hull can hold, so a set that still has no volume then never will (its expansion overflows).
constexpr int hullMassMaxWideningPasses = 64;

bool hullMassIsSolid(const hkgpConvexHull& hull) {
    return hull.getDimension() == 3 && hull.getVolume() >= hullMassMinVolume;
}

bool hullMassIsFinite(const hkMatrix3& m) {
    return m.getColumn(0).isOk3() && m.getColumn(1).isOk3() && m.getColumn(2).isOk3();
}

// The index of the largest extent; equal extents keep the lower index.
int hullMassLargestExtent(const hkReal extents[3]) {
    int largest = 0;
    for (int i = 1; i < 3; ++i) {
        if (extents[i] > extents[largest]) {
            largest = i;
        }
    }
    return largest;
}

} // namespace

hkResult hkpInertiaTensorComputer::computeConvexHullMassProperties(const hkgpStridedVertices& vertices, hkReal radius,
                                                                   hkpMassProperties& out) {
    hkgpConvexHullBuildConfig config;
    config.allowPlanarFallback = true;
    hkgpConvexHull hull;
    if (hull.buildFromStridedVertices(vertices, config) == -1) {
        return HK_FAILURE;
    }
    if (radius > 0.0f) {
        hull.expandByDistance(radius);
    }
    if (hull.getDimension() == 3) {
        hull.computeMassProperties();
    }
    hkReal step = hkpDefaultConvexRadius / 5.0f;
    for (int pass = 0; !hullMassIsSolid(hull); ++pass) {
        if (pass == hullMassMaxWideningPasses) {
            return HK_FAILURE;
        }
        hull.buildFromStridedVertices(vertices, config);
        hull.expandByDistance(step);
        if (hull.getDimension() == 3) {
            hull.computeMassProperties();
        }
        step *= 2.0f;
    }
    const hkReal volume = hull.getVolume();
    const hkVector4& centroid = hull.getCentroid();
    const hkMatrix3& inertia = hull.getInertiaTensor();
    // Coordinates near the float range give volumes and moments that overflow.
    if (!std::isfinite(volume) || !centroid.isOk3() || !hullMassIsFinite(inertia)) {
        return HK_FAILURE;
    }
    out.centerOfMass = centroid;
    out.inertiaTensor = inertia;
    out.volume = volume;
    out.mass = 1.0f;
    return HK_SUCCESS;
}

hkResult hkpInertiaTensorComputer::computeConvexVerticesMassProperties(const hkReal* vertices, int striding,
                                                                       int numVertices, hkReal mass,
                                                                       hkpMassProperties& out) {
    if (!(mass > 0.0f) || numVertices < 1) {
        return HK_FAILURE;
    }
    hkgpStridedVertices strided;
    strided.m_vertices = vertices;
    strided.m_numVertices = numVertices;
    strided.m_striding = striding;
    // Built aside so that a failed hull leaves the caller's record as it was.
    hkpMassProperties result = out;
    if (computeConvexHullMassProperties(strided, 0.0f, result) != HK_SUCCESS) {
        return HK_FAILURE;
    }
    result.setMass(mass);
    out = result;
    return HK_SUCCESS;
}

void hkpInertiaTensorComputer::getLongestPrincipalAxes(const hkpShape& shape, const hkMatrix3& inertia,
                                                       hkVector4& axis1, hkVector4& axis2) {
    hkMatrix3 decomposed = inertia;
    hkVector4 axes[3];
    hkDiagonalizeSymmetricMatrix3(decomposed, axes[0], axes[1], axes[2]);

    // The shape's box in the principal frame: its extent i lies along axis i.
    hkTransform toPrincipal;
    toPrincipal.getRotation().setCols(axes[0], axes[1], axes[2]);
    toPrincipal.getRotation().transpose();
    toPrincipal.getTranslation().setZero4();
    hkAabb box;
    shape.getAabb(toPrincipal, 0.0f, box);
    hkReal extents[3];
    for (int i = 0; i < 3; ++i) {
        extents[i] = std::fabs(box.max(i) - box.min(i));
    }
    const int longest = hullMassLargestExtent(extents);
    axis1 = axes[longest];
    extents[longest] = 0.0f;
    axis2 = axes[hullMassLargestExtent(extents)];
}
