#pragma once
// A world with given settings, boxes and spheres by size, mass and pose, and frames of four steps of 1/240 s, as
// the game steps its world. A stack area is installed, so island solves do not take heap frames.
#include "Collide/Shape/Convex/Box/hkpBoxShape.h"
#include "Collide/Shape/Convex/Sphere/hkpSphereShape.h"
#include "Dynamics/Entity/hkpRigidBody.h"
#include "Dynamics/Inertia/hkpInertiaTensorComputer.h"
#include "Dynamics/World/hkpWorld.h"
#include "Dynamics/World/hkpWorldCinfo.h"
#include "agents/Dispatch/hkpRegisterAllCollisionAgents.h"
#include "support/WorldOwningTestContext.h"

#include <vector>

class PhysicsTestContext : public WorldOwningTestContext {
protected:
    static constexpr hkReal STEP = 1.0f / 240.0f; // (s)
    static constexpr int STEPS_PER_FRAME = 4;

    // The game's world: gravity (0, -98, 0), discrete, its broad phase +-262144 around the origin. Unlike the
    // game's, no border: test bodies never get near it, and its phantoms would only crowd the world's lists.
    static void setGameSettings(hkpWorldCinfo& info) {
        info.gravity.set(0.0f, -98.0f, 0.0f);
        info.simulationType = hkpWorldCinfo::SIMULATION_DISCRETE;
        info.borderReaction = hkpWorldCinfo::BORDER_NONE;
        info.setBroadPhaseWorldSize(2.0f * 262144.0f);
        // The collision qualities are built for these.
        info.expectedMaxLinearVelocity = 1000.0f;
        info.expectedMinPsiDeltaTime = STEP;
        info.restingVelocity = 25.0f;
        info.collisionTolerance = 0.1f;
        info.contactPointGeneration = 1;
        info.solverTau = 0.25f;
        info.solverDamp = 0.95f;
        info.solverIterations = 4;
        info.solverMicrosteps = 4;
    }
    // Replaces the context's world; the bodies of the one before leave it.
    hkpWorld* makeWorld() {
        hkpWorldCinfo info;
        setGameSettings(info);
        return makeWorld(info);
    }
    hkpWorld* makeWorld(const hkpWorldCinfo& info) {
        if (world)
            world->removeReference();
        world = new hkpWorld(info, HK_PHYSICS_WORLD_VERSION);
        // As the game's world does: without agents no pair would ever collide.
        hkpRegisterAllCollisionAgents(world->getCollisionDispatcher());
        return world;
    }

    // Half extents (m), mass (kg; ignored for fixed bodies), centre (m).
    hkpRigidBody* addBox(const hkVector4& halfExtents, hkReal mass, const hkVector4& position,
                         int motionType = hkpMotion::MOTION_BOX_INERTIA) {
        hkpMassProperties mp;
        hkpInertiaTensorComputer::computeBoxVolumeMassProperties(halfExtents, mass, mp);
        return addBody(new hkpBoxShape(halfExtents, 0.0f), mp, position, motionType);
    }
    hkpRigidBody* addSphere(hkReal radius, hkReal mass, const hkVector4& position,
                            int motionType = hkpMotion::MOTION_SPHERE_INERTIA) {
        hkpMassProperties mp;
        hkpInertiaTensorComputer::computeSphereVolumeMassProperties(radius, mass, mp);
        return addBody(new hkpSphereShape(radius), mp, position, motionType);
    }

    // Steps of 1/240 s; a frame is four of them. Returns false at the first step that does not succeed.
    bool step(int steps = 1) {
        for (int i = 0; i < steps; ++i)
            if (world->stepDeltaTime(STEP) != HK_STEP_RESULT_SUCCESS)
                return false;
        return true;
    }
    bool frames(int n) { return step(n * STEPS_PER_FRAME); }

private:
    // Takes the shape's reference; a fixed body keeps no mass.
    hkpRigidBody* addBody(hkpShape* shape, const hkpMassProperties& mp, const hkVector4& position, int motionType) {
        m_shapes.push_back(shape);
        hkpRigidBodyCinfo info;
        info.shape = shape;
        if (motionType != hkpMotion::MOTION_FIXED)
            info.setMassProperties(mp);
        info.position = position;
        info.motionType = static_cast<hkInt8>(motionType);
        m_bodies.push_back(new hkpRigidBody(info));
        world->addEntity(m_bodies.back());
        return m_bodies.back();
    }
};
