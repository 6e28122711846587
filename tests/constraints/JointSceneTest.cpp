#include "Collide/Filter/Constraint/hkpConstraintListener.h"
#include "constraints/Data/Breakable/hkpBreakableConstraintData.h"
#include "constraints/Data/Hinge/hkpHingeLimitsData.h"
#include "constraints/Data/PointToPlane/hkpPointToPlaneConstraintData.h"
#include "constraints/Data/Prismatic/hkpPrismaticConstraintData.h"
#include "constraints/Data/Pulley/hkpPulleyConstraintData.h"
#include "constraints/Data/Ragdoll/hkpRagdollConstraintData.h"
#include "constraints/Data/Ragdoll/hkpRagdollLimitsData.h"
#include "constraints/Data/StiffSpring/hkpStiffSpringConstraintData.h"
#include "constraints/Data/Wheel/hkpWheelConstraintData.h"
#include "constraints/Motor/hkpConstraintMotorEvaluation.h"
#include "constraints/Motor/hkpSpringDamperConstraintMotor.h"
#include "scenes/JointScenes.h"
#include "support/PhysicsTestContext.h"
#include "support/WorldJobQueue.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

class JointSceneTest : public PhysicsTestContext {};

namespace {

constexpr hkReal JOINT_SCENE_PI = 3.14159265f;

// The angle of a pendulum's centre about z from straight down (rad).
hkReal jointSceneSwingAngle(const hkpRigidBody& body) {
    const hkVector4& c = body.getTransform().getTranslation();
    return std::atan2(c(0), -c(1));
}

struct JointScenePendulumRun {
    hkReal period = 0.0f;        // mean over the whole periods seen (s)
    hkReal keptAmplitude = 0.0f; // last period's peak over the first's
    hkReal maxGap = 0.0f;        // (m)
    bool finite = true;
};

// Steps for `seconds`, timing upward zero crossings of the swing angle (linearly interpolated).
JointScenePendulumRun jointSceneRunPendulum(JointSceneInWorld& scene, hkReal seconds) {
    JointScenePendulumRun run;
    std::vector<hkReal> crossings;
    hkReal firstPeak = 0.0f, lastPeak = 0.0f, peak = 0.0f;
    hkReal previous = jointSceneSwingAngle(*scene.bodies[0]);
    const int steps = int(seconds / JOINT_SCENE_STEP + 0.5f);
    for (int i = 1; i <= steps; ++i) {
        if (!scene.step())
            break;
        const hkReal angle = jointSceneSwingAngle(*scene.bodies[0]);
        run.finite = run.finite && std::isfinite(angle);
        run.maxGap = std::fmax(run.maxGap, scene.pivotGap(0));
        peak = std::fmax(peak, std::fabs(angle));
        if (previous < 0.0f && angle >= 0.0f) {
            crossings.push_back((hkReal(i) - angle / (angle - previous)) * JOINT_SCENE_STEP);
            if (crossings.size() == 2)
                firstPeak = peak;
            lastPeak = peak;
            peak = 0.0f;
        }
        previous = angle;
    }
    if (crossings.size() >= 2)
        run.period = (crossings.back() - crossings.front()) / hkReal(crossings.size() - 1);
    if (firstPeak > 0.0f)
        run.keptAmplitude = lastPeak / firstPeak;
    return run;
}

} // namespace

// A rod (I about the pivot 0.334167, d 0.5) released at 0.05 rad: T = 2 pi sqrt(I / (m g d)) (1 + theta^2 / 16).
TEST_F(JointSceneTest, RodPendulumKeepsItsPeriodOnEachPivotKind) {
    const hkReal expected = 2.0f * JOINT_SCENE_PI * std::sqrt(0.334167f / (9.8f * 0.5f)) * (1.0f + 0.0025f / 16.0f);
    EXPECT_NEAR(1.64109f, expected, 1e-4f);
    const JointSceneKind kinds[] = {JointSceneKind::BALL_AND_SOCKET, JointSceneKind::HINGE,
                                    JointSceneKind::LIMITED_HINGE};
    for (JointSceneKind kind : kinds) {
        SCOPED_TRACE(int(kind));
        JointSceneInWorld scene(jointScenePendulum(
            kind, jointSceneBox(hkVector4(0.05f, 0.5f, 0.05f), 1.0f, hkVector4(0.0f, 0.0f, 0.0f)), 0.5f, 0.05f));
        const JointScenePendulumRun fivePeriods = jointSceneRunPendulum(scene, 5.0f * 1.64109f + 0.5f);
        ASSERT_TRUE(fivePeriods.finite);
        EXPECT_NEAR(expected, fivePeriods.period, 0.005f * expected);
        const JointScenePendulumRun rest = jointSceneRunPendulum(scene, 10.0f - (5.0f * 1.64109f + 0.5f));
        EXPECT_LT(std::fmax(fivePeriods.maxGap, rest.maxGap), 1e-3f);
        hkReal amplitude = 0.0f;
        // The amplitude left after 10 s: the largest angle over one more period.
        for (int i = 0; i < int(1.7f / JOINT_SCENE_STEP); ++i) {
            ASSERT_TRUE(scene.step());
            amplitude = std::fmax(amplitude, std::fabs(jointSceneSwingAngle(*scene.bodies[0])));
        }
        EXPECT_NEAR(0.05f, amplitude, 0.05f * 0.05f) << "a pendulum that gains energy is as wrong as one that loses it";
        std::printf("[ joints   ] pendulum kind %d: period %.5f s, gap %.2e m, amplitude kept %.3f\n", int(kind),
                    double(fivePeriods.period), double(std::fmax(fivePeriods.maxGap, rest.maxGap)),
                    double(amplitude / 0.05f));
    }
}

// The game's world (gravity 98, four steps of 1/240 s a frame, tau 0.25, 4 solver steps of 4 passes) and its
// bodies' slow-body class: a bar 0.1 x 2 x 0.1 hung by the centre of an end face and released from rest at 10
// degrees must swing through to the other side as a pendulum does, T = 2 pi sqrt(I / (m g d)) (1 + theta^2 / 16).
TEST_F(JointSceneTest, PendulumReleasedFromRestSwingsUnderTheGamesSlowBodyClass) {
    constexpr hkReal release = 10.0f * JOINT_SCENE_PI / 180.0f;
    constexpr hkReal step = 1.0f / 240.0f;
    const double inertia = (4.0 + 0.01) / 12.0 + 1.0;
    const double halfPeriod = 3.14159265358979 * std::sqrt(inertia / 98.0) * (1.0 + release * release / 16.0);
    // An unrelated box floating at rest (no gravity on it) 3 or 50 away shares the pendulum's island; it must not
    // change the swing.
    struct Neighbour {
        const char* name;
        hkReal distance; // (m) along x; 0: none
    };
    const Neighbour neighbours[] = {{"alone", 0.0f}, {"a box 3 away", 3.0f}, {"a box 50 away", 50.0f}};
    for (const Neighbour& n : neighbours) {
        for (const JointSceneKind kind : {JointSceneKind::BALL_AND_SOCKET, JointSceneKind::HINGE}) {
            SCOPED_TRACE(testing::Message() << "kind " << int(kind) << ", " << n.name);
            JointSceneDescription description = jointScenePendulum(
                kind, jointSceneBox(hkVector4(0.05f, 1.0f, 0.05f), 1.0f, hkVector4(0.0f, 0.0f, 0.0f)), 1.0f, release);
            if (n.distance > 0.0f)
                description.bodies.push_back(
                    jointSceneBox(hkVector4(0.5f, 0.5f, 0.5f), 1.0f, hkVector4(n.distance, -1.0f, 0.0f)));
            JointSceneInWorld scene(description, [](hkpWorldCinfo& info) {
                info.gravity.set(0.0f, -98.0f, 0.0f);
                info.solverTau = 0.25f;
                info.solverDamp = 0.95f;
                info.solverIterations = 4;
                info.solverMicrosteps = 4;
            });
            for (hkpRigidBody* body : scene.bodies)
                body->getMotion()->setDeactivationClass(2);
            if (n.distance > 0.0f)
                scene.bodies.back()->getMotion()->setGravityFactor(0.0f);
            // The first two zero crossings (released at +10 degrees, it crosses downwards, then upwards) and the peak
            // on the far side between them.
            std::vector<double> crossings;
            hkReal farPeak = 0.0f;
            hkReal previous = jointSceneSwingAngle(*scene.bodies[0]);
            for (int i = 1; i <= int(2.0 * halfPeriod / step) && crossings.size() < 2; ++i) {
                ASSERT_EQ(HK_STEP_RESULT_SUCCESS, scene.world->stepDeltaTime(step));
                const hkReal angle = jointSceneSwingAngle(*scene.bodies[0]);
                if ((previous > 0.0f) != (angle > 0.0f))
                    crossings.push_back((double(i) - double(angle) / double(angle - previous)) * step);
                farPeak = std::fmax(farPeak, -angle);
                previous = angle;
            }
            ASSERT_EQ(2u, crossings.size()) << "it does not swing";
            std::printf(
                "[ joints   ] from rest, kind %d, %s: half period %.5f s of %.5f, far peak %.3f of the release\n",
                int(kind), n.name, crossings[1] - crossings[0], halfPeriod, double(farPeak / release));
            EXPECT_NEAR(halfPeriod, crossings[1] - crossings[0], 0.002 * halfPeriod);
            EXPECT_NEAR(release, farPeak, 0.03f * release);
        }
    }
}

