/*
 * Sets up worlds for tests of the continuous simulation and gives them hooks to watch it. A test
 * calls makeWorld first, since adding a body to the world and reaching the simulation both go
 * through the world pointer; then it adds spheres and boxes, which all pass through addBody, and
 * steps. Impacts can also be made by hand with makeEvent and given a logging manager, which writes
 * to a list the test owns. To see which bodies or agents are collided at impacts, a test swaps in
 * the recording simulation after makeWorld and before the first step.
 */
#pragma once
// A continuous world without gravity, steps of 1/60 s, bodies with a chosen collision quality and restitution, and
// a contact manager that records the impacts it is told are gone.
#include "Collide/Shape/Convex/Box/hkpBoxShape.h"
#include "Collide/Shape/Convex/Sphere/hkpSphereShape.h"
#include "Dynamics/Entity/hkpRigidBody.h"
#include "Dynamics/Inertia/hkpInertiaTensorComputer.h"
#include "Dynamics/World/Simulation/Continuous/hkpContinuousSimulation.h"
#include "Dynamics/World/hkpWorld.h"
#include "Dynamics/World/hkpWorldCinfo.h"
#include "agents/Dispatch/hkpRegisterAllCollisionAgents.h"
#include "constraints/Contact/hkpDynamicsContactMgr.h"
#include "support/WorldOwningTestContext.h"

#include <vector>

// Logs its id on every removeToi, so a test sees which events went and in which order.
class ContinuousLoggingContactMgr : public hkpDynamicsContactMgr {
public:
    // The list is borrowed: it must outlive the manager and the events that still point to the
    // manager.
    ContinuousLoggingContactMgr(int logId, std::vector<int>* logOut)
        : hkpDynamicsContactMgr(TYPE_REPORT_CONTACT_MGR, nullptr), id(logId), log(logOut) {}
    hkContactPointId addContactPoint(const hkpCdBody&, const hkpCdBody&, const hkpProcessCollisionInput&,
                                     hkpProcessCollisionOutput&, const hkpGskCache*, hkpProcessCdPoint&) override {
        // No point is made and no output written, here and in the stubs below, so removeToi's log
        // is the manager's one effect.
        return HK_INVALID_CONTACT_POINT;
    }
    int reserveContactPoints(int) override { return 0; }
    void removeContactPoint(hkContactPointId, hkpConstraintOwner&) override {}
    void processContact(const hkpCollidable&, const hkpCollidable&, const hkpProcessCollisionInput&,
                        hkpProcessCollisionOutput&) override {}
    int addToi(const hkpCdBody&, const hkpCdBody&, const hkpProcessCollisionInput&, hkpProcessCollisionOutput&, hkReal,
               hkContactPoint&, const hkpGskCache*, hkReal&, hkpContactPointProperties&) override {
        return 0;
    }
    void removeToi(hkpConstraintOwner&, hkpContactPointProperties&) override { log->push_back(id); }
    hkpConstraintInstance* getConstraintInstance() override { return instance; }

    int id;
    std::vector<int>* log;
    hkpConstraintInstance* instance = nullptr;
};

// Records the bodies every time-of-impact collision is handed, in order.
class ContinuousRecordingSimulation : public hkpContinuousSimulation {
public:
    using hkpContinuousSimulation::hkpContinuousSimulation;
    void collideEntitiesNarrowPhaseToi(hkpEntity** entities, int numEntities, const hkpProcessCollisionInput& input,
                                       hkpPsiCollisionMap& psiMap) override {
        // Copied before the call is passed on, so the record shows the list as it was handed in;
        // each call adds its own inner list.
        collided.emplace_back(entities, entities + numEntities);
        hkpContinuousSimulation::collideEntitiesNarrowPhaseToi(entities, numEntities, input, psiMap);
    }
    void collideAgentsNarrowPhaseToi(hkpAgentNnEntry** entries, int numEntries, const hkpProcessCollisionInput& input,
                                     hkpSimulationIsland* island, bool qualityOverride) override {
        agentsCollided.emplace_back(entries, entries + numEntries);
        hkpContinuousSimulation::collideAgentsNarrowPhaseToi(entries, numEntries, input, island, qualityOverride);
    }
    // Takes the place of the world's continuous simulation before its first step.
    static ContinuousRecordingSimulation* install(hkpWorld* world) {
        // Only four time values are carried over, so the new simulation goes on from the same
        // times. Queued events and bodies waiting in the frame-marker map are not, which is why
        // this must come before the first step.
        auto* old = static_cast<hkpContinuousSimulation*>(world->simulation);
        auto* recording = new ContinuousRecordingSimulation(world);
        recording->currentTime = old->currentTime;
        recording->currentPsiTime = old->currentPsiTime;
        recording->simulateUntilTime = old->simulateUntilTime;
        recording->frameMarkerPsiSnap = old->frameMarkerPsiSnap;
        world->simulation = recording;
        // The world's pointer already names the new object, whose first reference now belongs to
        // the world; the old object's reference is given up here.
        old->removeReference();
        return recording;
    }

    std::vector<std::vector<hkpEntity*>> collided;
    std::vector<std::vector<hkpAgentNnEntry*>> agentsCollided;
};

