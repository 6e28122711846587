// The shared physics scenes stepped in the game's world settings, each checked against the answer of the engine's
// own discrete integrator and solver rather than the continuous textbook figure.
#include "Common/Base/Math/Packing/hkPackRealToUint8.h"
#include "Dynamics/World/Listener/hkpWorldPostIntegrateListener.h"
#include "Dynamics/World/hkpSimulationIsland.h"
#include "scenes/JointScenes.h"
#include "scenes/PhysicsSceneWorld.h"
#include "support/PhysicsTestContext.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

struct PhysicalScenesStepLengths : hkpWorldPostIntegrateListener {
    void postIntegrateCallback(hkpWorld*, const hkpStepInfo& stepInfo) override {
        lengths.push_back(stepInfo.deltaTime);
    }
    std::vector<hkReal> lengths; // (s)
};

class PhysicalScenesTest : public PhysicsTestContext {
protected:
    void TearDown() override {
        if (scene && scene->world)
            scene->world->removeWorldPostIntegrateListener(&stepLengths);
        scene.reset();
        PhysicsTestContext::TearDown();
    }
    PhysicsSceneWorld& build(const PhysicsScene& description) {
        scene = std::make_unique<PhysicsSceneWorld>(description);
        scene->world->addWorldPostIntegrateListener(&stepLengths);
        return *scene;
    }
    static int stepsIn(hkReal seconds) { return int(std::lround(seconds * 240.0f)); }
    // Steps the scene; the first step after which the body was asleep, or -1.
    int firstAsleepStep(const hkpRigidBody* body, int steps) {
        int asleep = -1;
        for (int k = 1; k <= steps; ++k) {
            if (!scene->step()) {
                ADD_FAILURE() << "step " << k << " failed";
                break;
            }
            if (asleep < 0 && !body->isActive())
                asleep = k;
        }
        return asleep;
    }

    std::unique_ptr<PhysicsSceneWorld> scene;
    PhysicalScenesStepLengths stepLengths;
};

namespace {

const hkVector4& physicalScenesCentre(const hkpRigidBody* body) {
    return body->getMotion()->getCenterOfMassInWorld();
}

// How far the body reaches below the floor's top (negative while it is above).
hkReal physicalScenesPenetration(const PhysicsSceneBody& b, const hkpRigidBody* body) {
    const hkReal y = physicalScenesCentre(body)(1);
    if (b.shape == PhysicsSceneBody::Shape::Sphere)
        return PhysicsScenes::FLOOR_TOP - (y - b.radius);
    const hkRotation& r = body->getTransform().getRotation();
    const hkReal reach = std::fabs(r(1, 0)) * b.halfExtents.x + std::fabs(r(1, 1)) * b.halfExtents.y +
                         std::fabs(r(1, 2)) * b.halfExtents.z;
    return PhysicsScenes::FLOOR_TOP - (y - reach);
}

} // namespace

// The integrator adds gravity to the velocity, then moves by the new velocity: after n steps v = g n dt and the drop
// is g dt^2 n (n + 1) / 2. The exact check sums the step lengths the world used: a step's length is its end time
// minus its start time in floats, and at a world time of 33 that differs from 1/240 by about 2.4e-4 of itself.
TEST_F(PhysicalScenesTest, FreeFallFollowsTheDiscreteIntegrator) {
    const PhysicsScene description = PhysicsScenes::freeFall();
    PhysicsSceneWorld& s = build(description);
    const hkpRigidBody* ball = s.bodies[1];
    const hkReal startY = description.bodies[1].position.y;
    int done = 0;
    for (const int n : {1, 10, 240}) {
        ASSERT_TRUE(s.step(n - done));
        done = n;
        double velocity = 0.0;
        double drop = 0.0;
        for (const hkReal dt : stepLengths.lengths) {
            velocity -= 98.0 * dt;
            drop -= velocity * dt;
        }
        const hkReal vy = ball->getLinearVelocity()(1);
        const hkReal fallen = startY - physicalScenesCentre(ball)(1);
        EXPECT_NEAR(velocity, vy, std::fabs(velocity) * 1e-4) << n;
        EXPECT_NEAR(drop, fallen, drop * 1e-4 + 1e-5) << n;
        // The figures at exact steps of 1/240 s, within the step-length difference.
        const double idealVelocity = -98.0 * n / 240.0;
        const double idealDrop = 98.0 * n * (n + 1) / (2.0 * 240.0 * 240.0);
        EXPECT_NEAR(idealVelocity, vy, std::fabs(idealVelocity) * 1e-3) << n;
        EXPECT_NEAR(idealDrop, fallen, idealDrop * 1e-3 + 1e-5) << n;
    }
}

// A box and a sphere dropped onto the floor settle within two seconds, stay put without sinking or creeping, and
// their islands go to sleep within the third.
TEST_F(PhysicalScenesTest, DroppedBoxAndSphereComeToRestAndSleep) {
    const PhysicsScene description = PhysicsScenes::restingContact();
    PhysicsSceneWorld& s = build(description);
    ASSERT_TRUE(s.step(stepsIn(2.0f)));
    hkReal maxSpeed = 0.0f;
    hkReal maxPenetration = -1.0f;
    hkReal maxDrift = 0.0f;
    for (int k = stepsIn(2.0f); k < stepsIn(3.0f); ++k) {
        ASSERT_TRUE(s.step());
        for (std::size_t i = 1; i < s.bodies.size(); ++i) {
            const hkpRigidBody* body = s.bodies[i];
            const PhysicsSceneBody& b = description.bodies[i];
            const hkVector4& c = physicalScenesCentre(body);
            maxSpeed =
                std::max({maxSpeed, body->getLinearVelocity().length3(), body->getMotion()->angularVelocity.length3()});
            maxPenetration = std::max(maxPenetration, physicalScenesPenetration(b, body));
            maxDrift = std::max(maxDrift, std::hypot(c(0) - b.position.x, c(2) - b.position.z));
        }
    }
    EXPECT_LT(maxSpeed, 0.01f);
    EXPECT_LT(maxPenetration, 0.05f);
    EXPECT_LT(maxDrift, 0.01f);
    for (std::size_t i = 1; i < s.bodies.size(); ++i) {
        EXPECT_FALSE(s.bodies[i]->isActive()) << i;
        EXPECT_FALSE(s.bodies[i]->getSimulationIsland()->isInActiveListFlag()) << i;
    }
}

// Restitution 0.9 on both bodies reaches the contact as its byte, round(0.9 x 128) = 115, so the speed after the
// bounce is 115/128 of the speed before and the rebound height (115/128)^2 of the drop.
TEST_F(PhysicalScenesTest, BouncingSphereReboundsToTheSquareOfItsRestitution) {
    const PhysicsScene description = PhysicsScenes::restitution();
    PhysicsSceneWorld& s = build(description);
    const hkpRigidBody* ball = s.bodies[1];
    const hkReal radius = description.bodies[1].radius;
    const hkReal dropHeight = description.bodies[1].position.y - radius - PhysicsScenes::FLOOR_TOP;
    bool bounced = false;
    hkReal peak = -1.0f;
    for (int k = 0; k < stepsIn(4.0f); ++k) {
        ASSERT_TRUE(s.step());
        const hkReal vy = ball->getLinearVelocity()(1);
        if (!bounced) {
            bounced = vy > 0.0f;
            continue;
        }
        peak = std::max(peak, physicalScenesCentre(ball)(1) - radius - PhysicsScenes::FLOOR_TOP);
        if (vy <= 0.0f)
            break;
    }
    ASSERT_TRUE(bounced);
    const hkReal expected = (115.0f / 128.0f) * (115.0f / 128.0f) * dropHeight;
    EXPECT_NEAR(expected, peak, 0.05f * expected);
}

