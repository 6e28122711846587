// Slabs sent along the floor at the game's settings stop where friction alone stops them: neither the calming of
// slow bodies nor the judgement of bodies that lean on each other may brake them on top of it, nor let them run on.
#include "Common/Base/Math/Packing/hkPackRealToUint8.h"
#include "scenes/PhysicsSceneWorld.h"
#include "support/PhysicsTestContext.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

// The distance the engine's own integrator slides a body sent at v0 that friction decelerates at a (m/s^2): each step
// of length dt takes a dt from the velocity in four equal solver steps and moves the body by the mean of their four
// velocities.
double slidingStopDiscreteDistance(double v0, double a, double dt) {
    double v = v0;
    double travelled = 0.0;
    while (v > 0.0) {
        double sum = 0.0;
        for (int k = 1; k <= 4; ++k)
            sum += std::max(0.0, v - a * dt * k / 4.0);
        travelled += sum / 4.0 * dt;
        v = std::max(0.0, v - a * dt);
    }
    return travelled;
}

} // namespace

class SlidingStopTest : public PhysicsTestContext {
protected:
    struct Case {
        float v0;       // (m/s)
        float friction; // of the bottom slab on the floor
        int slabs;      // stacked on each other
    };

    void TearDown() override {
        scene.reset();
        PhysicsTestContext::TearDown();
    }

    // Each case at v0 of 2, 5 and 20 m/s and frictions 0.3 and 0.5.
    static std::vector<Case> cases(int slabs) {
        std::vector<Case> all;
        for (const float v0 : {2.0f, 5.0f, 20.0f})
            for (const float friction : {0.3f, 0.5f})
                all.push_back({v0, friction, slabs});
        return all;
    }

    // Sends the slabs along the floor and checks where each stops.
    void slide(const Case& c);

    std::unique_ptr<PhysicsSceneWorld> scene;
};

