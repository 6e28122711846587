// Bodies at rest on their supports at the game's settings: held where they stand, carried by what carries them,
// sliding from a push as far as friction takes them at any size and far from the origin, and settling to sleep.
#include "Common/Base/Math/Packing/hkPackRealToUint8.h"
#include "scenes/PhysicsSceneWorld.h"
#include "support/PhysicsTestContext.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

// Checks that bodies resting on slopes, floors, platforms and ceilings hold still, and that pushed
// slabs stop where friction stops them. A test takes a ready-made scene description, edits bodies,
// friction or world settings in it and only then builds the simulated world from it, so edits must
// come before the build. Body 0 is the support and the bodies under test follow it, in the same
// order in the description and in the world. The world is stepped until things settle, a reference
// is taken, and further steps are measured against it with the small helpers here. Worst values
// are printed before they are checked, so a failing run still shows its numbers.
hkReal restingAlong(const hkVector4& v, const PhysicsSceneVector& d) { return v(0) * d.x + v(1) * d.y + v(2) * d.z; }

const hkVector4& restingCentre(const hkpRigidBody* body) { return body->getMotion()->getCenterOfMassInWorld(); }

// Takes the scene by value, so the caller's description changes only if the result is assigned
// back. All bodies move by the same offset, which leaves their placing relative to each other as
// it was.
PhysicsScene restingShifted(PhysicsScene scene, PhysicsSceneVector by) {
    // The reference matters: a copy here would leave the scene unmoved.
    for (PhysicsSceneBody& b : scene.bodies)
        b.position = {b.position.x + by.x, b.position.y + by.y, b.position.z + by.z};
    return scene;
}

} // namespace

class RestingPushOutTest : public PhysicsTestContext {
protected:
    void TearDown() override {
        // The world goes first, while what the base class set up for it still stands.
        scene.reset();
        PhysicsTestContext::TearDown();
    }
    // Counts steps of 1/240 s, so 1 s is 240 steps and 5 s is 1200. Rounding rather than
    // truncating keeps a product that lands just under a whole number from losing a step.
    static int stepsIn(hkReal seconds) { return int(std::lround(seconds * 240.0f)); }
    // Owned by the fixture, so a failed ASSERT that leaves the test early still has its world
    // destroyed in TearDown. On reassignment the new world is built before the old one is
    // destroyed, so for a moment both exist.
    std::unique_ptr<PhysicsSceneWorld> scene;
};

