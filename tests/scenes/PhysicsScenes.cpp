/*
 * Builds the physics scenes as plain data and steps nothing itself. Each scene starts from a floor
 * helper that puts the fixed ground at index 0, then appends its moving bodies in loop order, so a
 * body's index follows from how it was added. The slope scenes derive their poses from one tilt
 * angle, and the mesh scenes store their triangle list in the scene and point the ground body at
 * it by index. The pile scenes draw turns and shifts from a seeded generator, so changing the
 * order of bodies or draws changes every later box of the scene.
 */
#include "scenes/PhysicsScenes.h"

#include <cmath>
#include <utility>

namespace {

// A fixed box 100 x 1 x 100 whose top face is the floor.
PhysicsScene physicsSceneOnFloor(const char* name, float friction, float restitution) {
    PhysicsScene scene;
    scene.name = name;
    PhysicsSceneBody floor;
    floor.shape = PhysicsSceneBody::Shape::Box;
    floor.halfExtents = {50.0f, 0.5f, 50.0f};
    floor.mass = 0.0f;
    // The position is the box's centre, so it sits half a thickness below the floor: -0.5 + 0.5
    // puts the top face at 0.
    floor.position = {0.0f, PhysicsScenes::FLOOR_TOP - 0.5f, 0.0f};
    floor.friction = friction;
    floor.restitution = restitution;
    scene.bodies.push_back(floor);
    return scene;
}

// `bottom` is the height of the underside, not of the centre. Friction and restitution stay at the
// struct's defaults, 0.5 and 0.4, unless the caller overwrites them.
PhysicsSceneBody physicsSceneUnitBox(float x, float bottom) {
    PhysicsSceneBody box;
    box.shape = PhysicsSceneBody::Shape::Box;
    box.halfExtents = {0.5f, 0.5f, 0.5f};
    box.mass = 1.0f;
    box.position = {x, bottom + 0.5f, 0.0f};
    return box;
}

PhysicsSceneBody physicsSceneBall(float x, float bottom, float radius, float mass) {
    PhysicsSceneBody ball;
    ball.shape = PhysicsSceneBody::Shape::Sphere;
    ball.radius = radius;
    ball.mass = mass;
    ball.position = {x, bottom + radius, 0.0f};
    return ball;
}

// The stacking scenes' world: the game's, in a broad-phase box fine enough for unit boxes.
PhysicsScene physicsSceneStacking(const char* name, PhysicsSceneBody floor) {
    PhysicsScene scene;
    scene.name = name;
    scene.world.broadPhaseHalfExtent = PhysicsScenes::STACKING_BROAD_PHASE_HALF_EXTENT;
    // Mass, friction and restitution are overwritten whatever the caller set, so a caller fills in
    // only the floor's shape and pose.
    floor.mass = 0.0f;
    floor.friction = 0.5f;
    floor.restitution = 0.0f;
    scene.bodies.push_back(floor);
    return scene;
}

// A fixed box 200 x 2 x 200 whose top face is the floor.
PhysicsScene physicsSceneOnWideFloor(const char* name) {
    PhysicsSceneBody floor;
    floor.shape = PhysicsSceneBody::Shape::Box;
    floor.halfExtents = {100.0f, 1.0f, 100.0f};
    floor.position = {0.0f, PhysicsScenes::FLOOR_TOP - 1.0f, 0.0f};
    return physicsSceneStacking(name, floor);
}

// Here y is the height of the centre, so a box standing on the floor needs FLOOR_TOP + 0.5. The
// half extents and the mass come from the struct's defaults.
PhysicsSceneBody physicsSceneStackedBox(float x, float y, float z) {
    PhysicsSceneBody box;
    box.position = {x, y, z};
    box.friction = 0.5f;
    box.restitution = 0.0f;
    return box;
}

// One body on the floor, both of the same friction and restitution.
PhysicsScene physicsSceneSharedMaterial(const char* name, PhysicsSceneBody body, float friction, float restitution) {
    PhysicsScene scene = physicsSceneOnFloor(name, friction, restitution);
    body.friction = friction;
    body.restitution = restitution;
    scene.bodies.push_back(body);
    return scene;
}

} // namespace