// A lone slab, or a stack of two or three, sent along the floor at v0. A stack decelerates as one body at mu g (mu of
// its bottom slab on the floor) and slides as far as the integrator slides a lone body at that deceleration. Between
// the slabs the friction is twice the floor's, so each contact above holds the friction the slabs over it need with
// room to spare: with one friction everywhere every contact would be exactly at its limit, and the least difference
// the first step leaves between the slabs would never be taken back. Slabs, not cubes: a stack of cubes would
// tip over its front edge before friction reached mu g. The slide is measured from the end of the first step (the
// stack's mean velocity then), which takes back what the rows push out of the settled contacts. Stopping short is
// as wrong as sliding on. The game's sleep settings stay on: they must not cut a slide short either.
void SlidingStopTest::slide(const Case& c) {
    SCOPED_TRACE(testing::Message() << "v0 " << c.v0 << ", friction " << c.friction << ", slabs " << c.slabs);
    constexpr float slabHeight = 0.5f; // (m)
    PhysicsScene description = PhysicsScenes::slidingFriction();
    // Pairs take the root of their bodies' product: slabs of 2 mu on a floor of mu / 2 meet it at mu.
    const bool stacked = c.slabs > 1;
    for (PhysicsSceneBody& body : description.bodies)
        body.friction = stacked ? 2.0f * c.friction : c.friction;
    if (stacked)
        description.bodies[0].friction = 0.5f * c.friction;
    PhysicsSceneBody& slab = description.bodies[1];
    slab.halfExtents.y = 0.5f * slabHeight;
    slab.position.y = PhysicsScenes::FLOOR_TOP + 0.5f * slabHeight;
    for (int i = 1; i < c.slabs; ++i)
        description = PhysicsScenes::withNeighbour(description, 1, {0.0f, float(i) * slabHeight, 0.0f});
    scene = std::make_unique<PhysicsSceneWorld>(description);
    PhysicsSceneWorld& s = *scene;
    ASSERT_TRUE(s.step(120)); // the stack settles on its contacts
    for (std::size_t i = 1; i < s.bodies.size(); ++i) {
        s.bodies[i]->setLinearVelocity(hkVector4(c.v0, 0.0f, 0.0f));
        s.bodies[i]->activate();
    }
    ASSERT_TRUE(s.step());
    std::vector<hkReal> startX;
    double v1 = 0.0; // (m/s)
    for (std::size_t i = 1; i < s.bodies.size(); ++i) {
        startX.push_back(s.bodies[i]->getMotion()->getCenterOfMassInWorld()(0));
        v1 += s.bodies[i]->getLinearVelocity()(0) / double(c.slabs);
    }
    const auto sliding = [&] {
        for (std::size_t i = 1; i < s.bodies.size(); ++i)
            if (std::fabs(s.bodies[i]->getLinearVelocity()(0)) > 1e-3f)
                return true;
        return false;
    };
    int steps = 0;
    for (; steps < 3 * 240 && sliding(); ++steps)
        ASSERT_TRUE(s.step());
    ASSERT_LT(steps, 3 * 240) << "still sliding";
    ASSERT_TRUE(s.step(240)); // and stays where it stopped
    const double mu = hkUnpackUint8ToReal(hkPackRealToUint8(c.friction));
    const double expected = slidingStopDiscreteDistance(v1, mu * 98.0, s.stepLength);
    for (std::size_t i = 1; i < s.bodies.size(); ++i) {
        const hkVector4& at = s.bodies[i]->getMotion()->getCenterOfMassInWorld();
        const double slid = at(0) - startX[i - 1];
        std::printf("[ stop     ] v0 %4.1f, friction %.1f (stored %.4f), slabs %d, slab %zu: %.4f m from %.3f m/s, "
                    "exact %.4f (%+.1f %%), %.1e m across, height %.3f\n",
                    double(c.v0), double(c.friction), mu, c.slabs, i, slid, v1, expected,
                    100.0 * (slid / expected - 1.0), double(at(2)), double(at(1)));
        // In a stack the solver's iterations leave the slabs a little apart in the step after the push (the top one
        // up to a quarter of that step's travel), which the slide never takes back.
        const double spread = stacked ? double(c.v0) * s.stepLength / 4.0 : 0.0;
        EXPECT_NEAR(expected, slid, 0.03 * expected + spread) << "slab " << i;
        EXPECT_NEAR(0.0f, at(2), 1e-3f * c.v0) << "slab " << i << " left its path";
        EXPECT_NEAR(PhysicsScenes::FLOOR_TOP + slabHeight * (float(i) - 0.5f), at(1), 0.05f) << "slab " << i << " fell";
    }
}

TEST_F(SlidingStopTest, LoneSlabSentAlongTheFloorStopsWhereFrictionStopsIt) {
    for (const Case& c : cases(1))
        slide(c);
}

TEST_F(SlidingStopTest, StackedSlabsSentAlongTheFloorStopTogetherWhereFrictionStopsThem) {
    for (const int slabs : {2, 3})
        for (const Case& c : cases(slabs))
            slide(c);
}

