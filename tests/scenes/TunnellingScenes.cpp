/*
 * Puts together scene descriptions in which small spheres are fast enough to cross a thin wall
 * within one step, the wall being fixed boxes or a triangle mesh. Both scene functions fill a
 * PhysicsScene in the same order: world settings, fixed walls, then spheres, so the walls come
 * first in the body list. Nothing is stepped here, and no state is kept between calls.
 */
#include "scenes/TunnellingScenes.h"

#include <cmath>

namespace {

// The caller still has to supply what the shape needs: halfExtents for a box, the mesh index for a
// mesh.
PhysicsSceneBody tunnellingFixed(PhysicsSceneBody::Shape shape) {
    PhysicsSceneBody body;
    body.shape = shape;
    body.mass = 0.0f;
    body.friction = 0.0f;
    body.restitution = TunnellingScenes::RESTITUTION;
    return body;
}

// Quads of a square face: corner o, edges u and v (each n quads long), wound so that the normal u x v faces the
// side the face shows.
void tunnellingFace(PhysicsSceneMesh& mesh, const float o[3], const float u[3], const float v[3], int n) {
    // Indices start after the vertices already present, so several faces can share one mesh: the
    // closed box's second face starts at 9 * 9 = 81. Vertices along a common edge are repeated,
    // not joined.
    const unsigned first = unsigned(mesh.vertices.size() / 3);
    for (int j = 0; j <= n; ++j)
        for (int i = 0; i <= n; ++i)
            for (int k = 0; k < 3; ++k)
                mesh.vertices.push_back(o[k] + u[k] * float(i) / float(n) + v[k] * float(j) / float(n));
    for (int j = 0; j < n; ++j) {
        for (int i = 0; i < n; ++i) {
            // For n = 10 a row has 11 vertices, so quad i = 0, j = 1 of the first face gets a =
            // 11, b = 12, c = 22, d = 23. Both triangles turn from u towards v, which keeps the
            // normal along u x v.
            const unsigned a = first + unsigned(j * (n + 1) + i), b = a + 1, c = a + unsigned(n + 1), d = c + 1;
            mesh.indices.insert(mesh.indices.end(), {a, b, d, a, d, c});
        }
    }
}

} // namespace