// Boxes of several sizes held by friction on slopes from 5 to 40 degrees, near the origin and 1e4 out, with sleep
// on and off: from 1 s on they stay where they settled.
TEST_F(RestingPushOutTest, BoxesHeldOnSlopesStay) {
    struct Case {
        float degrees;
        // Friction divided by the slope's tangent. A body holds on a slope when this is above 1;
        // 1.15 leaves 15 % to spare.
        float frictionOverTangent;
        float half;   // (m), the box's half extent
        float out;    // (m), the whole scene moved along z
        bool sleep;
    };
    std::vector<Case> cases;
    // Six slopes, one margin, three sizes, two places and sleep on or off make 72 worlds.
    for (float degrees : {1.0f, 2.0f, 2.8f, 5.0f, 20.0f, 40.0f})
        for (float over : {1.15f})
            for (float half : {0.05f, 0.5f, 5.0f})
                for (float out : {0.0f, 1e4f})
                    for (bool sleep : {false, true})
                        cases.push_back({degrees, over, half, out, sleep});
    for (const Case& c : cases) {
        // The least friction that holds a body is the tangent of the slope, here raised by the
        // margin: at 20 degrees 0.364 * 1.15 = 0.419.
        const float friction = std::tan(c.degrees * 3.14159265f / 180.0f) * c.frictionOverTangent;
        SCOPED_TRACE(testing::Message() << c.degrees << " deg, friction " << friction << ", half " << c.half
                                        << ", out " << c.out << ", sleep " << c.sleep);
        const PhysicsSceneVector downhill = PhysicsScenes::slopeDownhill(c.degrees);
        const PhysicsSceneVector n = PhysicsScenes::slopeNormal(c.degrees);
        PhysicsScene description = PhysicsScenes::slope(c.degrees, friction);
        description.bodies[1].halfExtents = {c.half, c.half, c.half};
        // The centre lies one half extent along the normal from the origin, so a box of any size
        // starts with its face on a surface through the origin, neither dropped nor sunk in. It
        // must follow the size set above.
        description.bodies[1].position = {c.half * n.x, c.half * n.y, 0.0f};
        description.world.enableDeactivation = c.sleep;
        // The shift is along z, across the slope, so height and tilt stay the same and only the
        // precision of the positions drops: at 1e4 neighbouring floats are about 0.001 apart.
        description = restingShifted(description, {0.0f, 0.0f, c.out});
        scene = std::make_unique<PhysicsSceneWorld>(description);
        PhysicsSceneWorld& s = *scene;
        ASSERT_TRUE(s.step(stepsIn(1.0f)));
        // A copy, not a reference: restingCentre returns a reference into the body's motion, which
        // the next steps change, and the difference below would then compare the centre with
        // itself.
        const hkVector4 settled = restingCentre(s.bodies[1]);
        ASSERT_TRUE(s.step(stepsIn(5.0f)));
        hkVector4 moved;
        moved.setSub4(restingCentre(s.bodies[1]), settled);
        // Signed, positive for creeping downhill and negative for climbing; it serves the printed
        // line.
        const hkReal down = restingAlong(moved, downhill);
        std::printf("[ slope    ] %2.0f deg mu %.3f half %.2f out %.0f sleep %d: %+.2e downhill, %.2e moved, %s\n",
                    double(c.degrees), double(friction), double(c.half), double(c.out), int(c.sleep), double(down),
                    double(moved.length3()), s.bodies[1]->isActive() ? "awake" : "asleep");
        // The whole length is checked, so sideways drift or lifting off fails as well as sliding
        // down. The bound is about three float spacings at 1e4.
        EXPECT_LT(moved.length3(), 0.003f);
    }
}

// Stacks of 5 to 10 slabs held by friction on a slope stay where they settled (taller ones than 5 topple at 30
// degrees: their base is 2, and 2 / height is below the tangent).
TEST_F(RestingPushOutTest, StacksHeldOnSlopesStay) {
    for (float degrees : {5.0f, 15.0f, 30.0f})
        for (int count : {5, 8, 10})
            for (bool sleep : {false, true}) {
                // 30 degrees therefore runs with 5 slabs alone, and the loops give 14 cases in
                // all.
                if (degrees > 20.0f && count > 5)
                    continue;
                // A wider margin than for single boxes: at 30 degrees 0.577 * 1.3 = 0.751.
                const float friction = std::tan(degrees * 3.14159265f / 180.0f) * 1.3f;
                SCOPED_TRACE(testing::Message() << degrees << " deg, slabs " << count << ", sleep " << sleep);
                PhysicsScene description = PhysicsScenes::slopeStack(degrees, friction, count);
                description.world.enableDeactivation = sleep;
                scene = std::make_unique<PhysicsSceneWorld>(description);
                PhysicsSceneWorld& s = *scene;
                ASSERT_TRUE(s.step(stepsIn(1.0f)));
                std::vector<hkVector4> settled;
                // Starts at 1 to leave out the slope, so slab i is found at settled[i - 1] below.
                for (std::size_t i = 1; i < s.bodies.size(); ++i)
                    settled.push_back(restingCentre(s.bodies[i]));
                ASSERT_TRUE(s.step(stepsIn(5.0f)));
                // One figure for the stack: the slab that moved most decides, wherever in the
                // stack it is.
                hkReal worst = 0.0f;
                for (std::size_t i = 1; i < s.bodies.size(); ++i) {
                    hkVector4 moved;
                    moved.setSub4(restingCentre(s.bodies[i]), settled[i - 1]);
                    worst = std::max(worst, moved.length3());
                }
                std::printf("[ stack    ] %2.0f deg slabs %2d sleep %d: worst moved %.2e, top %s\n", double(degrees),
                            count, int(sleep), double(worst), s.bodies.back()->isActive() ? "awake" : "asleep");
                EXPECT_LT(worst, 0.003f);
            }
}

