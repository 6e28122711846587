#include "scenes/PhysicsSceneWorld.h"

#include "Collide/Shape/Convex/Box/hkpBoxShape.h"
#include "Collide/Shape/Convex/Sphere/hkpSphereShape.h"
#include "Collide/Shape/HeightField/Plane/hkpPlaneShape.h"
#include "Dynamics/Entity/hkpRigidBody.h"
#include "Dynamics/Inertia/hkpInertiaTensorComputer.h"
#include "Dynamics/World/hkpWorld.h"
#include "Dynamics/World/hkpWorldCinfo.h"
#include "agents/Dispatch/hkpRegisterAllCollisionAgents.h"
#include "constraints/Data/Prismatic/hkpPrismaticConstraintData.h"
#include "constraints/Instance/hkpConstraintInstance.h"
#include "constraints/Motor/hkpSpringDamperConstraintMotor.h"

#include <algorithm>
#include <bit>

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
    if (b.shape == PhysicsSceneBody::Shape::Plane) {
        // Local to the body at the origin; the body's pose places it.
        shapes.push_back(new hkpPlaneShape(hkVector4(0.0f, 1.0f, 0.0f), hkVector4(0.0f, 0.0f, 0.0f),
                                           sceneWorldVector(b.halfExtents)));
    } else if (box) {
        shapes.push_back(new hkpBoxShape(sceneWorldVector(b.halfExtents), 0.0f));
        hkpInertiaTensorComputer::computeBoxVolumeMassProperties(sceneWorldVector(b.halfExtents), b.mass, mp);
    } else {
        shapes.push_back(new hkpSphereShape(b.radius));
        hkpInertiaTensorComputer::computeSphereVolumeMassProperties(b.radius, b.mass, mp);
    }
    info.shape = shapes.back();
    if (b.mass > 0.0f && b.shape != PhysicsSceneBody::Shape::Plane) {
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

std::uint64_t PhysicsSceneWorld::hash() const {
    std::vector<const hkpRigidBody*> ordered(bodies.begin(), bodies.end());
    std::sort(ordered.begin(), ordered.end(),
              [](const hkpRigidBody* a, const hkpRigidBody* b) { return a->getUid() < b->getUid(); });
    std::uint64_t h = 14695981039346656037ull;
    const auto add = [&h](hkReal value) {
        const std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
        for (int byte = 0; byte < 4; ++byte) {
            h ^= (bits >> (8 * byte)) & 0xFFu;
            h *= 1099511628211ull;
        }
    };
    for (const hkpRigidBody* body : ordered) {
        const hkVector4& p = body->getTransform().getTranslation();
        const hkQuaternion& q = body->getMotion()->motionState.sweptTransform.rotation1;
        for (int i = 0; i < 3; ++i)
            add(p(i));
        for (int i = 0; i < 4; ++i)
            add(q(i));
    }
    return h;
}
