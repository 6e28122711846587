#include "constraints/Response/hkpSingleContactResponse.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <initializer_list>
#include <random>

namespace {

using Vec3d = std::array<double, 3>;
using Mat3d = std::array<Vec3d, 3>; // rows

Vec3d singleContactTestCross(const Vec3d& a, const Vec3d& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double singleContactTestDot(const Vec3d& a, const Vec3d& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
Vec3d toDouble(const hkVector4& v) { return {v(0), v(1), v(2)}; }
Vec3d mulDouble(const hkMatrix3& m, const Vec3d& v) {
    Vec3d r{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r[i] += double(m(i, j)) * v[j];
    return r;
}

// A body with an arbitrary inertia orientation, the contact at `arm` from its centre of mass.
hkpSingleContactBody makeSingleContactBody(hkReal invMass, const hkVector4& invInertia, const hkRotation& frame,
                                           const hkVector4& arm) {
    hkpSingleContactBody body;
    body.arm = arm;
    body.invMasses = invInertia;
    body.invMasses(3) = invMass;
    hkMatrix3 diagonal;
    diagonal.setZero();
    for (int i = 0; i < 3; ++i)
        diagonal(i, i) = invInertia(i);
    hkMatrix3 scaled;
    scaled.setMul(frame, diagonal);
    body.invInertiaWorld.setMulByTranspose(scaled, frame);
    return body;
}

hkpSingleContactBody makePointMassBody(hkReal invMass, const hkVector4& arm) {
    hkRotation identity;
    identity.setIdentity();
    return makeSingleContactBody(invMass, hkVector4(1.0f, 1.0f, 1.0f, 0.0f), identity, arm);
}

hkpSingleContactVelocity makeVelocity(const hkVector4& linear, const hkVector4& angular = hkVector4::getZero()) {
    return {linear, angular};
}

hkpSingleContactParams makeParams(hkReal friction, hkReal restitution, hkReal approach,
                                  hkReal maxImpulse = 3.40282e38f) {
    hkpSingleContactParams params;
    params.friction = friction;
    params.restitution = restitution;
    params.maxImpulse = maxImpulse;
    params.approachVelocity = approach;
    return params;
}

struct SingleContactPair {
    hkpSingleContactBody bodyA, bodyB;
    hkpSingleContactBasis basis;
    hkpSingleContactResponse response;
};

// Two bodies meeting along +y, the contact on the line between their centres.
SingleContactPair makeHeadOnPair(hkReal invMassA = 1.0f, hkReal invMassB = 0.5f) {
    SingleContactPair pair;
    pair.bodyA = makePointMassBody(invMassA, hkVector4(0.0f, -0.5f, 0.0f, 0.0f));
    pair.bodyB = makePointMassBody(invMassB, hkVector4(0.0f, 0.7f, 0.0f, 0.0f));
    hkpBuildSingleContactBasis(hkVector4(0.0f, 1.0f, 0.0f, 0.0f), pair.basis);
    hkpBuildSingleContactResponse(pair.bodyA, pair.bodyB, pair.basis, pair.response);
    return pair;
}

TEST(SingleContactResponseTest, HeadOnWithoutRestitutionOrFrictionStopsOnlyTheNormalMotion) {
    SingleContactPair pair = makeHeadOnPair();
    hkpSingleContactVelocity a = makeVelocity(hkVector4(0.0f, -2.0f, 0.0f, 0.0f));
    hkpSingleContactVelocity b = makeVelocity(hkVector4(0.0f, 1.0f, 0.5f, 0.0f));
    hkVector4 before;
    hkpGetContactRelativeVelocity(pair.response, a, b, before);
    hkpSingleContactParams params = makeParams(0.0f, 0.0f, before(0));
    const hkReal impulse = hkpSolveSingleContactImpulse(pair.response, params, a, b);
    hkVector4 after;
    hkpGetContactRelativeVelocity(pair.response, a, b, after);
    EXPECT_NEAR(after(0), 0.0f, 1e-6f);
    EXPECT_FLOAT_EQ(after(1), before(1));
    EXPECT_FLOAT_EQ(after(2), before(2));
    EXPECT_NEAR(impulse, 3.0f / 1.5f, 1e-5f); // approach 3 m/s, reduced mass 1/1.5 kg
    EXPECT_EQ(params.maxImpulseReached, 0);
}

TEST(SingleContactResponseTest, ImpulseAboveTheMaximumIsClippedToIt) {
    for (hkReal friction : {0.0f, 10.0f}) { // the sliding and the cone path
        SingleContactPair pair = makeHeadOnPair();
        hkpSingleContactVelocity a = makeVelocity(hkVector4(0.3f, -2.0f, 0.0f, 0.0f));
        hkpSingleContactVelocity b = makeVelocity(hkVector4::getZero());
        hkpSingleContactParams params = makeParams(friction, 0.5f, -2.0f, 0.75f);
        EXPECT_EQ(hkpSolveSingleContactImpulse(pair.response, params, a, b), 0.75f) << friction;
        EXPECT_EQ(params.maxImpulseReached, 1) << friction;
        EXPECT_NEAR(a.linearVelocity(1), -2.0f + 0.75f, 1e-6f) << friction;
    }
}

TEST(SingleContactResponseTest, TangentialNeedBeyondTheConeSlidesOnTheCone) {
    SingleContactPair pair = makeHeadOnPair(1.0f, 0.0f); // B immovable
    hkpSingleContactVelocity a = makeVelocity(hkVector4(4.0f, -1.0f, -3.0f, 0.0f));
    hkpSingleContactVelocity b = makeVelocity(hkVector4::getZero());
    const hkReal mu = 0.2f;
    hkpSingleContactParams params = makeParams(mu, 0.0f, -1.0f);
    const hkVector4 linearBefore = a.linearVelocity;
    hkpSolveSingleContactImpulse(pair.response, params, a, b);
    const hkReal g = 1.0f * pair.response.invKnn; // dv_n / K_nn with no restitution
    hkVector4 change;
    change.setSub4(a.linearVelocity, linearBefore); // inverse mass 1: the world impulse itself
    const hkReal t1 = change.dot3(pair.basis.direction[1]), t2 = change.dot3(pair.basis.direction[2]);
    EXPECT_NEAR(std::sqrt(t1 * t1 + t2 * t2), mu * g, 1e-6f);
    // Opposite to the slip.
    EXPECT_NEAR(change(0) / change(2), 4.0f / -3.0f, 1e-5f);
}

TEST(SingleContactResponseTest, SeparationIsJudgedAgainstTheMeasuredApproach) {
    struct Case {
        hkReal approach, extra;
        bool pushed;
    };
    // The bodies separate at 1 m/s when solved.
    const Case cases[] = {{0.5f, 0.0f, false}, {-1.0f, 0.0f, true}, {0.5f, 2.0f, true}};
    for (const Case& c : cases) {
        SingleContactPair pair = makeHeadOnPair();
        hkpSingleContactVelocity a = makeVelocity(hkVector4(0.0f, 1.0f, 0.0f, 0.0f));
        hkpSingleContactVelocity b = makeVelocity(hkVector4::getZero());
        hkpSingleContactParams params = makeParams(0.5f, 0.0f, c.approach);
        params.extraSeparatingVelocity = c.extra;
        params.maxImpulseReached = 7;
        const hkReal impulse = hkpSolveSingleContactImpulse(pair.response, params, a, b);
        if (!c.pushed) {
            EXPECT_EQ(impulse, 0.0f);
            EXPECT_EQ(a.linearVelocity(1), 1.0f);
            EXPECT_EQ(params.maxImpulseReached, 7); // untouched
        } else {
            const hkReal expected = (-c.approach + c.extra) / pair.response.k(0, 0);
            EXPECT_NEAR(impulse, expected, 1e-5f) << c.approach;
        }
    }
}

TEST(SingleContactResponseTest, ImmovableBodiesGetAFiniteTinyImpulse) {
    SingleContactPair pair;
    pair.bodyA = makeSingleContactBody(0.0f, hkVector4::getZero(), hkRotation(), hkVector4(0.2f, 0.0f, 0.0f, 0.0f));
    pair.bodyA.invInertiaWorld.setZero();
    pair.bodyB = pair.bodyA;
    hkpBuildSingleContactBasis(hkVector4(0.0f, 0.0f, 1.0f, 0.0f), pair.basis);
    hkpBuildSingleContactResponse(pair.bodyA, pair.bodyB, pair.basis, pair.response);
    hkpSingleContactVelocity a = makeVelocity(hkVector4(0.0f, 0.0f, -1e-30f, 0.0f));
    hkpSingleContactVelocity b = makeVelocity(hkVector4::getZero());
    hkpSingleContactParams params = makeParams(0.5f, 0.0f, -1e-30f);
    const hkReal impulse = hkpSolveSingleContactImpulse(pair.response, params, a, b);
    EXPECT_TRUE(std::isfinite(impulse));
    EXPECT_TRUE(std::isfinite(a.linearVelocity(2)));
    EXPECT_EQ(pair.response.body[0].mass, 1e11f);
}

TEST(SingleContactResponseTest, BasisIsOrthonormalForEveryAxisOrder) {
    const hkVector4 normals[] = {hkVector4(0.0f, 0.0f, 1.0f, 0.0f), hkVector4(1.0f, 0.0f, 0.0f, 0.0f),
                                 hkVector4(0.0f, 1.0f, 0.0f, 0.0f), hkVector4(0.6f, 0.0f, 0.8f, 0.0f),
                                 hkVector4(0.48f, 0.6f, 0.64f, 0.0f), hkVector4(-0.64f, 0.6f, 0.48f, 0.0f)};
    for (const hkVector4& n : normals) {
        hkpSingleContactBasis basis;
        hkpBuildSingleContactBasis(n, basis);
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(basis.direction[i].length3(), 1.0f, 1e-6f);
            for (int j = i + 1; j < 3; ++j)
                EXPECT_NEAR(basis.direction[i].dot3(basis.direction[j]), 0.0f, 1e-6f);
        }
    }
    hkpSingleContactBasis zero;
    hkpBuildSingleContactBasis(hkVector4::getZero(), zero);
    EXPECT_EQ(zero.direction[1].lengthSquared3(), 0.0f);
}

// Random figures for the randomised cases, the same sequence for a seed.
struct SingleContactRandom {
    explicit SingleContactRandom(unsigned seed) : engine(seed) {}
    double uniform(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(engine); }
    hkVector4 vector(double range) {
        return hkVector4(hkReal(uniform(-range, range)), hkReal(uniform(-range, range)),
                         hkReal(uniform(-range, range)), 0.0f);
    }
    // Drawn again until it is long enough to give a direction.
    hkVector4 unit() {
        hkVector4 v;
        do
            v = vector(1.0);
        while (v.length3() < 0.1f);
        v.normalize3();
        return v;
    }
    std::mt19937 engine;
};

// Inside the friction cone the impulse is the exact solution of K P = dv: checked against the collision matrix built
// and solved in double from the same bodies. Where that solution would gain energy, the impulse only has to keep
// the energy and the cone.
TEST(SingleContactResponseTest, ImpulseInsideTheConeMatchesTheDoubleSolution) {
    SingleContactRandom random(2029);
    auto uniform = [&](double lo, double hi) { return random.uniform(lo, hi); };
    auto randomVector = [&](double range) { return random.vector(range); };
    int checked = 0, eccentric = 0;
    while (checked < 1000) {
        hkVector4 n = randomVector(1.0);
        if (n.length3() < 0.1f)
            continue;
        n.normalize3();
        hkpSingleContactBody bodies[2];
        for (hkpSingleContactBody& body : bodies) {
            const hkVector4 axis = random.unit();
            hkRotation frame;
            frame.setAxisAngle(axis, hkReal(uniform(0.0, 3.0)));
            const hkVector4 invInertia(hkReal(uniform(0.2, 4.0)), hkReal(uniform(0.2, 4.0)), hkReal(uniform(0.2, 4.0)),
                                       0.0f);
            body = makeSingleContactBody(hkReal(uniform(0.1, 2.0)), invInertia, frame, randomVector(1.0));
        }
        SingleContactPair pair;
        pair.bodyA = bodies[0];
        pair.bodyB = bodies[1];
        hkpBuildSingleContactBasis(n, pair.basis);
        hkpBuildSingleContactResponse(pair.bodyA, pair.bodyB, pair.basis, pair.response);
        hkpSingleContactVelocity velocities[2] = {makeVelocity(randomVector(3.0), randomVector(2.0)),
                                                  makeVelocity(randomVector(3.0), randomVector(2.0))};

        // Relative velocity and K in double.
        Vec3d d[3], u{};
        for (int i = 0; i < 3; ++i)
            d[i] = toDouble(pair.basis.direction[i]);
        Mat3d k{};
        for (int b = 0; b < 2; ++b) {
            const hkpSingleContactBody& body = bodies[b];
            const Vec3d arm = toDouble(body.arm);
            const double sign = b == 0 ? 1.0 : -1.0;
            for (int i = 0; i < 3; ++i) {
                const Vec3d ri = singleContactTestCross(arm, d[i]);
                u[i] += sign * (singleContactTestDot(toDouble(velocities[b].linearVelocity), d[i]) +
                                singleContactTestDot(ri, toDouble(velocities[b].angularVelocity)));
                for (int j = 0; j < 3; ++j)
                    k[i][j] += singleContactTestDot(ri, mulDouble(body.invInertiaWorld, singleContactTestCross(arm, d[j])));
            }
        }
        for (int i = 0; i < 3; ++i)
            k[i][i] += double(bodies[0].invMasses(3)) + double(bodies[1].invMasses(3));
        if (u[0] > -0.1)
            continue; // not approaching
        const double e = uniform(0.0, 1.0);
        const Vec3d dv = {-(1.0 + e) * u[0], -u[1], -u[2]};
        // Cramer's rule.
        auto det3 = [](const Mat3d& m) {
            return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                   m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
        };
        const double det = det3(k);
        Vec3d p{};
        for (int c = 0; c < 3; ++c) {
            Mat3d m = k;
            for (int r = 0; r < 3; ++r)
                m[r][c] = dv[r];
            p[c] = det3(m) / det;
        }
        if (p[0] <= 0.05)
            continue;
        // The pair's energy change under an impulse q (frame) from the relative velocity u, in double.
        const auto energyChange = [&](const Vec3d& q) {
            double change = 0.0;
            for (int i = 0; i < 3; ++i) {
                change += q[i] * u[i];
                for (int j = 0; j < 3; ++j)
                    change += 0.5 * q[i] * k[i][j] * q[j];
            }
            return change;
        };
        if (energyChange(p) > 0.0) {
            // Ending the slip and bouncing the normal velocity would put energy in here (an eccentric hit): whatever
            // the response does instead may keep or lose energy, never gain it, and stays inside the friction cone.
            const double mu = uniform(0.0, 1.5);
            hkpSingleContactParams params = makeParams(hkReal(mu), hkReal(e), hkReal(u[0]));
            hkpSingleContactVelocity a = velocities[0], b = velocities[1];
            Vec3d q{};
            q[0] = double(hkpSolveSingleContactImpulse(pair.response, params, a, b));
            hkVector4 change;
            change.setSub4(a.linearVelocity, velocities[0].linearVelocity);
            for (int i = 1; i < 3; ++i)
                q[i] = singleContactTestDot(toDouble(change), d[i]) / bodies[0].invMasses(3);
            const double before = 0.5 * singleContactTestDot(u, u) / k[0][0];
            ASSERT_GE(q[0], 0.0) << eccentric;
            ASSERT_LE(energyChange(q), 1e-4 * before) << eccentric;
            ASSERT_LE(std::sqrt(q[1] * q[1] + q[2] * q[2]), mu * q[0] * (1.0 + 1e-4) + 1e-6) << eccentric;
            ++eccentric;
            continue;
        }
        const double tangential = std::sqrt(p[1] * p[1] + p[2] * p[2]);

        hkpSingleContactParams params = makeParams(hkReal(1.2 * tangential / p[0] + 0.01), hkReal(e), hkReal(u[0]));
        hkpSingleContactVelocity a = velocities[0], b = velocities[1];
        const hkReal impulse = hkpSolveSingleContactImpulse(pair.response, params, a, b);
        const double size = std::sqrt(singleContactTestDot(p, p));
        ASSERT_NEAR(impulse, p[0], 1e-4 * size) << checked;
        // The world impulse from A's linear velocity change, in the frame.
        hkVector4 change;
        change.setSub4(a.linearVelocity, velocities[0].linearVelocity);
        const Vec3d world = toDouble(change);
        for (int i = 1; i < 3; ++i)
            ASSERT_NEAR(singleContactTestDot(world, d[i]) / bodies[0].invMasses(3), p[i], 1e-4 * size) << checked;
        hkVector4 after;
        hkpGetContactRelativeVelocity(pair.response, a, b, after);
        const double speed = std::sqrt(singleContactTestDot(u, u));
        ASSERT_NEAR(after(0), -e * u[0], 1e-4 * speed) << checked;
        ASSERT_NEAR(after(1), 0.0, 1e-4 * speed) << checked;
        ASSERT_NEAR(after(2), 0.0, 1e-4 * speed) << checked;
        ASSERT_EQ(params.maxImpulseReached, 0);
        ++checked;
    }
    EXPECT_GT(eccentric, 0);
}

// Twice a body's kinetic energy in double, from its principal inverse inertia turned by its frame.
double doubleBodyEnergy(hkReal invMass, const hkVector4& invInertia, const hkRotation& frame,
                        const hkpSingleContactVelocity& v) {
    const Vec3d linear = toDouble(v.linearVelocity);
    double energy = singleContactTestDot(linear, linear) / invMass;
    for (int k = 0; k < 3; ++k) {
        double w = 0.0; // angular velocity about the body's k-th principal axis
        for (int i = 0; i < 3; ++i)
            w += double(frame(i, k)) * v.angularVelocity(i);
        energy += w * w / invInertia(k);
    }
    return energy;
}

// The slip factor turns remaining slip into extra push, but physics bounds what an impact may do: the push adds no
// kinetic energy (summed in double; no separating nudge is asked here), and without friction (whose sliding impulse
// also acts on it) the normal velocity comes back at least restitution times the approach. Random bodies, arms,
// frictions and restitutions; the factor is the world's default.
TEST(SingleContactResponseTest, SlipTurnedIntoPushGainsNoEnergy) {
    SingleContactRandom random(2031);
    auto uniform = [&](double lo, double hi) { return random.uniform(lo, hi); };
    auto randomVector = [&](double range) { return random.vector(range); };
    auto randomUnit = [&] { return random.unit(); };
    int checked = 0;
    while (checked < 2000) {
        struct Body {
            hkReal invMass;
            hkVector4 invInertia;
            hkRotation frame;
            hkpSingleContactBody contact;
        } bodies[2];
        for (int b = 0; b < 2; ++b) {
            Body& body = bodies[b];
            body.frame.setAxisAngle(randomUnit(), hkReal(uniform(0.0, 3.0)));
            body.invMass = hkReal(uniform(0.1, 2.0));
            body.invInertia =
                hkVector4(hkReal(uniform(0.2, 4.0)), hkReal(uniform(0.2, 4.0)), hkReal(uniform(0.2, 4.0)), 0.0f);
            body.contact = makeSingleContactBody(body.invMass, body.invInertia, body.frame, randomVector(1.0));
        }
        SingleContactPair pair;
        pair.bodyA = bodies[0].contact;
        pair.bodyB = bodies[1].contact;
        hkpBuildSingleContactBasis(randomUnit(), pair.basis);
        hkpBuildSingleContactResponse(pair.bodyA, pair.bodyB, pair.basis, pair.response);
        hkpSingleContactVelocity a = makeVelocity(randomVector(3.0), randomVector(2.0));
        hkpSingleContactVelocity b = makeVelocity(randomVector(3.0), randomVector(2.0));
        hkVector4 before;
        hkpGetContactRelativeVelocity(pair.response, a, b, before);
        if (before(0) > -0.1f)
            continue; // not approaching
        const double energyBefore = doubleBodyEnergy(bodies[0].invMass, bodies[0].invInertia, bodies[0].frame, a) +
                                    doubleBodyEnergy(bodies[1].invMass, bodies[1].invInertia, bodies[1].frame, b);
        // Frictionless and elastic most often, where any push is a gain.
        const hkReal friction = checked % 2 ? hkReal(uniform(0.0, 1.0)) : 0.0f;
        const hkReal restitution = checked % 3 ? hkReal(uniform(0.0, 1.0)) : 1.0f;
        hkpSingleContactParams params = makeParams(friction, restitution, before(0));
        hkpSingleContactVelocity unpushedA = a, unpushedB = b;
        hkpSolveSingleContactImpulse(pair.response, params, unpushedA, unpushedB);
        params.rotateNormal = 0.2f;
        hkpSolveSingleContactImpulse(pair.response, params, a, b);
        const auto energyOf = [&](const hkpSingleContactVelocity& va, const hkpSingleContactVelocity& vb) {
            return doubleBodyEnergy(bodies[0].invMass, bodies[0].invInertia, bodies[0].frame, va) +
                   doubleBodyEnergy(bodies[1].invMass, bodies[1].invInertia, bodies[1].frame, vb);
        };
        // The sliding solve with friction takes the normal and the tangents one after the other; where the arms
        // couple them it can itself leave a little more energy than there was, which the push must not add to.
        const double bound = std::max(energyBefore, energyOf(unpushedA, unpushedB));
        ASSERT_LE(energyOf(a, b), bound * (1.0 + 1e-4) + 1e-6)
            << checked << ": friction " << friction << ", restitution " << restitution;
        hkVector4 after;
        hkpGetContactRelativeVelocity(pair.response, a, b, after);
        // Without friction nothing but the normal impulse acts on the normal velocity.
        if (friction == 0.0f) {
            ASSERT_GE(after(0), -restitution * before(0) - 1e-4f * before.length3()) << checked;
        }
        ++checked;
    }
}

} // namespace