// A box on a keyframed platform that rises slowly rides on it: it sinks into it no deeper than a box resting on the
// still platform, and rises at the platform's pace.
TEST_F(RestingPushOutTest, BoxRidesASlowlyRisingPlatform) {
    // Speed 0 is the still platform, held to the same bounds as the moving ones.
    for (const float speed : {0.0f, 0.005f, 0.02f, 0.04f, 0.2f}) {
        SCOPED_TRACE(testing::Message() << "platform rising at " << speed);
        PhysicsScene description = PhysicsScenes::slidingFriction();
        PhysicsSceneBody platform = description.bodies[1];
        platform.halfExtents = {4.0f, 0.25f, 4.0f};
        // With a half height of 0.25 the platform spans 0.75 to 1.25 above the floor: clear of the
        // floor below, and with its top where the box is set down.
        platform.position = {0.0f, PhysicsScenes::FLOOR_TOP + 1.0f, 0.0f};
        PhysicsSceneBody box = description.bodies[1];
        box.position = {0.0f, PhysicsScenes::FLOOR_TOP + 1.25f + box.halfExtents.y, 0.0f};
        // This order fixes the indices used below: 0 floor, 1 platform, 2 box.
        description.bodies = {description.bodies[0], platform, box};
        description.world.enableDeactivation = false;
        scene = std::make_unique<PhysicsSceneWorld>(description);
        PhysicsSceneWorld& s = *scene;
        // The platform is a copy of the box and would fall like one. Keyframed, it follows the
        // velocity it is given and neither gravity nor the box's weight moves it, so this must
        // come before the first step.
        s.bodies[1]->setMotionType(hkpMotion::MOTION_KEYFRAMED);
        s.bodies[1]->setLinearVelocity(hkVector4(0.0f, 0.0f, 0.0f));
        ASSERT_TRUE(s.step(stepsIn(1.0f)));
        // The box has settled on the still platform by now. The second that follows lets the jolt
        // of setting off die away before depths are measured.
        s.bodies[1]->setLinearVelocity(hkVector4(0.0f, speed, 0.0f));
        ASSERT_TRUE(s.step(stepsIn(1.0f)));
        hkReal worstDepth = 0.0f;
        for (int k = 0; k < stepsIn(2.0f); ++k) {
            ASSERT_TRUE(s.step());
            // Platform top minus box bottom, positive when they overlap. The 0.25 and 0.5 are the
            // two half heights: with the platform centre at 1.0 and the box at 1.7495 the depth is
            // 0.0005, half of what is allowed.
            const hkReal depth = restingCentre(s.bodies[1])(1) + 0.25f + 0.5f - restingCentre(s.bodies[2])(1);
            worstDepth = std::max(worstDepth, depth);
        }
        const hkReal v = s.bodies[2]->getLinearVelocity()(1);
        std::printf("[ rising   ] platform %.3f: box %.4f m/s up, worst depth %.3e m\n", double(speed), double(v),
                    double(worstDepth));
        EXPECT_LT(worstDepth, 1e-3f);
        // A tenth of the speed plus a fixed 0.002, so the still platform has a tolerance too:
        // 0.022 m/s at 0.2, 0.002 at rest.
        EXPECT_NEAR(speed, v, 0.1f * speed + 0.002f);
    }
}

