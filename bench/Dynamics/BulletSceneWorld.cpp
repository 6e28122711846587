/*
 * Builds a Bullet world from a scene description and steps it by the scene's fixed step length.
 * The constructor picks the dispatcher, solver and world classes by kind, then turns each scene
 * body into a shape and a rigid body. Bullet keeps plain pointers to these parts, so the object
 * holds them all for as long as the world lives. The destructor takes the bodies out before the
 * members are freed.
 */
#include "bench/Dynamics/BulletSceneWorld.h"

#include <BulletCollision/CollisionDispatch/btCollisionDispatcherMt.h>
#include <BulletDynamics/ConstraintSolver/btSequentialImpulseConstraintSolverMt.h>
#include <BulletDynamics/Dynamics/btDiscreteDynamicsWorldMt.h>
#include <LinearMath/btThreads.h>
#include <btBulletDynamicsCommon.h>

#include <cstddef>
#include <stdexcept>

namespace {

btVector3 bulletSceneVector(const PhysicsSceneVector& v) {
    return btVector3(v.x, v.y, v.z);
}

} // namespace

BulletSceneWorld::BulletSceneWorld(const PhysicsScene& scene, BulletSceneWorldKind kind)
    : m_stepLength(scene.world.stepLength), m_configuration(std::make_unique<btDefaultCollisionConfiguration>()),
      m_broadPhase(std::make_unique<btDbvtBroadphase>()), m_meshes(scene.meshes) {
    if (kind == BulletSceneWorldKind::Multithreaded) {
        // The multithreaded classes read the scheduler's thread count; a Bullet build without threads sets none, and
        // its sequential scheduler is the only one it has.
        if (!btGetTaskScheduler())
            btSetTaskScheduler(btGetSequentialTaskScheduler());
        m_dispatcher = std::make_unique<btCollisionDispatcherMt>(m_configuration.get());
        m_solver = std::make_unique<btSequentialImpulseConstraintSolverMt>();
        // The pool takes ownership of the solvers passed to it and deletes them itself, hence the
        // plain new.
        btConstraintSolver* pooled[] = {new btSequentialImpulseConstraintSolverMt()};
        m_solverPool = std::make_unique<btConstraintSolverPoolMt>(pooled, 1);
        m_world = std::make_unique<btDiscreteDynamicsWorldMt>(
            m_dispatcher.get(), m_broadPhase.get(), m_solverPool.get(), m_solver.get(), m_configuration.get());
    } else {
        m_dispatcher = std::make_unique<btCollisionDispatcher>(m_configuration.get());
        m_solver = std::make_unique<btSequentialImpulseConstraintSolver>();
        m_world = std::make_unique<btDiscreteDynamicsWorld>(m_dispatcher.get(), m_broadPhase.get(), m_solver.get(),
                                                            m_configuration.get());
    }
    // A throwing constructor never reaches the destructor, so this check comes before the first
    // raw body is allocated; what exists by now is freed by its unique_ptr.
    if (!scene.sliders.empty())
        throw std::invalid_argument("BulletSceneWorld: sliders are not built");
    m_world->setGravity(bulletSceneVector(scene.world.gravity));
    m_world->getSolverInfo().m_numIterations = scene.world.solverIterations * scene.world.solverMicroSteps;
    for (const PhysicsSceneBody& b : scene.bodies) {
        // btQuaternion takes x, y, z, w, so rotation[3] is the real part.
        btTransform pose(btQuaternion(b.rotation[0], b.rotation[1], b.rotation[2], b.rotation[3]),
                         bulletSceneVector(b.position));
        float mass = b.mass;
        switch (b.shape) {
        case PhysicsSceneBody::Shape::Box:
            m_shapes.push_back(std::make_unique<btBoxShape>(bulletSceneVector(b.halfExtents)));
            break;
        case PhysicsSceneBody::Shape::Sphere:
            m_shapes.push_back(std::make_unique<btSphereShape>(b.radius));
            break;
        case PhysicsSceneBody::Shape::Capsule:
            // Bullet's capsule height is the distance between the cap centres, without the caps:
            // half length 0.5 and radius 0.25 give height 1.0 and 1.5 overall, along x.
            m_shapes.push_back(std::make_unique<btCapsuleShapeX>(b.radius, 2.0f * b.halfLength));
            break;
        case PhysicsSceneBody::Shape::Mesh: {
            // The array below stores pointers into this mesh's lists rather than copies, so it
            // must refer to the member m_meshes, which must not be resized afterwards.
            PhysicsSceneMesh& mesh = m_meshes.at(std::size_t(b.mesh));
            // Three indices make a triangle and three floats a vertex: 36 indices and 24 floats
            // give 12 triangles over 8 vertices.
            m_meshArrays.push_back(std::make_unique<btTriangleIndexVertexArray>(
                int(mesh.indices.size() / 3), reinterpret_cast<int*>(mesh.indices.data()), int(3 * sizeof(unsigned)),
                int(mesh.vertices.size() / 3), mesh.vertices.data(), int(3 * sizeof(float))));
            m_shapes.push_back(std::make_unique<btBvhTriangleMeshShape>(m_meshArrays.back().get(), true));
            // Bullet's BVH triangle mesh is for static bodies only, so the scene's mass is
            // overridden; zero mass also skips the inertia below.
            mass = 0.0f;
            break;
        }
        case PhysicsSceneBody::Shape::Plane:
            // Bullet's plane is unbounded; its constant places it through the body's position.
            m_shapes.push_back(std::make_unique<btStaticPlaneShape>(btVector3(0.0f, 1.0f, 0.0f), 0.0f));
            mass = 0.0f;
            break;
        }
        btVector3 inertia(0.0f, 0.0f, 0.0f);
        if (mass > 0.0f)
            m_shapes.back()->calculateLocalInertia(mass, inertia);
        // With no motion state, the body takes its pose from m_startWorldTransform.
        btRigidBody::btRigidBodyConstructionInfo info(mass, nullptr, m_shapes.back().get(), inertia);
        info.m_startWorldTransform = pose;
        info.m_friction = b.friction;
        info.m_restitution = b.restitution;
        auto* body = new btRigidBody(info);
        body->setLinearVelocity(bulletSceneVector(b.linearVelocity));
        if (b.fast && mass > 0.0f) {
            body->setCcdMotionThreshold(0.05f);
            body->setCcdSweptSphereRadius(0.04f);
        }
        // Either flag being off, the world's or the body's, keeps the body awake for good.
        if (!scene.world.enableDeactivation || !b.enableDeactivation)
            body->setActivationState(DISABLE_DEACTIVATION);
        m_world->addRigidBody(body);
        bodies.push_back(body);
    }
}

BulletSceneWorld::~BulletSceneWorld() {
    // The world does not own its bodies, so each is unregistered and then deleted while the world
    // and shapes still exist.
    for (btRigidBody* body : bodies) {
        m_world->removeRigidBody(body);
        delete body;
    }
}

void BulletSceneWorld::frame() {
    // The second argument caps the substeps, and time beyond the cap would be dropped. Four step
    // lengths divide into exactly four substeps, leaving no remainder to carry over: at 1/240 s a
    // frame is 1/60 s.
    m_world->stepSimulation(4.0f * m_stepLength, 4, m_stepLength);
}

void BulletSceneWorld::step() {
    m_world->stepSimulation(m_stepLength, 1, m_stepLength);
}