namespace PhysicsScenes {

PhysicsScene freeFall() {
    PhysicsScene scene = physicsSceneOnFloor("free fall", 0.5f, 0.4f);
    scene.bodies.push_back(physicsSceneBall(0.0f, FLOOR_TOP + 59.5f, 0.5f, 1.0f));
    return scene;
}

PhysicsScene restingContact() {
    PhysicsScene scene = physicsSceneOnFloor("resting contact", 0.5f, 0.4f);
    scene.bodies.push_back(physicsSceneUnitBox(-2.0f, FLOOR_TOP + 2.0f));
    scene.bodies.push_back(physicsSceneBall(2.0f, FLOOR_TOP + 2.0f, 0.5f, 1.0f));
    return scene;
}

PhysicsScene restitution() {
    return physicsSceneSharedMaterial("restitution", physicsSceneBall(0.0f, FLOOR_TOP + 10.0f, 0.5f, 1.0f), 0.0f, 0.9f);
}

PhysicsScene slidingFriction() {
    // The underside is exactly at the floor's top, so the centre is at 0.5 and the box starts
    // without a gap to fall through.
    return physicsSceneSharedMaterial("sliding friction", physicsSceneUnitBox(0.0f, FLOOR_TOP), 0.5f, 0.0f);
}

PhysicsScene springDamper() {
    PhysicsScene scene = physicsSceneOnFloor("spring damper", 0.5f, 0.4f);
    // Small and near the origin, so that positions keep fine float steps and the travel stays off the floor.
    PhysicsSceneBody body = physicsSceneBall(0.0f, FLOOR_TOP + 0.75f, 0.25f, 25.0f);
    body.enableDeactivation = false;
    body.deactivationClass = 1;
    scene.bodies.push_back(body);
    PhysicsSceneSpringSlider slider;
    // The floor is body 0 and the sphere was pushed right after it, hence 1. Inserting a body
    // before the sphere would hang the wrong one.
    slider.body = 1;
    slider.axis = {0.0f, 1.0f, 0.0f};
    slider.minTravel = -10.0f;
    slider.maxTravel = 10.0f;
    slider.springConstant = 60000.0f;
    slider.springDamping = 2000.0f;
    // The centre is built at 0.75 + 0.25 = 1.0. A travel of -0.5 brings it to 0.5, which leaves
    // the underside 0.25 above the floor.
    slider.targetPosition = -0.5f;
    scene.sliders.push_back(slider);
    return scene;
}

// For 30 degrees this gives (0.866, -0.5, 0) and slopeNormal gives (0.5, 0.866, 0): both have unit
// length and are perpendicular to each other.
PhysicsSceneVector slopeDownhill(float degrees) {
    const float a = degrees * 3.14159265f / 180.0f;
    return {std::cos(a), -std::sin(a), 0.0f};
}

PhysicsSceneVector slopeNormal(float degrees) {
    const float a = degrees * 3.14159265f / 180.0f;
    return {std::sin(a), std::cos(a), 0.0f};
}

PhysicsScene slope(float degrees, float friction) {
    PhysicsScene scene;
    scene.name = "slope";
    // A quaternion takes half the angle, and the minus sign turns the body's x axis downwards: at
    // 30 degrees the half angle is -15 degrees and x becomes slopeDownhill(30). The sign must
    // agree with slopeDownhill and slopeNormal, or the bodies would be placed off the surface.
    const float half = -0.5f * degrees * 3.14159265f / 180.0f;
    const PhysicsSceneVector n = slopeNormal(degrees);
    PhysicsSceneBody ground;
    ground.shape = PhysicsSceneBody::Shape::Box;
    ground.halfExtents = {100.0f, 0.5f, 5.0f};
    ground.mass = 0.0f;
    // Moved half its thickness against the normal, so that the top face passes through the origin.
    ground.position = {-0.5f * n.x, -0.5f * n.y, 0.0f};
    ground.rotation[2] = std::sin(half);
    ground.rotation[3] = std::cos(half);
    ground.friction = friction;
    ground.restitution = 0.0f;
    // Copying the ground gives the box the same tilt, friction and restitution; only size, mass
    // and position differ. Its centre goes 0.5 out along the normal, so its lower face touches the
    // slope.
    PhysicsSceneBody box = ground;
    box.halfExtents = {0.5f, 0.5f, 0.5f};
    box.mass = 1.0f;
    box.position = {0.5f * n.x, 0.5f * n.y, 0.0f};
    scene.bodies = {ground, box};
    return scene;
}

PhysicsScene slopeBall(float degrees, float friction) {
    PhysicsScene scene = slope(degrees, friction);
    scene.name = "ball on a slope";
    // The box's centre is 0.5 from the surface, which equals the radius, so the ball touches the
    // slope without being moved.
    PhysicsSceneBody& ball = scene.bodies[1];
    ball.shape = PhysicsSceneBody::Shape::Sphere;
    ball.radius = 0.5f;
    return scene;
}

PhysicsScene slopeStack(float degrees, float friction, int count) {
    PhysicsScene scene = slope(degrees, friction);
    scene.name = "slope stack";
    const PhysicsSceneVector n = slopeNormal(degrees);
    // A copy, not a reference: the resize below destroys the box it is taken from.
    PhysicsSceneBody slab = scene.bodies[1];
    slab.halfExtents = {1.0f, 0.25f, 0.5f};
    scene.bodies.resize(1);
    for (int i = 0; i < count; ++i) {
        // Distance of the slab's centre from the surface along the normal. With slabs 0.5 thick
        // the centres are at 0.25, 0.75, 1.25 and so on, each slab touching the one below.
        const float up = 0.25f + 0.5f * float(i);
        slab.position = {up * n.x, up * n.y, 0.0f};
        scene.bodies.push_back(slab);
    }
    return scene;
}

PhysicsScene withNeighbour(PhysicsScene scene, int body, PhysicsSceneVector offset) {
    // `body` must be a valid index, as it is not checked. The copy goes at the end, so the indices
    // held by sliders stay valid, and it gets no slider of its own.
    PhysicsSceneBody neighbour = scene.bodies[std::size_t(body)];
    neighbour.position = {neighbour.position.x + offset.x, neighbour.position.y + offset.y,
                          neighbour.position.z + offset.z};
    scene.bodies.push_back(neighbour);
    return scene;
}

PhysicsScene restGrid() {
    PhysicsSceneBody floor;
    floor.shape = PhysicsSceneBody::Shape::Plane;
    floor.halfExtents = {50.0f, 0.5f, 50.0f};
    // A plane's position is its top, so it is not lowered by the half thickness as a box floor is.
    floor.position = {0.0f, FLOOR_TOP, 0.0f};
    PhysicsScene scene = physicsSceneStacking("rest grid", floor);
    for (int i = 0; i < 10; ++i)
        for (int k = 0; k < 10; ++k)
            scene.bodies.push_back(
                physicsSceneStackedBox(1.5f * float(i) - 6.75f, FLOOR_TOP + 0.5f, 1.5f * float(k) - 6.75f));
    return scene;
}

PhysicsScene pyramid() {
    PhysicsScene scene = physicsSceneOnWideFloor("pyramid");
    for (int row = 0; row < 20; ++row) {
        const int count = 20 - row;
        for (int i = 0; i < count; ++i) {
            // Centres the row on x = 0: row 0 runs from -9.975 to 9.975 and row 1 from -9.45 to
            // 9.45, so each box stands across the gap between two boxes below.
            const float x = 1.05f * (float(i) - 0.5f * float(count - 1));
            scene.bodies.push_back(physicsSceneStackedBox(x, FLOOR_TOP + 0.5f + float(row), 0.0f));
        }
    }
    return scene;
}

PhysicsSceneBody pileBox(PhysicsSceneRandom& random, float x, float y, float z) {
    const float degree = 3.14159265f / 180.0f;
    // One value per statement: the order of the draws must not depend on how a compiler orders the arguments of a
    // call.
    float ax = random.next(-1.0f, 1.0f);
    const float ay = random.next(-1.0f, 1.0f);
    const float az = random.next(-1.0f, 1.0f);
    const float angle = random.next(-10.0f, 10.0f) * degree;
    const float dx = random.next(-0.05f, 0.05f);
    const float dz = random.next(-0.05f, 0.05f);
    float length = std::sqrt(ax * ax + ay * ay + az * az);
    // The drawn axis can be almost zero, and dividing by its length would then blow up. Setting x
    // to 1 gives a usable axis without another draw, so each box uses exactly six values and later
    // boxes are unaffected.
    if (length < 1e-3f) {
        ax = 1.0f;
        length = std::sqrt(ax * ax + ay * ay + az * az);
    }
    // Dividing by the length here normalises the axis, which makes the four rotation values a unit
    // quaternion.
    const float s = std::sin(0.5f * angle) / length;
    PhysicsSceneBody box = physicsSceneStackedBox(x + dx, y, z + dz);
    box.rotation[0] = ax * s;
    box.rotation[1] = ay * s;
    box.rotation[2] = az * s;
    box.rotation[3] = std::cos(0.5f * angle);
    return box;
}

PhysicsScene pile(unsigned seed) {
    PhysicsScene scene = physicsSceneOnWideFloor("pile");
    PhysicsSceneRandom random(seed);
    // Layers are outermost, so the box at (layer, i, k) is body 1 + 100 * layer + 10 * i + k, and
    // bodies 1 to 100 are the lowest layer.
    for (int layer = 0; layer < 10; ++layer) {
        for (int i = 0; i < 10; ++i) {
            for (int k = 0; k < 10; ++k) {
                scene.bodies.push_back(pileBox(random, 1.1f * float(i) - 4.95f, FLOOR_TOP + 1.5f + 1.1f * float(layer),
                                               1.1f * float(k) - 4.95f));
            }
        }
    }
    return scene;
}

// Piles are numbered along x first: pile 0 is at (-35, -20) in x and z, pile 9 at (-25, -10) and
// pile 39 at (35, 20). columns * rows must equal SMALL_PILES.
PhysicsSceneVector smallPileCentre(int p) {
    constexpr int columns = 8, rows = 5;
    constexpr float spacing = 10.0f;
    return {spacing * (float(p % columns) - 0.5f * float(columns - 1)), 0.0f,
            spacing * (float(p / columns) - 0.5f * float(rows - 1))};
}

PhysicsScene pileInRows(int boxes, int side) {
    PhysicsScene scene = pile();
    scene.bodies.resize(1); // the floor
    // A new generator with the seed pile() used, so box b gets the same turn and shift as body b +
    // 1 of that pile, only at another grid place.
    PhysicsSceneRandom random(PILE_SEED);
    for (int b = 0; b < boxes; ++b) {
        // `side` must not be 0, as it divides. With side 3, box 14 is in layer 1 with i = 1 and k
        // = 2, so before its shift it stands at x = 0, y = 2.6, z = 1.1.
        const int layer = b / (side * side), i = b / side % side, k = b % side;
        scene.bodies.push_back(pileBox(random, 1.1f * (float(i) - 0.5f * float(side - 1)),
                                       FLOOR_TOP + 1.5f + 1.1f * float(layer),
                                       1.1f * (float(k) - 0.5f * float(side - 1))));
    }
    return scene;
}

PhysicsScene smallPiles(unsigned seed) {
    PhysicsScene scene = physicsSceneOnWideFloor("small piles");
    // One generator runs through all the piles, so they differ from one another. Pile p holds
    // bodies 1 + 27 * p to 27 + 27 * p.
    PhysicsSceneRandom random(seed);
    for (int p = 0; p < SMALL_PILES; ++p) {
        const PhysicsSceneVector centre = smallPileCentre(p);
        for (int layer = 0; layer < 3; ++layer)
            for (int i = 0; i < 3; ++i)
                for (int k = 0; k < 3; ++k)
                    scene.bodies.push_back(pileBox(random, centre.x + 1.1f * float(i - 1),
                                                   FLOOR_TOP + 1.5f + 1.1f * float(layer),
                                                   centre.z + 1.1f * float(k - 1)));
    }
    return scene;
}

PhysicsSceneMesh stripMesh(int columns, int rows, float side) {
    PhysicsSceneMesh mesh;
    const float x0 = -0.5f * side * float(columns), z0 = -0.5f * side * float(rows);
    for (int r = 0; r <= rows; ++r)
        for (int c = 0; c <= columns; ++c)
            mesh.vertices.insert(mesh.vertices.end(), {x0 + side * float(c), FLOOR_TOP, z0 + side * float(r)});
    // Each quad's triangles wind upwards (counter-clockwise seen from above), their diagonals alternating as a
    // strip's do.
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            // Vertices are stored row by row, columns + 1 to a row: a and b are neighbours along
            // x, d and e lie behind them in the next row. With 2 columns, quad 0 has a = 0, b = 1,
            // d = 3, e = 4 and gives the triangles 0 3 1 and 1 3 4.
            const unsigned a = unsigned(r * (columns + 1) + c), b = a + 1, d = a + unsigned(columns + 1), e = d + 1;
            if (c % 2 == 0)
                mesh.indices.insert(mesh.indices.end(), {a, d, b, b, d, e});
            else
                mesh.indices.insert(mesh.indices.end(), {a, d, e, a, e, b});
        }
    }
    return mesh;
}

