/*
 * Builds a physics world from a plain scene description, steps it by the scene's fixed step
 * length, and reads the bodies' state back as a hash or a NaN check. The constructor turns the
 * settings into the world's construction info, creates the world, then adds the bodies and last
 * the sliders, which look their bodies up by index. Shapes and MOPP codes made on the way collect
 * in two lists, and the destructor gives back one reference for each entry once the world is gone.
 * The triangle shapes read the mesh lists in place, so those lists must stay where they are as
 * long as the shapes live.
 */
#include "scenes/PhysicsSceneWorld.h"

#include "Collide/Mopp/Builder/hkpBuildMoppCode.h"
#include "Collide/Shape/Compound/Tree/hkpMoppBvTreeShape.h"
#include "Collide/Shape/Convex/Box/hkpBoxShape.h"
#include "Collide/Shape/Convex/Capsule/hkpCapsuleShape.h"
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
#include "scenes/ExtendedMeshTestUtil.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <type_traits>

namespace {

// The collidable quality of a fast body: its pairs with fixed and moving bodies are collided continuously.
constexpr hkInt8 PHYSICS_SCENE_FAST_QUALITY = 6;

hkVector4 sceneWorldVector(const PhysicsSceneVector& v) {
    return hkVector4(v.x, v.y, v.z);
}

// The scene gives the broad phase as a half extent but the engine takes the full side, hence the
// doubling: 500 becomes a cube 1000 wide. The expected step is the same length that step() later
// passes to the world.
void sceneWorldSettings(const PhysicsSceneWorldSettings& s, hkpWorldCinfo& info) {
    info.gravity = sceneWorldVector(s.gravity);
    info.simulationType = s.continuous ? hkpWorldCinfo::SIMULATION_CONTINUOUS : hkpWorldCinfo::SIMULATION_DISCRETE;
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

// A fixed mesh without thickness under a MOPP tree; the tree and its code join the lists.
hkpShape* sceneWorldMesh(const PhysicsSceneMesh& mesh, std::vector<hkpShape*>& shapes,
                         std::vector<hkpMoppCode*>& codes) {
    // makeTrianglesSubpart picks the index format from the element size, so the scene's indices
    // are handed over unconverted and must match the engine's 32-bit type.
    static_assert(std::is_same_v<unsigned, hkUint32>);
    auto* triangles = new hkpExtendedMeshShape(0.0f, 12);
    // Counts come from the packed lists: 12 floats are 4 vertices, 6 indices are 2 triangles. Only
    // pointers are stored, nothing is copied.
    triangles->addTrianglesSubpart(makeTrianglesSubpart(mesh.vertices.data(), int(mesh.vertices.size() / 3),
                                                        mesh.indices.data(), int(mesh.indices.size() / 3)));
    shapes.push_back(triangles);
    hkpMoppBuildSettings settings;
    hkpInitMoppBuildSettings(settings);
    codes.push_back(hkpBuildMoppCode(triangles->getContainer(), settings));
    // The tree goes in after its triangles: sceneWorldBody takes the last shape in the list as the
    // body's, and the destructor releases the list from the back.
    shapes.push_back(new hkpMoppBvTreeShape(triangles, codes.back()));
    return shapes.back();
}

// Takes the shape's reference into the list.
hkpRigidBody* sceneWorldBody(const PhysicsSceneBody& b, const std::vector<PhysicsSceneMesh>& meshes,
                             std::vector<hkpShape*>& shapes, std::vector<hkpMoppCode*>& codes) {
    hkpRigidBodyCinfo info;
    hkpMassProperties mp;
    // The sphere case keeps this value; the other cases replace it.
    hkpMotion::MotionType motion = hkpMotion::MOTION_SPHERE_INERTIA;
    switch (b.shape) {
    case PhysicsSceneBody::Shape::Plane:
        // Local to the body at the origin; the body's pose places it.
        shapes.push_back(new hkpPlaneShape(hkVector4(0.0f, 1.0f, 0.0f), hkVector4(0.0f, 0.0f, 0.0f),
                                           sceneWorldVector(b.halfExtents)));
        motion = hkpMotion::MOTION_FIXED;
        break;
    case PhysicsSceneBody::Shape::Mesh:
        // A bad mesh index throws here, a negative one too, since it turns into a huge unsigned
        // value.
        sceneWorldMesh(meshes.at(std::size_t(b.mesh)), shapes, codes);
        motion = hkpMotion::MOTION_FIXED;
        break;
    case PhysicsSceneBody::Shape::Box:
        shapes.push_back(new hkpBoxShape(sceneWorldVector(b.halfExtents), 0.0f));
        hkpInertiaTensorComputer::computeBoxVolumeMassProperties(sceneWorldVector(b.halfExtents), b.mass, mp);
        motion = hkpMotion::MOTION_BOX_INERTIA;
        break;
    case PhysicsSceneBody::Shape::Capsule: {
        // The capsule lies along the body's local x axis and the points are the centres of its
        // round ends: half length 0.5 and radius 0.2 make it 1.4 long overall.
        const hkVector4 a(-b.halfLength, 0.0f, 0.0f), c(b.halfLength, 0.0f, 0.0f);
        shapes.push_back(new hkpCapsuleShape(a, c, b.radius));
        hkpInertiaTensorComputer::computeCapsuleVolumeMassProperties(a, c, b.radius, b.mass, mp);
        // Its inertia differs about its axis and across it.
        motion = hkpMotion::MOTION_DYNAMIC;
        break;
    }
    case PhysicsSceneBody::Shape::Sphere:
        shapes.push_back(new hkpSphereShape(b.radius));
        hkpInertiaTensorComputer::computeSphereVolumeMassProperties(b.radius, b.mass, mp);
        break;
    }
    info.shape = shapes.back();
    // A box, capsule or sphere with zero or negative mass becomes a fixed body, and the mass
    // properties computed above are then ignored. Planes and meshes never fill them in, whatever
    // mass the scene gives.
    if (b.mass > 0.0f && motion != hkpMotion::MOTION_FIXED) {
        info.setMassProperties(mp);
        info.motionType = motion;
    } else {
        info.motionType = hkpMotion::MOTION_FIXED;
    }
    info.position = sceneWorldVector(b.position);
    info.rotation.set(b.rotation[0], b.rotation[1], b.rotation[2], b.rotation[3]);
    info.linearVelocity = sceneWorldVector(b.linearVelocity);
    info.friction = b.friction;
    info.restitution = b.restitution;
    info.enableDeactivation = b.enableDeactivation;
    // A negative class means the scene sets none, and the engine's default stays.
    if (b.deactivationClass >= 0)
        info.deactivationClass = static_cast<hkInt8>(b.deactivationClass);
    if (b.fast && info.motionType != hkpMotion::MOTION_FIXED)
        info.qualityType = PHYSICS_SCENE_FAST_QUALITY;
    return new hkpRigidBody(info);
}

// Lets a body slide along one world axis against the world's fixed body, driven by a spring. Both
// pivots start at the body's centre of mass, so travel is zero in the pose it was built with, and
// the limits and the target position count from there. The caller owns the returned reference.
hkpConstraintInstance* sceneWorldSlider(const PhysicsSceneSpringSlider& s, hkpRigidBody* body, hkpWorld* world) {
    auto* data = new hkpPrismaticConstraintData();
    hkpRigidBody* fixed = world->fixedRigidBody;
    data->setInWorldSpace(body->getTransform(), fixed->getTransform(), body->getMotion()->getCenterOfMassInWorld(),
                          sceneWorldVector(s.axis));
    data->atoms.linLimit.min = s.minTravel;
    data->atoms.linLimit.max = s.maxTravel;
    auto* motor = new hkpSpringDamperConstraintMotor(s.springConstant, s.springDamping, s.maxForce);
    data->setMotor(motor);
    // The constraint data holds its own reference to the motor by now, so the one from new is
    // dropped; the same goes for the data once the instance has it.
    motor->removeReference();
    // The runtime argument is null because the constraint is not in a world yet.
    data->setMotorEnabled(nullptr, true);
    data->atoms.motor.targetPosition = s.targetPosition;
    auto* c = new hkpConstraintInstance(body, fixed, data, hkpConstraintInstance::PRIORITY_PSI);
    data->removeReference();
    world->addConstraint(c);
    return c;
}

} // namespace

PhysicsSceneWorld::PhysicsSceneWorld(const PhysicsScene& scene, PhysicsSceneAgentRegistration registration,
                                     PhysicsSceneWorldKind kind)
    : stepLength(scene.world.stepLength), m_meshes(scene.meshes) {
    hkpWorldCinfo info;
    sceneWorldSettings(scene.world, info);
    // Replaces the continuous or discrete choice that the settings made.
    if (kind == PhysicsSceneWorldKind::Multithreaded)
        info.simulationType = hkpWorldCinfo::SIMULATION_MULTITHREADED;
    // Collision agents must be registered before the first body is added, because adding a body
    // can already create agents for overlapping pairs.
    world = new hkpWorld(info, HK_PHYSICS_WORLD_VERSION);
    (registration ? registration : hkpRegisterAllCollisionAgents)(world->getCollisionDispatcher());
    for (const PhysicsSceneBody& b : scene.bodies) {
        // Bodies keep the scene's order, which is what lets a slider name its body by index.
        bodies.push_back(sceneWorldBody(b, m_meshes, m_shapes, m_codes));
        world->addEntity(bodies.back());
    }
    for (const PhysicsSceneSpringSlider& s : scene.sliders)
        sliders.push_back(sceneWorldSlider(s, bodies.at(s.body), world));
}

PhysicsSceneWorld::~PhysicsSceneWorld() {
    // The world goes first, so that it lets go of the constraints and bodies while they are still
    // alive.
    world->removeReference();
    for (hkpConstraintInstance* c : sliders)
        c->removeReference();
    for (hkpRigidBody* b : bodies)
        b->removeReference();
    // Trees before the meshes and codes they hold.
    for (auto s = m_shapes.rbegin(); s != m_shapes.rend(); ++s)
        (*s)->removeReference();
    for (hkpMoppCode* c : m_codes)
        c->removeReference();
}

// Stops at the first failed step and leaves the remaining ones undone; zero steps count as
// success.
bool PhysicsSceneWorld::step(int steps) {
    for (int i = 0; i < steps; ++i)
        if (world->stepDeltaTime(stepLength) != HK_STEP_RESULT_SUCCESS)
            return false;
    return true;
}

// Hashes position and rotation, 28 bytes a body, with 64-bit FNV-1a. Velocities are left out, so
// two worlds in equal poses but moving differently hash alike. Sorting by uid makes the result
// independent of the order of the bodies list.
std::uint64_t PhysicsSceneWorld::hash() const {
    std::vector<const hkpRigidBody*> ordered(bodies.begin(), bodies.end());
    std::sort(ordered.begin(), ordered.end(),
              [](const hkpRigidBody* a, const hkpRigidBody* b) { return a->getUid() < b->getUid(); });
    std::uint64_t h = 14695981039346656037ull;
    const auto add = [&h](hkReal value) {
        // The exact bits count, so 0.0 and -0.0 differ. Shifting feeds the low byte first on any
        // machine: 1.0f, 0x3F800000, goes in as 00, 00, 80, 3F.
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

// Checks all four rotation components but only x, y and z of the vectors, whose fourth component
// carries no part of the state. Infinities are not reported.
bool physicsSceneHasNan(const PhysicsSceneWorld& scene) {
    for (const hkpRigidBody* body : scene.bodies) {
        const hkVector4& p = body->getTransform().getTranslation();
        const hkQuaternion& q = body->getMotion()->motionState.sweptTransform.rotation1;
        const hkVector4& v = body->getLinearVelocity();
        const hkVector4& w = body->getAngularVelocity();
        for (int i = 0; i < 4; ++i)
            if (std::isnan(q(i)) || (i < 3 && (std::isnan(p(i)) || std::isnan(v(i)) || std::isnan(w(i)))))
                return true;
    }
    return false;
}
