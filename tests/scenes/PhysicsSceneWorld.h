#pragma once
// A physics scene built in our world. The caller installs the memory system first (a test context or a
// benchmark's memory); the world and everything built for it go with this object.
#include "scenes/PhysicsScenes.h"

#include <cstdint>
#include <vector>

class hkpCollisionDispatcher;
class hkpConstraintInstance;
class hkpMoppCode;
class hkpRigidBody;
class hkpShape;
class hkpWorld;

// Registers the collision agents with the world's dispatcher before any body is added.
using PhysicsSceneAgentRegistration = void (*)(hkpCollisionDispatcher* dispatcher);

// Discrete: a world stepped by step(). Multithreaded: a world of the job-stepped kind, which the caller steps
// with its job queue (world->stepMultithreaded); the scene is the same.
enum class PhysicsSceneWorldKind { Discrete, Multithreaded };

class PhysicsSceneWorld {
public:
    // Without a registration of its own the world takes every agent of the engine.
    explicit PhysicsSceneWorld(const PhysicsScene& scene, PhysicsSceneAgentRegistration registration = nullptr,
                               PhysicsSceneWorldKind kind = PhysicsSceneWorldKind::Discrete);
    ~PhysicsSceneWorld();
    PhysicsSceneWorld(const PhysicsSceneWorld&) = delete;
    PhysicsSceneWorld& operator=(const PhysicsSceneWorld&) = delete;

    // Steps of the scene's step length; false at the first that does not succeed.
    bool step(int steps = 1);

    // FNV-1a (64 bits) over the bit patterns of every body's position (x, y, z) and rotation (x, y, z, w), the
    // bodies in uid order: equal hashes mean bit-identical scenes.
    std::uint64_t hash() const;

    hkpWorld* world = nullptr;
    std::vector<hkpRigidBody*> bodies;           // in the scene's order
    std::vector<hkpConstraintInstance*> sliders; // in the scene's order
    float stepLength;                            // (s)

private:
    std::vector<PhysicsSceneMesh> m_meshes; // the vertex and index lists the mesh shapes read
    std::vector<hkpShape*> m_shapes;
    std::vector<hkpMoppCode*> m_codes;
};

// Whether any body's position, rotation or velocity holds a NaN.
bool physicsSceneHasNan(const PhysicsSceneWorld& scene);
