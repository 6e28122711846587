// Balls that meet a wall while a bounce waits for their gap to close, under what a game may do to them meanwhile:
// stepped as jobs on several threads, taken out of the world and put back, against a moving keyframed wall.
#include "Collide/Agent/hkContactPoint.h"
#include "Dynamics/Collide/hkpCollisionEvents.h"
#include "Dynamics/Entity/hkpEntityListener.h"
#include "Dynamics/Entity/hkpRigidBody.h"
#include "Dynamics/World/hkpWorld.h"
#include "scenes/PhysicsSceneWorld.h"
#include "support/OneIslandSceneRun.h"
#include "support/PhysicsTestContext.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

constexpr int WAITING_BOUNCE_BALLS = 24;

// A fixed thin wall whose top is y = 0 and balls of restitution 0.9 dropped from rest, their undersides at heights
// 2 to 2.7, 1.5 apart in a row so that no two touch.
PhysicsScene waitingBounceBalls() {
    PhysicsScene s;
    s.name = "waiting bounce balls";
    PhysicsSceneBody wall;
    wall.halfExtents = {30.0f, 0.025f, 5.0f};
    wall.position = {0.0f, -0.025f, 0.0f};
    wall.mass = 0.0f;
    wall.restitution = 0.9f;
    s.bodies.push_back(wall);
    for (int i = 0; i < WAITING_BOUNCE_BALLS; ++i) {
        PhysicsSceneBody ball;
        ball.shape = PhysicsSceneBody::Shape::Sphere;
        ball.position = {-18.0f + 1.5f * float(i), 2.5f + 0.03f * float(i), 0.0f};
        ball.restitution = 0.9f;
        s.bodies.push_back(ball);
    }
    return s;
}

class WaitingBounceHostileTest : public PhysicsTestContext {
protected:
    void SetUp() override {
        PhysicsTestContext::SetUp();
        m_stack.resize(1 << 20);
        m_threadMemory->setStackArea(m_stack.data(), int(m_stack.size() * sizeof(float)));
    }
    void TearDown() override {
        m_threadMemory->setStackArea(nullptr, 0);
        PhysicsTestContext::TearDown();
    }
    // Each ball's highest centre after its first bounce, and the scene's hash after 1.5 s.
    std::vector<double> run(int threads, std::uint64_t& hash) {
        OneIslandSceneRun stepper(waitingBounceBalls(), m_pool, threads);
        std::vector<double> peak(WAITING_BOUNCE_BALLS, 0.0);
        std::vector<bool> bounced(WAITING_BOUNCE_BALLS, false);
        for (int n = 0; n < 360; ++n) {
            EXPECT_TRUE(stepper.step());
            for (int i = 0; i < WAITING_BOUNCE_BALLS; ++i) {
                const hkpRigidBody* b = stepper.scene.bodies[size_t(i) + 1];
                if (b->getLinearVelocity()(1) > 0.0f)
                    bounced[size_t(i)] = true;
                if (bounced[size_t(i)])
                    peak[size_t(i)] = std::max(peak[size_t(i)], double(b->getMotion()->getCenterOfMassInWorld()(1)));
            }
        }
        hash = stepper.scene.hash();
        return peak;
    }

private:
    std::vector<float> m_stack;
};

TEST_F(WaitingBounceHostileTest, BallsBounceAlikeOnAnyThreadCount) {
    std::uint64_t reference = 0;
    const std::vector<double> alone = run(0, reference);
    const double e = std::round(0.9 * 128.0) / 128.0;
    for (int i = 0; i < WAITING_BOUNCE_BALLS; ++i) {
        const double drop = 2.0 + 0.03 * i;
        EXPECT_NEAR(alone[size_t(i)] - 0.5, e * e * drop, 0.06 * e * e * drop) << "ball " << i;
    }
    for (const int threads : {1, 2, 4}) {
        SCOPED_TRACE(testing::Message() << threads << " threads");
        std::uint64_t hash = 0;
        const std::vector<double> peaks = run(threads, hash);
        for (int i = 0; i < WAITING_BOUNCE_BALLS; ++i)
            EXPECT_NEAR(peaks[size_t(i)], alone[size_t(i)], 1e-4) << "ball " << i;
        EXPECT_EQ(hash, reference);
    }
}