namespace TunnellingScenes {

PhysicsSceneWorldSettings defaultWorld(bool continuous) {
    PhysicsSceneWorldSettings w;
    // Called first, so that the values set below win.
    physicsSceneUseEngineSolverSettings(w);
    w.gravity = {0.0f, -9.8f, 0.0f};
    w.stepLength = 1.0f / 60.0f;
    w.collisionTolerance = 0.1f;
    w.solverIterations = 4;
    w.broadPhaseHalfExtent = 500.0f;
    w.expectedMaxLinearVelocity = 200.0f;
    w.enableDeactivation = true;
    w.continuous = continuous;
    return w;
}

PhysicsSceneBody fastSphere(PhysicsSceneVector position, PhysicsSceneVector velocity) {
    PhysicsSceneBody body;
    body.shape = PhysicsSceneBody::Shape::Sphere;
    body.radius = RADIUS;
    body.mass = 1.0f;
    body.position = position;
    body.linearVelocity = velocity;
    body.friction = 0.0f;
    body.restitution = RESTITUTION;
    body.fast = true;
    return body;
}

PhysicsScene sphereShotsAtWall(bool mesh, int count, bool continuous) {
    PhysicsScene scene;
    scene.name = mesh ? "spheres shot at a mesh wall" : "spheres shot at a box wall";
    scene.world = defaultWorld(continuous);
    if (mesh) {
        PhysicsSceneBody wall = tunnellingFixed(PhysicsSceneBody::Shape::Mesh);
        wall.mesh = 0;
        PhysicsSceneMesh square;
        const float o[3] = {-5.0f, -5.0f, 0.0f}, u[3] = {10.0f, 0.0f, 0.0f}, v[3] = {0.0f, 10.0f, 0.0f};
        tunnellingFace(square, o, u, v, 10);
        scene.meshes.push_back(square);
        scene.bodies.push_back(wall);
    } else {
        PhysicsSceneBody wall = tunnellingFixed(PhysicsSceneBody::Shape::Box);
        // The front face lies at z = 0.01. A sphere covers 200 / 60 = 3.33 in a step, so from z =
        // 3 it would end its first step near z = -0.33, already behind the wall.
        wall.halfExtents = {5.0f, 5.0f, 0.5f * WALL_THICKNESS};
        scene.bodies.push_back(wall);
    }
    // Any count above 1 gives the full grid of 100; 0 or less still gives one sphere.
    if (count <= 1) {
        scene.bodies.push_back(fastSphere({0.0f, 0.0f, 3.0f}, {0.0f, 0.0f, -WALL_SPEED}));
        return scene;
    }
    for (int i = 0; i < 10; ++i)
        for (int k = 0; k < 10; ++k)
            scene.bodies.push_back(
                fastSphere({0.8f * float(i) - 3.6f, 0.8f * float(k) - 3.6f, 3.0f}, {0.0f, 0.0f, -WALL_SPEED}));
    return scene;
}

PhysicsScene spheresInClosedBox(bool mesh, bool continuous, unsigned seed, float speedScale) {
    PhysicsScene scene;
    scene.name = mesh ? "spheres in a closed mesh box" : "spheres in a closed box of walls";
    scene.world = defaultWorld(continuous);
    const float h = BOX_INNER_HALF;
    if (mesh) {
        PhysicsSceneMesh box;
        // Each face's normal points into the box.
        const float faces[6][9] = {
            {-h, -h, -h, 0, 2 * h, 0, 0, 0, 2 * h}, {h, -h, -h, 0, 0, 2 * h, 0, 2 * h, 0},
            {-h, -h, -h, 0, 0, 2 * h, 2 * h, 0, 0}, {-h, h, -h, 2 * h, 0, 0, 0, 0, 2 * h},
            {-h, -h, -h, 2 * h, 0, 0, 0, 2 * h, 0}, {-h, -h, h, 0, 2 * h, 0, 2 * h, 0, 0},
        };
        for (const auto& f : faces)
            tunnellingFace(box, f, f + 3, f + 6, 8);
        scene.meshes.push_back(box);
        PhysicsSceneBody walls = tunnellingFixed(PhysicsSceneBody::Shape::Mesh);
        walls.mesh = 0;
        scene.bodies.push_back(walls);
    } else {
        // Centres at 2.01 put the inner faces at 2.0 and the outer ones at 2.02. The slabs reach
        // 2.02 sideways too, so they overlap along the edges and leave no gap there.
        const float t = 0.5f * WALL_THICKNESS, reach = h + WALL_THICKNESS;
        for (int axis = 0; axis < 3; ++axis) {
            for (float side : {-1.0f, 1.0f}) {
                PhysicsSceneBody wall = tunnellingFixed(PhysicsSceneBody::Shape::Box);
                float half[3] = {reach, reach, reach}, centre[3] = {0.0f, 0.0f, 0.0f};
                half[axis] = t;
                centre[axis] = side * (h + t);
                wall.halfExtents = {half[0], half[1], half[2]};
                wall.position = {centre[0], centre[1], centre[2]};
                scene.bodies.push_back(wall);
            }
        }
    }
    PhysicsScenes::PhysicsSceneRandom random(seed);
    for (int i = 0; i < 100; ++i) {
        // Braces evaluate left to right, so x, y and z are drawn in a fixed order. Each coordinate
        // stays within 1.5, leaving at least 0.45 between a sphere's surface and the walls.
        const PhysicsSceneVector p{random.next(-1.5f, 1.5f), random.next(-1.5f, 1.5f), random.next(-1.5f, 1.5f)};
        // A direction uniform on the sphere: z uniform, the angle about z uniform.
        const float z = random.next(-1.0f, 1.0f), phi = random.next(0.0f, 6.2831853f);
        // Gives the direction unit length: z = 0.6 leaves r = 0.8 for x and y.
        const float r = std::sqrt(std::fmax(0.0f, 1.0f - z * z));
        const float speed = speedScale * random.next(MIN_SPEED, MAX_SPEED);
        scene.bodies.push_back(fastSphere(p, {speed * r * std::cos(phi), speed * r * std::sin(phi), speed * z}));
    }
    return scene;
}

} // namespace TunnellingScenes