// A point mass on a 1 m rod: the inertia about the centre (0.001) against m L^2 (1) is ill-conditioned for a
// row-by-row solver, so only the sound bounds are asserted; period and kept amplitude are reported. Four passes over
// the three linear rows leave the pivot about 1.8 cm apart in the first swing (10 passes: 0.26 cm, 30: 0.04 cm;
// without stabilisation 1.4 cm), so the gap bound is the one four passes reach, not a centimetre.
TEST_F(JointSceneTest, PointMassPendulumStaysFiniteAndJoined) {
    JointSceneBody sphere = jointSceneBox(hkVector4(0.0f, 0.0f, 0.0f), 1.0f, hkVector4(0.0f, 0.0f, 0.0f));
    sphere.radius = 0.05f;
    JointSceneInWorld scene(jointScenePendulum(JointSceneKind::BALL_AND_SOCKET, sphere, 1.0f, 0.05f));
    const JointScenePendulumRun run = jointSceneRunPendulum(scene, 10.0f);
    ASSERT_TRUE(run.finite);
    EXPECT_LT(run.maxGap, 0.02f);
    const hkReal ideal = 2.0f * JOINT_SCENE_PI * std::sqrt((1.0f + 0.001f) / 9.8f) * (1.0f + 0.0025f / 16.0f);
    std::printf("[ joints   ] point-mass pendulum: period %.5f s (%+.1f %%), amplitude kept %.2f, gap %.2e m\n",
                double(run.period), double(100.0f * (run.period / ideal - 1.0f)), double(run.keptAmplitude),
                double(run.maxGap));
}

namespace {

// The angle between the hinge axes (local z) of link i and of the one it hangs from (the world for link 0) (rad).
hkReal jointSceneHingeMisalignment(const JointSceneInWorld& scene, int link) {
    const hkVector4& a = scene.transformOf(link).getRotation().getColumn(2);
    const hkVector4& b = scene.transformOf(link - 1).getRotation().getColumn(2);
    return std::acos(std::fmin(1.0f, std::fabs(a.dot3(b))));
}

} // namespace

TEST_F(JointSceneTest, HingeChainReleasedHorizontallyStaysSound) {
    constexpr hkReal BULLET_PEAK_GAP = 0.184f; // (m), the peer engine's figure at 4 iterations
    JointSceneInWorld scene(jointSceneChain(JointSceneKind::HINGE, 10, hkVector4(0.0f, 0.0f, 0.0f)));
    const hkReal start = scene.energy();
    hkReal peakEnergy = start, peakGap = 0.0f, peakTilt = 0.0f;
    for (int i = 0; i < 600; ++i) {
        ASSERT_TRUE(scene.step());
        const hkReal e = scene.energy();
        ASSERT_TRUE(std::isfinite(e)) << i;
        peakEnergy = std::fmax(peakEnergy, e);
        peakGap = std::fmax(peakGap, scene.maxPivotGap());
        for (int link = 0; link < 10; ++link)
            peakTilt = std::fmax(peakTilt, jointSceneHingeMisalignment(scene, link));
    }
    EXPECT_LE(peakEnergy - start, 0.01f * 10.0f * 9.8f * 10.0f);
    EXPECT_LE(peakGap, BULLET_PEAK_GAP);
    std::printf(
        "[ joints   ] hinge chain: peak gap %.3f m, gap at 10 s %.3f m, energy rise %.2f J, axes apart %.2f deg\n",
        double(peakGap), double(scene.maxPivotGap()), double(peakEnergy - start),
        double(peakTilt * 180.0f / JOINT_SCENE_PI));

    JointSceneInWorld hanging(jointSceneChain(JointSceneKind::HINGE, 10, hkVector4(0.0f, 0.0f, 0.0f), true));
    hkReal restGap = 0.0f;
    for (int i = 0; i < 300; ++i) {
        ASSERT_TRUE(hanging.step());
        restGap = std::fmax(restGap, hanging.maxPivotGap());
    }
    EXPECT_LT(restGap, 0.005f);
}

namespace {

// The fields of a velocity motor, in the order the evaluation reads them after the force range.
class JointSceneVelocityMotor : public hkpLimitedForceConstraintMotor {
public:
    JointSceneVelocityMotor(hkReal velocity, hkReal tau, hkReal maxForce)
        : hkpLimitedForceConstraintMotor(TYPE_VELOCITY), tau(tau), velocityTarget(velocity) {
        minForce = -maxForce;
        this->maxForce = maxForce;
    }
    hkpConstraintMotor* clone() const override { return new JointSceneVelocityMotor(velocityTarget, tau, maxForce); }
    hkReal tau;
    hkReal velocityTarget; // (rad/s)
    hkBool useVelocityTargetFromConstraintTargets = false;
};
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(JointSceneVelocityMotor, tau) == HK_MOTOR_KIND_FIELDS_OFFSET);
#pragma GCC diagnostic pop

} // namespace

