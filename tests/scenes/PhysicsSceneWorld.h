#pragma once
// A physics scene built in our world. The caller installs the memory system first (a test context or a
// benchmark's memory); the world and everything built for it go with this object.
#include "scenes/PhysicsScenes.h"

#include <vector>

class hkpConstraintInstance;
class hkpRigidBody;
class hkpShape;
class hkpWorld;

class PhysicsSceneWorld {
public:
    explicit PhysicsSceneWorld(const PhysicsScene& scene);
    ~PhysicsSceneWorld();
    PhysicsSceneWorld(const PhysicsSceneWorld&) = delete;
    PhysicsSceneWorld& operator=(const PhysicsSceneWorld&) = delete;

    // Steps of the scene's step length; false at the first that does not succeed.
    bool step(int steps = 1);

    hkpWorld* world = nullptr;
    std::vector<hkpRigidBody*> bodies;           // in the scene's order
    std::vector<hkpConstraintInstance*> sliders; // in the scene's order
    float stepLength;                            // (s)

private:
    std::vector<hkpShape*> m_shapes;
};
