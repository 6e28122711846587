/*
 * Brings the physics engine up, gives its world a ground plane, turns ray hits into contacts and
 * takes the engine down again. The constructor starts memory before it builds the world, because
 * the world and its bodies are allocated through the engine. The destructor runs the other way:
 * world, base system, thread memory, stack block, and last the memory itself, once its remaining
 * use has been recorded.
 */
#include "game/Scene/PhysicsScene.h"

#include "Collide/Agent/Collidable/hkpCollidable.h"
#include "Collide/Dispatch/hkpCollisionDispatcher.h"
#include "Collide/Filter/Pair/hkpPairCollisionFilter.h"
#include "Collide/Query/Caster/hkpWorldRayInput.h"
#include "Collide/Query/Collector/RayCollector/hkpAllRayHitCollector.h"
#include "Collide/Shape/HeightField/Plane/hkpPlaneShape.h"
#include "Common/Base/Memory/Memory/Pool/hkPoolMemory.h"
#include "Common/Base/Memory/Thread/hkThreadMemory.h"
#include "Common/Base/System/hkBaseSystem.h"
#include "Dynamics/Entity/hkpRigidBody.h"
#include "Dynamics/Entity/hkpRigidBodyCinfo.h"
#include "Dynamics/Motion/hkpMotion.h"
#include "Dynamics/World/hkpWorld.h"
#include "Dynamics/World/hkpWorldCinfo.h"
#include "agents/Dispatch/hkpRegisterAllCollisionAgents.h"

#include <cmath>
#include <cstdlib>

namespace Game {
namespace {

constexpr int physicsStackAreaBytes = 0x200000;
constexpr int physicsStackAlignment = 16;
constexpr float groundPlaneDepth = 0.85f; // of the world's half extent, below the origin

// Nothing the engine reports reaches the player.
void ignorePhysicsReport(const char*, void*) {}

// The plane faces up at y = -0.85 * 131072 = -111411.2. The world holds its own reference to the
// body and the body one to the shape, so both local references are dropped here and the ground
// goes when the world does.
void addGroundPlane(hkpWorld* world) {
    const float half = PhysicsScene::worldHalfExtent;
    hkpPlaneShape* plane =
        new hkpPlaneShape(hkVector4(0.0f, 1.0f, 0.0f, 0.0f), hkVector4(0.0f, -groundPlaneDepth * half, 0.0f, 0.0f),
                          hkVector4(half, half, half, 0.0f));
    hkpRigidBodyCinfo info;
    info.shape = plane;
    info.mass = 0.0f;
    info.friction = 0.125f;
    info.restitution = 0.15f;
    info.motionType = hkpMotion::MOTION_FIXED;
    hkpRigidBody* ground = new hkpRigidBody(info);
    world->addEntity(ground, HK_ENTITY_ACTIVATION_DO_ACTIVATE);
    ground->removeReference();
    plane->removeReference();
}

} // namespace

PhysicsScene::PhysicsScene() {
    instance = this;
    startMemory();
    createWorld();
}

void PhysicsScene::startMemory() {
    memory = new hkPoolMemory(16);
    threadMemory = new hkThreadMemory(memory);
    stackBlock = std::malloc(physicsStackAreaBytes + physicsStackAlignment);
    const auto address = reinterpret_cast<std::uintptr_t>(stackBlock);
    // Rounds up to a multiple of 16: 0x1008 + 15 = 0x1017, masked to 0x1010. At most 15 bytes are
    // skipped, so the 16 spare bytes always leave room for the full area. The unrounded pointer
    // stays in stackBlock because free needs it.
    const std::uintptr_t aligned = (address + physicsStackAlignment - 1) & ~std::uintptr_t(physicsStackAlignment - 1);
    threadMemory->setStackArea(reinterpret_cast<void*>(aligned), physicsStackAreaBytes);
    hkBaseSystem::init(memory, threadMemory, ignorePhysicsReport, nullptr);
}

void PhysicsScene::createWorld() {
    pairFilter = new hkpPairCollisionFilter(nullptr);
    auto* info = new hkpWorldCinfo();
    info->gravity.set(0.0f, gravityY, 0.0f, 0.0f);
    info->restingVelocity = 25.0f;
    // The broad phase spans 262144 units each way from the origin. The ground's box reaches down
    // to -111411.2 - 131072 = -242483.2 and so still fits inside it.
    const float box = 2.0f * worldHalfExtent;
    info->broadPhaseExtents[0].set(-box, -box, -box, 0.0f);
    info->broadPhaseExtents[1].set(box, box, box, 0.0f);
    info->collisionTolerance = 0.1f;
    info->setCollisionFilter(pairFilter);
    info->expectedMaxLinearVelocity = 1000.0f;
    info->expectedMinPsiDeltaTime = stepDeltaTime;
    info->contactPointGeneration = 1;
    info->solverTau = 0.25f;
    info->solverDamp = 0.95f;
    info->solverIterations = 4;
    info->solverMicrosteps = 4;
    info->simulationType = hkpWorldCinfo::SIMULATION_DISCRETE;
    world = new hkpWorld(*info, HK_PHYSICS_WORLD_VERSION);
    // The agents have to be registered before the first body is added, because the dispatcher
    // looks up the agent for a colliding pair among them.
    hkpRegisterAllCollisionAgents(world->getCollisionDispatcher());
    addGroundPlane(world);
    info->removeReference();
}

PhysicsScene::~PhysicsScene() {
    pairFilter->removeReference();
    pairFilter = nullptr;
    world->removeReference();
    world = nullptr;
    hkBaseSystem::quit();
    threadMemory->removeReference();
    threadMemory = nullptr;
    // The thread memory's stack area lies inside this block, so the block can go only after the
    // thread memory has been released.
    std::free(stackBlock);
    stackBlock = nullptr;
    hkMemoryInfo info;
    memory->calcMemoryInfo(info);
    memoryInUseAfterShutdown = info.m_inUse;
    memory->removeReference();
    memory = nullptr;
    // A scene constructed later has already taken the pointer over and keeps it.
    if (instance == this)
        instance = nullptr;
}

void PhysicsScene::castRay(const Vector3& from, const Vector3& to, std::vector<CarWheelContact>& hits) const {
    hkpWorldRayInput input;
    input.from.set(from.x, from.y, from.z, 1.0f);
    input.to.set(to.x, to.y, to.z, 1.0f);
    input.useShapeCollectionFilter = false;
    input.collisionFilterInfo = 0;
    hkpAllRayHitCollector collector;
    world->castRay(input, collector);
    collector.sortHits();
    const hkArray<hkpWorldRayHit>& found = collector.getHits();
    hits.reserve(hits.size() + static_cast<std::size_t>(found.getSize()));
    const Vector3 ray(to.x - from.x, to.y - from.y, to.z - from.z);
    for (const hkpWorldRayHit& hit : found) {
        // The fraction is of the whole segment: from y = 10 straight down to y = 2 with f = 0.25,
        // d is (0, -2, 0), the hit lies at y = 8 and the distance is 2.
        const float f = hit.hitFraction;
        const Vector3 d(ray.x * f, ray.y * f, ray.z * f);
        const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        CarWheelContact contact;
        contact.hitPoint = Vector3(from.x + d.x, from.y + d.y, from.z + d.z);
        contact.distance = length;
        contact.rayStart = from;
        contact.direction = length != 0.0f ? Vector3(d.x / length, d.y / length, d.z / length) : d;
        contact.shape = hit.rootCollidable ? hit.rootCollidable->shape : nullptr;
        hits.push_back(contact);
    }
}

} // namespace Game
