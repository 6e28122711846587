#pragma once
// A world with every collision agent, a unit box shape and a small sphere, and bodies that can be moved with
// their broad-phase boxes following at once (as a step's broad phase would move them).
#include "Collide/Dispatch/hkpCollisionDispatcher.h"
#include "Collide/Shape/Convex/Box/hkpBoxShape.h"
#include "Collide/Shape/Convex/Sphere/hkpSphereShape.h"
#include "Dynamics/World/Util/hkpEntityAabbUtil.h"
#include "agents/Dispatch/hkpRegisterAllCollisionAgents.h"
#include "support/WorldTestContext.h"

class PhantomWorldTestContext : public WorldTestContext {
protected:
    void SetUp() override {
        WorldTestContext::SetUp();
        box = new hkpBoxShape(hkVector4(1.0f, 1.0f, 1.0f), 0.0f);
        sphere = new hkpSphereShape(0.5f);
        world = makeWorld();
        hkpRegisterAllCollisionAgents(world->collisionDispatcher);
    }
    void TearDown() override {
        // The bodies and phantoms hold the shapes until they go.
        box->removeReference();
        sphere->removeReference();
        WorldTestContext::TearDown();
    }

    // qualityType -1 takes the motion type's.
    hkpRigidBody* addBody(const hkVector4& position, const hkpShape* shape = nullptr,
                          int motionType = hkpMotion::MOTION_SPHERE_INERTIA, int qualityType = -1) {
        hkpRigidBodyCinfo info;
        info.shape = shape ? shape : sphere;
        info.position = position;
        info.motionType = static_cast<hkInt8>(motionType);
        info.qualityType = static_cast<hkInt8>(qualityType);
        m_bodies.push_back(new hkpRigidBody(info));
        world->addEntity(m_bodies.back());
        return m_bodies.back();
    }
    void moveBody(hkpRigidBody* body, const hkVector4& position) {
        body->setPosition(position);
        hkpEntity* entity = body;
        hkpInvalidateEntityAabbs(&entity, 1);
        world->simulation->collideEntitiesBroadPhase(&entity, 1, world);
    }

    hkpWorld* world = nullptr;
    hkpBoxShape* box = nullptr;
    hkpSphereShape* sphere = nullptr;
};