// Friction 0.5 on box and floor reaches the contact as the friction byte 37, which decodes to 0.514; a box pushed
// at v0 slides v0^2 / (2 mu g) before it stops.
TEST_F(PhysicalScenesTest, PushedBoxSlidesToItsFrictionStopDistance) {
    const PhysicsScene description = PhysicsScenes::slidingFriction();
    PhysicsSceneWorld& s = build(description);
    hkpRigidBody* box = s.bodies[1];
    ASSERT_TRUE(s.step(stepsIn(0.25f)));
    const hkReal startX = physicalScenesCentre(box)(0);
    const hkReal v0 = 20.0f;
    box->setLinearVelocity(hkVector4(v0, 0.0f, 0.0f));
    box->activate();
    int steps = 0;
    for (; steps < stepsIn(3.0f) && std::fabs(box->getLinearVelocity()(0)) > 1e-3f; ++steps)
        ASSERT_TRUE(s.step());
    ASSERT_LT(steps, stepsIn(3.0f)) << "still sliding";
    const hkReal mu = 0.514f;
    const hkReal expected = v0 * v0 / (2.0f * mu * 98.0f);
    EXPECT_NEAR(expected, physicalScenesCentre(box)(0) - startX, 0.05f * expected);
}

namespace {

hkReal physicalScenesAlong(const hkVector4& v, const PhysicsSceneVector& direction) {
    return v(0) * direction.x + v(1) * direction.y + v(2) * direction.z;
}

} // namespace

// Where a slow body's neighbour stands: none, a clear 2 beside it, or 50 away, which shares its island and must not
// change how the body moves; or touching it downhill, face to face, when the two slide or stay as one.
struct PhysicalScenesNeighbour {
    const char* name;
    bool present;
    PhysicsSceneVector offset;
    bool touching = false; // offset: the body's length down the slope
};

// Bodies released from rest on a 30-degree slope with the engine's own slow-body settings: below the friction that
// holds it, a box speeds up at g (sin - mu cos) for the friction the pair stores (the root of the product, packed
// to a byte), and so does a pair face to face, which lean on each other and slide as one body. A sliding stack's
// top slab needs all the friction its slab below can give to keep pace, so it slips at the solver's whim; the stack's
// momentum does not depend on that, and after a second its bodies' mean speed is that of the lone box (within 3 %:
// the friction under a stack converges short by up to 2.8 % in the solver's iterations, with no slowing too). Above
// that friction, a box or a stack of slabs stays where it settled, every slab as still as the lone box. Sleep is off,
// so that the solver's slowing of slow bodies acts on every step and a sleeping island cannot hide a creep.
TEST_F(PhysicalScenesTest, BoxOnASlopeSlidesAtItsFrictionsAccelerationOrStays) {
    constexpr float degrees = 30.0f;
    const PhysicsSceneVector downhill = PhysicsScenes::slopeDownhill(degrees);
    const PhysicsSceneVector normal = PhysicsScenes::slopeNormal(degrees);
    struct Case {
        float friction;
        int slabs; // 0: the unit box
    };
    // The far neighbour stands 50 up the slope: where it slides, it follows at the same pace and never arrives.
    const PhysicalScenesNeighbour neighbours[] = {
        {"alone", false, {}},
        {"a box 3 across", true, {0.0f, 0.0f, 3.0f}},
        {"a box 50 uphill", true, {-50.0f * downhill.x, -50.0f * downhill.y, 0.0f}},
        {"a body touching it downhill", true, {}, true},
    };
    const Case cases[] = {{0.3f, 0}, {0.5f, 0}, {0.6f, 0}, {0.7f, 0}, {0.3f, 2},
                          {0.5f, 2}, {0.3f, 3}, {0.6f, 3}, {0.6f, 6}, {0.7f, 6}};
    for (const PhysicalScenesNeighbour& n : neighbours) {
        for (const Case c : cases) {
            SCOPED_TRACE(testing::Message() << "friction " << c.friction << ", slabs " << c.slabs << ", " << n.name);
            PhysicsScene description = c.slabs == 0 ? PhysicsScenes::slope(degrees, c.friction)
                                                    : PhysicsScenes::slopeStack(degrees, c.friction, c.slabs);
            if (n.touching) {
                const float length = 2.0f * description.bodies[1].halfExtents.x;
                description =
                    PhysicsScenes::withNeighbour(description, 1, {length * downhill.x, length * downhill.y, 0.0f});
            } else if (n.present) {
                description = PhysicsScenes::withNeighbour(description, 1, n.offset);
            }
            description.world.enableDeactivation = false;
            PhysicsSceneWorld& s = build(description);
            const hkpRigidBody* box = s.bodies[1];
            const double angle = double(degrees) * 3.14159265358979 / 180.0;
            const double stored = hkUnpackUint8ToReal(hkPackRealToUint8(c.friction));
            const double acceleration = 98.0 * (std::sin(angle) - stored * std::cos(angle));
            ASSERT_TRUE(s.step(stepsIn(1.0f)));
            const hkReal v1 = physicalScenesAlong(box->getLinearVelocity(), downhill);
            std::vector<hkVector4> settled;
            for (std::size_t i = 1; i < s.bodies.size(); ++i)
                settled.push_back(physicalScenesCentre(s.bodies[i]));
            std::printf("[ slope    ] friction %.2f (stored %.3f), %d slabs, %s: %.4f m/s after 1 s",
                        double(c.friction), stored, c.slabs, n.name, double(v1));
            if (acceleration > 0.0 && c.slabs > 0) {
                hkReal mean = 0.0f; // every body's mass is 1
                for (std::size_t i = 1; i < s.bodies.size(); ++i)
                    mean += physicalScenesAlong(s.bodies[i]->getLinearVelocity(), downhill);
                mean /= hkReal(s.bodies.size() - 1);
                std::printf(", mean %.4f; expected %.4f\n", double(mean), acceleration);
                EXPECT_NEAR(acceleration, mean, 0.03 * acceleration) << "the bodies' mean speed";
            } else if (acceleration > 0.0) {
                ASSERT_TRUE(s.step(stepsIn(1.0f)));
                const hkReal v2 = physicalScenesAlong(box->getLinearVelocity(), downhill);
                std::printf(", %.4f after 2 s; expected %.4f m/s^2\n", double(v2), acceleration);
                EXPECT_NEAR(acceleration, v2 - v1, 0.01 * acceleration);
                EXPECT_NEAR(acceleration, v1, 0.03 * acceleration) << "held back after its release";
            } else {
                ASSERT_TRUE(s.step(stepsIn(9.0f)));
                hkReal drift = 0.0f;
                for (std::size_t i = 1; i < s.bodies.size(); ++i) {
                    hkVector4 moved;
                    moved.setSub4(physicalScenesCentre(s.bodies[i]), settled[i - 1]);
                    drift = std::max(drift, moved.length3());
                }
                std::printf(", drift %.2e m over the next 9 s\n", double(drift));
                EXPECT_LT(drift, 0.003f);
            }
            EXPECT_NEAR(0.0f, physicalScenesAlong(box->getLinearVelocity(), normal), 0.01f) << "off the slope";
        }
    }
}

// Slabs put down flat on a slope, alone or stacked, land flat: exact physics turns them not at all. A slab whose first
// contacts hold one end only tips about it (0.8 rad/s at 30 degrees) until the other end sinks in, and lands hard;
// stacked slabs that slip on each other as they land turn them by a tenth of that.
TEST_F(PhysicalScenesTest, SlabsPutDownOnASlopeLandFlat) {
    for (const float degrees : {5.0f, 30.0f, 40.0f}) {
        for (const int slabs : {1, 2, 3}) {
            SCOPED_TRACE(testing::Message() << degrees << " degrees, " << slabs << " slabs");
            PhysicsSceneWorld& s =
                build(PhysicsScenes::slopeStack(degrees, 0.9f * std::tan(degrees * 0.01745329f), slabs));
            double fastest = 0.0; // (rad/s)
            for (int k = 0; k < stepsIn(0.25f); ++k) {
                ASSERT_TRUE(s.step(1));
                for (std::size_t i = 1; i < s.bodies.size(); ++i)
                    fastest = std::max(fastest, double(s.bodies[i]->getAngularVelocity().length3()));
            }
            std::printf("[ landing  ] %.0f degrees, %d slabs: fastest turn %.4f rad/s\n", double(degrees), slabs,
                        fastest);
            EXPECT_LT(fastest, 0.2);
        }
    }
}

