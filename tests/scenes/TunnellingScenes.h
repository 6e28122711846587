#pragma once
// Small fast spheres against thin fixed walls, in the engine's default world settings (continuous simulation,
// gravity 9.8 along -y, steps of 1/60 s, not the game's): scenes where a body moves many times its own size in one
// step, so that a step that only looks at the poses at its ends lets it through.
#include "scenes/PhysicsScenes.h"

namespace TunnellingScenes {

constexpr float RADIUS = 0.05f;         // (m), every sphere's
constexpr float RESTITUTION = 0.5f;     // every body's
constexpr float WALL_THICKNESS = 0.02f; // (m)
constexpr float BOX_INNER_HALF = 2.0f;  // (m), the closed box's inner half size
constexpr float WALL_SPEED = 200.0f;    // (m/s)
constexpr float MIN_SPEED = 100.0f;     // (m/s), the closed box's spheres
constexpr float MAX_SPEED = 200.0f;     // (m/s)
constexpr unsigned SEED = 20261214u;

// The engine's default world: continuous unless asked otherwise (the discrete simulation lets fast bodies through).
PhysicsSceneWorldSettings defaultWorld(bool continuous = true);

// A fast sphere (mass 1, radius 0.05, restitution 0.5, no friction) at the position with the velocity.
PhysicsSceneBody fastSphere(PhysicsSceneVector position, PhysicsSceneVector velocity);

// A square wall in the plane z = 0 of side 10, centred on the origin: a fixed box 0.02 thick, or (mesh) a 10 x 10
// square of 200 triangles under a MOPP tree; then `count` spheres (1 or a 10 x 10 grid 0.8 apart about the
// origin), their centres 3 in front of it (z = 3), shot at it along -z at 200.
PhysicsScene sphereShotsAtWall(bool mesh, int count, bool continuous = true);

// 100 spheres inside a closed box of inner half size 2 about the origin: six fixed boxes 0.02 thick, or (mesh) one
// mesh of 768 triangles (8 x 8 quads a face) facing inwards; they start within 1.5 of the centre in directions and
// with speeds (100 to 200, times speedScale) drawn from the seed.
PhysicsScene spheresInClosedBox(bool mesh, bool continuous = true, unsigned seed = SEED, float speedScale = 1.0f);

} // namespace TunnellingScenes
