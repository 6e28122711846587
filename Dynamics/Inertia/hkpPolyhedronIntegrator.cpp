/*
 * Turns a closed triangle mesh into volume, centre of mass and inertia by reducing volume
 * integrals to face integrals, and those to sums over edges. computeVolumeIntegrals drives the
 * work: for a face with area it picks the projection axes, then computeFaceIntegrals calls
 * computeProjectionIntegrals and lifts the result back onto the face's plane. The stages hand
 * their results on through members, so one face's P and F values are overwritten by the next.
 * getCenterOfMassAndInertia reads only the T sums, so it needs a finished integration with a
 * nonzero volume.
 */
#include "Dynamics/Inertia/hkpPolyhedronIntegrator.h"

#include "Dynamics/Inertia/hkpInertiaTensorComputer.h"

#include <cmath>

// Integrates the monomials over the projected triangle by Green's theorem, one term per edge, so
// alpha and beta must be set first. Signs follow the winding: a clockwise projection gives a
// negative P1. For (0,0), (1,0), (0,1) only the middle edge adds to P1, with db * C1 = 1, and
// halving gives the area 0.5.
void hkpPolyhedronIntegrator::computeProjectionIntegrals(const hkVector4* p) {
    // Coordinates and sums in locals: writes to the members could alias the vertex floats and force reloads.
    const hkReal as[3] = {p[0](alpha), p[1](alpha), p[2](alpha)};
    const hkReal bs[3] = {p[0](beta), p[1](beta), p[2](beta)};
    hkReal P1 = 0, Pa = 0, Pb = 0, Paa = 0, Pab = 0, Pbb = 0, Paaa = 0, Paab = 0, Pabb = 0, Pbbb = 0;
    for (int i = 0; i < 3; ++i) {
        const int next = i == 2 ? 0 : i + 1;
        const hkReal a0 = as[i];
        const hkReal b0 = bs[i];
        const hkReal a1 = as[next];
        const hkReal b1 = bs[next];
        const hkReal da = a1 - a0;
        const hkReal db = b1 - b0;
        const hkReal a0_2 = a0 * a0, a0_3 = a0_2 * a0, a0_4 = a0_3 * a0;
        const hkReal b0_2 = b0 * b0, b0_3 = b0_2 * b0, b0_4 = b0_3 * b0;
        const hkReal a1_2 = a1 * a1, a1_3 = a1_2 * a1;
        const hkReal b1_2 = b1 * b1, b1_3 = b1_2 * b1;

        const hkReal C1 = a1 + a0;
        const hkReal Ca = a1 * C1 + a0_2;
        const hkReal Caa = a1 * Ca + a0_3;
        const hkReal Caaa = a1 * Caa + a0_4;
        const hkReal Cb = b1 * (b1 + b0) + b0_2;
        const hkReal Cbb = b1 * Cb + b0_3;
        const hkReal Cbbb = b1 * Cbb + b0_4;
        const hkReal Cab = 3.0f * a1_2 + 2.0f * a1 * a0 + a0_2;
        const hkReal Kab = a1_2 + 2.0f * a1 * a0 + 3.0f * a0_2;
        const hkReal Caab = a0 * Cab + 4.0f * a1_3;
        const hkReal Kaab = a1 * Kab + 4.0f * a0_3;
        const hkReal Cabb = 4.0f * b1_3 + 3.0f * b1_2 * b0 + 2.0f * b1 * b0_2 + b0_3;
        const hkReal Kabb = b1_3 + 2.0f * b1_2 * b0 + 3.0f * b1 * b0_2 + 4.0f * b0_3;

        P1 += db * C1;
        Pa += db * Ca;
        Paa += db * Caa;
        Paaa += db * Caaa;
        Pb += da * Cb;
        Pbb += da * Cbb;
        Pbbb += da * Cbbb;
        Pab += db * (b1 * Cab + b0 * Kab);
        Paab += db * (b1 * Caab + b0 * Kaab);
        Pabb += da * (a1 * Cabb + a0 * Kabb);
    }
    // Sums taken with da get a negative divisor because Green's theorem gives da and db opposite
    // signs. In the same triangle Pb gathers -1, and -1 / -6 = 1/6 equals Pa.
    P1 /= 2.0f;
    Pa /= 6.0f;
    Pb /= -6.0f;
    Paa /= 12.0f;
    Pab /= 24.0f;
    Pbb /= -12.0f;
    Paaa /= 20.0f;
    Paab /= 60.0f;
    Pabb /= -60.0f;
    Pbbb /= -20.0f;
    this->P1 = P1;
    this->Pa = Pa;
    this->Pb = Pb;
    this->Paa = Paa;
    this->Pab = Pab;
    this->Pbb = Pbb;
    this->Paaa = Paaa;
    this->Paab = Paab;
    this->Pabb = Pabb;
    this->Pbbb = Pbbb;
}