// A box that friction holds on a slope stays where it settled, wherever on the slope it stands: static friction moves
// it neither down nor up. Far up the slope its contact jitters more, and the slowing of slow bodies must calm that
// jitter whichever way it points, not let it climb; the same on shallow and steep slopes with friction just above
// their tangent, and under a tenth of the game's gravity. Sleep is off, as above.
TEST_F(PhysicalScenesTest, BoxHeldByFrictionOnASlopeNeitherCreepsNorClimbs) {
    struct Case {
        float degrees;
        float friction;
        float uphill;          // (m) where the box stands up the slope from the slope's middle
        float gravity = 98.0f; // (m/s^2)
    };
    const Case cases[] = {{30.0f, 0.6f, 0.0f},        {30.0f, 0.6f, 20.0f},       {30.0f, 0.6f, 50.0f},
                          {30.0f, 0.6f, -50.0f},      {30.0f, 0.65f, 50.0f},      {30.0f, 0.6f, 70.0f},
                          {30.0f, 0.6f, 50.0f, 9.8f}, {5.0f, 0.11f, 50.0f},       {5.0f, 0.11f, 50.0f, 9.8f},
                          {40.0f, 0.86f, 50.0f},      {40.0f, 0.86f, 70.0f, 9.8f}};
    for (const Case c : cases) {
        SCOPED_TRACE(testing::Message() << c.degrees << " degrees, friction " << c.friction << ", " << c.uphill
                                        << " up the slope, gravity " << c.gravity);
        const PhysicsSceneVector downhill = PhysicsScenes::slopeDownhill(c.degrees);
        PhysicsScene description = PhysicsScenes::slope(c.degrees, c.friction);
        description.bodies[1].position.x -= c.uphill * downhill.x;
        description.bodies[1].position.y -= c.uphill * downhill.y;
        description.world.gravity.y = -c.gravity;
        description.world.enableDeactivation = false;
        PhysicsSceneWorld& s = build(description);
        const hkpRigidBody* box = s.bodies[1];
        ASSERT_TRUE(s.step(stepsIn(1.0f)));
        const hkVector4 settled = physicalScenesCentre(box);
        ASSERT_TRUE(s.step(stepsIn(30.0f)));
        hkVector4 moved;
        moved.setSub4(physicalScenesCentre(box), settled);
        EXPECT_NEAR(0.0f, physicalScenesAlong(moved, downhill), 2e-4f) << "moved down the slope (negative: up)";
    }
}

// Just below the friction that holds them, bodies that lean on each other speed up as the lone box does, at
// g (sin - mu cos) for the stored friction: there exact physics leaves them a small but steady acceleration, a
// few hundredths of g, that no slowing of slow bodies may take. The lone box, a pair face to face and a stack of two
// slabs on the same slope: their mean speed after 1 s and its gain over the next. Sleep is off.
TEST_F(PhysicalScenesTest, BodiesLeaningOnEachOtherJustBelowTheirHoldingFrictionSlideAsTheLoneBox) {
    struct Case {
        float degrees;
        float friction;
    };
    // Frictions a byte stores exactly: the highest below each slope's tangent, and at 5 and 40 degrees one below that.
    const Case cases[] = {{5.0f, 0.08f}, {5.0f, 0.07f}, {30.0f, 0.549f}, {40.0f, 0.818f}, {40.0f, 0.765f}};
    for (const Case c : cases) {
        const PhysicsSceneVector downhill = PhysicsScenes::slopeDownhill(c.degrees);
        const double angle = double(c.degrees) * 3.14159265358979 / 180.0;
        const double stored = hkUnpackUint8ToReal(hkPackRealToUint8(c.friction));
        const double acceleration = 98.0 * (std::sin(angle) - stored * std::cos(angle));
        ASSERT_GT(acceleration, 0.0) << c.degrees << " degrees, friction " << c.friction << " holds";
        for (const int bodies : {1, 2, -2}) { // 1: the lone box; 2: a pair face to face; -2: two slabs stacked
            SCOPED_TRACE(testing::Message()
                         << c.degrees << " degrees, friction " << c.friction << ", bodies " << bodies);
            PhysicsScene description = bodies < 0 ? PhysicsScenes::slopeStack(c.degrees, c.friction, -bodies)
                                                  : PhysicsScenes::slope(c.degrees, c.friction);
            if (bodies == 2) {
                const float length = 2.0f * description.bodies[1].halfExtents.x;
                description =
                    PhysicsScenes::withNeighbour(description, 1, {length * downhill.x, length * downhill.y, 0.0f});
            }
            description.world.enableDeactivation = false;
            PhysicsSceneWorld& s = build(description);
            const auto meanSpeed = [&] {
                double mean = 0.0; // every body's mass is 1
                for (std::size_t i = 1; i < s.bodies.size(); ++i)
                    mean += physicalScenesAlong(s.bodies[i]->getLinearVelocity(), downhill);
                return mean / double(s.bodies.size() - 1);
            };
            ASSERT_TRUE(s.step(stepsIn(1.0f)));
            const double v1 = meanSpeed();
            ASSERT_TRUE(s.step(stepsIn(1.0f)));
            const double v2 = meanSpeed();
            std::printf("[ near tan ] %.0f degrees, friction %.3f (stored %.4f), bodies %d: %.4f m/s after 1 s, "
                        "%.4f after 2 s; expected %.4f m/s^2\n",
                        double(c.degrees), double(c.friction), stored, bodies, v1, v2, acceleration);
            EXPECT_GT(v1, 0.95 * acceleration) << "held back after its release";
            EXPECT_NEAR(acceleration, v2 - v1, 0.05 * acceleration);
        }
    }
}

// Bodies that lean on each other and friction holds on a slope stay where they settled, as the lone box does above:
// a stack of slabs, or a pair face to face, on slopes whose friction is just above their tangent, near the slope's
// middle and far up it, over 30 s. Sleep is off.
TEST_F(PhysicalScenesTest, BodiesLeaningOnEachOtherHeldByFrictionOnASlopeNeitherCreepNorClimb) {
    struct Case {
        float degrees;
        float friction;
        float uphill; // (m)
        int slabs;    // 0: a unit box with a second touching it downhill
    };
    const Case cases[] = {{30.0f, 0.6f, 0.0f, 2},  {30.0f, 0.6f, 50.0f, 3},  {30.0f, 0.6f, 0.0f, 0},
                          {30.0f, 0.6f, 50.0f, 0}, {40.0f, 0.86f, 0.0f, 2},  {40.0f, 0.86f, 50.0f, 3},
                          {40.0f, 0.86f, 0.0f, 0}, {40.0f, 0.86f, 50.0f, 0}, {5.0f, 0.11f, 50.0f, 3}};
    for (const Case c : cases) {
        SCOPED_TRACE(testing::Message() << c.degrees << " degrees, friction " << c.friction << ", " << c.uphill
                                        << " up the slope, slabs " << c.slabs);
        const PhysicsSceneVector downhill = PhysicsScenes::slopeDownhill(c.degrees);
        PhysicsScene description = c.slabs == 0 ? PhysicsScenes::slope(c.degrees, c.friction)
                                                : PhysicsScenes::slopeStack(c.degrees, c.friction, c.slabs);
        if (c.slabs == 0) {
            const float length = 2.0f * description.bodies[1].halfExtents.x;
            description =
                PhysicsScenes::withNeighbour(description, 1, {length * downhill.x, length * downhill.y, 0.0f});
        }
        for (std::size_t i = 1; i < description.bodies.size(); ++i) {
            description.bodies[i].position.x -= c.uphill * downhill.x;
            description.bodies[i].position.y -= c.uphill * downhill.y;
        }
        description.world.enableDeactivation = false;
        PhysicsSceneWorld& s = build(description);
        ASSERT_TRUE(s.step(stepsIn(1.0f)));
        std::vector<hkVector4> settled;
        for (std::size_t i = 1; i < s.bodies.size(); ++i)
            settled.push_back(physicalScenesCentre(s.bodies[i]));
        ASSERT_TRUE(s.step(stepsIn(30.0f)));
        for (std::size_t i = 1; i < s.bodies.size(); ++i) {
            hkVector4 moved;
            moved.setSub4(physicalScenesCentre(s.bodies[i]), settled[i - 1]);
            std::printf("[ held     ] %.0f degrees, friction %.2f, %.0f up, slabs %d, body %zu: %.2e m downhill\n",
                        double(c.degrees), double(c.friction), double(c.uphill), c.slabs, i,
                        double(physicalScenesAlong(moved, downhill)));
            EXPECT_NEAR(0.0f, physicalScenesAlong(moved, downhill), 2e-4f) << "body " << i << " moved down the slope";
        }
    }
}

