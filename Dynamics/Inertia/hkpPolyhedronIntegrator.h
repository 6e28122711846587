#pragma once
// Volume, first and second moments of a closed triangle geometry by the divergence theorem: each face's
// integrals come from line integrals over its edges projected onto the plane the face is least tilted to, so no
// volume is ever sampled. Exact for any closed, outward-facing geometry; a face set that does not close gives
// meaningless sums.
#include "Common/Base/Math/Matrix/hkMatrix3.h"
#include "Dynamics/Inertia/hkpTriangleGeometry.h"

class hkpPolyhedronIntegrator {
public:
    // Resets the sums and integrates every triangle, each vertex moved by offset; all indices must be valid.
    void computeVolumeIntegrals(const hkpTriangleGeometry& geometry, const hkVector4& offset);
    // Centre T1 / T0 and the inertia about it for the given mass (kg) and density (kg/m^3), in the frame of the
    // offset vertices.
    void getCenterOfMassAndInertia(hkReal mass, hkReal density, hkVector4& centre, hkMatrix3& inertia) const;

    // Axes of the current face: gamma along the face normal's largest component, alpha and beta after it.
    int alpha = 0;
    int beta = 1;
    int gamma = 2;
    // Projection integrals of the current face over its (alpha, beta) projection.
    hkReal P1 = 0, Pa = 0, Pb = 0, Paa = 0, Pab = 0, Pbb = 0, Paaa = 0, Paab = 0, Pabb = 0, Pbbb = 0;
    // Face integrals of the current face.
    hkReal Fa = 0, Fb = 0, Fc = 0, Faa = 0, Fbb = 0, Fcc = 0, Faaa = 0, Fbbb = 0, Fccc = 0, Faab = 0, Fbbc = 0,
           Fcca = 0;
    // Volume (m^3), first moments, second moments, and the xy, yz, zx products.
    hkReal T0 = 0;
    hkReal T1[3] = {0, 0, 0};
    hkReal T2[3] = {0, 0, 0};
    hkReal TP[3] = {0, 0, 0};

private:
    void computeProjectionIntegrals(const hkVector4* p);
    void computeFaceIntegrals(const hkVector4* p, const hkVector4& n, hkReal w);
};
