#pragma once
// Physics scenes as plain data: the world's settings and the bodies and sliders it holds. Nothing here names an
// engine type, so the same description can be built in our world and in any other engine a benchmark compares.
#include <string>
#include <vector>

struct PhysicsSceneVector {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
};

// The game's world: every default is the setting the game gives its own world.
struct PhysicsSceneWorldSettings {
    PhysicsSceneVector gravity{0.0f, -98.0f, 0.0f}; // (m/s^2)
    float stepLength = 1.0f / 240.0f;               // (s); a frame is four steps
    float restingVelocity = 25.0f;                  // (m/s)
    float collisionTolerance = 0.1f;                // (m)
    int contactPointGeneration = 1;
    float solverTau = 0.25f;
    float solverDamping = 0.95f;
    int solverIterations = 4;
    int solverMicroSteps = 4;
    float broadPhaseHalfExtent = 262144.0f;    // (m), the box the broad phase covers around the origin
    float expectedMaxLinearVelocity = 1000.0f; // (m/s)
    bool enableDeactivation = true;
};

struct PhysicsSceneBody {
    enum class Shape { Box, Sphere };

    Shape shape = Shape::Box;
    PhysicsSceneVector halfExtents{0.5f, 0.5f, 0.5f}; // (m), a box's
    float radius = 0.5f;                              // (m), a sphere's
    float mass = 1.0f;                                // (kg); 0 makes the body fixed
    PhysicsSceneVector position;                      // (m), the centre
    float rotation[4] = {0.0f, 0.0f, 0.0f, 1.0f};     // unit quaternion x, y, z, w
    PhysicsSceneVector linearVelocity;                // (m/s)
    float friction = 0.5f;
    float restitution = 0.4f;
    bool enableDeactivation = true;
    int deactivationClass = -1; // -1: the engine's choice for the body
};

// A body hung from the fixed world on a slider whose travel is driven by a spring-damper: pivot at the body's
// centre, the travel measured as the body's offset from where it was built.
struct PhysicsSceneSpringSlider {
    int body = 0;                              // index into the scene's bodies
    PhysicsSceneVector axis{0.0f, 1.0f, 0.0f}; // (unit), in world space
    float minTravel = -10.0f;                  // (m)
    float maxTravel = 10.0f;                   // (m)
    float springConstant = 0.0f;               // (N/m)
    float springDamping = 0.0f;                // (N s/m)
    float maxForce = 1.0e30f;                  // (N), both ways
    float targetPosition = 0.0f;               // (m) along the axis
};

struct PhysicsScene {
    std::string name;
    PhysicsSceneWorldSettings world;
    std::vector<PhysicsSceneBody> bodies;
    std::vector<PhysicsSceneSpringSlider> sliders;
};

// Every scene stands on a fixed box floor, body 0, whose top face is the plane y = 0.
namespace PhysicsScenes {

constexpr float FLOOR_TOP = 0.0f; // (m)

// A sphere (radius 0.5, mass 1) released at rest with its centre 60 above the floor.
PhysicsScene freeFall();
// A box (half extents 0.5, mass 1) and a sphere (radius 0.5, mass 1), 4 apart, their undersides 2 above the floor.
PhysicsScene restingContact();
// A sphere (radius 0.5, mass 1), its underside 10 above the floor, restitution 0.9 on both, no friction.
PhysicsScene restitution();
// A box (half extents 0.5, mass 1) resting on the floor, friction 0.5 on both; the test gives it its push.
PhysicsScene slidingFriction();
// A sphere of mass 25 hung on a vertical slider with spring 60000 and damping 2000 towards -0.5, limits +-10; it
// never sleeps, and its deactivation class damps only the slowest speeds.
PhysicsScene springDamper();

} // namespace PhysicsScenes
