/*
 * Solves one contact as a 3x3 problem in the contact frame. The basis and body records give the
 * matrix K, which maps an impulse to a change of relative velocity, and its inverse; the solve
 * then tries an impulse that stops all slip and falls back to sliding friction when that leaves
 * the cone. Relative velocity is A minus B, so a negative normal part means approach and a
 * positive normal impulse pushes A along the normal and B against it. A response holds only for
 * the arms, inertias and basis it was built from, so it must be rebuilt when any of them changes.
 */
#include "constraints/Response/hkpSingleContactResponse.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace {

hkVector4 singleContactCross(const hkVector4& a, const hkVector4& b) {
    hkVector4 c;
    c.set(a(1) * b(2) - a(2) * b(1), a(2) * b(0) - a(0) * b(2), a(0) * b(1) - a(1) * b(0));
    return c;
}

hkReal singleContactDot(const hkVector4& a, const hkVector4& b) {
    return a(0) * b(0) + a(1) * b(1) + a(2) * b(2);
}

hkVector4 singleContactMul(const hkMatrix3& m, const hkVector4& v) {
    hkVector4 r;
    r.set(m(0, 0) * v(0) + m(0, 1) * v(1) + m(0, 2) * v(2), m(1, 0) * v(0) + m(1, 1) * v(1) + m(1, 2) * v(2),
          m(2, 0) * v(0) + m(2, 1) * v(1) + m(2, 2) * v(2));
    return r;
}

// The pair's kinetic energy change under an impulse p (contact frame) from the relative velocity u: p.u + p.Kp / 2.
hkReal singleContactEnergyChange(const hkpSingleContactResponse& response, const hkVector4& u, const hkVector4& p) {
    // In one dimension with K = 1, u = -2 and p = 2 the pair ends at relative rest and the change
    // is -4 + 2 = -2.
    return singleContactDot(p, u) + 0.5f * singleContactDot(p, singleContactMul(response.k, p));
}

// Of a push along the normal on top of the impulse p (contact frame), the part that spends only the kinetic energy p
// itself took out, with u the relative velocity before. Any push along a separating normal adds energy, so beyond
// that budget it would send the pair apart faster than it came together.
hkReal singleContactAffordablePush(const hkpSingleContactResponse& response, const hkVector4& u, const hkVector4& p,
                                   hkReal push) {
    if (push <= 0.0f)
        return 0.0f;
    const hkVector4 kp = singleContactMul(response.k, p);
    const hkReal energyChange = singleContactEnergyChange(response, u, p);
    // An impulse that took no energy out leaves no budget. Past this point energyChange is
    // negative, which also keeps the square root below real.
    if (energyChange >= 0.0f)
        return 0.0f;
    // Energy change with the push s on top: energyChange + s (u + Kp)_n + s^2 K_nn / 2; its root at s > 0.
    const hkReal knn = std::max(response.k(0, 0), 1e-11f);
    const hkReal separating = u(0) + kp(0);
    // With K_nn = 1, energyChange = -2 and no normal velocity left, the root is sqrt(4) = 2: just
    // enough push to give back the approach speed of 2.
    const hkReal affordable = (std::sqrt(separating * separating - 2.0f * knn * energyChange) - separating) / knn;
    return std::min(push, std::max(affordable, 0.0f));
}

} // namespace

void hkpBuildSingleContactBasis(const hkVector4& normal, hkpSingleContactBasis& basisOut) {
    const hkReal ax = std::fabs(normal(0)), ay = std::fabs(normal(1)), az = std::fabs(normal(2));
    // f and h end up as the indices of the two largest components by magnitude. Swapping them with
    // one sign flipped gives a vector perpendicular to the normal, and for a unit normal its
    // length is at least sqrt(2/3), so the division is well conditioned. Normal (0, 1, 0) gives f
    // = 1, h = 2, t1 = (0, 0, -1) and t2 = (-1, 0, 0).
    const int f = ax > ay ? 0 : 1;
    int h = 2;
    const hkReal smaller = std::min(ax, ay);
    if (az < smaller)
        h = ax > ay ? 1 : 0;
    hkVector4 t1;
    t1.setZero4();
    t1(f) = normal(h);
    t1(h) = -normal(f);
    const hkReal length = std::sqrt(t1(0) * t1(0) + t1(1) * t1(1) + t1(2) * t1(2));
    if (length > 0.0f)
        t1.mul4(1.0f / length);
    basisOut.direction[0] = normal;
    basisOut.direction[1] = t1;
    basisOut.direction[2] = singleContactCross(normal, t1);
}

