#pragma once
// A physics scene built in Bullet, the peer engine the benchmarks weigh our world against: the same bodies by shape,
// size, mass, pose, friction and restitution, the same gravity, deactivation as the scene has it, and a frame of
// four fixed steps. Bullet's sequential-impulse solver runs 16 iterations, the passes of our 4 iterations of 4
// micro-steps. Scenes with sliders are refused: the comparisons step only free bodies on a floor. A fast body gets
// Bullet's continuous collision: a swept sphere of radius 0.04 once it moves more than 0.05 in a step.
#include "scenes/PhysicsScenes.h"

#include <memory>
#include <vector>

class btBroadphaseInterface;
class btConstraintSolverPoolMt;
class btCollisionConfiguration;
class btCollisionDispatcher;
class btCollisionShape;
class btConstraintSolver;
class btDiscreteDynamicsWorld;
class btRigidBody;
class btTriangleIndexVertexArray;

// Discrete: btDiscreteDynamicsWorld with btSequentialImpulseConstraintSolver. Multithreaded: btDiscreteDynamicsWorldMt
// with btSequentialImpulseConstraintSolverMt (for large islands and in its pool of one); it runs on as many threads as
// the Bullet build's task scheduler gives.
enum class BulletSceneWorldKind { Discrete, Multithreaded };

class BulletSceneWorld {
public:
    explicit BulletSceneWorld(const PhysicsScene& scene, BulletSceneWorldKind kind = BulletSceneWorldKind::Discrete);
    ~BulletSceneWorld();
    BulletSceneWorld(const BulletSceneWorld&) = delete;
    BulletSceneWorld& operator=(const BulletSceneWorld&) = delete;

    // One frame: the scene's step length four times.
    void frame();
    // One step of the scene's step length.
    void step();

    std::vector<btRigidBody*> bodies; // in the scene's order

private:
    float m_stepLength;
    std::unique_ptr<btCollisionConfiguration> m_configuration;
    std::unique_ptr<btCollisionDispatcher> m_dispatcher;
    std::unique_ptr<btBroadphaseInterface> m_broadPhase;
    std::unique_ptr<btConstraintSolver> m_solver;
    std::unique_ptr<btConstraintSolverPoolMt> m_solverPool; // the multithreaded kind's
    std::unique_ptr<btDiscreteDynamicsWorld> m_world;
    std::vector<PhysicsSceneMesh> m_meshes; // the lists the mesh arrays read
    std::vector<std::unique_ptr<btTriangleIndexVertexArray>> m_meshArrays;
    std::vector<std::unique_ptr<btCollisionShape>> m_shapes;
};
