#pragma once
// A world with a moving box A and a fixed box B far apart, so that no agent of their own touches them, and a simple
// contact manager for the pair that the tests drive with hand-made process outputs. A recording collision listener
// can be put on the world or on an entity.
#include "Collide/Shape/Convex/Box/hkpBoxShape.h"
#include "Dynamics/Collide/hkpCollisionEvents.h"
#include "Dynamics/World/hkpSimulationIsland.h"
#include "Dynamics/World/hkpWorldCollisionInput.h"
#include "agents/Agent/hkpProcessCollisionOutput.h"
#include "constraints/Contact/hkpSimpleConstraintContactMgr.h"
#include "support/WorldTestContext.h"

#include <memory>
#include <vector>

struct ContactMgrTestListener : hkpCollisionListener {
    void contactPointAddedCallback(hkpContactPointAddedEvent& event) override {
        ++added;
        if (reject)
            event.status = hkpContactPointAddedEvent::REJECT;
    }
    void contactPointConfirmedCallback(hkpContactPointConfirmedEvent& event) override {
        confirmed.push_back(event);
    }
    void contactPointRemovedCallback(hkpContactPointRemovedEvent& event) override { removed.push_back(event); }
    void contactProcessCallback(hkpContactProcessEvent&) override { ++processed; }

    bool reject = false;
    int added = 0;
    int processed = 0;
    std::vector<hkpContactPointConfirmedEvent> confirmed;
    std::vector<hkpContactPointRemovedEvent> removed;
};

class ContactMgrTestContext : public WorldTestContext {
protected:
    void SetUp() override {
        WorldTestContext::SetUp();
        box = new hkpBoxShape(hkVector4(0.5f, 0.5f, 0.5f, 0.0f), 0.05f);
        world = makeWorld();
        bodyA = addBox(hkpMotion::MOTION_BOX_INERTIA, hkVector4(0.0f, 50.0f, 0.0f, 0.0f));
        bodyB = addBox(hkpMotion::MOTION_FIXED, hkVector4(0.0f, -50.0f, 0.0f, 0.0f));
        island = bodyA->getSimulationIsland();
        output = std::make_unique<hkpProcessCollisionOutput>(island);
        mgr = new hkpSimpleConstraintContactMgr(world, bodyA, bodyB);
    }
    void TearDown() override {
        mgr->removeReference();
        box->removeReference();
        WorldTestContext::TearDown();
    }

    hkpRigidBody* addBox(int motionType, const hkVector4& position) {
        hkpRigidBodyCinfo info;
        info.shape = box;
        info.position = position;
        info.mass = 2.0f;
        info.motionType = static_cast<hkInt8>(motionType);
        m_bodies.push_back(new hkpRigidBody(info));
        world->addEntity(m_bodies.back());
        return m_bodies.back();
    }
    // A point on B's top face at x, the normal up (from B towards A).
    static hkContactPoint makePoint(hkReal x, hkReal distance = -0.01f) {
        hkContactPoint point;
        point.position = hkVector4(x, -49.5f, 0.0f, 0.0f);
        point.separatingNormal = hkVector4(0.0f, 1.0f, 0.0f, distance);
        return point;
    }
    hkContactPointId addPoint(hkReal x) {
        hkpProcessCdPoint record;
        record.contact = makePoint(x);
        return mgr->addContactPoint(bodyA->collidable, bodyB->collidable, *world->getCollisionInput(), *output,
                                    nullptr, record);
    }
    // Which of `calls` process calls of the manager reached the listener, counted from 1.
    std::vector<int> processCallsThatFire(hkpContactMgr& contactMgr, const ContactMgrTestListener& listener,
                                          int calls) {
        std::vector<int> fired;
        for (int call = 1; call <= calls; ++call) {
            const int before = listener.processed;
            contactMgr.processContact(bodyA->collidable, bodyB->collidable, *world->getCollisionInput(), *output);
            if (listener.processed != before)
                fired.push_back(call);
        }
        return fired;
    }
    const hkpSimpleContactConstraintAtom& atom() const { return *mgr->contactConstraintData.atom; }

    hkpWorld* world = nullptr;
    hkpBoxShape* box = nullptr;
    hkpRigidBody* bodyA = nullptr;
    hkpRigidBody* bodyB = nullptr;
    hkpSimulationIsland* island = nullptr;
    std::unique_ptr<hkpProcessCollisionOutput> output;
    hkpSimpleConstraintContactMgr* mgr = nullptr;
};