void hkpBuildSingleContactResponse(const hkpSingleContactBody& bodyA, const hkpSingleContactBody& bodyB,
                                   const hkpSingleContactBasis& basis, hkpSingleContactResponse& responseOut) {
    hkpSingleContactResponse& r = responseOut;
    r.basis = basis;
    r.k.setZero();
    // The linear part of K is the sum of the inverse masses times identity, because the frame is
    // orthonormal. Two 1 kg bodies with no angular response give K = 2 I, so each inverse diagonal
    // is 4 / 8 = 0.5.
    const hkReal diagonal = bodyA.invMasses(3) + bodyB.invMasses(3);
    for (int i = 0; i < 3; ++i)
        r.k(i, i) = diagonal;
    const hkpSingleContactBody* bodies[2] = {&bodyA, &bodyB};
    for (int b = 0; b < 2; ++b) {
        const hkpSingleContactBody& in = *bodies[b];
        hkpSingleContactResponse::Body& out = r.body[b];
        for (int i = 0; i < 3; ++i) {
            out.angular[i] = singleContactCross(in.arm, basis.direction[i]);
            out.angularChange[i] = singleContactMul(in.invInertiaWorld, out.angular[i]);
        }
        // The impulse on B and its share in the relative velocity both carry a minus sign, so the
        // two cancel and both bodies add to K.
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                r.k(i, j) += singleContactDot(out.angular[i], out.angularChange[j]);
        out.invMasses = in.invMasses;
        out.mass = 1.0f / std::max(in.invMasses(3), 1e-11f);
        out.transform = in.transform;
    }
    const hkMatrix3& k = r.k;
    r.invKnn = 1.0f / std::max(k(0, 0), 1e-11f);
    r.invTangentDet = 1.0f / std::max(k(1, 1) * k(2, 2) - k(1, 2) * k(2, 1), 1e-22f);
    // Adjugate over the clamped determinant: a contact between two immovable bodies gets a tiny impulse, not a NaN.
    hkMatrix3& inv = r.kInv;
    inv(0, 0) = k(1, 1) * k(2, 2) - k(1, 2) * k(2, 1);
    inv(0, 1) = k(0, 2) * k(2, 1) - k(0, 1) * k(2, 2);
    inv(0, 2) = k(0, 1) * k(1, 2) - k(0, 2) * k(1, 1);
    inv(1, 0) = k(1, 2) * k(2, 0) - k(1, 0) * k(2, 2);
    inv(1, 1) = k(0, 0) * k(2, 2) - k(0, 2) * k(2, 0);
    inv(1, 2) = k(0, 2) * k(1, 0) - k(0, 0) * k(1, 2);
    inv(2, 0) = k(1, 0) * k(2, 1) - k(1, 1) * k(2, 0);
    inv(2, 1) = k(0, 1) * k(2, 0) - k(0, 0) * k(2, 1);
    inv(2, 2) = k(0, 0) * k(1, 1) - k(0, 1) * k(1, 0);
    // Expands the determinant along the first row of K, reusing the first column of the adjugate
    // computed above.
    const hkReal det = std::max(k(0, 0) * inv(0, 0) + k(0, 1) * inv(1, 0) + k(0, 2) * inv(2, 0), 1e-33f);
    inv.mulScalar(1.0f / det);
}

void hkpGetContactRelativeVelocity(const hkpSingleContactResponse& response, const hkpSingleContactVelocity& velocityA,
                                   const hkpSingleContactVelocity& velocityB, hkVector4& out) {
    hkVector4 linear;
    linear.setSub4(velocityA.linearVelocity, velocityB.linearVelocity);
    out.setZero4();
    // (arm x direction) . w equals direction . (w x arm), so the stored angular vectors give the
    // contact point's spin velocity without another cross product.
    for (int i = 0; i < 3; ++i)
        out(i) = singleContactDot(linear, response.basis.direction[i]) +
                 singleContactDot(response.body[0].angular[i], velocityA.angularVelocity) -
                 singleContactDot(response.body[1].angular[i], velocityB.angularVelocity);
}

