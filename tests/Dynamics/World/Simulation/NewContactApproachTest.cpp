// The approach speed a new contact point reports, for every kind of moving body: a turned body spinning about a
// slanted axis comes down onto the floor, and the first point it makes must report the relative velocity of the two
// bodies at that point along its normal, v + w x (p - c) in world axes, worked out in double from the bodies' own
// motion at that moment. Box-inertia records keep their spin in the body's frame, sphere-inertia ones in world axes.
#include "Collide/Agent/Collidable/hkpLinkedCollidable.h"
#include "Collide/Agent/hkContactPoint.h"
#include "Dynamics/Collide/hkpCollisionEvents.h"
#include "Dynamics/Entity/hkpEntityListener.h"
#include "Dynamics/Entity/hkpRigidBody.h"
#include "Dynamics/Motion/hkpMotion.h"
#include "Dynamics/World/hkpWorld.h"
#include "scenes/PhysicsSceneWorld.h"
#include "support/PhysicsTestContext.h"

#include <cmath>
#include <cstdio>
#include <memory>
#include <utility>
#include <vector>

namespace {

// The exact normal approach of the first new point, measured as it is confirmed.
struct NewContactApproachListener : hkpCollisionListener {
    void contactPointConfirmedCallback(hkpContactPointConfirmedEvent& event) override {
        if (seen)
            return;
        seen = true;
        reported = event.projectedVelocity;
        const hkVector4& p = event.contactPoint->position;
        const hkVector4& n = event.contactPoint->getNormal();
        double relative[3] = {0.0, 0.0, 0.0};
        for (const auto& [collidable, sign] : {std::pair{event.collidableA, 1.0}, std::pair{event.collidableB, -1.0}}) {
            const hkpRigidBody* body = nullptr;
            for (const hkpRigidBody* b : bodies)
                if (b->getCollidable() == collidable)
                    body = b;
            ASSERT_NE(nullptr, body);
            const hkpMotion& m = *body->getMotion();
            const hkVector4& v = m.getLinearVelocity();
            const hkVector4& w = m.getAngularVelocity();
            const hkVector4& c = m.getCenterOfMassInWorld();
            const double arm[3] = {double(p(0)) - c(0), double(p(1)) - c(1), double(p(2)) - c(2)};
            const double turn[3] = {w(1) * arm[2] - w(2) * arm[1], w(2) * arm[0] - w(0) * arm[2],
                                    w(0) * arm[1] - w(1) * arm[0]};
            for (int i = 0; i < 3; ++i)
                relative[i] += sign * (double(v(i)) + turn[i]);
            pointSpeed = std::fmax(pointSpeed, std::sqrt(turn[0] * turn[0] + turn[1] * turn[1] + turn[2] * turn[2]) +
                                                   double(v.length3()));
        }
        exact = relative[0] * n(0) + relative[1] * n(1) + relative[2] * n(2);
    }
    std::vector<const hkpRigidBody*> bodies;
    bool seen = false;
    double reported = 0.0, exact = 0.0, pointSpeed = 0.0;
};

struct ApproachCase {
    const char* name;
    int motionType;  // the mover's
    bool floorMoves; // a heavy dynamic floor (a keyframed mover meets no fixed body)
    float half;      // (m) the mover's half side
    float origin;    // (m) x, y and z of where it happens
};

class NewContactApproachTest : public PhysicsTestContext {
protected:
    void TearDown() override {
        if (scene)
            scene->world->removeCollisionListener(&listener);
        scene.reset();
        PhysicsTestContext::TearDown();
    }
    std::unique_ptr<PhysicsSceneWorld> scene;
    NewContactApproachListener listener;
};

TEST_F(NewContactApproachTest, NewPointReportsTheBodiesExactPointVelocity) {
    const ApproachCase cases[] = {
        {"box inertia", hkpMotion::MOTION_BOX_INERTIA, false, 0.5f, 0.0f},
        {"thin box inertia", hkpMotion::MOTION_THIN_BOX_INERTIA, false, 0.5f, 0.0f},
        {"sphere inertia", hkpMotion::MOTION_SPHERE_INERTIA, false, 0.5f, 0.0f},
        {"dynamic", hkpMotion::MOTION_DYNAMIC, false, 0.5f, 0.0f},
        {"character", hkpMotion::MOTION_CHARACTER, false, 0.5f, 0.0f},
        {"keyframed onto a dynamic floor", hkpMotion::MOTION_KEYFRAMED, true, 0.5f, 0.0f},
        {"box inertia onto a dynamic floor", hkpMotion::MOTION_BOX_INERTIA, true, 0.5f, 0.0f},
        {"box inertia, small", hkpMotion::MOTION_BOX_INERTIA, false, 0.02f, 0.0f},
        {"box inertia, large", hkpMotion::MOTION_BOX_INERTIA, false, 20.0f, 0.0f},
        {"box inertia, far out", hkpMotion::MOTION_BOX_INERTIA, false, 0.5f, 2.0e4f},
    };
    // About the slanted axis (1, 2, 3) / sqrt(14) by 0.8 rad.
    const double s = std::sin(0.4) / std::sqrt(14.0);
    const float turn[4] = {float(s), float(2.0 * s), float(3.0 * s), float(std::cos(0.4))};
    for (const ApproachCase& c : cases) {
        SCOPED_TRACE(c.name);
        PhysicsScene description;
        description.name = c.name;
        description.world.gravity = {0.0f, 0.0f, 0.0f};
        description.world.enableDeactivation = false;
        PhysicsSceneBody floor;
        floor.halfExtents = {50.0f * c.half + 5.0f, 0.5f * c.half, 50.0f * c.half + 5.0f};
        floor.position = {c.origin, c.origin - 0.5f * c.half, c.origin};
        floor.mass = c.floorMoves ? 1000.0f : 0.0f;
        floor.restitution = 0.0f; // no bounce: the velocities stay those the first point saw
        description.bodies.push_back(floor);
        PhysicsSceneBody box;
        box.halfExtents = {c.half, c.half, c.half};
        box.position = {c.origin, c.origin + 2.2f * c.half, c.origin};
        for (int i = 0; i < 4; ++i)
            box.rotation[i] = turn[i];
        box.linearVelocity = {0.4f * c.half, -3.0f * c.half, 0.7f * c.half};
        box.restitution = 0.0f;
        description.bodies.push_back(box);
        if (scene)
            scene->world->removeCollisionListener(&listener);
        scene = std::make_unique<PhysicsSceneWorld>(description);
        listener = NewContactApproachListener();
        listener.bodies = {scene->bodies[0], scene->bodies[1]};
        scene->world->addCollisionListener(&listener);
        hkpRigidBody* mover = scene->bodies[1];
        mover->setMotionType(c.motionType);
        mover->setLinearVelocity(hkVector4(0.4f * c.half, -3.0f * c.half, 0.7f * c.half, 0.0f));
        mover->setAngularVelocity(hkVector4(3.0f, -2.0f, 5.0f, 0.0f));
        for (int n = 0; n < 240 && !listener.seen; ++n)
            ASSERT_TRUE(scene->step());
        ASSERT_TRUE(listener.seen) << "never touched";
        std::printf("[ approach ] %-34s reported %.5f m/s, exact %.5f m/s\n", c.name, listener.reported,
                    listener.exact);
        EXPECT_NEAR(listener.reported, listener.exact, 1e-4 * listener.pointSpeed + 1e-6);
    }
}

} // namespace