// A box at rest on the floor pushed along it by a force far below its weight (1 N on 1 kg under 98 m/s^2): on a
// floor without friction it speeds up at F / m from the first step, as any slow body a force drives must; where
// friction holds it, it stays. Sleep is off, as on the slope.
TEST_F(PhysicalScenesTest, SlowBoxPushedAlongTheFloorSpeedsUpUnlessFrictionHoldsIt) {
    struct Case {
        float friction;
        hkReal speedAfter2s; // (m/s)
    };
    // The neighbours rest on the same floor, unpushed: beside the box's path, or 50 away behind it.
    const PhysicalScenesNeighbour neighbours[] = {
        {"alone", false, {}},
        {"a box 3 beside", true, {0.0f, 0.0f, 3.0f}},
        {"a box 50 away", true, {-30.0f, 0.0f, -40.0f}},
    };
    for (const PhysicalScenesNeighbour& n : neighbours) {
        for (const Case c : {Case{0.0f, 2.0f}, Case{0.5f, 0.0f}}) {
            SCOPED_TRACE(testing::Message() << "friction " << c.friction << ", " << n.name);
            PhysicsScene description = PhysicsScenes::slidingFriction();
            for (PhysicsSceneBody& body : description.bodies)
                body.friction = c.friction;
            if (n.present)
                description = PhysicsScenes::withNeighbour(description, 1, n.offset);
            description.world.enableDeactivation = false;
            PhysicsSceneWorld& s = build(description);
            hkpRigidBody* box = s.bodies[1];
            ASSERT_TRUE(s.step(stepsIn(0.25f)));
            const hkVector4 start = physicalScenesCentre(box);
            const hkVector4 neighbourStart = physicalScenesCentre(s.bodies.back());
            const hkReal step = description.world.stepLength;
            for (int k = 0; k < stepsIn(2.0f); ++k) {
                box->getMotion()->applyForce(step, hkVector4(1.0f, 0.0f, 0.0f));
                ASSERT_TRUE(s.step());
            }
            const hkReal v = box->getLinearVelocity()(0);
            std::printf("[ pushed   ] friction %.1f: %.4f m/s after 2 s, %.4f m on\n", double(c.friction), double(v),
                        double(physicalScenesCentre(box)(0) - start(0)));
            EXPECT_NEAR(c.speedAfter2s, v, 0.01f * c.speedAfter2s + 1e-3f);
            // Moved by the mean velocity of each step: F / m dt^2 n (n + 1) / 2 without friction, nothing with it.
            const hkReal steps = hkReal(stepsIn(2.0f));
            const hkReal travel = c.speedAfter2s > 0.0f ? step * step * steps * (steps + 1.0f) / 2.0f : 0.0f;
            EXPECT_NEAR(travel, physicalScenesCentre(box)(0) - start(0), 0.01f * travel + 1e-3f);
            if (n.present) {
                const hkVector4& at = physicalScenesCentre(s.bodies.back());
                const hkReal crept = std::hypot(at(0) - neighbourStart(0), at(2) - neighbourStart(2));
                EXPECT_LT(crept, 1e-5f) << "the unpushed neighbour creeps along the floor";
            }
        }
    }
}