// Points of the face satisfy n.p + w = 0, so the gamma coordinate is replaced by -(na a + nb b +
// w) / n(gamma). One factor k1 converts projected area to face area and each power of the gamma
// coordinate brings another, hence k2 to k4.
void hkpPolyhedronIntegrator::computeFaceIntegrals(const hkVector4* p, const hkVector4& n, hkReal w) {
    computeProjectionIntegrals(p);
    const hkReal na = n(alpha);
    const hkReal nb = n(beta);
    // gamma marks the largest component of a unit normal, at least about 0.577 in size, so k1
    // stays within about 1.73. Its sign cancels that of a clockwise projection.
    const hkReal k1 = 1.0f / n(gamma);
    const hkReal k2 = k1 * k1;
    const hkReal k3 = k2 * k1;
    const hkReal k4 = k3 * k1;

    Fa = k1 * Pa;
    Fb = k1 * Pb;
    Fc = -k2 * (na * Pa + nb * Pb + w * P1);

    Faa = k1 * Paa;
    Fbb = k1 * Pbb;
    Fcc = k3 * (na * na * Paa + 2.0f * na * nb * Pab + nb * nb * Pbb + w * (2.0f * (na * Pa + nb * Pb) + w * P1));

    Faaa = k1 * Paaa;
    Fbbb = k1 * Pbbb;
    Fccc = -k4 * (na * na * na * Paaa + 3.0f * na * na * nb * Paab + 3.0f * na * nb * nb * Pabb + nb * nb * nb * Pbbb +
                  3.0f * w * (na * na * Paa + 2.0f * na * nb * Pab + nb * nb * Pbb) +
                  w * w * (3.0f * (na * Pa + nb * Pb) + w * P1));

    Faab = k1 * Paab;
    Fbbc = -k2 * (na * Pabb + nb * Pbbb + w * Pbb);
    Fcca = k3 * (na * na * Paaa + 2.0f * na * nb * Paab + nb * nb * Pabb + w * (2.0f * (na * Paa + nb * Pab) + w * Pa));
}

void hkpPolyhedronIntegrator::computeVolumeIntegrals(const hkpTriangleGeometry& geometry, const hkVector4& offset) {
    // Sums in locals: the compiler keeps them in registers, where members would be stored back on every face.
    hkReal t0 = 0.0f;
    hkReal t1[3] = {0, 0, 0};
    hkReal t2[3] = {0, 0, 0};
    hkReal tp[3] = {0, 0, 0};
    const hkVector4* vertices = geometry.vertices.begin();
    for (const hkpTriangleGeometry::Triangle& t : geometry.triangles) {
        hkVector4 p[3];
        p[0].setAdd4(vertices[t.a], offset);
        p[1].setAdd4(vertices[t.b], offset);
        p[2].setAdd4(vertices[t.c], offset);
        hkVector4 e1;
        hkVector4 e2;
        e1.setSub4(p[1], p[0]);
        e2.setSub4(p[2], p[0]);
        hkVector4 n;
        n.setCross(e1, e2);
        const hkReal length = n.length3();
        // A face without area adds nothing, and its normal has no direction to divide by. A non-finite face is
        // kept: its NaN reaches the volume and the geometry is refused, where skipping it would leave a hole.
        if (length <= 0.0f) {
            continue;
        }
        n.mul4(1.0f / length);
        const hkReal w = -n.dot3(p[0]);

        const hkReal nx = std::fabs(n(0));
        const hkReal ny = std::fabs(n(1));
        const hkReal nz = std::fabs(n(2));
        // Ties go to the later axis: (0.7, 0.7, 0) gives gamma 1, alpha 2, beta 0. Comparisons
        // with NaN are false and pick 2, so the indices stay valid.
        gamma = (nx > ny && nx > nz) ? 0 : (ny > nz ? 1 : 2);
        alpha = (gamma + 1) % 3;
        beta = (alpha + 1) % 3;

        computeFaceIntegrals(p, n, w);

        const hkReal na = n(alpha);
        const hkReal nb = n(beta);
        const hkReal nc = n(gamma);
        // The x flux alone gives the volume, so this picks the integral that holds x. For a
        // tetrahedron with unit legs along the axes, the slanted face adds (1/√3) * (√3/6) = 1/6,
        // the whole volume.
        t0 += n(0) * (alpha == 0 ? Fa : (beta == 0 ? Fb : Fc));
        t1[alpha] += na * Faa;
        t1[beta] += nb * Fbb;
        t1[gamma] += nc * Fcc;
        t2[alpha] += na * Faaa;
        t2[beta] += nb * Fbbb;
        t2[gamma] += nc * Fccc;
        // The axes are a cyclic turn of x, y, z, so slot 0 collects xy, 1 yz and 2 zx. With gamma
        // 0, Faab is y² z and lands in tp[1].
        tp[alpha] += na * Faab;
        tp[beta] += nb * Fbbc;
        tp[gamma] += nc * Fcca;
    }
    T0 = t0;
    for (int i = 0; i < 3; ++i) {
        // x²/2, x³/3 and x² y/2 have the x derivatives x, x² and x y, hence these divisors.
        T1[i] = t1[i] / 2.0f;
        T2[i] = t2[i] / 3.0f;
        TP[i] = tp[i] / 2.0f;
    }
}

void hkpPolyhedronIntegrator::getCenterOfMassAndInertia(hkReal mass, hkReal density, hkVector4& centre,
                                                        hkMatrix3& inertia) const {
    centre.set(T1[0] / T0, T1[1] / T0, T1[2] / T0, 0.0f);
    // Products of inertia enter the tensor negated. Until the last call the tensor is about the
    // origin of the offset frame.
    const hkReal xy = -density * TP[0];
    const hkReal yz = -density * TP[1];
    const hkReal zx = -density * TP[2];
    inertia.setCols(hkVector4(density * (T2[1] + T2[2]), xy, zx), hkVector4(xy, density * (T2[2] + T2[0]), yz),
                    hkVector4(zx, yz, density * (T2[0] + T2[1])));
    hkpInertiaTensorComputer::removePointMassInertia(centre, mass, inertia);
}