// Slabs measured from where they stood when pushed: the push step belongs to the slide. Slabs that the calming of
// resting bodies let settle deeper into the floor than their contacts hold them are braked harder in that step than
// friction brakes them, and the slow tail of a slide from a walking pace is a large share of it. The calming off
// (class 1) and 16 iterations must keep to the same distance.
TEST_F(SlidingStopTest, SlabsPushedFromRestSlideFromThePushAsFarAsFrictionTakesThem) {
    struct Settings {
        const char* name;
        int deactivationClass; // -1: the game's
        int iterations;
    };
    for (const Settings& settings : {Settings{"game", -1, 4}, Settings{"class 1", 1, 4}, Settings{"16 iterations", -1, 16}})
        for (const int slabs : {1, 2})
            for (const float v0 : {0.5f, 1.0f, 2.0f, 5.0f})
                for (const float friction : {0.3f, 0.5f}) {
                    SCOPED_TRACE(testing::Message() << settings.name << ", slabs " << slabs << ", v0 " << v0
                                                    << ", friction " << friction);
                    constexpr float slabHeight = 0.5f; // (m)
                    PhysicsScene description = PhysicsScenes::slidingFriction();
                    description.world.solverIterations = settings.iterations;
                    // As in the slides above: slabs of 2 mu on a floor of mu / 2 meet it at mu and each other at 2 mu.
                    const bool stacked = slabs > 1;
                    for (PhysicsSceneBody& body : description.bodies) {
                        body.friction = stacked ? 2.0f * friction : friction;
                        body.deactivationClass = settings.deactivationClass;
                    }
                    if (stacked)
                        description.bodies[0].friction = 0.5f * friction;
                    PhysicsSceneBody& slab = description.bodies[1];
                    slab.halfExtents.y = 0.5f * slabHeight;
                    slab.position.y = PhysicsScenes::FLOOR_TOP + 0.5f * slabHeight;
                    for (int i = 1; i < slabs; ++i)
                        description = PhysicsScenes::withNeighbour(description, 1, {0.0f, float(i) * slabHeight, 0.0f});
                    scene = std::make_unique<PhysicsSceneWorld>(description);
                    PhysicsSceneWorld& s = *scene;
                    ASSERT_TRUE(s.step(120));
                    std::vector<hkReal> startX;
                    std::printf("[ settled  ] %-13s slabs %d: bottom slab %.3e m into the floor\n", settings.name, slabs,
                                double(0.5f * slabHeight - s.bodies[1]->getMotion()->getCenterOfMassInWorld()(1)));
                    for (std::size_t i = 1; i < s.bodies.size(); ++i) {
                        startX.push_back(s.bodies[i]->getMotion()->getCenterOfMassInWorld()(0));
                        s.bodies[i]->setLinearVelocity(hkVector4(v0, 0.0f, 0.0f));
                        s.bodies[i]->activate();
                    }
                    const auto sliding = [&] {
                        for (std::size_t i = 1; i < s.bodies.size(); ++i)
                            if (std::fabs(s.bodies[i]->getLinearVelocity()(0)) > 1e-3f)
                                return true;
                        return false;
                    };
                    int steps = 0;
                    for (; steps < 3 * 240 && sliding(); ++steps)
                        ASSERT_TRUE(s.step());
                    ASSERT_LT(steps, 3 * 240) << "still sliding";
                    ASSERT_TRUE(s.step(240));
                    const double mu = hkUnpackUint8ToReal(hkPackRealToUint8(friction));
                    const double exact = double(v0) * double(v0) / (2.0 * mu * 98.0);
                    // Each step moves the body by the mean of its n solver steps' velocities, which lags the step's
                    // own mean by 1/(2n) of a step's braking: over the slide, 1/(2n) of the first step's travel.
                    const double expected = exact - double(v0) * s.stepLength / (2.0 * settings.iterations);
                    for (std::size_t i = 1; i < s.bodies.size(); ++i) {
                        const double slid = s.bodies[i]->getMotion()->getCenterOfMassInWorld()(0) - startX[i - 1];
                        std::printf("[ pushed   ] %-13s slabs %d, v0 %3.1f, friction %.1f, slab %zu: %.5f m from the "
                                    "push, exact %.5f (%+.1f %%), stepped %.5f (%+.1f %%)\n",
                                    settings.name, slabs, double(v0), double(friction), i, slid, exact,
                                    100.0 * (slid / exact - 1.0), expected, 100.0 * (slid / expected - 1.0));
                        // A stack may keep the push step's spread, as in the slides above.
                        const double spread = double(v0) * s.stepLength / (stacked ? 4.0 : 16.0);
                        EXPECT_NEAR(expected, slid, 0.03 * expected + spread) << "slab " << i;
                    }
                }
}
