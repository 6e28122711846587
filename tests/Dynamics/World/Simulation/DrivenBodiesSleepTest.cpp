// Sleep in the game's world, with every body of the engine's default deactivation class. Sleep judges a body by how
// far it moved over a few frames; a body released from rest that gravity speeds up moves very little in its first
// frames, and it must still not be put to sleep. A body that friction holds, or one at rest, sleeps as before.
#include "scenes/JointScenes.h"
#include "scenes/PhysicsSceneWorld.h"
#include "support/PhysicsTestContext.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

class DrivenBodiesSleepTest : public PhysicsTestContext {
protected:
    void TearDown() override {
        scene.reset();
        PhysicsTestContext::TearDown();
    }
    PhysicsSceneWorld& build(const PhysicsScene& description) {
        scene = std::make_unique<PhysicsSceneWorld>(description);
        return *scene;
    }
    static int stepsIn(hkReal seconds) { return int(std::lround(seconds * 240.0f)); }

    std::unique_ptr<PhysicsSceneWorld> scene;
};

namespace {

constexpr double drivenBodiesPi = 3.14159265358979;

hkReal drivenBodiesAlong(const hkVector4& v, const PhysicsSceneVector& direction) {
    return v(0) * direction.x + v(1) * direction.y + v(2) * direction.z;
}

const hkVector4& drivenBodiesCentre(const hkpRigidBody* body) {
    return body->getMotion()->getCenterOfMassInWorld();
}

} // namespace

// A ball and a capsule lying across the slope, released from rest where friction makes them roll without slipping:
// they speed up at g sin(angle) / (1 + I / (m r^2)), 5/7 g sin for the ball; for the capsule (radius 0.5, 1 between
// its end spheres' centres) the cylinder holds 0.6 of the mass and the spheres 0.4, so I = (0.6 / 2 + 0.4 x 2 / 5)
// m r^2 = 0.46 m r^2. On 0.5 degrees they move 0.006 in their first tenth of a second, less than sleep allows a
// resting body. The contact rolls them up to 2 % short of the exact figure, with sleep off too.
TEST_F(DrivenBodiesSleepTest, BodiesRollingFromRestDownShallowSlopesStayAwake) {
    struct Case {
        const char* name;
        bool capsule;
        double inertiaOverMassRadiusSquared;
    };
    const Case shapes[] = {{"ball", false, 0.4}, {"capsule", true, 0.46}};
    for (const Case& c : shapes) {
        for (const float degrees : {0.5f, 1.0f, 3.0f}) {
            SCOPED_TRACE(testing::Message() << c.name << ", " << degrees << " degrees");
            PhysicsScene description = PhysicsScenes::slopeBall(degrees, 0.5f);
            if (c.capsule) {
                PhysicsSceneBody& capsule = description.bodies[1];
                capsule.shape = PhysicsSceneBody::Shape::Capsule;
                capsule.halfLength = 0.5f;
                // Its axis (the body's x) turned onto z, across the slope.
                capsule.rotation[0] = 0.0f;
                capsule.rotation[1] = std::sqrt(0.5f);
                capsule.rotation[2] = 0.0f;
                capsule.rotation[3] = std::sqrt(0.5f);
            }
            PhysicsSceneWorld& s = build(description);
            const hkpRigidBody* body = s.bodies[1];
            const PhysicsSceneVector downhill = PhysicsScenes::slopeDownhill(degrees);
            const double acceleration =
                98.0 * std::sin(double(degrees) * drivenBodiesPi / 180.0) / (1.0 + c.inertiaOverMassRadiusSquared);
            ASSERT_TRUE(s.step(stepsIn(1.0f)));
            const hkReal v1 = drivenBodiesAlong(body->getLinearVelocity(), downhill);
            const bool awakeAt1 = body->isActive();
            ASSERT_TRUE(s.step(stepsIn(1.0f)));
            const hkReal v2 = drivenBodiesAlong(body->getLinearVelocity(), downhill);
            std::printf("[ rolling  ] %s on %.1f degrees, sleep on: %.4f m/s after 1 s, %.4f after 2 s; expected "
                        "%.4f m/s^2\n",
                        c.name, double(degrees), double(v1), double(v2), acceleration);
            EXPECT_TRUE(awakeAt1) << "asleep after 1 s";
            EXPECT_TRUE(body->isActive()) << "asleep after 2 s";
            EXPECT_NEAR(acceleration, v1, 0.03 * acceleration) << "the speed after 1 s";
            EXPECT_NEAR(acceleration, v2 - v1, 0.03 * acceleration) << "the gain over the second second";
        }
    }
}

