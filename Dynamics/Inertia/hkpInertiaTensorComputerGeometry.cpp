// Mass properties of triangle geometries, as solids and as surfaces with a thickness.
#include "Dynamics/Inertia/hkpInertiaTensorComputer.h"

#include "Common/Base/Math/Functions/hkFloatFunctions.h"
#include "Dynamics/Inertia/hkpPolyhedronIntegrator.h"
#include "Dynamics/Inertia/hkpTriangleGeometry.h"

namespace {

// Below this thickness (m) a triangle is a flat sheet; below this |n| (twice the area, m^2) it has no plane.
constexpr hkReal geometryThinLimit = 1e-05f;
// The area weight of a triangle too small for its own.
constexpr hkReal geometryMinAreaWeight = 5e-06f;
constexpr hkReal geometryOneThird = 0.33333334f;

// Twice the area of the triangle, along its normal.
hkVector4 geometryTriangleNormal(const hkVector4& v0, const hkVector4& v1, const hkVector4& v2) {
    hkVector4 e1;
    hkVector4 e2;
    // Both edges leave v1, and (v2 - v1) x (v0 - v1) points to the side from which v0, v1, v2 run
    // counterclockwise. For (0,0,0), (1,0,0), (0,1,0) the edges are (-1,1,0) and (-1,0,0) and n is
    // (0,0,1): length 1, twice the area of 0.5.
    e1.setSub4(v2, v1);
    e2.setSub4(v0, v1);
    hkVector4 n;
    n.setCross(e1, e2);
    return n;
}

// The reference box (twice the vertex box about its centre) and that centre.
void geometryReferenceBox(const hkpTriangleGeometry& geometry, hkReal mass, hkpMassProperties& box, hkVector4& centre) {
    hkVector4 extents;
    hkpInertiaTensorComputer::computeVertexAabb(geometry.vertices.begin(), geometry.vertices.getSize(), centre,
                                                extents);
    // Full extents go in where half extents are expected, which is what doubles the box. Moments
    // grow with the square of the size, so a geometry that is itself a solid box has a quarter of
    // its reference moment and stays clear of the tenth used as the floor.
    hkpInertiaTensorComputer::computeBoxVolumeMassProperties(extents, mass, box);
    box.centerOfMass = centre;
}

// Integrates about the box centre; false when the geometry encloses no volume.
bool geometryIntegrate(const hkpTriangleGeometry& geometry, hkReal mass, const hkpMassProperties& box,
                       const hkVector4& centre, hkpMassProperties& out) {
    // Moving the vertices to the box centre first keeps the terms of the integrals small for
    // geometry far from the origin, where they would otherwise cancel with a loss of digits. The
    // centre is added back below.
    hkVector4 offset;
    offset.setNeg4(centre);
    hkpPolyhedronIntegrator integrator;
    integrator.computeVolumeIntegrals(geometry, offset);
    const hkReal volume = integrator.T0;
    // NaN from non-finite vertices counts as no volume too.
    if (!(volume > 0.0f)) {
        return false;
    }
    out.volume = volume;
    out.mass = mass;
    integrator.getCenterOfMassAndInertia(mass, mass / volume, out.centerOfMass, out.inertiaTensor);
    out.centerOfMass.add4(centre);

    for (int i = 0; i < 3; ++i) {
        // Each axis has its own floor. With a box moment of 10 the floor is 1: a moment of 0.3
        // becomes 1 and the centre snaps to the box centre along that axis, while a moment of 2.5
        // is left alone.
        const hkReal floor = 0.1f * box.inertiaTensor(i, i);
        if (out.inertiaTensor(i, i) < floor) {
            out.inertiaTensor(i, i) = floor;
            out.centerOfMass(i) = centre(i);
            for (int j = 0; j < 3; ++j) {
                if (j != i) {
                    out.inertiaTensor(i, j) = hkRealMax(out.inertiaTensor(i, j), 0.0f);
                    out.inertiaTensor(j, i) = hkRealMax(out.inertiaTensor(j, i), 0.0f);
                }
            }
        }
    }
    return true;
}

} // namespace