// A flywheel (I_z 1.6667) driven to 6 rad/s: a 5 N m motor ramps it at 3 rad/s^2, a strong one gets there at once.
TEST_F(JointSceneTest, VelocityMotorDrivesAFlywheel) {
    struct Case {
        hkReal maxForce; // (N m)
        hkReal checkAt;  // (s)
        hkReal expected; // (rad/s)
        hkReal tolerance;
        hkReal settledFrom; // (s)
    };
    const Case cases[] = {{5.0f, 1.0f, 3.0f, 0.15f, 3.0f}, {1e6f, 0.1f, 6.0f, 0.06f, 0.1f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.maxForce);
        JointSceneDescription description;
        description.bodies.push_back(jointSceneBox(hkVector4(0.5f, 0.5f, 0.1f), 10.0f, hkVector4(0.0f, 1.0f, 0.0f)));
        description.joints.push_back({JointSceneKind::LIMITED_HINGE, 0, -1, hkVector4(0.0f, 1.0f, 0.0f),
                                      hkVector4(0.0f, 0.0f, 1.0f), -1e6f, 1e6f});
        JointSceneInWorld scene(description);
        auto* hinge = static_cast<hkpLimitedHingeConstraintData*>(scene.constraints[0]->getData());
        auto* motor = new JointSceneVelocityMotor(6.0f, 1.0f, c.maxForce);
        hinge->setMotor(motor);
        motor->removeReference();
        hinge->setMotorEnabled(scene.constraints[0], true);
        for (int i = 1; i <= 300; ++i) {
            ASSERT_TRUE(scene.step());
            const hkReal t = hkReal(i) * JOINT_SCENE_STEP;
            const hkReal speed = scene.bodies[0]->getAngularVelocity()(2);
            if (std::fabs(t - c.checkAt) < 0.5f * JOINT_SCENE_STEP) {
                EXPECT_NEAR(c.expected, speed, c.tolerance) << t;
            }
            if (t >= c.settledFrom) {
                ASSERT_NEAR(6.0f, speed, 0.06f) << t;
            }
        }
    }
}
namespace {

// The world's frame of a body's local axis.
hkVector4 jointSceneWorldAxis(const hkpRigidBody& body, const hkVector4& local) {
    hkVector4 out;
    out.setRotatedDir(body.getTransform().getRotation(), local);
    return out;
}

hkReal jointSceneAngleBetween(const hkVector4& a, const hkVector4& b) {
    return std::acos(std::fmax(-1.0f, std::fmin(1.0f, a.dot3(b))));
}

// Angles of a limb hung at its top (body 0) against the world: twist axis -y, plane axis x.
struct JointSceneLimbAngles {
    hkReal cone;  // between the twist axes (rad)
    hkReal plane; // of the limb's twist axis out of the plane normal to world x (rad)
    hkReal twist; // about the twist axis (rad)
};

JointSceneLimbAngles jointSceneLimbAngles(const hkpRigidBody& limb) {
    const hkVector4 down(0.0f, -1.0f, 0.0f), x(1.0f, 0.0f, 0.0f);
    const hkVector4 twistA = jointSceneWorldAxis(limb, down);
    const hkVector4 refA = jointSceneWorldAxis(limb, x);
    JointSceneLimbAngles angles;
    angles.cone = jointSceneAngleBetween(twistA, down);
    angles.plane = 0.5f * JOINT_SCENE_PI - jointSceneAngleBetween(twistA, x);
    hkVector4 twist, u, v;
    twist.setAdd4(twistA, down);
    twist.mul4(1.0f / twist.length3());
    u.setCross(twist, x);
    v.setCross(u, twist);
    angles.twist = std::atan2(refA.dot3(u), refA.dot3(v));
    return angles;
}

// Eight kicks of 5 rad/s.
const hkVector4 JOINT_SCENE_KICKS[8] = {hkVector4(5.0f, 0.0f, 0.0f),
                                        hkVector4(0.0f, 0.0f, 5.0f),
                                        hkVector4(-5.0f, 0.0f, 0.0f),
                                        hkVector4(0.0f, 0.0f, -5.0f),
                                        hkVector4(0.0f, 5.0f, 0.0f),
                                        hkVector4(0.0f, -5.0f, 0.0f),
                                        hkVector4(3.5355339f, 0.0f, 3.5355339f),
                                        hkVector4(-2.8867513f, 2.8867513f, 2.8867513f)};

JointSceneDescription jointSceneLimb() {
    JointSceneDescription scene;
    scene.bodies.push_back(jointSceneBox(hkVector4(0.05f, 0.25f, 0.05f), 2.0f, hkVector4(0.0f, -0.25f, 0.0f)));
    return scene;
}

} // namespace

TEST_F(JointSceneTest, RagdollLimitsHoldAKickedLimb) {
    struct Case {
        const char* name;
        // Joins the limb to the world at the origin.
        std::function<void(JointSceneInWorld&)> join;
        hkReal cone, plane, twist; // limits (rad)
    };
    const hkVector4 pivot(0.0f, 0.0f, 0.0f), down(0.0f, -1.0f, 0.0f), x(1.0f, 0.0f, 0.0f);
    const auto ballSocket = [pivot](JointSceneInWorld& s) {
        auto* d = new hkpBallAndSocketConstraintData();
        d->setInWorldSpace(s.transformOf(0), s.transformOf(-1), pivot);
        s.addConstraint(0, -1, d);
        d->removeReference();
    };
    const Case cases[] = {
        {"ragdoll",
         [&](JointSceneInWorld& s) {
             auto* d = new hkpRagdollConstraintData();
             d->setInWorldSpace(s.transformOf(0), s.transformOf(-1), pivot, down, x);
             d->atoms.coneLimit.maxAngle = 0.6f;
             d->atoms.twistLimit.minAngle = -0.3f;
             d->atoms.twistLimit.maxAngle = 0.3f;
             d->atoms.planesLimit.minAngle = -0.4f;
             d->atoms.planesLimit.maxAngle = 0.4f;
             EXPECT_TRUE(d->isValid());
             s.addConstraint(0, -1, d);
             d->removeReference();
         },
         0.6f, 0.4f, 0.3f},
        {"ball-and-socket and ragdoll limits",
         [&](JointSceneInWorld& s) {
             ballSocket(s);
             auto* d = new hkpRagdollLimitsData();
             d->setInWorldSpace(s.transformOf(0).getRotation(), s.transformOf(-1).getRotation(), down, x);
             d->atoms.coneLimit.maxAngle = 0.6f;
             d->atoms.twistLimit.minAngle = -0.3f;
             d->atoms.twistLimit.maxAngle = 0.3f;
             d->atoms.planesLimit.minAngle = -0.4f;
             d->atoms.planesLimit.maxAngle = 0.4f;
             s.addConstraint(0, -1, d);
             d->removeReference();
         },
         0.6f, 0.4f, 0.3f},
        {"ball-and-socket and hinge limits about z",
         [&](JointSceneInWorld& s) {
             ballSocket(s);
             auto* d = new hkpHingeLimitsData();
             d->setInWorldSpace(s.transformOf(0).getRotation(), s.transformOf(-1).getRotation(),
                                hkVector4(0.0f, 0.0f, 1.0f));
             d->atoms.angLimit.minAngle = -0.5f;
             d->atoms.angLimit.maxAngle = 0.5f;
             s.addConstraint(0, -1, d);
             d->removeReference();
         },
         // Only the swing about z is free: it tilts the twist axis towards x, so it shows as both the cone and the
         // plane angle; the twist stays near zero.
         0.5f, 0.5f, 0.0f},
    };
    for (const Case& c : cases) {
        for (const hkVector4& kick : JOINT_SCENE_KICKS) {
            SCOPED_TRACE(::testing::Message() << c.name << " kick " << kick(0) << " " << kick(1) << " " << kick(2));
            JointSceneInWorld scene(jointSceneLimb());
            c.join(scene);
            scene.bodies[0]->setAngularVelocity(kick);
            JointSceneLimbAngles peak{0.0f, 0.0f, 0.0f};
            hkReal gap = 0.0f;
            for (int i = 0; i < 180; ++i) {
                ASSERT_TRUE(scene.step());
                const JointSceneLimbAngles a = jointSceneLimbAngles(*scene.bodies[0]);
                peak.cone = std::fmax(peak.cone, a.cone);
                peak.plane = std::fmax(peak.plane, std::fabs(a.plane));
                peak.twist = std::fmax(peak.twist, std::fabs(a.twist));
                hkVector4 top;
                top.setTransformedPos(scene.transformOf(0), hkVector4(0.0f, 0.25f, 0.0f));
                gap = std::fmax(gap, top.length3());
            }
            EXPECT_LE(peak.cone, c.cone + 0.05f);
            EXPECT_LE(peak.plane, c.plane + 0.05f);
            EXPECT_LE(peak.twist, c.twist + 0.05f);
            EXPECT_LT(gap, 0.01f);
        }
    }
}

