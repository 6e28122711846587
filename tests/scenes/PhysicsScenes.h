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
    bool continuous = false; // the world handles times of impact (the default simulation type)
};

// The engine's own solver and contact settings in place of the game's: tau 0.6, no solver damping, one micro step,
// resting velocity 1 and the engine's default contact point generation. Gravity, step and broad phase stay as given.
inline void physicsSceneUseEngineSolverSettings(PhysicsSceneWorldSettings& w) {
    w.restingVelocity = 1.0f;
    w.contactPointGeneration = 2;
    w.solverTau = 0.6f;
    w.solverDamping = 1.0f;
    w.solverMicroSteps = 1;
}

// A fixed triangle mesh in the body's space: three floats per vertex, three indices per triangle.
struct PhysicsSceneMesh {
    std::vector<float> vertices;
    std::vector<unsigned> indices;
};

struct PhysicsSceneBody {
    // A plane is fixed: its top is the horizontal plane through the position, solid below it inside the box of
    // the half extents about the position. A capsule's axis runs along the body's x axis. A mesh is fixed and
    // without thickness: the scene's mesh of the given index, placed by the body's pose.
    enum class Shape { Box, Sphere, Plane, Capsule, Mesh };

    Shape shape = Shape::Box;
    PhysicsSceneVector halfExtents{0.5f, 0.5f, 0.5f}; // (m), a box's
    float radius = 0.5f;                              // (m), a sphere's or a capsule's
    float halfLength = 0.5f;                          // (m), from a capsule's centre to either end sphere's centre
    int mesh = -1;                                    // a mesh body's index into the scene's meshes
    float mass = 1.0f;                                // (kg); 0 makes the body fixed
    PhysicsSceneVector position;                      // (m), the centre
    float rotation[4] = {0.0f, 0.0f, 0.0f, 1.0f};     // unit quaternion x, y, z, w
    PhysicsSceneVector linearVelocity;                // (m/s)
    float friction = 0.5f;
    float restitution = 0.4f;
    bool enableDeactivation = true;
    int deactivationClass = -1; // -1: the engine's choice for the body
    // A small fast body: collided continuously (our quality type 6; Bullet's swept-sphere test).
    bool fast = false;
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
    std::vector<PhysicsSceneMesh> meshes;
};