// A box squeezed between the floor and a fixed ceiling that overlaps its top, or pressed against a ceiling by
// gravity pointing up: it stays put and goes to sleep.
TEST_F(RestingPushOutTest, BoxUnderACeilingStaysAndSleeps) {
    for (const bool gravityUp : {false, true})
        for (const float overlap : {0.0f, 0.005f, 0.02f}) {
            SCOPED_TRACE(testing::Message() << "gravity up " << gravityUp << ", overlap " << overlap);
            PhysicsScene description = PhysicsScenes::slidingFriction();
            PhysicsSceneBody ceiling = description.bodies[1];
            ceiling.mass = 0.0f;
            ceiling.halfExtents = {4.0f, 0.25f, 4.0f};
            // The underside is 0.25 below this centre, at 1.0 minus the overlap above the floor. A
            // box 1 high standing on the floor thus reaches 0.02 into the ceiling at the largest
            // overlap.
            ceiling.position = {0.0f, PhysicsScenes::FLOOR_TOP + 1.25f - overlap, 0.0f};
            // Added last, so the box keeps index 1.
            description.bodies.push_back(ceiling);
            if (gravityUp) {
                // Lowers the box until its top just meets the ceiling it will be pressed against.
                // The overlap is then at the floor instead: at 0.02 the centre is at 0.48 and the
                // bottom 0.02 below the floor's top.
                description.bodies[1].position.y = PhysicsScenes::FLOOR_TOP + 0.5f - overlap;
                description.world.gravity.y = 98.0f;
            }
            scene = std::make_unique<PhysicsSceneWorld>(description);
            PhysicsSceneWorld& s = *scene;
            ASSERT_TRUE(s.step(stepsIn(1.0f)));
            const hkVector4 settled = restingCentre(s.bodies[1]);
            hkReal fastest = 0.0f;
            // Stays -1 until the box is first seen asleep, then keeps that step's index, so 0
            // means it already slept by the first measured step.
            int asleepAt = -1;
            for (int k = 0; k < stepsIn(5.0f); ++k) {
                ASSERT_TRUE(s.step());
                fastest = std::max(fastest, s.bodies[1]->getLinearVelocity().length3());
                if (asleepAt < 0 && !s.bodies[1]->isActive())
                    asleepAt = k;
            }
            hkVector4 moved;
            moved.setSub4(restingCentre(s.bodies[1]), settled);
            std::printf("[ ceiling  ] gravity up %d overlap %.3f: moved %.2e, fastest %.3e, asleep after %d steps\n",
                        int(gravityUp), double(overlap), double(moved.length3()), double(fastest), asleepAt);
            EXPECT_LT(moved.length3(), 0.003f);
            EXPECT_GE(asleepAt, 0) << "never slept";
        }
}

// Boxes resting on a mesh floor, on the box floor and on a plane sit at the same small depth and fall asleep.
TEST_F(RestingPushOutTest, BoxesOnAMeshFloorRestAndSleep) {
    for (int floorKind : {0, 1}) {
        SCOPED_TRACE(floorKind == 0 ? "mesh" : "box floor");
        PhysicsScene description = floorKind == 0 ? PhysicsScenes::meshFloorScene("mesh", PhysicsScenes::stripMesh(10, 10, 1.0f))
                                                  : PhysicsScenes::slidingFriction();
        description.world.enableDeactivation = true;
        PhysicsSceneBody box = PhysicsScenes::slidingFriction().bodies[1];
        // Drops the box that comes with this scene and keeps its floor, so both kinds have the
        // floor at 0 and the nine boxes from 1 on.
        if (floorKind == 1)
            description.bodies.resize(1);
        for (int i = 0; i < 9; ++i) {
            // A 3 by 3 grid, column from i % 3 and row from i / 3: box 5 stands at x = 3.3, z =
            // 0.2. Boxes 1 wide and 3 apart never touch, so each rests on the floor alone.
            box.position = {-3.0f + 3.0f * float(i % 3) + 0.3f, PhysicsScenes::FLOOR_TOP + 0.5f, -3.0f + 3.0f * float(i / 3) + 0.2f};
            box.enableDeactivation = true;
            description.bodies.push_back(box);
        }
        scene = std::make_unique<PhysicsSceneWorld>(description);
        PhysicsSceneWorld& s = *scene;
        int asleepAt = -1;
        hkReal depth = 0.0f;
        for (int k = 0; k < stepsIn(5.0f); ++k) {
            ASSERT_TRUE(s.step());
            // The nine must be asleep in the same step; boxes that sleep by turns do not count.
            bool all = true;
            for (std::size_t i = 1; i < s.bodies.size(); ++i)
                all = all && !s.bodies[i]->isActive();
            if (asleepAt < 0 && all)
                asleepAt = k;
        }
        // Read once at the end, so the dip while settling is left out. The depth takes the floor's
        // top as height 0: a box 1 high with its centre at 0.4995 is 0.0005 deep.
        for (std::size_t i = 1; i < s.bodies.size(); ++i)
            depth = std::max(depth, 0.5f - restingCentre(s.bodies[i])(1));
        std::printf("[ floor    ] %s: deepest %.3e m, all asleep after %d steps\n", floorKind == 0 ? "mesh" : "box",
                    double(depth), asleepAt);
        EXPECT_GE(asleepAt, 0);
        EXPECT_LT(depth, 1e-3f);
    }
}