void hkpApplyContactImpulse(const hkpSingleContactResponse& response, const hkVector4& impulse,
                            hkpSingleContactVelocity& velocityA, hkpSingleContactVelocity& velocityB) {
    hkVector4 world;
    world.setZero4();
    hkVector4 angularA, angularB;
    angularA.setZero4();
    angularB.setZero4();
    for (int i = 0; i < 3; ++i) {
        hkVector4 part;
        part.setMul4(impulse(i), response.basis.direction[i]);
        world.add4(part);
        part.setMul4(impulse(i), response.body[0].angularChange[i]);
        angularA.add4(part);
        part.setMul4(impulse(i), response.body[1].angularChange[i]);
        angularB.add4(part);
    }
    hkVector4 step;
    step.setMul4(response.body[0].invMasses(3), world);
    velocityA.linearVelocity.add4(step);
    step.setMul4(response.body[1].invMasses(3), world);
    velocityB.linearVelocity.sub4(step);
    velocityA.angularVelocity.add4(angularA);
    velocityB.angularVelocity.sub4(angularB);
    // The first basis direction may carry the contact distance in w, which the four-component sums
    // above would leave in the velocities.
    for (hkVector4* v :
         {&velocityA.linearVelocity, &velocityA.angularVelocity, &velocityB.linearVelocity, &velocityB.angularVelocity})
        (*v)(3) = 0.0f;
}