// Counts the points that appear apart: each starts a waiting bounce.
struct WaitingBounceMeddler : hkpCollisionListener {
    void contactPointAddedCallback(hkpContactPointAddedEvent& e) override {
        if (e.contactPoint->getDistance() > 0.0f)
            ++apart;
    }
    int apart = 0;
};

TEST_F(WaitingBounceHostileTest, BallTakenOutWhileItsBounceWaitsBouncesWhenPutBack) {
    PhysicsScene description = waitingBounceBalls();
    description.bodies.resize(2);
    PhysicsSceneWorld scene(description);
    WaitingBounceMeddler meddler;
    scene.world->addCollisionListener(&meddler);
    hkpRigidBody* ball = scene.bodies[1];
    int n = 0;
    while (meddler.apart == 0 && n++ < 240)
        ASSERT_TRUE(scene.step());
    ASSERT_GT(meddler.apart, 0);
    // Out for a few steps, back at 2 above the wall at rest; the same again once more.
    for (int round = 0; round < 2; ++round) {
        ball->addReference();
        scene.world->removeEntity(ball);
        ASSERT_TRUE(scene.step(3));
        ball->setPosition(hkVector4(-18.0f, 2.5f, 0.0f));
        ball->setLinearVelocity(hkVector4(0.0f, 0.0f, 0.0f));
        scene.world->addEntity(ball);
        ball->removeReference();
        if (round == 0) {
            meddler.apart = 0;
            n = 0;
            while (meddler.apart == 0 && n++ < 240)
                ASSERT_TRUE(scene.step());
        }
    }
    double peak = 0.0;
    bool bounced = false;
    for (int k = 0; k < 360; ++k) {
        ASSERT_TRUE(scene.step());
        bounced = bounced || ball->getLinearVelocity()(1) > 0.0f;
        if (bounced)
            peak = std::max(peak, double(ball->getMotion()->getCenterOfMassInWorld()(1)) - 0.5);
    }
    const double e = std::round(0.9 * 128.0) / 128.0;
    EXPECT_NEAR(peak, e * e * 2.0, 0.06 * e * e * 2.0);
    scene.world->removeCollisionListener(&meddler);
}

// A keyframed wall rising at 5 m/s meets a ball falling from rest 2 above it: the ball leaves at the wall's speed plus
// e times their meeting speed (the wall is not pulled by gravity and not slowed by the ball).
TEST_F(WaitingBounceHostileTest, BallOnARisingKeyframedWallLeavesAtTheWallsSpeedPlusItsBounce) {
    PhysicsScene description = waitingBounceBalls();
    description.bodies.resize(2);
    PhysicsSceneWorld scene(description);
    hkpRigidBody* wall = scene.bodies[0];
    wall->setMotionType(hkpMotion::MOTION_KEYFRAMED);
    const double rise = 5.0;
    wall->setLinearVelocity(hkVector4(0.0f, float(rise), 0.0f));
    const hkpRigidBody* ball = scene.bodies[1];
    double fastest = 0.0;
    for (int n = 0; n < 120; ++n) {
        ASSERT_TRUE(scene.step());
        fastest = std::max(fastest, double(ball->getLinearVelocity()(1)));
    }
    // They meet when 49 t^2 + 5 t = 2.
    const double t = (-rise + std::sqrt(rise * rise + 4.0 * 49.0 * 2.0)) / (2.0 * 49.0);
    const double meeting = 98.0 * t + rise;
    const double e = std::round(0.9 * 128.0) / 128.0;
    const double exact = rise + e * meeting;
    std::printf("[ keyframed wall ] ball leaves at %.3f m/s (exact %.3f)\n", fastest, exact);
    EXPECT_NEAR(fastest, exact, 0.05 * exact);
}

} // namespace