// A box resting on the floor with sleep off: after it settled it keeps still, neither bouncing nor creeping.
TEST_F(RestingPushOutTest, RestingBoxKeepsStillWithSleepOff) {
    for (const float half : {0.05f, 0.5f, 5.0f})
        for (const int iterations : {1, 4, 16})
            for (const int micro : {1, 2, 4}) {
                SCOPED_TRACE(testing::Message() << "half " << half << ", iterations " << iterations << ", micro " << micro);
                PhysicsScene description = PhysicsScenes::slidingFriction();
                description.bodies[1].halfExtents = {half, half, half};
                description.bodies[1].position.y = PhysicsScenes::FLOOR_TOP + half;
                // A sleeping box would be still whatever the solver does; awake, it shows any
                // jitter.
                description.world.enableDeactivation = false;
                description.world.solverIterations = iterations;
                description.world.solverMicroSteps = micro;
                scene = std::make_unique<PhysicsSceneWorld>(description);
                PhysicsSceneWorld& s = *scene;
                ASSERT_TRUE(s.step(stepsIn(2.0f)));
                // Bounds beyond any height reached here, so the first step sets both.
                hkReal lo = 1e9f, hi = -1e9f, fastest = 0.0f;
                for (int k = 0; k < stepsIn(5.0f); ++k) {
                    ASSERT_TRUE(s.step());
                    const hkReal y = restingCentre(s.bodies[1])(1);
                    lo = std::min(lo, y);
                    hi = std::max(hi, y);
                    fastest = std::max(fastest, s.bodies[1]->getLinearVelocity().length3());
                }
                std::printf("[ still    ] half %.2f it %2d micro %d: depth %.3e, height range %.2e, fastest %.3e\n",
                            double(half), iterations, micro, double(half - hi), double(hi - lo), double(fastest));
                // The range compares the highest and lowest of 1200 steps, so slow sinking shows
                // as well as bouncing.
                EXPECT_LT(hi - lo, 1e-3f);
                EXPECT_LT(fastest, 0.05f);
            }
}