// A wheel on a fixed chassis: suspension y, axle x, spinning at 20 rad/s; then steered by 0.3 rad about y.
TEST_F(JointSceneTest, WheelSpinsFreelyWithinItsTravelAndFollowsTheSteering) {
    JointSceneDescription description;
    description.bodies.push_back(jointSceneBox(hkVector4(0.1f, 0.3f, 0.3f), 20.0f, hkVector4(0.0f, 0.0f, 0.0f)));
    JointSceneInWorld scene(description);
    auto* wheel = new hkpWheelConstraintData();
    const hkVector4 x(1.0f, 0.0f, 0.0f), y(0.0f, 1.0f, 0.0f);
    wheel->setInWorldSpace(scene.transformOf(0), scene.transformOf(-1), hkVector4(0.0f, 0.0f, 0.0f), x, y, y);
    ASSERT_TRUE(wheel->isValid());
    scene.addConstraint(0, -1, wheel);
    scene.bodies[0]->setAngularVelocity(hkVector4(20.0f, 0.0f, 0.0f));
    hkReal worstSpin = 0.0f, worstAxle = 0.0f, worstTravel = 0.0f;
    for (int i = 0; i < 120; ++i) {
        ASSERT_TRUE(scene.step());
        const hkVector4 axle = jointSceneWorldAxis(*scene.bodies[0], x);
        worstSpin = std::fmax(worstSpin, std::fabs(scene.bodies[0]->getAngularVelocity().dot3(axle) - 20.0f));
        worstAxle = std::fmax(worstAxle, jointSceneAngleBetween(axle, x));
        worstTravel = std::fmax(worstTravel, std::fabs(scene.bodies[0]->getTransform().getTranslation()(1)));
    }
    EXPECT_LE(worstSpin, 0.2f);
    EXPECT_LE(worstAxle, JOINT_SCENE_PI / 180.0f);
    EXPECT_LE(worstTravel, 0.51f);

    wheel->setSteeringAngle(0.3f);
    for (int i = 0; i < 60; ++i)
        ASSERT_TRUE(scene.step());
    const hkVector4 axle = jointSceneWorldAxis(*scene.bodies[0], x);
    EXPECT_NEAR(0.3f, jointSceneAngleBetween(axle, x), JOINT_SCENE_PI / 180.0f);
    EXPECT_NEAR(0.0f, axle(1), 0.02f) << "turned about the steering axis";
    wheel->removeReference();
}

TEST_F(JointSceneTest, StiffSpringKeepsItsLength) {
    JointSceneDescription description;
    JointSceneBody ball = jointSceneBox(hkVector4(0.0f, 0.0f, 0.0f), 1.0f, hkVector4(1.0f, 0.0f, 0.0f));
    ball.radius = 0.1f;
    description.bodies.push_back(ball);
    JointSceneInWorld scene(description);
    auto* spring = new hkpStiffSpringConstraintData();
    spring->setInBodySpace(hkVector4(0.0f, 0.0f, 0.0f), hkVector4(0.0f, 0.0f, 0.0f), 1.0f);
    scene.addConstraint(0, -1, spring);
    spring->removeReference();
    hkReal worst = 0.0f;
    for (int i = 0; i < 300; ++i) {
        ASSERT_TRUE(scene.step());
        worst = std::fmax(worst, std::fabs(scene.bodies[0]->getTransform().getTranslation().length3() - 1.0f));
    }
    EXPECT_LE(worst, 0.01f);
}

// A box whose centre is held on a plane through the origin tilted by 30 degrees; gravity slides it down the plane.
TEST_F(JointSceneTest, PointToPlaneHoldsThePivotOnATiltedPlane) {
    JointSceneDescription description;
    description.bodies.push_back(jointSceneBox(hkVector4(0.1f, 0.1f, 0.1f), 1.0f, hkVector4(0.0f, 0.0f, 0.0f)));
    JointSceneInWorld scene(description);
    const hkVector4 normal(-0.5f, 0.8660254f, 0.0f);
    auto* plane = new hkpPointToPlaneConstraintData();
    plane->setInWorldSpace(scene.transformOf(0), scene.transformOf(-1), hkVector4(0.0f, 0.0f, 0.0f), normal);
    ASSERT_TRUE(plane->isValid());
    scene.addConstraint(0, -1, plane);
    plane->removeReference();
    hkReal worst = 0.0f;
    for (int i = 0; i < 120; ++i) {
        ASSERT_TRUE(scene.step());
        worst = std::fmax(worst, std::fabs(scene.bodies[0]->getTransform().getTranslation().dot3(normal)));
    }
    EXPECT_LE(worst, 0.005f);
    EXPECT_GT(scene.bodies[0]->getTransform().getTranslation().length3(), 1.0f) << "it slid";
}

// Leverage 2: a 1 kg body on A's side balances a 2 kg body on B's.
TEST_F(JointSceneTest, PulleyBalancesItsLeverage) {
    JointSceneDescription description;
    JointSceneBody a = jointSceneBox(hkVector4(0.0f, 0.0f, 0.0f), 1.0f, hkVector4(-1.0f, 2.0f, 0.0f));
    a.radius = 0.1f;
    JointSceneBody b = a;
    b.mass = 2.0f;
    b.position.set(1.0f, 2.0f, 0.0f);
    description.bodies = {a, b};
    JointSceneInWorld scene(description);
    auto* pulley = new hkpPulleyConstraintData();
    pulley->atoms.pulley.fixedPivotAinWorld.set(-1.0f, 5.0f, 0.0f);
    pulley->atoms.pulley.fixedPivotBinWorld.set(1.0f, 5.0f, 0.0f);
    pulley->atoms.pulley.leverageOnBodyB = 2.0f;
    pulley->atoms.pulley.ropeLength = 9.0f;
    ASSERT_TRUE(pulley->isValid());
    scene.addConstraint(0, 1, pulley);
    pulley->removeReference();
    hkReal drift = 0.0f, rope = 0.0f;
    for (int i = 0; i < 300; ++i) {
        ASSERT_TRUE(scene.step());
        hkVector4 da, db;
        da.setSub4(scene.bodies[0]->getTransform().getTranslation(), a.position);
        db.setSub4(scene.bodies[1]->getTransform().getTranslation(), b.position);
        drift = std::fmax(drift, std::fmax(da.length3(), db.length3()));
        hkVector4 ra, rb;
        ra.setSub4(pulley->atoms.pulley.fixedPivotAinWorld, scene.bodies[0]->getTransform().getTranslation());
        rb.setSub4(pulley->atoms.pulley.fixedPivotBinWorld, scene.bodies[1]->getTransform().getTranslation());
        rope = std::fmax(rope, std::fabs(ra.length3() + 2.0f * rb.length3() - 9.0f));
    }
    EXPECT_LE(drift, 0.01f);
    EXPECT_LE(rope, 0.09f);
}

namespace {

// The game's frames: 1/240 s.
constexpr hkReal JOINT_SCENE_GAME_STEP = 1.0f / 240.0f;

// The game's bar, 0.1 x 2 x 0.1 and 1 kg, hung from the world by the centre of its top end face.
JointSceneDescription jointSceneGameBar(JointSceneKind kind, hkReal angle) {
    return jointScenePendulum(kind, jointSceneBox(hkVector4(0.05f, 1.0f, 0.05f), 1.0f, hkVector4(0.0f, 0.0f, 0.0f)),
                              1.0f, angle);
}

} // namespace

