// Bounces at several points of one pair solved together. A box meeting a fixed floor on the four corners of its
// bottom face: the points' approaches are affine over the face, so the rigid answer that makes each corner part at e
// times its own approach is the one that turns the box's normal velocity and its tilting spin back by e and leaves the
// rest alone, as long as it needs no corner to pull. Checked in double against that answer, on a turned box whose
// record keeps its spin in its own frame.
#include "constraints/Data/Contact/hkpContactBounceTogether.h"
#include "constraints/Solver/hkpVelocityAccumulator.h"
#include "support/BaseTestContext.h"

#include <cmath>
#include <cstring>

namespace {

struct BounceCase {
    const char* name;
    double v[3]; // (m/s)
    double w[3]; // (rad/s) world axes
    double e;    // restitution
    double turn; // (rad) about the vertical
    double half[3] = {1.0, 0.5, 0.6}; // (m) the box's; it stands on its y half
};

class ContactBounceTogetherTest : public BaseTestContext, public testing::WithParamInterface<BounceCase> {};

TEST_P(ContactBounceTogetherTest, FourCornersPartAtTheirRestitutionTogether) {
    const BounceCase& c = GetParam();
    // A box of 3 kg (2 x 1 x 1.2 unless the case says), its centre 0.5 above the floor's top (y = 0).
    const double* half = c.half;
    const double mass = 3.0;
    const double inertia[3] = {mass * (4 * half[1] * half[1] + 4 * half[2] * half[2]) / 12.0,
                               mass * (4 * half[0] * half[0] + 4 * half[2] * half[2]) / 12.0,
                               mass * (4 * half[0] * half[0] + 4 * half[1] * half[1]) / 12.0};
    const double cs = std::cos(c.turn), sn = std::sin(c.turn);
    const double toWorld[3][3] = {{cs, 0.0, sn}, {0.0, 1.0, 0.0}, {-sn, 0.0, cs}};

    hkpVelocityAccumulator box, floor;
    std::memset(static_cast<void*>(&box), 0, sizeof(box));
    std::memset(static_cast<void*>(&floor), 0, sizeof(floor));
    box.invMasses =
        hkVector4(float(1.0 / inertia[0]), float(1.0 / inertia[1]), float(1.0 / inertia[2]), float(1.0 / mass));
    box.centerOfMass = hkVector4(0.0f, 0.5f, 0.0f, 0.0f);
    box.linearVelocity = hkVector4(float(c.v[0]), float(c.v[1]), float(c.v[2]), 0.0f);
    double local[3] = {0.0, 0.0, 0.0};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            box.worldToLocal(i, j) = float(toWorld[j][i]);
            local[i] += toWorld[j][i] * c.w[j];
        }
    box.angularVelocity = hkVector4(float(local[0]), float(local[1]), float(local[2]), 0.0f);

    hkContactPoint corners[4];
    hkpContactBounce bounces[4];
    double approach[4];
    for (int k = 0; k < 4; ++k) {
        const double bx = (k & 1) ? half[0] : -half[0];
        const double bz = (k & 2) ? half[2] : -half[2];
        const double arm[3] = {toWorld[0][0] * bx + toWorld[0][2] * bz, -0.5, toWorld[2][0] * bx + toWorld[2][2] * bz};
        corners[k].position = hkVector4(float(arm[0]), 0.0f, float(arm[2]), 0.0f);
        corners[k].separatingNormal = hkVector4(0.0f, 1.0f, 0.0f, 0.0f);
        approach[k] = c.v[1] + c.w[2] * arm[0] - c.w[0] * arm[2]; // (v + w x arm) . y
        bounces[k] = {&corners[k], float(-c.e * approach[k]), 3.40282e38f, false};
    }
    hkpBounceContactPointsTogether(bounces, 4, nullptr, nullptr, box, floor);

    hkVector4 w;
    w.setRotatedByTranspose(box.worldToLocal, box.angularVelocity);
    const double exactV[3] = {c.v[0], -c.e * c.v[1], c.v[2]};
    const double exactW[3] = {-c.e * c.w[0], c.w[1], -c.e * c.w[2]};
    const double scale = 1e-4 * (std::fabs(c.v[1]) + std::fabs(c.w[0]) + std::fabs(c.w[2])) + 1e-5;
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(box.linearVelocity(i), exactV[i], scale) << "linear " << i;
        EXPECT_NEAR(w(i), exactW[i], scale) << "angular " << i;
    }
    for (int k = 0; k < 4; ++k) {
        const hkVector4& arm = corners[k].position;
        const double parting = box.linearVelocity(1) + w(2) * arm(0) - w(0) * arm(2);
        EXPECT_NEAR(parting, -c.e * approach[k], scale) << "corner " << k;
        EXPECT_FALSE(bounces[k].maxImpulseReached);
    }
    EXPECT_EQ(floor.linearVelocity.length3(), 0.0f);
}

// Flat landings, and tilting ones whose spin needs every corner to push (the centre of pressure inside the face).
INSTANTIATE_TEST_SUITE_P(Landings, ContactBounceTogetherTest,
                         testing::Values(BounceCase{"flat", {0.0, -20.0, 0.0}, {0.0, 0.0, 0.0}, 0.9, 0.0},
                                         BounceCase{"flatTurnedSliding", {3.0, -10.0, -1.0}, {0.0, 4.0, 0.0}, 0.5, 0.7},
                                         BounceCase{"flatDead", {0.0, -50.0, 0.0}, {0.0, 0.0, 0.0}, 0.0, 0.3},
                                         BounceCase{"tilting", {0.5, -12.0, 0.0}, {2.0, 0.0, -3.0}, 0.9, 0.0},
                                         BounceCase{"tiltingTurned", {0.0, -8.0, 1.0}, {-1.5, 2.0, 2.5}, 0.5, 1.1},
                                         // A long plank 2 cm wide: the corners across its width push nearly alike,
                                         // so their impulses settle slowly.
                                         BounceCase{"plankRolling", {0.0, -10.0, 0.0}, {0.1, 0.0, 0.5}, 0.9, 0.0,
                                                    {10.0, 0.5, 0.01}},
                                         BounceCase{"plankFlat", {0.0, -10.0, 0.0}, {0.0, 0.0, 0.0}, 0.9, 0.4,
                                                    {10.0, 0.5, 0.01}}),
                         [](const testing::TestParamInfo<BounceCase>& info) { return std::string(info.param.name); });

} // namespace
