#include "scenes/PhysicsScenes.h"

namespace {

// A fixed box 100 x 1 x 100 whose top face is the floor.
PhysicsScene physicsSceneOnFloor(const char* name, float friction, float restitution) {
    PhysicsScene scene;
    scene.name = name;
    PhysicsSceneBody floor;
    floor.shape = PhysicsSceneBody::Shape::Box;
    floor.halfExtents = {50.0f, 0.5f, 50.0f};
    floor.mass = 0.0f;
    floor.position = {0.0f, PhysicsScenes::FLOOR_TOP - 0.5f, 0.0f};
    floor.friction = friction;
    floor.restitution = restitution;
    scene.bodies.push_back(floor);
    return scene;
}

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
    slider.body = 1;
    slider.axis = {0.0f, 1.0f, 0.0f};
    slider.minTravel = -10.0f;
    slider.maxTravel = 10.0f;
    slider.springConstant = 60000.0f;
    slider.springDamping = 2000.0f;
    slider.targetPosition = -0.5f;
    scene.sliders.push_back(slider);
    return scene;
}

} // namespace PhysicsScenes