// A pendulum neither gains nor loses energy: rows held at the frame's start while the solver steps turn the bar pull
// along stale levers, and a rotation term in the pivot target drags the swing back. The bar released from rest at 10
// degrees, T = 2 pi sqrt(I / (m g d)) (1 + theta^2 / 16), after 10 periods at the game's settings; with the slow-body
// check off (class 1) and with the game bodies' own class 2, whose check must not eat the slow ends of every swing.
TEST_F(JointSceneTest, GamePendulumKeepsItsAmplitudeAndPeriod) {
    constexpr double release = 10.0 * 3.14159265358979 / 180.0;
    const double inertia = (4.0 + 0.01) / 12.0 + 1.0;
    const double period = 2.0 * 3.14159265358979 * std::sqrt(inertia / 98.0) * (1.0 + release * release / 16.0);
    const int frames = int(10.0 * period / JOINT_SCENE_GAME_STEP);
    const int lastPeriod = int(period / JOINT_SCENE_GAME_STEP);
    // Class 1: the slow-body check off; class 2: the game bodies' own.
    const struct {
        int deactivationClass;
        int iterations;
    } settings[] = {{1, 4}, {1, 16}, {2, 4}, {2, 16}};
    for (const auto [deactivationClass, iterations] : settings) {
        for (const JointSceneKind kind : {JointSceneKind::BALL_AND_SOCKET, JointSceneKind::HINGE}) {
            SCOPED_TRACE(testing::Message()
                         << "kind " << int(kind) << ", " << iterations << " iterations, class " << deactivationClass);
            JointSceneInWorld scene(jointSceneGameBar(kind, hkReal(release)), jointSceneGameWorld(iterations));
            scene.bodies[0]->getMotion()->setDeactivationClass(deactivationClass);
            std::vector<double> crossings;
            double peak = 0.0;
            hkReal gap = 0.0f;
            hkReal previous = jointSceneSwingAngle(*scene.bodies[0]);
            for (int i = 1; i <= frames; ++i) {
                ASSERT_EQ(HK_STEP_RESULT_SUCCESS, scene.world->stepDeltaTime(JOINT_SCENE_GAME_STEP));
                const hkReal angle = jointSceneSwingAngle(*scene.bodies[0]);
                if (previous < 0.0f && angle >= 0.0f)
                    crossings.push_back((double(i) - double(angle) / double(angle - previous)) * JOINT_SCENE_GAME_STEP);
                previous = angle;
                gap = std::fmax(gap, scene.pivotGap(0));
                if (i > frames - lastPeriod)
                    peak = std::fmax(peak, std::fabs(double(angle)));
            }
            ASSERT_GE(crossings.size(), 2u);
            const double measured = (crossings.back() - crossings.front()) / double(crossings.size() - 1);
            std::printf("[ joints   ] game pendulum kind %d, %d iterations, class %d: amplitude kept %.4f, period "
                        "%+.3f %%, gap %.2e m\n",
                        int(kind), iterations, deactivationClass, peak / release, 100.0 * (measured / period - 1.0),
                        double(gap));
            EXPECT_NEAR(1.0, peak / release, 0.03);
            EXPECT_NEAR(period, measured, 0.002 * period);
            EXPECT_LE(gap, 1e-3f);
        }
    }
}

// The bar spun about its pivot keeps its energy for 10 s: at 6 rad/s without gravity; at 6 rad/s under gravity, where
// it swings out to 41 degrees and back; and at 20 rad/s under gravity, where it goes over the top (267 J of spin
// against 196 J to lift it there) and gravity trades the two on every turn. Energy counts from the bar hanging at rest,
// so a rise is a share of what the swing holds whatever height the pivot sits at.
TEST_F(JointSceneTest, GameSpinningBarKeepsItsEnergy) {
    const struct {
        const char* name;
        hkReal gravity;
        hkReal spin; // (rad/s) about the pivot, hanging straight down
    } cases[] = {{"no gravity", 0.0f, 6.0f},
                 {"swinging under gravity", -98.0f, 6.0f},
                 {"over the top under gravity", -98.0f, 20.0f}};
    for (const auto& c : cases) {
        for (const int iterations : {4, 16}) {
            for (const JointSceneKind kind : {JointSceneKind::BALL_AND_SOCKET, JointSceneKind::HINGE}) {
                SCOPED_TRACE(testing::Message()
                             << c.name << ", kind " << int(kind) << ", " << iterations << " iterations");
                JointSceneInWorld scene(jointSceneGameBar(kind, 0.0f), jointSceneGameWorld(iterations, c.gravity));
                const hkReal rest = scene.energy();
                scene.bodies[0]->setAngularVelocity(hkVector4(0.0f, 0.0f, c.spin));
                scene.bodies[0]->setLinearVelocity(hkVector4(c.spin, 0.0f, 0.0f));
                const hkReal start = scene.energy() - rest;
                hkReal highest = start;
                hkReal gap = 0.0f;
                for (int i = 0; i < 2400; ++i) {
                    ASSERT_EQ(HK_STEP_RESULT_SUCCESS, scene.world->stepDeltaTime(JOINT_SCENE_GAME_STEP));
                    gap = std::fmax(gap, scene.pivotGap(0));
                    highest = std::fmax(highest, scene.energy() - rest);
                }
                const hkReal end = scene.energy() - rest;
                std::printf("[ joints   ] game spin %s, kind %d, %d iterations: energy kept %.4f, highest %.4f, "
                            "gap %.2e m\n",
                            c.name, int(kind), iterations, double(end / start), double(highest / start), double(gap));
                EXPECT_NEAR(1.0f, end / start, 0.05f);
                EXPECT_LE(highest / start, 1.02f);
                EXPECT_LE(gap, 1e-3f);
            }
        }
    }
}

// Frames of 1/30, 1/60 or 1/120 s and 1/1920 s taking turns, one to four short frames after each long one: a joint's
// error left by a long frame, turned into velocity over a short one, would be up to 64 times the velocity a long frame
// corrects it with, and the bodies keep it; no short frame after a long one may do that, the first or a later one.
// Nor may the rows rebuilt between a short frame's solver steps, which correct over the long frame's span, count only
// part of the move the steps already made (the hinged double pendulum at 16 iterations rose 52 times its swing with
// 1/60 s frames). The bar released at
// 10 degrees and a double pendulum released horizontally, over 10 s, with the solver damping on and off: their energy
// never rises above the start by more than 5 % of the swing's energy (the long frames' own truncation gives up to
// 2.3 %), nor drains away (the double pendulum's whip, up to 100 rad/s, drains it over long frames as over the game's:
// up to 90 %, GameChainsKeepTheirEnergy; the limited one's stops take what each hit brings, up to 94 % at steady
// 1/30 s frames), and the pivots hold (that whip drifts them 5 cm over the long frames at 4 iterations).
TEST_F(JointSceneTest, GameJointsGainNoEnergyWhenLongAndShortFramesTakeTurns) {
    constexpr hkReal shortFrame = JOINT_SCENE_GAME_STEP / 8.0f;
    constexpr hkReal release = 10.0f * 3.14159265f / 180.0f;
    for (const hkReal longFrame :
         {8.0f * JOINT_SCENE_GAME_STEP, 4.0f * JOINT_SCENE_GAME_STEP, 2.0f * JOINT_SCENE_GAME_STEP})
        for (const int shortFrames : {1, 2, 4})
            for (const int iterations : {4, 16})
                // The limited hinge's double pendulum swings into its limits (1 rad) at once.
                for (const JointSceneKind kind :
                     {JointSceneKind::BALL_AND_SOCKET, JointSceneKind::HINGE, JointSceneKind::LIMITED_HINGE})
                    for (const bool chain : {false, true})
                        for (const hkReal damping : {0.95f, 1.0f}) {
                            SCOPED_TRACE(testing::Message()
                                         << (chain ? "double pendulum" : "bar") << ", kind " << int(kind) << ", "
                                         << iterations << " iterations, damping " << damping << ", " << shortFrames
                                         << " short frames after each long one of " << longFrame << " s");
                            JointSceneInWorld scene(chain ? jointSceneChain(kind, 2, hkVector4(0.0f, 0.0f, 0.0f))
                                                          : jointSceneGameBar(kind, release),
                                                    [iterations, damping](hkpWorldCinfo& info) {
                                                        jointSceneGameWorld(iterations)(info);
                                                        info.solverDamp = damping;
                                                    });
                            // The drop from the start to hanging straight down (J): the bar's centre hangs 1 m under
                            // the pivot.
                            const hkReal swing = chain ? 98.0f * (0.5f + 1.5f) : 98.0f * (1.0f - std::cos(release));
                            const hkReal start = scene.energy();
                            hkReal highest = start, gap = 0.0f;
                            for (hkReal time = 0.0f; time < 10.0f;) {
                                for (int f = 0; f <= shortFrames; ++f) {
                                    const hkReal frame = f == 0 ? longFrame : shortFrame;
                                    ASSERT_EQ(HK_STEP_RESULT_SUCCESS, scene.world->stepDeltaTime(frame));
                                    time += frame;
                                    highest = std::fmax(highest, scene.energy());
                                    gap = std::fmax(gap, scene.maxPivotGap());
                                }
                            }
                            ASSERT_TRUE(std::isfinite(highest));
                            const hkReal end = (scene.energy() - start) / swing;
                            std::printf("[ joints   ] frames in turn, 1/%.0f s and %d short, %s, kind %d, %d "
                                        "iterations, damping "
                                        "%.2f: rise %+.4f, end %+.4f of the swing, gap %.2e m\n",
                                        double(1.0f / longFrame), shortFrames, chain ? "double pendulum" : "bar",
                                        int(kind), iterations, double(damping), double((highest - start) / swing),
                                        double(end), double(gap));
                            EXPECT_LE((highest - start) / swing, 0.05f);
                            const hkReal drained =
                                !chain ? -0.1f : (kind == JointSceneKind::LIMITED_HINGE ? -0.95f : -0.9f);
                            EXPECT_GE(end, drained);
                            EXPECT_LE(gap, 0.1f);
                        }
}