void hkpInertiaTensorComputer::computeVertexAabb(const hkVector4* vertices, int numVertices, hkVector4& centre,
                                                 hkVector4& extents) {
    // Without this return the start values below would survive the empty loop, and hi - lo would
    // overflow to minus infinity.
    if (numVertices <= 0) {
        centre.setZero4();
        extents.setZero4();
        return;
    }
    hkVector4 lo(3.40282e38f, 3.40282e38f, 3.40282e38f, 3.40282e38f);
    hkVector4 hi(-3.40282e38f, -3.40282e38f, -3.40282e38f, -3.40282e38f);
    for (int i = 0; i < numVertices; ++i) {
        for (int k = 0; k < 4; ++k) {
            lo(k) = vertices[i](k) < lo(k) ? vertices[i](k) : lo(k);
            hi(k) = hkRealMax(hi(k), vertices[i](k));
        }
    }
    // Halves first: max + min could overflow.
    centre.setMul4(0.5f, hi);
    centre.addMul4(0.5f, lo);
    extents.setSub4(hi, lo);
}

hkResult hkpInertiaTensorComputer::computeGeometryVolumeMassProperties(const hkpTriangleGeometry& geometry, hkReal mass,
                                                                       hkpMassProperties& out) {
    if (!(mass > 0.0f) || !geometry.hasValidIndices()) {
        return HK_FAILURE;
    }
    hkpMassProperties box;
    hkVector4 centre;
    geometryReferenceBox(geometry, mass, box, centre);
    hkpMassProperties result = out;
    if (!geometryIntegrate(geometry, mass, box, centre, result)) {
        return HK_FAILURE;
    }
    out = result;
    return HK_SUCCESS;
}

void hkpInertiaTensorComputer::computeGeometryVolumeMassPropertiesWithFallback(const hkpTriangleGeometry& geometry,
                                                                               hkReal mass, hkpMassProperties& out) {
    if (!(mass > 0.0f)) {
        mass = 1.0f;
    }
    hkpMassProperties box;
    hkVector4 centre;
    // The box comes from the vertices alone, so it can be built before the indices are checked.
    // Bad indices then skip the integration through the short circuit, and both failures end in
    // the box.
    geometryReferenceBox(geometry, mass, box, centre);
    if (!geometry.hasValidIndices() || !geometryIntegrate(geometry, mass, box, centre, out)) {
        out = box;
    }
}

hkResult hkpInertiaTensorComputer::computeTriangleSurfaceMassProperties(const hkVector4& v0, const hkVector4& v1,
                                                                        const hkVector4& v2, hkReal mass,
                                                                        hkReal thickness, hkpMassProperties& out) {
    if (!(mass > 0.0f) || !(thickness >= 0.0f)) {
        return HK_FAILURE;
    }
    const hkVector4 n = geometryTriangleNormal(v0, v1, v2);
    const hkReal doubleArea = n.length3();
    hkVector4 g;
    g.setAdd4(v0, v1);
    g.add4(v2);
    g.mul4(geometryOneThird);

    if (thickness < geometryThinLimit) {
        // Second moments of the triangle as a sheet, about the origin.
        const hkReal k = mass / 12.0f;
        // For a uniform sheet the second moment is mass / 12 times the corner products plus the
        // product of the corner sum with itself; that sum is 3g, hence the 9. Corners (0,0,0),
        // (6,0,0), (0,6,0) at mass 12 give k = 1, g = (2,2,0) and s[0][0] = 36 + 36 = 72.
        hkReal s[3][3];
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) {
                s[i][j] = k * (9.0f * g(i) * g(j) + v0(i) * v0(j) + v1(i) * v1(j) + v2(i) * v2(j));
            }
        }
        // Each diagonal entry is the sum of the second moments along the two other axes, and the
        // rest are negated products. In the example Iyy is 72 about the origin, and taking off 12
        // * 2 * 2 = 48 for the centroid leaves 24.
        out.inertiaTensor.setCols(hkVector4(s[1][1] + s[2][2], -s[0][1], -s[0][2]),
                                  hkVector4(-s[0][1], s[0][0] + s[2][2], -s[1][2]),
                                  hkVector4(-s[0][2], -s[1][2], s[0][0] + s[1][1]));
        removePointMassInertia(g, mass, out.inertiaTensor);
        out.centerOfMass = g;
    } else if (doubleArea < geometryThinLimit) {
        // No plane to thicken along: the mass as a point, which has no inertia about its own centre.
        out.centerOfMass = g;
        out.inertiaTensor.setZero();
    } else {
        hkVector4 offset;
        // n has length doubleArea, so the offset comes out half as long as the thickness: for 0.02
        // m and a doubleArea of 0.5 the scale is 0.02, and 0.02 * 0.5 = 0.01 m to each side.
        offset.setMul4(0.5f * thickness / doubleArea, n);
        offset(3) = 0.0f;
        const hkVector4* corners[3] = {&v0, &v1, &v2};
        hkVector4 vertices[6];
        for (int i = 0; i < 3; ++i) {
            vertices[2 * i].setAdd4(*corners[i], offset);
            vertices[2 * i + 1].setSub4(*corners[i], offset);
        }
        // Even indices are corners pushed along the normal, odd ones those pushed against it. The
        // first two triangles are the caps, the others two per side wall. All wind outward;
        // flipped, they would integrate to a negative volume and end in the fallback box.
        hkpTriangleGeometry::Triangle triangles[8] = {{0, 2, 4}, {1, 5, 3}, {0, 3, 2}, {0, 1, 3},
                                                      {1, 0, 4}, {1, 4, 5}, {2, 5, 4}, {2, 3, 5}};
        const hkpTriangleGeometry prism(vertices, 6, triangles, 8);
        hkpMassProperties solid;
        computeGeometryVolumeMassPropertiesWithFallback(prism, mass, solid);
        out.centerOfMass = solid.centerOfMass;
        out.inertiaTensor = solid.inertiaTensor;
    }
    out.mass = mass;
    out.volume = thickness * doubleArea * 0.5f;
    return HK_SUCCESS;
}