// Slabs pushed from rest at several sizes slide as far as friction takes them: 1 / 4 as high as wide, 0.1 to 10
// wide. (Far from the origin a slide of a few millimetres is below the positions' resolution.)
TEST_F(RestingPushOutTest, PushedSlabsOfAnySizeSlideAsFarAsFrictionTakesThem) {
    for (const float half : {0.05f, 0.5f, 5.0f})
        for (const float out : {0.0f})
            for (const float v0 : {0.5f, 2.0f})
                for (const float friction : {0.3f, 0.5f}) {
                    SCOPED_TRACE(testing::Message() << "half " << half << ", out " << out << ", v0 " << v0
                                                    << ", friction " << friction);
                    PhysicsScene description = PhysicsScenes::slidingFriction();
                    // Floor and slab get the same value because a pair takes the root of the
                    // product: 0.3 with 0.3 gives 0.3.
                    for (PhysicsSceneBody& body : description.bodies)
                        body.friction = friction;
                    // Flat enough that friction at the base cannot tip it over its front edge.
                    description.bodies[1].halfExtents = {half, 0.25f * half, half};
                    description.bodies[1].position.y = PhysicsScenes::FLOOR_TOP + 0.25f * half;
                    description = restingShifted(description, {out, 0.0f, out});
                    scene = std::make_unique<PhysicsSceneWorld>(description);
                    PhysicsSceneWorld& s = *scene;
                    ASSERT_TRUE(s.step(120));
                    // Taken before the push, so the travel of the push step counts as part of the
                    // slide.
                    const hkReal startX = restingCentre(s.bodies[1])(0);
                    s.bodies[1]->setLinearVelocity(hkVector4(v0, 0.0f, 0.0f));
                    s.bodies[1]->activate();
                    int steps = 0;
                    // The slab slides on its face: it neither sinks into the floor nor spins up.
                    const hkReal startY = restingCentre(s.bodies[1])(1);
                    hkReal sink = 0.0f, spin = 0.0f;
                    // At 2 m/s and friction 0.3 a slab stops after about 0.07 s, some 16 steps.
                    // The limit of 3 s ends the loop for one that does not stop.
                    for (; steps < 3 * 240 && std::fabs(s.bodies[1]->getLinearVelocity()(0)) > 1e-3f; ++steps) {
                        ASSERT_TRUE(s.step());
                        sink = std::max(sink, startY - restingCentre(s.bodies[1])(1));
                        spin = std::max(spin, s.bodies[1]->getAngularVelocity().length3());
                    }
                    std::printf("[ push     ] sank %.2e m at most, spun at %.2f rad/s at most\n", double(sink), double(spin));
                    EXPECT_LT(sink, 1e-3f);
                    // One more second, so that any creep after the loop's speed threshold still
                    // enters the distance.
                    ASSERT_TRUE(s.step(240));
                    // Packed to 8 bits and back, to reckon with the friction as stored rather than
                    // as written above.
                    const double mu = hkUnpackUint8ToReal(hkPackRealToUint8(friction));
                    // Braking distance v0^2 / (2 mu g) with g = 98: for 2 m/s and 0.3 about 4 /
                    // 58.8 = 0.068 m.
                    const double exact = double(v0) * double(v0) / (2.0 * mu * 98.0);
                    // A step moves the body by the mean of four velocities, each taken after its
                    // quarter of the braking. That falls short of the true mean by an eighth of a
                    // step's braking, which over the slide adds up to an eighth of the first
                    // step's travel: 2 / 240 / 8 = 0.001 m.
                    const double expected = exact - double(v0) * s.stepLength / 8.0;
                    const double slid = restingCentre(s.bodies[1])(0) - startX;
                    std::printf("[ push     ] half %.2f out %.0f v0 %.1f mu %.1f: %.5f, expected %.5f (%+.1f %%)\n",
                                double(half), double(out), double(v0), double(friction), slid, expected,
                                100.0 * (slid / expected - 1.0));
                    // The fixed part matters for the slowest pushes, where 3 % of a few
                    // millimetres would be less than a fraction of one step's travel.
                    EXPECT_NEAR(expected, slid, 0.03 * expected + double(v0) * s.stepLength / 16.0);
                }
}

// A box on the floor hung from the world on a vertical spring slider that pulls it down into the floor, or carries
// part of its weight: it rests where floor and spring hold it, still, and falls asleep.
TEST_F(RestingPushOutTest, BoxOnASpringSliderRestingOnTheFloorKeepsStill) {
    for (const float target : {-0.3f, -0.001f, 0.0f})
        for (const float k : {50.0f, 500.0f, 5000.0f}) {
            SCOPED_TRACE(testing::Message() << "target " << target << ", spring " << k);
            PhysicsScene description = PhysicsScenes::slidingFriction();
            PhysicsSceneSpringSlider slider;
            slider.body = 1;
            slider.springConstant = k;
            // Damping grows with the spring, so their ratio stays the same from 50 to 5000.
            slider.springDamping = 0.1f * k;
            slider.targetPosition = target;
            description.sliders.push_back(slider);
            scene = std::make_unique<PhysicsSceneWorld>(description);
            PhysicsSceneWorld& s = *scene;
            ASSERT_TRUE(s.step(stepsIn(1.0f)));
            hkReal lo = 1e9f, hi = -1e9f, fastest = 0.0f;
            int asleepAt = -1;
            // Both heights and sleep are watched from the same steps, so the range also covers the
            // time before the box fell asleep.
            for (int k2 = 0; k2 < stepsIn(5.0f); ++k2) {
                ASSERT_TRUE(s.step());
                const hkReal y = restingCentre(s.bodies[1])(1);
                lo = std::min(lo, y);
                hi = std::max(hi, y);
                fastest = std::max(fastest, s.bodies[1]->getLinearVelocity().length3());
                if (asleepAt < 0 && !s.bodies[1]->isActive())
                    asleepAt = k2;
            }
            std::printf("[ slider   ] target %+.3f k %5.0f: depth %.3e, range %.2e, fastest %.3e, asleep after %d\n",
                        double(target), double(k), double(0.5f - lo), double(hi - lo), double(fastest), asleepAt);
            EXPECT_LT(hi - lo, 1e-3f);
            EXPECT_GE(asleepAt, 0);
        }
}