// Every scene stands on a fixed floor, body 0 (a box, or a plane or a mesh where the scene says so), whose top is
// the plane y = 0. The unit boxes of the stacking scenes have half extents 0.5, mass 1, friction 0.5 and no
// restitution.
namespace PhysicsScenes {

constexpr float FLOOR_TOP = 0.0f; // (m)
// The broad phase of the stacking scenes: the game's box quantises in steps of 8, coarser than their boxes.
constexpr float STACKING_BROAD_PHASE_HALF_EXTENT = 500.0f; // (m)
constexpr unsigned PILE_SEED = 20261213u;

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
// A unit box at rest on a fixed box 200 x 1 x 10 tilted by `degrees` about z, so that its top face runs down
// towards +x through the origin; box and slope both of the given friction and no restitution.
PhysicsScene slope(float degrees, float friction);
// A ball (radius 0.5, mass 1) at rest on the slope of slope(degrees, friction), of that friction.
PhysicsScene slopeBall(float degrees, float friction);
// `count` slabs 2 x 0.5 x 1 (long side down the slope) of mass 1 stacked square on the slope of
// slope(degrees, friction), all of that friction.
PhysicsScene slopeStack(float degrees, float friction, int count);
// The scene with one more body, a copy of its body `body` moved by `offset`: a neighbour that shares the world (and
// its settings) but touches nothing when the offset keeps it clear.
PhysicsScene withNeighbour(PhysicsScene scene, int body, PhysicsSceneVector offset);
// The unit vector down the slope of slope(degrees) and the slope's outward normal.
PhysicsSceneVector slopeDownhill(float degrees);
PhysicsSceneVector slopeNormal(float degrees);
// 100 unit boxes in a 10 x 10 grid, 1.5 between centres, standing on a plane floor bounded by 100 x 1 x 100.
PhysicsScene restGrid();
// 20 rows of unit boxes (210), row i holding 20 - i boxes 1.05 apart, centred on x = 0, each row standing on the
// one below; on a box floor 200 x 2 x 200.
PhysicsScene pyramid();
// 1,000 unit boxes at rest in a 10 x 10 x 10 grid about the vertical axis, 1.1 between centres, the lowest layer's
// undersides 1.0 above the floor; each turned by at most 10 degrees about an axis and shifted by at most 0.05 along x
// and z, drawn from the seed, so that the columns topple into a pile. On a box floor 200 x 2 x 200.
PhysicsScene pile(unsigned seed = PILE_SEED);
// 40 small piles of 27 unit boxes (3 x 3 x 3, 1.1 between centres, turned and shifted as the pile's boxes, the lowest
// layer's undersides 1.0 above the floor) on an 8 x 5 grid of centres 10 apart about the origin; the bodies after the
// floor pile by pile. On a box floor 200 x 2 x 200.
PhysicsScene smallPiles(unsigned seed = PILE_SEED);
// The pile's floor and `boxes` of its boxes drawn from its seed, `side` x `side` a layer in rows about the vertical axis
// (1.1 between centres, the lowest layer's undersides 1.0 above the floor): one island once it settles.
PhysicsScene pileInRows(int boxes, int side);
constexpr int SMALL_PILES = 40;
constexpr int SMALL_PILE_BOXES = 27;
// The vertical axis of small pile p: its x and z (m).
PhysicsSceneVector smallPileCentre(int p);

// A flat mesh in the plane y = 0 of rows x columns square quads (two triangles each) of the given side, centred on
// the origin, each row laid out as one triangle strip along x.
PhysicsSceneMesh stripMesh(int columns, int rows, float side);
// The strip mesh of columns x rows quads of the given side tilted by `degrees` about z as slope(degrees) is, its
// top through the origin, of the given friction, and a unit box of that friction resting on it with its centre
// `uphill` up the slope from the origin. Deactivation is off.
PhysicsScene meshSlope(float degrees, float friction, int columns, int rows, float side, float uphill);
// A scene without deactivation whose first body is the given mesh, fixed and without restitution; the caller adds
// the bodies that rest on it.
PhysicsScene meshFloorScene(const char* name, PhysicsSceneMesh mesh);
// The round bodies: 50 spheres (radius 0.5) and 50 capsules (radius 0.25, half length 0.5, lying on their side
// along x), mass 1, friction 0.5, no restitution, alternating on a 10 x 10 grid 2.5 apart, released without spin
// with their undersides 0.2 above the floor. On the wide box floor, or (onStrip) on a fixed 2,000-triangle strip
// mesh of 40 x 25 quads of side 1 at the floor's top.
PhysicsScene roundBodies(bool onStrip);

// A resting sphere (radius 0.5) or capsule (radius 0.25, half length 0.5) held 0.2 above the floor at (x, z).
PhysicsSceneBody roundBody(bool sphere, float x, float z);

// The generator the scenes draw from: a 32-bit xorshift, so that every compiler and library gives the same values.
class PhysicsSceneRandom {
public:
    explicit PhysicsSceneRandom(unsigned seed) : m_state(seed != 0u ? seed : 0x9E3779B9u) {}
    // Uniform in [lo, hi].
    float next(float lo, float hi);

private:
    unsigned m_state;
};

// A unit box of the pile, friction 0.5 and no restitution, placed at (x, y, z) and then, drawn from random, turned
// by at most 10 degrees about an axis and shifted by at most 0.05 along x and z.
PhysicsSceneBody pileBox(PhysicsSceneRandom& random, float x, float y, float z);

} // namespace PhysicsScenes
