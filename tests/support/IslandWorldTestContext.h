#pragma once
// A world of sphere bodies whose sphere pairs take a test stream agent, so a test can lay agents into the islands'
// tracks itself. Each agent's data holds the serial of its creation, so an entry can be recognised after a move.
// Every agent left in a track is destroyed before the world goes.
#include "Collide/Dispatch/hkpCollisionDispatcher.h"
#include "Collide/Filter/Null/hkpNullCollisionFilter.h"
#include "Collide/Shape/Convex/Sphere/hkpSphereShape.h"
#include "Dynamics/World/hkpSimulationIsland.h"
#include "agents/Machine/Nn/hkpAgentNnMachine.h"
#include "support/WorldTestContext.h"

class IslandWorldTestContext : public WorldTestContext {
protected:
    // The tests lay every agent themselves, so the bodies' overlaps in the broad phase must make none.
    class RefuseBodyPairsFilter : public hkpNullCollisionFilter {
    public:
        using hkpNullCollisionFilter::isCollisionEnabled;
        hkBool isCollisionEnabled(const hkpCollidable&, const hkpCollidable&) const override { return false; }
    };

    void SetUp() override {
        WorldTestContext::SetUp();
        sphere = new hkpSphereShape(0.5f);
        hkpCollisionFilter* filter = new RefuseBodyPairsFilter();
        world = makeWorld(true, filter);
        filter->removeReference();
        hkpAgent3Funcs funcs;
        funcs.createFunc = [](const hkpAgent3Input&, hkpAgentEntry*, hkpAgentData* data) {
            *reinterpret_cast<int*>(data) = ++s_serial;
            return reinterpret_cast<hkpAgentData*>(reinterpret_cast<char*>(data) + 16);
        };
        funcs.destroyFunc = [](hkpAgentEntry*, hkpAgentData*, hkpContactMgr*, hkpConstraintOwner&,
                               hkpCollisionDispatcher*) {};
        agentType = world->collisionDispatcher->registerAgent3(&funcs, HK_SHAPE_SPHERE, HK_SHAPE_SPHERE);
    }
    void TearDown() override {
        for (hkpWorld* w : m_worlds) {
            for (auto* list : {&w->activeSimulationIslands, &w->inactiveSimulationIslands})
                for (hkpSimulationIsland* island : *list)
                    hkpAgentNnMachineDestroyAll(island->agentTrack, w->collisionDispatcher, *island);
        }
        // The bodies hold the shape until they go.
        sphere->removeReference();
        WorldTestContext::TearDown();
    }

    hkpRigidBody* addBody(int motionType = hkpMotion::MOTION_SPHERE_INERTIA,
                          hkpEntityActivation activation = HK_ENTITY_ACTIVATION_DO_ACTIVATE,
                          const hkVector4& position = hkVector4::getZero()) {
        hkpRigidBodyCinfo info;
        info.shape = sphere;
        info.position = position;
        info.motionType = static_cast<hkInt8>(motionType);
        m_bodies.push_back(new hkpRigidBody(info));
        world->addEntity(m_bodies.back(), activation);
        return m_bodies.back();
    }
    static int serialOf(hkpAgentNnEntry* entry) { return *reinterpret_cast<int*>(entry->getAgentData()); }

    static inline int s_serial = 0;
    hkpWorld* world = nullptr;
    hkpSphereShape* sphere = nullptr;
    int agentType = 0;
};
