#pragma once
// A world built from default construction values (without a border) and shapeless bodies that the test
// releases at its end.
#include "Dynamics/Entity/hkpRigidBody.h"
#include "Dynamics/World/hkpWorld.h"
#include "Dynamics/World/hkpWorldCinfo.h"
#include "support/BaseTestContext.h"

#include <vector>

class WorldTestContext : public BaseTestContext {
protected:
    // filter: the world's collision filter, null for the default one that accepts every pair.
    hkpWorld* makeWorld(bool islands = true, hkpCollisionFilter* filter = nullptr) {
        hkpWorldCinfo info;
        info.borderReaction = hkpWorldCinfo::BORDER_NONE;
        info.enableSimulationIslands = islands;
        info.setCollisionFilter(filter);
        m_worlds.push_back(new hkpWorld(info, HK_PHYSICS_WORLD_VERSION));
        return m_worlds.back();
    }
    // Held by the test until its end.
    hkpRigidBody* makeBody(int motionType = hkpMotion::MOTION_SPHERE_INERTIA) {
        hkpRigidBodyCinfo info;
        info.motionType = static_cast<hkInt8>(motionType);
        m_bodies.push_back(new hkpRigidBody(info));
        return m_bodies.back();
    }
    void TearDown() override {
        // Worlds first: they release the bodies they hold.
        for (hkpWorld* w : m_worlds)
            w->removeReference();
        for (hkpRigidBody* b : m_bodies)
            b->removeReference();
        m_worlds.clear();
        m_bodies.clear();
        BaseTestContext::TearDown();
    }

    std::vector<hkpWorld*> m_worlds;
    std::vector<hkpRigidBody*> m_bodies;
};