// A box released from rest on a slope whose friction holds it stays where it settled, and, at rest, falls asleep
// within a second, as a box on the floor does: gravity pulls on it, but nothing it does grows.
TEST_F(DrivenBodiesSleepTest, BoxHeldByFrictionOnASlopeStaysAndSleeps) {
    struct Case {
        float degrees;
        float friction;
    };
    for (const Case c : {Case{0.5f, 0.5f}, Case{5.0f, 0.5f}, Case{30.0f, 0.7f}}) {
        SCOPED_TRACE(testing::Message() << c.degrees << " degrees, friction " << c.friction);
        PhysicsSceneWorld& s = build(PhysicsScenes::slope(c.degrees, c.friction));
        const hkpRigidBody* box = s.bodies[1];
        const hkVector4 start = drivenBodiesCentre(box);
        int asleep = -1;
        for (int k = 1; k <= stepsIn(3.0f); ++k) {
            ASSERT_TRUE(s.step());
            if (asleep < 0 && !box->isActive())
                asleep = k;
        }
        hkVector4 moved;
        moved.setSub4(drivenBodiesCentre(box), start);
        std::printf("[ held     ] %.1f degrees, friction %.2f: asleep after %d steps, moved %.2e m\n",
                    double(c.degrees), double(c.friction), asleep, double(moved.length3()));
        EXPECT_LT(moved.length3(), 0.003f);
        EXPECT_GT(asleep, 0) << "never asleep";
        EXPECT_LE(asleep, stepsIn(1.0f));
    }
}

// A bar 0.1 x 2 x 0.1 of 1 kg hung by one end on a hinge or a ball-and-socket, released from rest a few degrees out
// with sleep on: at each end of its swing it stands nearly still, yet gravity speeds it up again at once, so it must
// swing on exactly as the same bar with sleep off.
TEST_F(DrivenBodiesSleepTest, PendulumReleasedFromRestSwingsOnWithSleepOn) {
    const hkReal inertia = (4.0f + 0.01f) / 12.0f + 1.0f; // about the pivot (kg m^2)
    const double period = 2.0 * drivenBodiesPi * std::sqrt(double(inertia) / 98.0);
    const int steps = int(std::lround(4.0 * period * 240.0));
    const auto swing = [](const hkpRigidBody* bar) {
        const hkVector4& c = drivenBodiesCentre(bar);
        return std::atan2(c(0), -c(1));
    };
    for (const JointSceneKind kind : {JointSceneKind::HINGE, JointSceneKind::BALL_AND_SOCKET})
        for (const hkReal degrees : {4.0f, 10.0f}) {
            const char* kindName = kind == JointSceneKind::HINGE ? "hinge" : "ball and socket";
            SCOPED_TRACE(testing::Message() << kindName << ", " << degrees << " degrees");
            const hkReal released = degrees * 3.14159265f / 180.0f;
            const JointSceneDescription description = jointScenePendulum(
                kind, jointSceneBox(hkVector4(0.05f, 1.0f, 0.05f), 1.0f, hkVector4::getZero()), 1.0f, released);
            JointSceneInWorld sleeping(description, jointSceneGameWorld(4));
            JointSceneInWorld awake(description, jointSceneGameWorld(4));
            for (JointSceneInWorld* w : {&sleeping, &awake})
                w->bodies[0]->getMotion()->setDeactivationClass(2);
            sleeping.bodies[0]->enableDeactivation(true);
            hkReal lowest = 0.0f;
            hkReal differs = 0.0f;
            int asleep = -1;
            for (int k = 1; k <= steps; ++k) {
                ASSERT_TRUE(sleeping.step());
                ASSERT_TRUE(awake.step());
                const hkReal a = swing(sleeping.bodies[0]);
                lowest = std::min(lowest, a);
                differs = std::max(differs, std::fabs(a - swing(awake.bodies[0])));
                if (asleep < 0 && !sleeping.bodies[0]->isActive())
                    asleep = k;
            }
            std::printf("[ pendulum ] %s from %.0f degrees, sleep on: asleep after %d steps, lowest turn %.3f degrees, "
                        "%.2e degrees from the bar with sleep off\n",
                        kindName, double(degrees), asleep, double(lowest * 180.0f / 3.14159265f),
                        double(differs * 180.0f / 3.14159265f));
            EXPECT_EQ(-1, asleep) << "fell asleep";
            EXPECT_LT(lowest, -0.9f * released) << "never swung through to the other side";
            EXPECT_LT(differs, 0.01f * released);
        }
}