// A bar hanging at rest on its hinge, knocked 5 cm off it right after one long frame: the long frame left no error
// behind, so the knock closes as fast as it does at the game's steady frame rate (to 1e-7 m within 0.25 s), and
// pulling the bar back hands it no more swing than it does there.
TEST_F(JointSceneTest, KnockAfterALongFrameIsCorrectedAsFastAsWithoutIt) {
    hkReal steadyRise = 0.0f;
    for (const hkReal longFrame : {0.0f, 0.5f, 2.0f}) {
        SCOPED_TRACE(testing::Message() << "long frame " << longFrame << " s");
        JointSceneInWorld scene(jointSceneGameBar(JointSceneKind::HINGE, 0.0f), jointSceneGameWorld(4));
        for (int i = 0; i < 60; ++i)
            ASSERT_EQ(HK_STEP_RESULT_SUCCESS, scene.world->stepDeltaTime(JOINT_SCENE_GAME_STEP));
        if (longFrame > 0.0f) {
            ASSERT_EQ(HK_STEP_RESULT_SUCCESS, scene.world->stepDeltaTime(longFrame));
        }
        hkVector4 knocked = scene.bodies[0]->getTransform().getTranslation();
        knocked(0) += 0.05f;
        scene.bodies[0]->setPosition(knocked);
        const hkReal start = scene.energy();
        hkReal highest = start;
        for (int i = 0; i < 60; ++i) {
            ASSERT_EQ(HK_STEP_RESULT_SUCCESS, scene.world->stepDeltaTime(JOINT_SCENE_GAME_STEP));
            highest = std::fmax(highest, scene.energy());
        }
        std::printf("[ joints   ] knock after a %.1f s frame: gap %.2e m 0.25 s later, energy rise %+.3f J\n",
                    double(longFrame), double(scene.pivotGap(0)), double(highest - start));
        EXPECT_LE(scene.pivotGap(0), 1e-5f);
        if (longFrame == 0.0f)
            steadyRise = highest - start;
        EXPECT_LE(highest - start, 1.1f * steadyRise);
    }
}

// A frame shorter than the world's clock resolves (its start and end time round to the same float) between a long
// frame and the short ones after it: no time passes in it, so it must not drop what the long frame left for the short
// frames to correct slowly. Two short frames after each long one, as above; the hinged bar at 4 iterations is the
// case that gained its swing's energy many thousand times over when that was dropped, and the multithreaded step
// takes the same frames.
TEST_F(JointSceneTest, FrameShorterThanTheClockKeepsWhatALongFrameLeft) {
    constexpr hkReal longFrame = 8.0f * JOINT_SCENE_GAME_STEP, shortFrame = JOINT_SCENE_GAME_STEP / 8.0f;
    constexpr hkReal release = 10.0f * 3.14159265f / 180.0f;
    // The world's clock runs from 33 s, where a float resolves about 4e-6 s.
    for (const hkReal tick : {1e-7f, 1e-40f})
        for (const bool threaded : {false, true}) {
            SCOPED_TRACE(testing::Message()
                         << "frame of " << tick << " s, " << (threaded ? "multithreaded" : "one thread"));
            JointSceneInWorld scene(jointSceneGameBar(JointSceneKind::HINGE, release), [threaded](hkpWorldCinfo& info) {
                jointSceneGameWorld(4)(info);
                if (threaded)
                    info.simulationType = hkpWorldCinfo::SIMULATION_MULTITHREADED;
            });
            const std::unique_ptr<hkJobQueue> queue = worldJobQueue(1);
            const auto step = [&](hkReal frame) {
                if (threaded)
                    scene.world->stepMultithreaded(queue.get(), nullptr, frame);
                else
                    ASSERT_EQ(HK_STEP_RESULT_SUCCESS, scene.world->stepDeltaTime(frame));
            };
            const hkReal swing = 98.0f * (1.0f - std::cos(release));
            const hkReal start = scene.energy();
            hkReal highest = start, gap = 0.0f;
            for (hkReal time = 0.0f; time < 10.0f; time += longFrame + 2.0f * shortFrame) {
                for (const hkReal frame : {longFrame, tick, shortFrame, shortFrame}) {
                    step(frame);
                    highest = std::fmax(highest, scene.energy());
                    gap = std::fmax(gap, scene.maxPivotGap());
                }
            }
            ASSERT_TRUE(std::isfinite(highest));
            const hkReal end = (scene.energy() - start) / swing;
            std::printf("[ joints   ] a %.0e s frame after each long one, %s: rise %+.4f, end %+.4f of the swing, gap "
                        "%.2e m\n",
                        double(tick), threaded ? "multithreaded" : "one thread", double((highest - start) / swing),
                        double(end), double(gap));
            EXPECT_LE((highest - start) / swing, 0.05f);
            EXPECT_GE(end, -0.1f);
            EXPECT_LE(gap, 0.1f);
        }
}

// Double pendulums and chains, released horizontally, over 60 s: their energy never rises above the start by more
// than a few percent of the swing's energy (the drop from the start to hanging straight down), nor drains away. Links
// that are not neighbours pass through each other: their knocks would take energy out as real contacts do.
TEST_F(JointSceneTest, GameChainsKeepTheirEnergy) {
    // The share of the swing's energy the chain may lose; the step's truncation at the links' whip (up to 100 rad/s)
    // drains the chains faster at 4 iterations than at 16.
    const struct {
        int iterations;
        hkReal loss;
    } cases[] = {{4, 0.9f}, {16, 0.6f}};
    for (const auto [iterations, loss] : cases) {
        for (const JointSceneKind kind : {JointSceneKind::BALL_AND_SOCKET, JointSceneKind::HINGE}) {
            for (const int links : {2, 3, 5}) {
                SCOPED_TRACE(testing::Message()
                             << "kind " << int(kind) << ", " << links << " links, " << iterations << " iterations");
                JointSceneInWorld scene(jointSceneChain(kind, links, hkVector4(0.0f, 0.0f, 0.0f)),
                                        jointSceneGameWorld(iterations));
                for (int a = 0; a < links; ++a)
                    for (int b = a + 2; b < links; ++b)
                        scene.disableCollisionsBetween(a, b);
                const hkReal start = scene.energy();
                hkReal swing = 0.0f;
                for (int l = 0; l < links; ++l)
                    swing += 98.0f * (0.5f + hkReal(l));
                hkReal highest = start;
                for (int i = 0; i < 240 * 60; ++i) {
                    ASSERT_EQ(HK_STEP_RESULT_SUCCESS, scene.world->stepDeltaTime(JOINT_SCENE_GAME_STEP));
                    highest = std::fmax(highest, scene.energy());
                }
                ASSERT_TRUE(std::isfinite(highest));
                std::printf("[ joints   ] game chain kind %d, %d links, %d iterations: rise %+.4f, end %+.4f\n",
                            int(kind), links, iterations, double((highest - start) / swing),
                            double((scene.energy() - start) / swing));
                EXPECT_LE((highest - start) / swing, 0.03f);
                EXPECT_GE((scene.energy() - start) / swing, -loss);
            }
        }
    }
}