hkResult hkpInertiaTensorComputer::computeGeometrySurfaceMassProperties(const hkpTriangleGeometry& geometry,
                                                                        hkReal thickness, bool areaWeighted,
                                                                        hkReal mass, hkpMassProperties& out) {
    const int numTriangles = geometry.triangles.getSize();
    // No triangles leave no weight to share the mass by.
    if (!(mass > 0.0f) || !(thickness > 0.0f) || numTriangles == 0 || !geometry.hasValidIndices()) {
        return HK_FAILURE;
    }
    const hkVector4* v = geometry.vertices.begin();
    const hkpTriangleGeometry::Triangle* triangles = geometry.triangles.begin();

    hkArray<hkReal> weights;
    if (weights.setSize(numTriangles) != HK_SUCCESS) {
        return HK_FAILURE;
    }
    hkReal totalWeight = 0.0f;
    for (int i = 0; i < numTriangles; ++i) {
        hkReal w = 1.0f;
        if (areaWeighted) {
            const hkReal doubleArea =
                geometryTriangleNormal(v[triangles[i].a], v[triangles[i].b], v[triangles[i].c]).length3();
            // The two cases meet at the limit: a doubleArea of 1e-05 gives 0.5 * 1e-05 = 5e-06,
            // the minimum weight. The minimum also keeps the total above 0 when every triangle is
            // degenerate.
            w = doubleArea < geometryThinLimit ? geometryMinAreaWeight : 0.5f * doubleArea;
        }
        weights[i] = w;
        totalWeight += w;
    }

    hkVector4 centreSum;
    centreSum.setZero4();
    hkMatrix3 inertiaSum;
    inertiaSum.setZero();
    for (int i = 0; i < numTriangles; ++i) {
        const hkReal triangleMass = mass * weights[i] / totalWeight;
        hkpMassProperties part;
        hkpZeroMassProperties(part);
        if (computeTriangleSurfaceMassProperties(v[triangles[i].a], v[triangles[i].b], v[triangles[i].c], triangleMass,
                                                 thickness, part) != HK_SUCCESS) {
            continue; // a share too small for a float carries no mass
        }
        centreSum.addMul4(triangleMass, part.centerOfMass);
        inertiaSum.add(part.inertiaTensor);
        // Each part's inertia is about its own centre; the point mass term moves it to the origin,
        // the one reference all parts share. After the loop the total is moved from there to the
        // common centre.
        addPointMassInertia(part.centerOfMass, triangleMass, inertiaSum);
    }
    out.mass = mass;
    out.centerOfMass.setMul4(1.0f / mass, centreSum);
    out.inertiaTensor = inertiaSum;
    removePointMassInertia(out.centerOfMass, mass, out.inertiaTensor);
    return HK_SUCCESS;
}