hkReal hkpSolveSingleContactImpulse(const hkpSingleContactResponse& response, hkpSingleContactParams& params,
                                    hkpSingleContactVelocity& velocityA, hkpSingleContactVelocity& velocityB) {
    const hkMatrix3& k = response.k;
    hkVector4 u;
    hkpGetContactRelativeVelocity(response, velocityA, velocityB, u);
    hkReal un = u(0);
    // The normal change is worked out from at most the velocity the caller measured: with -3
    // measured and -1 now, un becomes -3. If the measured value already separates at least as fast
    // as the extra velocity asks, the velocities stay as they are and the result is 0.
    if (un > params.approachVelocity) {
        un = params.approachVelocity;
        if (params.extraSeparatingVelocity <= params.approachVelocity)
            return 0.0f;
    }
    hkVector4 dv;
    // The wanted change of relative velocity: restitution 0.5 with un = -4 and no extra gives 6,
    // which turns -4 into +2. The tangential parts cancel the slip completely.
    dv.set(-(1.0f + params.restitution) * un + params.extraSeparatingVelocity, -u(1), -u(2));
    const hkReal restitutionPart = -params.restitution * un;

    hkVector4 p = singleContactMul(response.kInv, dv);
    // A sticking impulse that ends the slip and bounces the normal velocity can put energy in when the arm couples
    // the normal to the tangents (an eccentric hit). Then the pair bounces back along the whole velocity it met with,
    // scaled by the restitution, which never gains; the caller's extra separating velocity comes on top as asked.
    hkVector4 meeting = dv;
    // The extra separating velocity is meant to add energy, so it is left out of the test for an
    // unwanted gain.
    meeting(0) -= params.extraSeparatingVelocity;
    if (singleContactEnergyChange(response, u, singleContactMul(response.kInv, meeting)) > 0.0f) {
        hkVector4 back;
        // With un equal to u(0), reversing all of u this way changes the energy by (restitution^2
        // - 1) / 2 times u . K^-1 u, which is not positive for a restitution from 0 to 1. dv keeps
        // the first target, and the sliding branch works from that one.
        back.set(-un, -u(1), -u(2));
        back.mul4(1.0f + params.restitution);
        back(0) += params.extraSeparatingVelocity;
        p = singleContactMul(response.kInv, back);
    }
    params.maxImpulseReached = 0;
    const hkReal maxImpulse = params.maxImpulse;
    if (p(0) > maxImpulse) {
        // Scales all three components, so the ratio of friction to normal impulse, and with it the
        // outcome of the cone test, is kept.
        p.mul4(maxImpulse / p(0));
        p(0) = maxImpulse; // exactly, whatever the division rounded
        params.maxImpulseReached = 1;
    }
    const hkReal mu = params.friction;
    // With mu = 0.5, the impulse (10, 3, 4) just sticks, 25 against 25, while (10, 6, 0) slides,
    // 25 against 36. Written as a negation, the test also sends a NaN impulse to the sliding
    // branch, as it does a pulling one.
    if (!(mu * mu * p(0) * p(0) >= p(1) * p(1) + p(2) * p(2) && p(0) >= 0.0f)) {
        // Sliding: push along the normal alone first, then spend what the cone allows on the tangents.
        hkReal g = dv(0) * response.invKnn;
        if (g > maxImpulse) {
            g = maxImpulse;
            params.maxImpulseReached = 1;
        }
        // From here d is the velocity change still owed; each impulse part is subtracted through
        // its column of K.
        hkVector4 d = dv;
        for (int i = 0; i < 3; ++i)
            d(i) -= g * k(i, 0);
        // Cramer's rule on the tangential 2x2 block gives the friction that would stop the
        // remaining slip.
        hkReal f1 = (k(2, 2) * d(1) - k(1, 2) * d(2)) * response.invTangentDet;
        hkReal f2 = (k(1, 1) * d(2) - k(2, 1) * d(1)) * response.invTangentDet;
        const hkReal f = f1 * f1 + f2 * f2;
        const hkReal cone = (mu * g) * (mu * g);
        if (f > cone) {
            // Shortens the friction to the cone radius mu g and keeps its direction: a radius of 5
            // and a length of 10 give a scale of 0.5. f is greater than cone here, so it cannot be
            // zero.
            const hkReal scale = std::sqrt(cone / f);
            f1 *= scale;
            f2 *= scale;
        }
        for (int i = 0; i < 3; ++i)
            d(i) -= f1 * k(i, 1) + f2 * k(i, 2);
        // Friction can disturb the normal velocity through the coupling terms of K. A second push
        // makes up what is owed beyond the bounce, and the lower bound keeps it from pulling.
        // Friction is not enlarged for it, so it stays within the cone of g.
        hkReal x = std::max(0.0f, (d(0) - restitutionPart) * response.invKnn);
        if (g + x > maxImpulse) {
            x = maxImpulse - g;
            params.maxImpulseReached = 1;
        }
        d(1) -= x * k(1, 0);
        d(2) -= x * k(2, 0);
        hkReal pn = g + x;
        // Squared slip, the smaller of what there was at the start and what is left now, so slip
        // created by the impulses themselves cannot feed the push.
        const hkReal slip = std::min(dv(1) * dv(1) + dv(2) * dv(2), d(1) * d(1) + d(2) * d(2));
        hkVector4 sliding;
        sliding.set(pn, f1, f2);
        pn +=
            singleContactAffordablePush(response, u, sliding, std::sqrt(slip) * response.invKnn * params.rotateNormal);
        if (pn > maxImpulse) {
            pn = maxImpulse;
            params.maxImpulseReached = 1;
        }
        // When pn was cut to maxImpulse the tangents need no rescaling: g was already held to that
        // limit, and they were bounded by mu g.
        p.set(pn, f1, f2);
    }
    hkpApplyContactImpulse(response, p, velocityA, velocityB);
    return p(0);
}

hkReal hkpComputeBodyEnergy(const hkVector4& invMasses, const hkRotation& worldToPrincipal,
                            const hkpSingleContactVelocity& velocity) {
    hkReal masses[4];
    // A zero inverse mass or inertia becomes a finite value of about 8.4 million, so a fixed body
    // at rest yields zero energy rather than a NaN.
    for (int i = 0; i < 4; ++i)
        masses[i] = 1.0f / std::max(invMasses(i), 1.1920929e-7f);
    // The inertia is diagonal only in principal axes, so the angular velocity is rotated there
    // first.
    const hkVector4 w = singleContactMul(worldToPrincipal, velocity.angularVelocity);
    // No factor of one half: 2 kg at 3 m/s contributes 18, where the kinetic energy is 9.
    hkReal energy = masses[3] * singleContactDot(velocity.linearVelocity, velocity.linearVelocity);
    for (int i = 0; i < 3; ++i)
        energy += masses[i] * w(i) * w(i);
    return energy;
}