// A tree of joints without gravity: a 1.1 kg hub holding a 2.1 kg box on a wheel joint, a 3.1 kg box on a prismatic
// joint with a spring-damper motor (1000, 50) and a 4.1 kg box on a ball-and-socket, kicked with 30 J. Light bodies
// between heavy ones make the rows fight hardest; no step may add kinetic energy beyond a few percent. With the outer
// boxes passing through each other the joints alone carry the energy; with their knocks, contacts join the rows.
TEST_F(JointSceneTest, GameJointTreeGainsNoEnergy) {
    const struct {
        bool outerBoxesCollide;
        int iterations;
    } settings[] = {{false, 4}, {false, 8}, {false, 16}, {true, 4}, {true, 8}, {true, 16}};
    for (const auto [outerBoxesCollide, iterations] : settings) {
        SCOPED_TRACE(testing::Message() << iterations << " iterations, outer boxes "
                                        << (outerBoxesCollide ? "collide" : "pass through each other"));
        JointSceneDescription description;
        description.bodies.push_back(jointSceneBox(hkVector4(0.2f, 0.2f, 0.2f), 1.1f, hkVector4(0.0f, 0.0f, 0.0f)));
        description.bodies.push_back(jointSceneBox(hkVector4(0.3f, 0.3f, 0.1f), 2.1f, hkVector4(1.0f, 0.0f, 0.0f)));
        description.bodies.push_back(jointSceneBox(hkVector4(0.2f, 0.3f, 0.2f), 3.1f, hkVector4(0.0f, 1.0f, 0.0f)));
        description.bodies.push_back(jointSceneBox(hkVector4(0.3f, 0.2f, 0.2f), 4.1f, hkVector4(-1.0f, 0.0f, 0.0f)));
        JointSceneInWorld scene(description, jointSceneGameWorld(iterations, 0.0f));
        if (!outerBoxesCollide)
            for (int a = 1; a < 4; ++a)
                for (int b = a + 1; b < 4; ++b)
                    scene.disableCollisionsBetween(a, b);
        const hkVector4 y(0.0f, 1.0f, 0.0f), z(0.0f, 0.0f, 1.0f);
        auto* wheel = new hkpWheelConstraintData();
        wheel->setInWorldSpace(scene.transformOf(1), scene.transformOf(0), hkVector4(1.0f, 0.0f, 0.0f), z, y, y);
        scene.addConstraint(1, 0, wheel);
        auto* slider = new hkpPrismaticConstraintData();
        slider->setInWorldSpace(scene.transformOf(2), scene.transformOf(0), hkVector4(0.0f, 0.5f, 0.0f), y);
        auto* motor = new hkpSpringDamperConstraintMotor(1000.0f, 50.0f, 1.0e6f);
        slider->setMotor(motor);
        motor->removeReference();
        slider->setMotorEnabled(nullptr, true);
        scene.addConstraint(2, 0, slider);
        auto* socket = new hkpBallAndSocketConstraintData();
        socket->setInWorldSpace(scene.transformOf(3), scene.transformOf(0), hkVector4(-0.5f, 0.0f, 0.0f));
        scene.addConstraint(3, 0, socket);
        scene.bodies[0]->setAngularVelocity(hkVector4(1.0f, 2.0f, 3.0f));
        scene.bodies[1]->setAngularVelocity(hkVector4(0.0f, 0.0f, 5.0f));
        scene.bodies[2]->setLinearVelocity(hkVector4(0.0f, 1.0f, 1.0f));
        scene.bodies[3]->setLinearVelocity(hkVector4(0.0f, 2.0f, 0.0f));
        const hkReal kick = std::sqrt(30.0f / scene.energy());
        for (hkpRigidBody* body : scene.bodies) {
            hkVector4 v = body->getLinearVelocity(), w = body->getAngularVelocity();
            v.mul4(kick);
            w.mul4(kick);
            body->setLinearVelocity(v);
            body->setAngularVelocity(w);
        }
        const hkReal start = scene.energy();
        hkReal highest = start;
        for (int i = 0; i < 2400; ++i) {
            ASSERT_EQ(HK_STEP_RESULT_SUCCESS, scene.world->stepDeltaTime(JOINT_SCENE_GAME_STEP));
            highest = std::fmax(highest, scene.energy());
        }
        std::printf("[ joints   ] game joint tree, %d iterations, outer boxes %s: start %.2f J, highest %.2f J, end "
                    "%.2f J\n",
                    iterations, outerBoxesCollide ? "collide" : "apart", double(start), double(highest),
                    double(scene.energy()));
        EXPECT_NEAR(30.0f, start, 0.1f);
        EXPECT_LE(highest, 1.05f * start);
        for (hkpConstraintData* data : {static_cast<hkpConstraintData*>(wheel), static_cast<hkpConstraintData*>(slider),
                                        static_cast<hkpConstraintData*>(socket)})
            data->removeReference();
    }
}

// A link of square section held on its long axis feels no torque about that axis, so its twist rate keeps its start
// value exactly. A row built at a turned lever but applied through the start frame's inertia hands the thin axis
// (50 times less inertia) a share of every pivot impulse, and the twist then pumps energy into the swing. Both box
// motions: the thin one carries its angular momentum from frame to frame.
TEST_F(JointSceneTest, GameChainLinksKeepTheirTwist) {
    for (const int motion : {hkpMotion::MOTION_BOX_INERTIA, hkpMotion::MOTION_THIN_BOX_INERTIA}) {
        for (const int iterations : {4, 16}) {
            for (const int links : {1, 2}) {
                SCOPED_TRACE(testing::Message()
                             << links << " links, " << iterations << " iterations, motion " << motion);
                JointSceneInWorld scene(
                    jointSceneChain(JointSceneKind::BALL_AND_SOCKET, links, hkVector4(0.0f, 0.0f, 0.0f)),
                    jointSceneGameWorld(iterations));
                for (hkpRigidBody* body : scene.bodies) {
                    body->setMotionType(motion);
                    body->setAngularVelocity(hkVector4(1.0f, 0.0f, 0.0f));
                }
                hkReal worst = 0.0f;
                for (int i = 0; i < 240 * 5; ++i) {
                    ASSERT_EQ(HK_STEP_RESULT_SUCCESS, scene.world->stepDeltaTime(JOINT_SCENE_GAME_STEP));
                    for (hkpRigidBody* body : scene.bodies) {
                        hkVector4 local;
                        local.setRotatedByTranspose(body->getTransform().getRotation(), body->getAngularVelocity());
                        worst = std::fmax(worst, std::fabs(local(0) - 1.0f));
                    }
                }
                std::printf("[ joints   ] twisting chain, motion %d, %d links, %d iterations: twist off by up to %.4f "
                            "rad/s\n",
                            motion, links, iterations, double(worst));
                EXPECT_LE(worst, 0.05f);
            }
        }
    }
}

namespace {

// Joins the scene's body 0 to `anchor` at a world pivot (a hinge turns about `axis`); the world then holds the joint.
void jointSceneJoinToAnchor(JointSceneInWorld& scene, hkpRigidBody* anchor, JointSceneKind kind, const hkVector4& pivot,
                            const hkVector4& axis) {
    hkpConstraintData* data = nullptr;
    if (kind == JointSceneKind::HINGE) {
        auto* hinge = new hkpHingeConstraintData();
        hinge->setInWorldSpace(scene.transformOf(0), anchor->getTransform(), pivot, axis);
        data = hinge;
    } else {
        auto* socket = new hkpBallAndSocketConstraintData();
        socket->setInWorldSpace(scene.transformOf(0), anchor->getTransform(), pivot);
        data = socket;
    }
    auto* instance = new hkpConstraintInstance(scene.bodies[0], anchor, data, hkpConstraintInstance::PRIORITY_PSI);
    scene.world->addConstraint(instance);
    instance->removeReference();
    data->removeReference();
}

} // namespace