// A lone box or ball on the floor with the game's sleep settings, set down at rest, dropped from 0.5 or sent slowly
// along the floor: nothing drives it on, so it must not creep or roll on for good and must fall asleep as soon as it
// did when every slow body was slowed whatever drove it (the steps in the table).
TEST_F(PhysicalScenesTest, LoneBodyOnTheFloorComesToRestAndSleeps) {
    struct Case {
        const char* name;
        bool ball;
        float drop;        // (m) above the floor
        hkReal speed;      // (m/s) along x at the start
        int sleepsBy;      // (steps)
        hkReal alongFloor; // (m), the most it may move along the floor: landing flat jolts it a little
    };
    const Case cases[] = {
        {"box set down", false, 0.0f, 0.0f, 38, 1e-5f},
        {"box dropped", false, 0.5f, 0.0f, 70, 1e-3f},
        {"box sent at 0.5 m/s", false, 0.0f, 0.5f, 38, 5e-3f},
        {"ball sent at 0.5 m/s", true, 0.0f, 0.5f, 38, 0.04f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PhysicsScene description = PhysicsScenes::slidingFriction();
        description.bodies[1].position.y += c.drop;
        if (c.ball)
            description.bodies[1].shape = PhysicsSceneBody::Shape::Sphere;
        description.bodies[1].linearVelocity.x = c.speed;
        PhysicsSceneWorld& s = build(description);
        const hkVector4 start = physicalScenesCentre(s.bodies[1]);
        int asleep = -1;
        for (int k = 1; k <= stepsIn(10.0f) && asleep < 0; ++k) {
            ASSERT_TRUE(s.step());
            if (s.world->getActiveSimulationIslands().isEmpty())
                asleep = k;
        }
        const hkVector4& at = physicalScenesCentre(s.bodies[1]);
        const hkReal crept = std::hypot(at(0) - start(0), at(2) - start(2));
        std::printf("[ resting  ] %s: asleep after %d steps, %.2e m along the floor\n", c.name, asleep, double(crept));
        EXPECT_GT(asleep, 0) << "never asleep";
        EXPECT_LE(asleep, c.sleepsBy);
        EXPECT_LT(crept, c.alongFloor);
    }
}

// Heavier boxes stacked on a unit box on the floor, at the game's settings: the light box under them is squeezed
// between the load and the floor, and 4 passes never quite push it back out, so every step it sinks a little more
// than the solve undoes. The push back must grow as it sinks until it holds the load: it stays a couple of
// centimetres in (a third of its height under a thousandfold load) and never goes through, on a box floor and on
// a mesh.
TEST_F(PhysicalScenesTest, LightBoxUnderHeavyOnesStaysOnTheFloor) {
    struct Case {
        const char* name;
        bool mesh;
        std::vector<float> masses; // (kg), from the bottom up
        hkReal deepest;            // (m) the bottom box's reach below the floor's top
    };
    const Case cases[] = {
        {"box floor, 1 + 100", false, {1.0f, 100.0f}, 0.05f},
        {"box floor, 1 + 10 + 100", false, {1.0f, 10.0f, 100.0f}, 0.05f},
        {"box floor, 1 + 1000", false, {1.0f, 1000.0f}, 0.45f},
        {"mesh, 1 + 100", true, {1.0f, 100.0f}, 0.05f},
        {"mesh, 1 + 10 + 100", true, {1.0f, 10.0f, 100.0f}, 0.05f},
        {"mesh, 1 + 1000", true, {1.0f, 1000.0f}, 0.45f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PhysicsScene description =
            c.mesh ? PhysicsScenes::meshFloorScene("mesh floor", PhysicsScenes::stripMesh(6, 6, 1.0f))
                   : PhysicsScenes::slidingFriction();
        description.bodies.resize(1);
        description.world.enableDeactivation = false;
        for (std::size_t i = 0; i < c.masses.size(); ++i) {
            PhysicsSceneBody box;
            box.position = {0.0f, PhysicsScenes::FLOOR_TOP + 0.5f + float(i), 0.0f};
            box.mass = c.masses[i];
            box.restitution = 0.0f;
            description.bodies.push_back(box);
        }
        PhysicsSceneWorld& s = build(description);
        hkReal deepest = -1.0f;
        for (int k = 0; k < stepsIn(5.0f); ++k) {
            ASSERT_TRUE(s.step());
            deepest = std::max(deepest, physicalScenesPenetration(description.bodies[1], s.bodies[1]));
        }
        std::printf("[ loaded   ] %s: bottom box at most %.4f m into the floor\n", c.name, double(deepest));
        EXPECT_LT(deepest, c.deepest);
    }
}

// A box resting on a keyframed platform that carries it at 0.5 m/s, slower than the slowing of slow bodies reaches:
// the platform holds the box but is not moved by it, so the box is judged on its own and friction carries it at
// the platform's pace instead of the box lagging and slipping. Sleep is off, as on the slope.
TEST_F(PhysicalScenesTest, BoxRidesAlongOnASlowKeyframedPlatform) {
    PhysicsScene description = PhysicsScenes::slidingFriction();
    // The platform first stands on the floor as a box of the description, then becomes keyframed (it feels no
    // gravity then and never touches the floor again); the box rests on its top.
    PhysicsSceneBody platform = description.bodies[1];
    platform.halfExtents = {4.0f, 0.25f, 4.0f};
    platform.position = {0.0f, PhysicsScenes::FLOOR_TOP + 1.0f, 0.0f};
    PhysicsSceneBody box = description.bodies[1];
    box.position = {0.0f, PhysicsScenes::FLOOR_TOP + 1.25f + box.halfExtents.y, 0.0f};
    description.bodies = {description.bodies[0], platform, box};
    description.world.enableDeactivation = false;
    PhysicsSceneWorld& s = build(description);
    const hkReal speed = 0.5f; // (m/s)
    s.bodies[1]->setMotionType(hkpMotion::MOTION_KEYFRAMED);
    s.bodies[1]->setLinearVelocity(hkVector4(speed, 0.0f, 0.0f));
    ASSERT_TRUE(s.step(stepsIn(1.0f)));
    hkVector4 offset;
    offset.setSub4(physicalScenesCentre(s.bodies[2]), physicalScenesCentre(s.bodies[1]));
    ASSERT_TRUE(s.step(stepsIn(2.0f)));
    hkVector4 slipped;
    slipped.setSub4(physicalScenesCentre(s.bodies[2]), physicalScenesCentre(s.bodies[1]));
    slipped.sub4(offset);
    const hkReal v = s.bodies[2]->getLinearVelocity()(0);
    std::printf("[ platform ] box at %.4f m/s on a platform at %.1f; slipped %.2e m in 2 s\n", double(v), double(speed),
                double(slipped.length3()));
    EXPECT_NEAR(speed, v, 0.01f * speed);
    EXPECT_LT(slipped.length3(), 0.003f);
}

// A mass hung on a spring-damper, released with the spring stretched by its target, follows the exact damped
// oscillator the whole way down and settles at the static balance m g / k below its target.
TEST_F(PhysicalScenesTest, SpringDamperFollowsTheExactOscillatorToItsStaticBalance) {
    const PhysicsScene description = PhysicsScenes::springDamper();
    const PhysicsSceneBody& b = description.bodies[1];
    const PhysicsSceneSpringSlider& slider = description.sliders[0];
    PhysicsSceneWorld& s = build(description);
    const hkpRigidBody* body = s.bodies[1];

    const double g = 98.0;
    const double balance = b.mass * g / slider.springConstant;
    const double rest = slider.targetPosition - balance; // position along the axis
    const double omega = std::sqrt(slider.springConstant / b.mass);
    const double zeta = slider.springDamping / (2.0 * std::sqrt(slider.springConstant * b.mass));
    const double damped = omega * std::sqrt(1.0 - zeta * zeta);
    double t = 0.0, worstDeviation = 0.0;
    for (int k = 0; k < stepsIn(3.0f); ++k) {
        ASSERT_TRUE(s.step());
        t += double(stepLengths.lengths.back());
        const double exact = rest - rest * std::exp(-zeta * omega * t) *
                                        (std::cos(damped * t) + zeta * omega / damped * std::sin(damped * t));
        const double position = double(physicalScenesCentre(body)(1) - b.position.y);
        worstDeviation = std::max(worstDeviation, std::fabs(position - exact));
    }
    const double offset = slider.targetPosition - (physicalScenesCentre(body)(1) - b.position.y);
    std::printf("[ spring   ] settled %.5f below the target (m g / k %.5f); worst deviation from the exact swing "
                "%.2e m\n",
                offset, balance, worstDeviation);
    EXPECT_LT(std::fabs(body->getLinearVelocity()(1)), 1e-3f) << "still moving";
    EXPECT_NEAR(balance, offset, 0.01 * balance);
    EXPECT_LT(worstDeviation, 0.02 * std::fabs(rest));
}

namespace {

// The bar's turn from hanging straight down (rad), from its centre below the pivot at the origin.
hkReal physicalScenesSwing(const hkpRigidBody* bar) {
    const hkVector4& c = physicalScenesCentre(bar);
    return std::atan2(c(0), -c(1));
}

} // namespace

// The turning points of a swing on the release side: each ends a period.
struct PhysicalScenesSwingTurns {
    std::vector<hkReal> angles; // (rad)
    std::vector<int> steps;
    hkReal last = 0.0f;
    hkReal lastTurn = 0.0f;

    void add(hkReal angle, int step) {
        const hkReal turn = angle - last;
        if (turn * lastTurn < 0.0f && lastTurn > 0.0f) {
            angles.push_back(last);
            steps.push_back(step - 1);
        }
        if (turn != 0.0f)
            lastTurn = turn;
        last = angle;
    }
};

// A bar 0.1 x 2 x 0.1 of 1 kg hung by one end from the fixed world on a hinge or a ball-and-socket, released from
// rest a few degrees out, in the game's world. Its centre never moves faster than the speed below which the solver
// slows bodies, but gravity drives it: with the engine's slow-body settings it must swing at the period of the exact
// pendulum, 2 pi sqrt(I / (m g d)), and keep the amplitude of the same bar with the slowing off (whatever the joint
// itself keeps shows in both alike), never far from the one it was released with.
TEST_F(PhysicalScenesTest, SlowPendulumReleasedFromRestSwingsOn) {
    const hkReal inertia = (4.0f + 0.01f) / 12.0f + 1.0f; // about the pivot (kg m^2)
    const double period = 2.0 * 3.14159265358979 * std::sqrt(double(inertia) / 98.0);
    const auto gameWorld = [](hkpWorldCinfo& info) {
        info.gravity.set(0.0f, -98.0f, 0.0f);
        info.solverTau = 0.25f;
        info.solverDamp = 0.95f;
        info.solverIterations = 4;
        info.solverMicrosteps = 4;
    };
    for (const JointSceneKind kind : {JointSceneKind::HINGE, JointSceneKind::BALL_AND_SOCKET}) {
        for (const hkReal degrees : {1.0f, 4.0f}) {
            const char* kindName = kind == JointSceneKind::HINGE ? "hinge" : "ball and socket";
            SCOPED_TRACE(testing::Message() << kindName << ", " << degrees << " degrees");
            const hkReal released = degrees * 3.14159265f / 180.0f;
            const JointSceneDescription description = jointScenePendulum(
                kind, jointSceneBox(hkVector4(0.05f, 1.0f, 0.05f), 1.0f, hkVector4::getZero()), 1.0f, released);
            JointSceneInWorld slowed(description, gameWorld);
            JointSceneInWorld unslowed(description, gameWorld);
            slowed.bodies[0]->getMotion()->setDeactivationClass(2);
            unslowed.bodies[0]->getMotion()->setDeactivationClass(1);
            PhysicalScenesSwingTurns turns;
            PhysicalScenesSwingTurns reference;
            turns.last = reference.last = released;
            const int steps = int(std::lround(4.0 * period * 240.0));
            for (int k = 1; k <= steps; ++k) {
                ASSERT_EQ(HK_STEP_RESULT_SUCCESS, slowed.world->stepDeltaTime(1.0f / 240.0f));
                ASSERT_EQ(HK_STEP_RESULT_SUCCESS, unslowed.world->stepDeltaTime(1.0f / 240.0f));
                turns.add(physicalScenesSwing(slowed.bodies[0]), k);
                reference.add(physicalScenesSwing(unslowed.bodies[0]), k);
            }
            std::printf("[ pendulum ] %s from %.0f degrees, turning at", kindName, double(degrees));
            for (const hkReal a : turns.angles)
                std::printf(" %.3f", double(a * 180.0f / 3.14159265f));
            std::printf(" degrees; with the slowing off");
            for (const hkReal a : reference.angles)
                std::printf(" %.3f", double(a * 180.0f / 3.14159265f));
            std::printf("\n");
            ASSERT_EQ(reference.angles.size(), turns.angles.size());
            ASSERT_GE(turns.angles.size(), 3u) << "it stopped";
            for (std::size_t i = 0; i < turns.angles.size(); ++i)
                EXPECT_NEAR(reference.angles[i], turns.angles[i], 0.01f * released) << "period " << i + 1;
            EXPECT_GT(turns.angles.back(), 0.8f * released);
            EXPECT_LT(turns.angles.back(), 1.03f * released);
            const double measured =
                double(turns.steps.back() - turns.steps.front()) / 240.0 / double(turns.angles.size() - 1);
            EXPECT_NEAR(period, measured, 0.01 * period);
        }
    }
}

// A ball released from rest on a shallow slope, its friction holding it: it rolls without slipping, speeding up at
// 5/7 g sin of the angle (a solid ball turns two fifths of its energy into spin), and while slower than the solver
// slows bodies it must not be held back. The contact rolls it about 2 % short of that, with the slowing off too.
// Sleep is off, as on the steep slope.
TEST_F(PhysicalScenesTest, BallRollsDownAShallowSlopeAtFiveSeventhsOfGravity) {
    for (const float degrees : {1.0f, 3.0f}) {
        SCOPED_TRACE(testing::Message() << degrees << " degrees");
        PhysicsScene description = PhysicsScenes::slopeBall(degrees, 0.5f);
        description.world.enableDeactivation = false;
        PhysicsSceneWorld& s = build(description);
        const hkpRigidBody* ball = s.bodies[1];
        const PhysicsSceneVector downhill = PhysicsScenes::slopeDownhill(degrees);
        const double acceleration = 5.0 / 7.0 * 98.0 * std::sin(double(degrees) * 3.14159265358979 / 180.0);
        ASSERT_TRUE(s.step(stepsIn(1.0f)));
        const hkReal v1 = physicalScenesAlong(ball->getLinearVelocity(), downhill);
        ASSERT_TRUE(s.step(stepsIn(1.0f)));
        const hkReal v2 = physicalScenesAlong(ball->getLinearVelocity(), downhill);
        std::printf("[ rolling  ] %.0f degrees: %.4f m/s after 1 s, %.4f after 2 s; expected %.4f m/s^2\n",
                    double(degrees), double(v1), double(v2), acceleration);
        EXPECT_NEAR(acceleration, v2 - v1, 0.03 * acceleration);
        EXPECT_NEAR(acceleration, v1, 0.03 * acceleration) << "held back after its release";
    }
}

// A ball sent rolling up a shallow slope: gravity brakes it at 5/7 g sin of the angle, turns it, and rolls it back
// through its start at the speed it was sent with: it reaches v^2 / 2a up the slope, neither stopped short by the
// slowing nor carried further.
TEST_F(PhysicalScenesTest, BallRolledUpAShallowSlopeComesBackAtItsSpeed) {
    struct Case {
        float degrees;
        float speed; // (m/s) uphill
    };
    for (const Case c : {Case{1.0f, 0.5f}, Case{3.0f, 0.5f}, Case{3.0f, 2.0f}}) {
        SCOPED_TRACE(testing::Message() << c.degrees << " degrees, sent at " << c.speed << " m/s");
        PhysicsScene description = PhysicsScenes::slopeBall(c.degrees, 0.5f);
        description.world.enableDeactivation = false;
        const PhysicsSceneVector downhill = PhysicsScenes::slopeDownhill(c.degrees);
        description.bodies[1].linearVelocity = {-c.speed * downhill.x, -c.speed * downhill.y, 0.0f};
        PhysicsSceneWorld& s = build(description);
        hkpRigidBody* ball = s.bodies[1];
        // Already rolling, so that the contact does not take speed out of it to spin it up.
        hkVector4 spin;
        spin.set(0.0f, 0.0f, c.speed / description.bodies[1].radius);
        ball->setAngularVelocity(spin);
        const double acceleration = 5.0 / 7.0 * 98.0 * std::sin(double(c.degrees) * 3.14159265358979 / 180.0);
        const int there = 2 * int(std::lround(c.speed / acceleration * 240.0));
        const hkVector4 start = physicalScenesCentre(ball);
        double highest = 0.0; // (m) up the slope from the start
        for (int k = 0; k < there; ++k) {
            ASSERT_TRUE(s.step());
            hkVector4 moved = physicalScenesCentre(ball);
            moved.sub4(start);
            highest = std::max(highest, -double(physicalScenesAlong(moved, downhill)));
        }
        const double reach = c.speed * c.speed / (2.0 * acceleration);
        EXPECT_NEAR(reach, highest, 0.03 * reach) << "how far up it rolled";
        const double back = -c.speed + acceleration * there / 240.0;
        const hkReal backAt = physicalScenesAlong(ball->getLinearVelocity(), downhill);
        EXPECT_NEAR(back, backAt, 0.03 * c.speed) << "after " << there << " steps";
        ASSERT_TRUE(s.step(stepsIn(1.0f)));
        const double later = back + acceleration;
        std::printf("[ rolled up] %.0f degrees at %.1f m/s: %.4f m up (exact %.4f), %.4f m/s down after %d steps "
                    "(exact %.4f), %.4f a second later (exact %.4f)\n",
                    double(c.degrees), double(c.speed), highest, reach, double(backAt), there, back,
                    double(physicalScenesAlong(ball->getLinearVelocity(), downhill)), later);
        EXPECT_NEAR(later, physicalScenesAlong(ball->getLinearVelocity(), downhill), 0.03 * later) << "a second later";
    }
}

// Sleep, with every body of the engine's default deactivation class, judges a body by how far it moved over a few
// frames; a body released from rest that gravity speeds up moves very little in its first frames, and it must still
// not be put to sleep. A body that friction holds, or one at rest, sleeps as before.

namespace {

// The rollers of the shallow-slope scenes, with their I / (m r^2) about their axis.
struct PhysicalScenesRoller {
    const char* name;
    bool capsule;
    double inertiaOverMassRadiusSquared;
};
const PhysicalScenesRoller physicalScenesRollers[] = {{"ball", false, 0.4}, {"capsule", true, 0.46}};

// The slope scene's ball (body 1) as the given roller.
void physicalScenesShapeRoller(const PhysicalScenesRoller& r, PhysicsSceneBody& roller) {
    if (!r.capsule)
        return;
    roller.shape = PhysicsSceneBody::Shape::Capsule;
    roller.halfLength = 0.5f;
    // Its axis (the body's x) turned onto z, across the slope.
    roller.rotation[0] = 0.0f;
    roller.rotation[1] = std::sqrt(0.5f);
    roller.rotation[2] = 0.0f;
    roller.rotation[3] = std::sqrt(0.5f);
}

// A block turned as the slope (body 0), standing on it just downhill of the roller (body 1), its uphill face
// touching the roller at its widest; mass 0 makes it fixed.
PhysicsSceneBody physicalScenesStopper(const PhysicsScene& description, const PhysicsSceneVector& downhill,
                                       float mass) {
    const PhysicsSceneBody& roller = description.bodies[1];
    PhysicsSceneBody stopper = description.bodies[0];
    stopper.halfExtents = {0.25f, 0.5f, 1.5f};
    stopper.position = {roller.position.x + 0.75f * downhill.x, roller.position.y + 0.75f * downhill.y,
                        roller.position.z};
    stopper.mass = mass;
    return stopper;
}

} // namespace

// A ball and a capsule lying across the slope, released from rest where friction makes them roll without slipping:
// they speed up at g sin(angle) / (1 + I / (m r^2)), 5/7 g sin for the ball; for the capsule (radius 0.5, 1 between
// its end spheres' centres) the cylinder holds 0.6 of the mass and the spheres 0.4, so I = (0.6 / 2 + 0.4 x 2 / 5)
// m r^2 = 0.46 m r^2. On 0.5 degrees they move 0.006 in their first tenth of a second, less than sleep allows a
// resting body. The contact rolls them up to 2 % short of the exact figure, with sleep off too.
TEST_F(PhysicalScenesTest, BodiesRollingFromRestDownShallowSlopesStayAwake) {
    for (const PhysicalScenesRoller& c : physicalScenesRollers) {
        for (const float degrees : {0.5f, 1.0f, 3.0f}) {
            SCOPED_TRACE(testing::Message() << c.name << ", " << degrees << " degrees");
            PhysicsScene description = PhysicsScenes::slopeBall(degrees, 0.5f);
            physicalScenesShapeRoller(c, description.bodies[1]);
            PhysicsSceneWorld& s = build(description);
            const hkpRigidBody* body = s.bodies[1];
            const PhysicsSceneVector downhill = PhysicsScenes::slopeDownhill(degrees);
            const double acceleration =
                98.0 * std::sin(double(degrees) * 3.14159265358979 / 180.0) / (1.0 + c.inertiaOverMassRadiusSquared);
            ASSERT_TRUE(s.step(stepsIn(1.0f)));
            const hkReal v1 = physicalScenesAlong(body->getLinearVelocity(), downhill);
            const bool awakeAt1 = body->isActive();
            ASSERT_TRUE(s.step(stepsIn(1.0f)));
            const hkReal v2 = physicalScenesAlong(body->getLinearVelocity(), downhill);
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

namespace {

enum class PhysicalScenesRelease { Gravity, FixedStopper, RestingStopper };

const char* physicalScenesReleaseName(PhysicalScenesRelease r) {
    switch (r) {
    case PhysicalScenesRelease::Gravity:
        return "gravity switched on";
    case PhysicalScenesRelease::FixedStopper:
        return "fixed stopper removed";
    case PhysicalScenesRelease::RestingStopper:
        return "resting stopper removed";
    }
    return "";
}

} // namespace

// The same rollers held for a while and then let go: gravity is switched on, or the block that stops them just
// downhill (fixed, or a heavy box that friction holds) is taken away. Their speed a second after the release is
// the exact rolling speed whenever the release comes: sleep must not take the steps they were held for as part of
// their roll. Held long enough, a roller falls asleep against its stopper, and taking the stopper away wakes it.
TEST_F(PhysicalScenesTest, BodiesReleasedOnShallowSlopesRollOnFromTheirRelease) {
    struct Release {
        PhysicalScenesRelease kind;
        int step; // the steps held before the release
        bool asleep;
    };
    const Release releases[] = {
        {PhysicalScenesRelease::Gravity, 0, false},         {PhysicalScenesRelease::Gravity, 4, false},
        {PhysicalScenesRelease::Gravity, 20, false},        {PhysicalScenesRelease::Gravity, 23, false},
        {PhysicalScenesRelease::FixedStopper, 0, false},    {PhysicalScenesRelease::FixedStopper, 4, false},
        {PhysicalScenesRelease::FixedStopper, 20, false},   {PhysicalScenesRelease::FixedStopper, 23, false},
        {PhysicalScenesRelease::FixedStopper, 480, true},   {PhysicalScenesRelease::RestingStopper, 20, false},
        {PhysicalScenesRelease::RestingStopper, 480, true},
    };
    for (const PhysicalScenesRoller& c : physicalScenesRollers)
        for (const float degrees : {0.5f, 1.0f})
            for (const Release& r : releases) {
                SCOPED_TRACE(testing::Message()
                             << c.name << ", " << degrees << " degrees, " << physicalScenesReleaseName(r.kind)
                             << " after " << r.step << " steps");
                PhysicsScene description = PhysicsScenes::slopeBall(degrees, 0.5f);
                physicalScenesShapeRoller(c, description.bodies[1]);
                const PhysicsSceneVector downhill = PhysicsScenes::slopeDownhill(degrees);
                if (r.kind != PhysicalScenesRelease::Gravity)
                    description.bodies.push_back(physicalScenesStopper(
                        description, downhill, r.kind == PhysicalScenesRelease::FixedStopper ? 0.0f : 10.0f));
                PhysicsSceneWorld& s = build(description);
                const hkpRigidBody* body = s.bodies[1];
                if (r.kind == PhysicalScenesRelease::Gravity)
                    s.world->setGravity(hkVector4::getZero());
                ASSERT_TRUE(s.step(r.step));
                EXPECT_EQ(r.asleep, !body->isActive()) << "before the release";
                if (r.kind == PhysicalScenesRelease::Gravity) {
                    hkVector4 gravity;
                    gravity.set(0.0f, -98.0f, 0.0f);
                    s.world->setGravity(gravity);
                } else {
                    ASSERT_TRUE(s.world->removeEntity(s.bodies[2]));
                }
                const int asleep = firstAsleepStep(body, stepsIn(1.0f));
                const double speed = 98.0 * std::sin(double(degrees) * 3.14159265358979 / 180.0) /
                                     (1.0 + c.inertiaOverMassRadiusSquared);
                const hkReal v = physicalScenesAlong(body->getLinearVelocity(), downhill);
                std::printf("[ released ] %s on %.1f degrees, %s after %d steps: %.4f m/s a second later (exact "
                            "%.4f), asleep after %d steps\n",
                            c.name, double(degrees), physicalScenesReleaseName(r.kind), r.step, double(v), speed,
                            asleep);
                EXPECT_EQ(-1, asleep) << "fell asleep after its release";
                EXPECT_NEAR(speed, v, 0.02 * speed) << "the speed a second after the release";
            }
}

// A ball asleep against a stopper that a keyframed body (moved by the game, not by contacts) makes: taking the
// stopper away lets the ball roll on at the exact rolling speed, as a fixed stopper's removal does.
TEST_F(PhysicalScenesTest, BallAsleepAgainstAKeyframedStopperRollsOnWhenItIsRemoved) {
    const float degrees = 1.0f;
    PhysicsScene description = PhysicsScenes::slopeBall(degrees, 0.5f);
    const PhysicsSceneVector downhill = PhysicsScenes::slopeDownhill(degrees);
    description.bodies.push_back(physicalScenesStopper(description, downhill, 10.0f));
    PhysicsSceneWorld& s = build(description);
    s.bodies[2]->setMotionType(hkpMotion::MOTION_KEYFRAMED);
    const hkpRigidBody* body = s.bodies[1];
    ASSERT_TRUE(s.step(480));
    ASSERT_FALSE(body->isActive()) << "the ball never fell asleep against its stopper";
    ASSERT_TRUE(s.world->removeEntity(s.bodies[2]));
    ASSERT_TRUE(s.step(stepsIn(1.0f)));
    const double speed = 98.0 * std::sin(double(degrees) * 3.14159265358979 / 180.0) / 1.4;
    const hkReal v = physicalScenesAlong(body->getLinearVelocity(), downhill);
    std::printf("[ keyframed stopper ] %.4f m/s a second after the removal (exact %.4f), awake %d\n", double(v), speed,
                int(body->isActive()));
    EXPECT_TRUE(body->isActive());
    EXPECT_NEAR(speed, v, 0.02 * speed);
}

// The ball held by a fixed stopper and let go (or let go at once), at other solver settings and far from the origin:
// whatever the settings, it rolls on at the exact rolling speed and does not fall asleep on the way.
TEST_F(PhysicalScenesTest, BallReleasedOnShallowSlopesRollsOnAtOtherSolverSettings) {
    struct Case {
        int iterations;
        int microSteps;
        float offset;
        int held;
    };
    const Case cases[] = {{1, 4, 0.0f, 23},   {16, 4, 0.0f, 23}, {4, 1, 0.0f, 23},  {4, 2, 0.0f, 23},
                          {4, 4, 1e4f, 23},   {4, 4, 1e5f, 23},  {1, 4, 0.0f, 480}, {16, 4, 0.0f, 480},
                          {4, 1, 0.0f, 480},  {4, 2, 0.0f, 480}, {4, 4, 1e4f, 480}, {4, 4, 1e5f, 480},
                          {16, 1, 0.0f, 100}, {4, 4, 0.0f, 100}, {4, 4, 0.0f, 200}, {4, 4, 0.0f, 300},
                          {16, 4, 0.0f, 0},   {8, 4, 0.0f, 23},  {8, 4, 0.0f, 480}};
    for (const Case& c : cases)
        for (const float degrees : {0.5f, 1.0f, 3.0f}) {
            SCOPED_TRACE(testing::Message() << c.iterations << " it, " << c.microSteps << " micro, offset " << c.offset
                                            << ", held " << c.held << ", " << degrees << " deg");
            PhysicsScene description = PhysicsScenes::slopeBall(degrees, 0.5f);
            description.world.solverIterations = c.iterations;
            description.world.solverMicroSteps = c.microSteps;
            const PhysicsSceneVector downhill = PhysicsScenes::slopeDownhill(degrees);
            description.bodies.push_back(physicalScenesStopper(description, downhill, 0.0f));
            for (PhysicsSceneBody& b : description.bodies)
                b.position.z += c.offset;
            PhysicsSceneWorld& s = build(description);
            const hkpRigidBody* body = s.bodies[1];
            ASSERT_TRUE(s.step(c.held));
            const bool asleepBefore = !body->isActive();
            ASSERT_TRUE(s.world->removeEntity(s.bodies[2]));
            const int asleep = firstAsleepStep(body, stepsIn(1.0f));
            const double speed = 98.0 * std::sin(double(degrees) * 3.14159265358979 / 180.0) / 1.4;
            const hkReal v = physicalScenesAlong(body->getLinearVelocity(), downhill);
            std::printf(
                "[ released ] it %d micro %d off %g held %d deg %.1f: asleep before %d, v %.4f exact %.4f (%+.2f%%), "
                "asleep after %d\n",
                c.iterations, c.microSteps, double(c.offset), c.held, double(degrees), int(asleepBefore), double(v),
                speed, 100.0 * (double(v) / speed - 1.0), asleep);
            EXPECT_EQ(-1, asleep);
            EXPECT_NEAR(speed, v, 0.02 * speed);
        }
}

// A box released from rest on a slope whose friction holds it stays where it settled, and, at rest, falls asleep
// within a second, as a box on the floor does: gravity pulls on it, but nothing it does grows.
TEST_F(PhysicalScenesTest, BoxHeldByFrictionOnASlopeStaysAndSleeps) {
    struct Case {
        float degrees;
        float friction;
    };
    for (const Case c : {Case{0.5f, 0.5f}, Case{5.0f, 0.5f}, Case{30.0f, 0.7f}}) {
        SCOPED_TRACE(testing::Message() << c.degrees << " degrees, friction " << c.friction);
        PhysicsSceneWorld& s = build(PhysicsScenes::slope(c.degrees, c.friction));
        const hkpRigidBody* box = s.bodies[1];
        const hkVector4 start = physicalScenesCentre(box);
        const int asleep = firstAsleepStep(box, stepsIn(3.0f));
        hkVector4 moved;
        moved.setSub4(physicalScenesCentre(box), start);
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
TEST_F(PhysicalScenesTest, PendulumReleasedFromRestSwingsOnWithSleepOn) {
    const hkReal inertia = (4.0f + 0.01f) / 12.0f + 1.0f; // about the pivot (kg m^2)
    const double period = 2.0 * 3.14159265358979 * std::sqrt(double(inertia) / 98.0);
    const int steps = int(std::lround(4.0 * period * 240.0));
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
                const hkReal a = physicalScenesSwing(sleeping.bodies[0]);
                lowest = std::min(lowest, a);
                differs = std::max(differs, std::fabs(a - physicalScenesSwing(awake.bodies[0])));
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

// A ball asleep against a fixed stopper that the game moves away (set a new position or transform) rolls on at the
// exact rolling speed, whether the stopper moves a little or far off, at any solver iteration count; a ball asleep
// against its own stopper far from the moved one sleeps on. Moved a little, the stopper is met again: the ball's
// new point with it, found while they are still apart by up to the collision tolerance, must not brake it.
TEST_F(PhysicalScenesTest, BallAsleepAgainstAMovedStopperRollsOnAndAFarBallSleepsOn) {
    struct Case {
        int iterations;
        float moved; // downhill (m): the ball rolls 0.61 m in a second
        bool transform;
    };
    const Case cases[] = {{1, 1.0f, false},   {4, 1.0f, false},   {8, 1.0f, true},  {16, 1.0f, false},
                          {4, 100.0f, false}, {16, 100.0f, true}, {4, 3.0f, true},  {1, 0.5f, false},
                          {4, 0.5f, true},    {8, 0.5f, false},   {16, 0.5f, true}, {4, 0.2f, false}};
    const float degrees = 1.0f;
    const PhysicsSceneVector downhill = PhysicsScenes::slopeDownhill(degrees);
    const double acceleration = 98.0 * std::sin(double(degrees) * 3.14159265358979 / 180.0) / 1.4; // (m/s^2)
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.iterations << " it, moved " << c.moved
                                        << (c.transform ? " by transform" : ""));
        PhysicsScene description = PhysicsScenes::slopeBall(degrees, 0.5f);
        description.world.solverIterations = c.iterations;
        const PhysicsSceneBody roller = description.bodies[1];
        const PhysicsSceneBody stopper = physicalScenesStopper(description, downhill, 0.0f);
        description.bodies.push_back(stopper);
        // The same ball and stopper far across the slope.
        description.bodies[0].halfExtents.z = 70.0f;
        for (PhysicsSceneBody b : {roller, stopper}) {
            b.position.z += 60.0f;
            description.bodies.push_back(b);
        }
        PhysicsSceneWorld& s = build(description);
        const hkpRigidBody* body = s.bodies[1];
        const hkpRigidBody* farBall = s.bodies[3];
        ASSERT_TRUE(s.step(480));
        ASSERT_FALSE(body->isActive()) << "the ball never fell asleep against its stopper";
        ASSERT_FALSE(farBall->isActive()) << "the far ball never fell asleep against its stopper";
        hkpRigidBody* moved = s.bodies[2];
        hkVector4 to = moved->getTransform().getTranslation();
        to.addMul4(c.moved, hkVector4(downhill.x, downhill.y, downhill.z));
        if (c.transform) {
            hkTransform t = moved->getTransform();
            t.getTranslation() = to;
            moved->setTransform(t);
        } else {
            moved->setPosition(to);
        }
        int asleep = -1;
        int farAwake = 0;
        // Watched for a second, or until the ball has rolled nine tenths of the way to the moved stopper, short
        // of meeting it again.
        const int watched = std::min(stepsIn(1.0f), int(std::sqrt(2.0 * 0.9 * c.moved / acceleration) * 240.0));
        for (int k = 1; k <= watched; ++k) {
            ASSERT_TRUE(s.step());
            if (asleep < 0 && !body->isActive())
                asleep = k;
            farAwake += farBall->isActive() ? 1 : 0;
        }
        const hkReal v = physicalScenesAlong(body->getLinearVelocity(), downhill);
        const double exact = acceleration * watched / 240.0;
        std::printf("[ moved stopper ] it %d moved %g%s: v %.4f after %d steps, exact %.4f (%+.2f%%), asleep after "
                    "%d, far ball awake %d steps\n",
                    c.iterations, double(c.moved), c.transform ? " (transform)" : "", double(v), watched, exact,
                    100.0 * (double(v) / exact - 1.0), asleep, farAwake);
        EXPECT_EQ(-1, asleep);
        EXPECT_NEAR(exact, v, 0.02 * exact);
        EXPECT_EQ(0, farAwake);
    }
}

// A ball asleep against a fixed stopper that the game sets to the pose it already has, every frame (as a game that
// copies its level's poses into the world does): nothing moved, so the ball sleeps on and stays where it is.
TEST_F(PhysicalScenesTest, BallAsleepAgainstAFixedStopperSetToItsOwnPoseSleepsOn) {
    const float degrees = 1.0f;
    const PhysicsSceneVector downhill = PhysicsScenes::slopeDownhill(degrees);
    for (const bool transform : {false, true}) {
        SCOPED_TRACE(transform ? "by transform" : "by position");
        PhysicsScene description = PhysicsScenes::slopeBall(degrees, 0.5f);
        description.bodies.push_back(physicalScenesStopper(description, downhill, 0.0f));
        PhysicsSceneWorld& s = build(description);
        const hkpRigidBody* ball = s.bodies[1];
        ASSERT_TRUE(s.step(480));
        ASSERT_FALSE(ball->isActive()) << "the ball never fell asleep against its stopper";
        const hkVector4 before = physicalScenesCentre(ball);
        hkpRigidBody* still = s.bodies[2];
        const hkTransform pose = still->getTransform();
        int awake = 0;
        for (int k = 0; k < stepsIn(2.0f); ++k) {
            if (k % 4 == 0) {
                if (transform)
                    still->setTransform(pose);
                else
                    still->setPosition(pose.getTranslation());
            }
            ASSERT_TRUE(s.step());
            awake += ball->isActive() ? 1 : 0;
        }
        const hkVector4& after = physicalScenesCentre(ball);
        const hkReal moved = std::hypot(after(0) - before(0), after(1) - before(1));
        std::printf("[ own pose ] %s: ball awake %d of %d steps, moved %.2e m\n", transform ? "transform" : "position",
                    awake, stepsIn(2.0f), double(moved));
        EXPECT_EQ(0, awake);
        EXPECT_LT(moved, 1e-5f);
    }
}
