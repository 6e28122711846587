#include "scenes/PhysicsSceneWorld.h"

#include "Collide/Shape/Convex/Box/hkpBoxShape.h"
#include "Collide/Shape/Convex/Sphere/hkpSphereShape.h"
#include "Dynamics/Entity/hkpRigidBody.h"
#include "Dynamics/Inertia/hkpInertiaTensorComputer.h"
#include "Dynamics/World/hkpWorld.h"
#include "Dynamics/World/hkpWorldCinfo.h"
#include "agents/Dispatch/hkpRegisterAllCollisionAgents.h"
#include "constraints/Data/Prismatic/hkpPrismaticConstraintData.h"
#include "constraints/Instance/hkpConstraintInstance.h"
#include "constraints/Motor/hkpSpringDamperConstraintMotor.h"

namespace {

hkVector4 sceneWorldVector(const PhysicsSceneVector& v) {
    return hkVector4(v.x, v.y, v.z);
}

void sceneWorldSettings(const PhysicsSceneWorldSettings& s, hkpWorldCinfo& info) {
    info.gravity = sceneWorldVector(s.gravity);
    info.simulationType = hkpWorldCinfo::SIMULATION_DISCRETE;
    info.restingVelocity = s.restingVelocity;
    info.setBroadPhaseWorldSize(2.0f * s.broadPhaseHalfExtent);
    info.collisionTolerance = s.collisionTolerance;
    info.expectedMaxLinearVelocity = s.expectedMaxLinearVelocity;
    info.expectedMinPsiDeltaTime = s.stepLength;
    info.contactPointGeneration = static_cast<hkInt8>(s.contactPointGeneration);
    info.solverTau = s.solverTau;
    info.solverDamp = s.solverDamping;
    info.solverIterations = s.solverIterations;
    info.solverMicrosteps = s.solverMicroSteps;
    info.enableDeactivation = s.enableDeactivation;
}

// Takes the shape's reference into the list.
hkpRigidBody* sceneWorldBody(const PhysicsSceneBody& b, std::vector<hkpShape*>& shapes) {
    hkpRigidBodyCinfo info;
    hkpMassProperties mp;
    const bool box = b.shape == PhysicsSceneBody::Shape::Box;
    if (box) {
        shapes.push_back(new hkpBoxShape(sceneWorldVector(b.halfExtents), 0.0f));
        hkpInertiaTensorComputer::computeBoxVolumeMassProperties(sceneWorldVector(b.halfExtents), b.mass, mp);
    } else {
        shapes.push_back(new hkpSphereShape(b.radius));
        hkpInertiaTensorComputer::computeSphereVolumeMassProperties(b.radius, b.mass, mp);
    }
    info.shape = shapes.back();
    if (b.mass > 0.0f) {
        info.setMassProperties(mp);
        info.motionType = box ? hkpMotion::MOTION_BOX_INERTIA : hkpMotion::MOTION_SPHERE_INERTIA;
    } else {
        info.motionType = hkpMotion::MOTION_FIXED;
    }
    info.position = sceneWorldVector(b.position);
    info.rotation.set(b.rotation[0], b.rotation[1], b.rotation[2], b.rotation[3]);
    info.linearVelocity = sceneWorldVector(b.linearVelocity);
    info.friction = b.friction;
    info.restitution = b.restitution;
    info.enableDeactivation = b.enableDeactivation;
    if (b.deactivationClass >= 0)
        info.deactivationClass = static_cast<hkInt8>(b.deactivationClass);
    return new hkpRigidBody(info);
}

hkpConstraintInstance* sceneWorldSlider(const PhysicsSceneSpringSlider& s, hkpRigidBody* body, hkpWorld* world) {
    auto* data = new hkpPrismaticConstraintData();
    hkpRigidBody* fixed = world->fixedRigidBody;
    data->setInWorldSpace(body->getTransform(), fixed->getTransform(), body->getMotion()->getCenterOfMassInWorld(),
                          sceneWorldVector(s.axis));
    data->atoms.linLimit.min = s.minTravel;
    data->atoms.linLimit.max = s.maxTravel;
    auto* motor = new hkpSpringDamperConstraintMotor(s.springConstant, s.springDamping, s.maxForce);
    data->setMotor(motor);
    motor->removeReference();
    data->setMotorEnabled(nullptr, true);
    data->atoms.motor.targetPosition = s.targetPosition;
    auto* c = new hkpConstraintInstance(body, fixed, data, hkpConstraintInstance::PRIORITY_PSI);
    data->removeReference();
    world->addConstraint(c);
    return c;
}

} // namespace

PhysicsSceneWorld::PhysicsSceneWorld(const PhysicsScene& scene) : stepLength(scene.world.stepLength) {
    hkpWorldCinfo info;
    sceneWorldSettings(scene.world, info);
    world = new hkpWorld(info, HK_PHYSICS_WORLD_VERSION);
    hkpRegisterAllCollisionAgents(world->getCollisionDispatcher());
    for (const PhysicsSceneBody& b : scene.bodies) {
        bodies.push_back(sceneWorldBody(b, m_shapes));
        world->addEntity(bodies.back());
    }
    for (const PhysicsSceneSpringSlider& s : scene.sliders)
        sliders.push_back(sceneWorldSlider(s, bodies.at(s.body), world));
}

PhysicsSceneWorld::~PhysicsSceneWorld() {
    world->removeReference();
    for (hkpConstraintInstance* c : sliders)
        c->removeReference();
    for (hkpRigidBody* b : bodies)
        b->removeReference();
    for (hkpShape* s : m_shapes)
        s->removeReference();
}

bool PhysicsSceneWorld::step(int steps) {
    for (int i = 0; i < steps; ++i)
        if (world->stepDeltaTime(stepLength) != HK_STEP_RESULT_SUCCESS)
            return false;
    return true;
}