PhysicsScene meshFloorScene(const char* name, PhysicsSceneMesh mesh) {
    PhysicsSceneBody floor;
    floor.shape = PhysicsSceneBody::Shape::Mesh;
    // Index of the mesh pushed below, which must stay the scene's first. The body keeps the
    // default pose, so mesh coordinates are world coordinates until a caller turns it.
    floor.mesh = 0;
    floor.mass = 0.0f;
    floor.restitution = 0.0f;
    PhysicsScene scene;
    scene.name = name;
    scene.world.enableDeactivation = false;
    scene.world.broadPhaseHalfExtent = STACKING_BROAD_PHASE_HALF_EXTENT;
    scene.bodies.push_back(floor);
    scene.meshes.push_back(std::move(mesh));
    return scene;
}

PhysicsScene meshSlope(float degrees, float friction, int columns, int rows, float side, float uphill) {
    PhysicsScene scene = meshFloorScene("mesh slope", stripMesh(columns, rows, side));
    const PhysicsScene box = slope(degrees, friction);
    PhysicsSceneBody& ground = scene.bodies[0];
    // Only the rotation is taken from the box slope. Its position offsets half a thickness, while
    // the mesh has none and already passes through the origin.
    ground.rotation[2] = box.bodies[0].rotation[2];
    ground.rotation[3] = box.bodies[0].rotation[3];
    ground.friction = friction;
    PhysicsSceneBody body = box.bodies[1];
    const PhysicsSceneVector downhill = slopeDownhill(degrees);
    // Subtracting the downhill vector moves the box uphill along the surface and keeps its height
    // over it. At 30 degrees and uphill 2 the centre goes from (0.25, 0.433) to (-1.482, 1.433).
    body.position.x -= uphill * downhill.x;
    body.position.y -= uphill * downhill.y;
    scene.bodies.push_back(body);
    return scene;
}