class ContinuousSimulationTestContext : public WorldOwningTestContext {
public:
    static constexpr hkReal STEP = 1.0f / 60.0f; // (s)

    static void setDefaults(hkpWorldCinfo& info) {
        // Without gravity a body keeps its speed until it hits something, so impact times can be
        // worked out by hand.
        info.gravity.setZero4();
        info.expectedMinPsiDeltaTime = STEP;
    }
    hkpWorld* makeWorld() {
        hkpWorldCinfo info;
        setDefaults(info);
        return makeWorld(info);
    }
    hkpWorld* makeWorld(const hkpWorldCinfo& info) {
        world = new hkpWorld(info, HK_PHYSICS_WORLD_VERSION);
        // Done before any body is added, so that the first pairs already find their agents in the
        // dispatcher.
        hkpRegisterAllCollisionAgents(world->getCollisionDispatcher());
        return world;
    }
    // An unchecked cast: call it only when the world was made with a continuous type, not with
    // SIMULATION_DISCRETE.
    hkpContinuousSimulation* simulation() { return static_cast<hkpContinuousSimulation*>(world->simulation); }
    using BaseTestContext::reports;
    // The pool answers that no memory is left while short is true.
    void setMemoryShort(bool isShort) { m_pool->setSoftLimit(isShort ? 1u : 0u); }

    // Quality -1 lets the body derive it from its motion type.
    hkpRigidBody* addSphere(hkReal radius, const hkVector4& position, const hkVector4& velocity, int quality,
                            hkReal restitution = 0.4f) {
        hkpMassProperties mp;
        hkpInertiaTensorComputer::computeSphereVolumeMassProperties(radius, 1.0f, mp);
        return addBody(new hkpSphereShape(radius), &mp, position, velocity, hkpMotion::MOTION_SPHERE_INERTIA, quality,
                       restitution);
    }
    hkpRigidBody* addFixedSphere(hkReal radius, const hkVector4& position, hkReal restitution = 0.4f) {
        return addBody(new hkpSphereShape(radius), nullptr, position, hkVector4(0, 0, 0), hkpMotion::MOTION_FIXED, -1,
                       restitution);
    }
    hkpRigidBody* addFixedBox(const hkVector4& halfExtents, const hkVector4& position, hkReal restitution = 0.4f) {
        return addBody(new hkpBoxShape(halfExtents, 0.0f), nullptr, position, hkVector4(0, 0, 0),
                       hkpMotion::MOTION_FIXED, -1, restitution);
    }
    // Half extents (m), mass 1 kg; not in the world when addToWorld is false.
    hkpRigidBody* addMovingBox(const hkVector4& position, int motionType, bool addToWorld = true, int quality = -1) {
        // A cube with edges of 1 m; at rest on a floor whose top is y = 0, its centre is at 0.5.
        const hkVector4 halfExtents(0.5f, 0.5f, 0.5f);
        hkpMassProperties mp;
        hkpInertiaTensorComputer::computeBoxVolumeMassProperties(halfExtents, 1.0f, mp);
        return addBody(new hkpBoxShape(halfExtents, 0.0f), &mp, position, hkVector4(0, 0, 0), motionType, quality, 0.0f,
                       addToWorld);
    }

    // One step by its phases, so a test can look at the queue between collide and advancing time.
    void integrateAndCollide() {
        // The results are dropped; a test that expects a phase to fail calls the phases itself.
        simulation()->integrate(STEP);
        simulation()->collide();
    }

    hkpTimeOfImpactEvent makeEvent(hkReal time, hkpEntity* a, hkpEntity* b, hkpDynamicsContactMgr* mgr) {
        // Value-initialised, so the fields not set below are zero. The order of the bodies
        // matters: events of equal time are handled by entityA's uid, then entityB's.
        hkpTimeOfImpactEvent event{};
        event.time = time;
        event.entityA = a;
        event.entityB = b;
        event.contactMgr = mgr;
        event.contactPoint.position.setZero4();
        event.contactPoint.separatingNormal.set(0.0f, 0.0f, 1.0f, 0.0f);
        return event;
    }

    using WorldOwningTestContext::world;

private:
    hkpRigidBody* addBody(hkpShape* shape, const hkpMassProperties* mp, const hkVector4& position,
                          const hkVector4& velocity, int motionType, int quality, hkReal restitution,
                          bool addToWorld = true) {
        // Shape and body are stored whether or not the body joins the world, so one made with
        // addToWorld false is kept as well.
        m_shapes.push_back(shape);
        hkpRigidBodyCinfo info;
        info.shape = shape;
        if (mp)
            info.setMassProperties(*mp);
        info.position = position;
        info.linearVelocity = velocity;
        info.motionType = static_cast<hkInt8>(motionType);
        info.qualityType = static_cast<hkInt8>(quality);
        info.restitution = restitution;
        // Without friction a contact changes the velocity along its normal only, which keeps the
        // expected speeds simple.
        info.friction = 0.0f;
        m_bodies.push_back(new hkpRigidBody(info));
        if (addToWorld)
            world->addEntity(m_bodies.back());
        return m_bodies.back();
    }
};