// A bar hung at rest by both ends from two separate anchor bodies, each at its own place. Fixed bodies all share the
// island's one fixed record, yet each joint's rows must be rebuilt at its own anchor's transform; keyframed anchors
// have records of their own. Gravity 98, the game's solver; the bar must stay where it hangs.
TEST_F(JointSceneTest, BarHungFromTwoAnchorsStaysAtRest) {
    for (const int anchorMotion : {hkpMotion::MOTION_FIXED, hkpMotion::MOTION_KEYFRAMED}) {
        for (const JointSceneKind kind : {JointSceneKind::BALL_AND_SOCKET, JointSceneKind::HINGE}) {
            SCOPED_TRACE(testing::Message() << "kind " << int(kind) << ", anchor motion " << anchorMotion);
            JointSceneDescription description;
            description.bodies.push_back(
                jointSceneBox(hkVector4(1.0f, 0.05f, 0.05f), 1.0f, hkVector4(0.0f, 0.0f, 0.0f)));
            JointSceneInWorld scene(description, jointSceneGameWorld(4));
            auto* anchorShape = new hkpSphereShape(0.05f);
            for (const hkReal x : {-1.0f, 1.0f}) {
                hkpRigidBodyCinfo info;
                info.shape = anchorShape;
                info.motionType = static_cast<hkInt8>(anchorMotion);
                info.position.set(x, 1.0f, 0.0f);
                auto* anchor = new hkpRigidBody(info);
                scene.world->addEntity(anchor);
                jointSceneJoinToAnchor(scene, anchor, kind, hkVector4(x, 0.0f, 0.0f), hkVector4(1.0f, 0.0f, 0.0f));
                anchor->removeReference();
            }
            anchorShape->removeReference();
            hkReal drift = 0.0f;
            for (int i = 0; i < 240; ++i) {
                ASSERT_EQ(HK_STEP_RESULT_SUCCESS, scene.world->stepDeltaTime(JOINT_SCENE_GAME_STEP));
                drift = std::fmax(drift, scene.bodies[0]->getTransform().getTranslation().length3());
            }
            std::printf("[ joints   ] bar on two anchors, kind %d, anchor motion %d: centre moved up to %.2e m\n",
                        int(kind), anchorMotion, double(drift));
            EXPECT_LE(drift, 1e-3f);
        }
    }
}

namespace {

// Hears the first break and the impulse that did it (N s); negative until then.
struct JointSceneBreakListener : hkpConstraintListener {
    void constraintBroken(const hkpConstraintBrokenEvent& event) override {
        if (impulse < 0.0f)
            impulse = event.actualImpulse;
    }
    hkReal impulse = -1.0f;
};

} // namespace

// A box hung at rest from its top face by a breakable joint: the joint carries the box's weight, m g dt a frame, and
// no more. Its limit set a tenth above that holds it for two seconds; a tenth below breaks it and reports the weight.
TEST_F(JointSceneTest, BreakableJointAtRestCarriesItsWeight) {
    const struct {
        hkReal limitOverWeight;
        bool breaks;
    } cases[] = {{1.1f, false}, {0.9f, true}};
    for (const JointSceneKind kind : {JointSceneKind::BALL_AND_SOCKET, JointSceneKind::HINGE}) {
        for (const auto [limitOverWeight, breaks] : cases) {
            SCOPED_TRACE(testing::Message() << "kind " << int(kind) << ", limit " << limitOverWeight << " x weight");
            constexpr hkReal mass = 2.0f;
            JointSceneDescription description = jointScenePendulum(
                kind, jointSceneBox(hkVector4(0.2f, 0.2f, 0.2f), mass, hkVector4(0.0f, 0.0f, 0.0f)), 0.2f, 0.0f);
            description.joints.clear();
            JointSceneInWorld scene(description, jointSceneGameWorld(4));
            hkpConstraintData* joint = nullptr;
            if (kind == JointSceneKind::HINGE) {
                auto* hinge = new hkpHingeConstraintData();
                hinge->setInWorldSpace(scene.transformOf(0), scene.transformOf(-1), hkVector4(0.0f, 0.0f, 0.0f),
                                       hkVector4(0.0f, 0.0f, 1.0f));
                joint = hinge;
            } else {
                auto* socket = new hkpBallAndSocketConstraintData();
                socket->setInWorldSpace(scene.transformOf(0), scene.transformOf(-1), hkVector4(0.0f, 0.0f, 0.0f));
                joint = socket;
            }
            auto* breakable = new hkpBreakableConstraintData(joint);
            const hkReal weight = mass * 98.0f * JOINT_SCENE_GAME_STEP;
            breakable->solverResultLimit = limitOverWeight * weight;
            scene.addConstraint(0, -1, breakable);
            JointSceneBreakListener listener;
            scene.world->addConstraintListener(&listener);
            int frame = 0;
            for (; frame < 480 && listener.impulse < 0.0f; ++frame)
                ASSERT_EQ(HK_STEP_RESULT_SUCCESS, scene.world->stepDeltaTime(JOINT_SCENE_GAME_STEP));
            scene.world->removeConstraintListener(&listener);
            const bool broken = listener.impulse >= 0.0f;
            std::printf("[ joints   ] breakable kind %d, limit %.2f x weight: %s at frame %d, impulse %.3f x weight\n",
                        int(kind), double(limitOverWeight), broken ? "broke" : "held", frame,
                        double(listener.impulse / weight));
            EXPECT_EQ(breaks, broken);
            if (broken) {
                EXPECT_NEAR(1.0f, listener.impulse / weight, 0.05f);
            }
            breakable->removeReference();
            joint->removeReference();
        }
    }
}

// A box hung from an off-centre pivot on a keyframed anchor that moves at 2 m/s and turns at 2 rad/s: the rows
// rebuilt between solver steps must follow the anchor as it moves, so the pivots stay together.
TEST_F(JointSceneTest, BoxOnAMovingTurningKeyframedAnchorKeepsItsPivot) {
    for (const JointSceneKind kind : {JointSceneKind::BALL_AND_SOCKET, JointSceneKind::HINGE}) {
        SCOPED_TRACE(testing::Message() << "kind " << int(kind));
        JointSceneDescription description;
        description.bodies.push_back(jointSceneBox(hkVector4(0.2f, 0.2f, 0.2f), 1.0f, hkVector4(0.5f, -1.0f, 0.0f)));
        JointSceneInWorld scene(description, jointSceneGameWorld(4));
        auto* shape = new hkpSphereShape(0.05f);
        hkpRigidBodyCinfo info;
        info.shape = shape;
        info.motionType = static_cast<hkInt8>(hkpMotion::MOTION_KEYFRAMED);
        info.position.set(0.0f, 0.0f, 0.0f);
        info.linearVelocity.set(2.0f, 0.0f, 0.0f);
        info.angularVelocity.set(0.0f, 2.0f, 0.0f);
        auto* anchor = new hkpRigidBody(info);
        scene.world->addEntity(anchor);
        const hkVector4 pivot(0.5f, 0.0f, 0.0f);
        hkVector4 inA, inB;
        inA.setTransformedInversePos(scene.transformOf(0), pivot);
        inB.setTransformedInversePos(anchor->getTransform(), pivot);
        jointSceneJoinToAnchor(scene, anchor, kind, pivot, hkVector4(0.0f, 1.0f, 0.0f));
        // The world holds it from here.
        anchor->removeReference();
        shape->removeReference();
        hkReal gap = 0.0f;
        for (int i = 0; i < 480; ++i) {
            ASSERT_EQ(HK_STEP_RESULT_SUCCESS, scene.world->stepDeltaTime(JOINT_SCENE_GAME_STEP));
            hkVector4 a, b, d;
            a.setTransformedPos(scene.transformOf(0), inA);
            b.setTransformedPos(anchor->getTransform(), inB);
            d.setSub4(a, b);
            gap = std::fmax(gap, d.length3());
        }
        std::printf("[ joints   ] box on a moving keyframed anchor, kind %d: gap up to %.2e m\n", int(kind),
                    double(gap));
        EXPECT_LE(gap, 1e-3f);
    }
}