PhysicsSceneBody roundBody(bool sphere, float x, float z) {
    PhysicsSceneBody body = physicsSceneStackedBox(x, 0.0f, z);
    if (sphere) {
        body.shape = PhysicsSceneBody::Shape::Sphere;
        body.radius = 0.5f;
    } else {
        body.shape = PhysicsSceneBody::Shape::Capsule;
        body.radius = 0.25f;
        body.halfLength = 0.5f;
    }
    // Set last because it needs the radius of the chosen shape; the 0 passed above is only a
    // placeholder. Centres end at 0.7 for a sphere and 0.45 for a capsule.
    body.position.y = FLOOR_TOP + 0.2f + body.radius;
    return body;
}

PhysicsScene roundBodies(bool onStrip) {
    PhysicsScene scene;
    if (onStrip) {
        PhysicsSceneBody strip;
        strip.shape = PhysicsSceneBody::Shape::Mesh;
        strip.mesh = 0;
        strip.position = {0.0f, 0.0f, 0.0f};
        scene = physicsSceneStacking("round bodies on a strip", strip);
        // Added after physicsSceneStacking, whose result replaces the whole scene. The strip
        // covers x from -20 to 20 and z from -12.5 to 12.5, wide enough for bodies centred up to
        // 11.25 out.
        scene.meshes.push_back(stripMesh(40, 25, 1.0f));
    } else {
        scene = physicsSceneOnWideFloor("round bodies");
    }
    for (int i = 0; i < 10; ++i) {
        for (int k = 0; k < 10; ++k) {
            scene.bodies.push_back(roundBody((i + k) % 2 == 0, 2.5f * float(i) - 11.25f, 2.5f * float(k) - 11.25f));
        }
    }
    return scene;
}

// Each call advances the state once. Zero would map to itself for ever, which is why the
// constructor replaces a zero seed; a non-zero state never becomes zero.
float PhysicsSceneRandom::next(float lo, float hi) {
    m_state ^= m_state << 13;
    m_state ^= m_state >> 17;
    m_state ^= m_state << 5;
    // The top 24 bits: exact in a float.
    const float unit = float(m_state >> 8) * (1.0f / 16777216.0f);
    // `unit` runs from 0 to 16777215/16777216, just below 1, though rounding in this sum can still
    // yield hi. A unit of 0.5 between -10 and 10 gives 0.
    return lo + (hi - lo) * unit;
}

} // namespace PhysicsScenes
