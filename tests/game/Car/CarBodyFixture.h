#pragma once
// A car whose models are stand-ins (a loaded mesh entry that carries only its bounding box, so no display is
// needed), whose hull is a file of the test's own or the game's content hull, in a manager whose objects build
// into a physics scene's world.
#include "Collide/Filter/Pair/hkpPairCollisionFilter.h"
#include "Dynamics/Entity/hkpRigidBody.h"
#include "Dynamics/World/hkpSimulationIsland.h"
#include "Dynamics/World/hkpWorld.h"
#include "framework/Resources/MeshManager.h"
#include "game/Car/Car.h"
#include "game/Car/CarDynamics.h"
#include "game/Scene/GameObjectManager.h"
#include "game/Scene/PhysicsScene.h"
#include "support/Headless.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>

namespace Game::Testing {

class CarBodyFixture : public ::testing::Test {
protected:
    CarBodyFixture() {
        testing_support::useHeadlessDrivers();
        car = new Car();
        setModels({-8.0f, -3.0f, -20.0f}, {8.0f, 5.0f, 20.0f}, {-0.8f, -2.1f, -2.1f}, {0.8f, 2.1f, 2.1f});
        car->bodyConvexes = KORVALDE_SOURCE_DIR "/content/Cars/CarHull.xml";
        car->loadCollisionHull();
        car->wheelOffsets = {Vector3(6.8f, -1.05f, 13.0f), Vector3(-6.8f, -1.05f, 13.0f),
                             Vector3(6.8f, -1.05f, -13.0f), Vector3(-6.8f, -1.05f, -13.0f)};
        car->suspensionTravel = 1.5f;
        car->suspensionStiffness = 65000.0f;
        car->suspensionDamping = 11000.0f;
    }
    ~CarBodyFixture() override {
        manager->clear();
        releaseReference(car);
        releaseReference(manager);
        releaseReference(meshes);
        releaseReference(physics);
    }

    // Stand-in models with these bounding boxes (corners in any order).
    void setModels(const Vector3& bodyLow, const Vector3& bodyHigh, const Vector3& wheelLow, const Vector3& wheelHigh) {
        car->bodyModel = standIn("car-test-body", bodyLow, bodyHigh);
        car->wheelModel = standIn("car-test-wheel", wheelLow, wheelHigh);
    }

    // Adding builds the bodies.
    void addCar() { manager->add(car); }

    CarDynamics& dynamics() const { return *car->dynamics; }

    // The pair's disable count in the world's pair filter, read by one more disable that is taken back.
    int pairCount(const hkpRigidBody* a, const hkpRigidBody* b) const {
        const int count = physics->pairFilter->disableCollisionsBetween(a, b) - 1;
        physics->pairFilter->enableCollisionsBetween(a, b);
        return count;
    }

    // Bodies in the world, the ground plane included.
    int worldBodyCount() const {
        int count = physics->world->getFixedIsland()->entities.getSize();
        for (const auto* islands : {&physics->world->getActiveSimulationIslands(),
                                    &physics->world->getInactiveSimulationIslands()})
            for (const hkpSimulationIsland* island : *islands)
                count += island->entities.getSize();
        return count;
    }

    // Every body's position and velocities are finite.
    bool worldIsFinite() const {
        for (const auto* islands : {&physics->world->getActiveSimulationIslands(),
                                    &physics->world->getInactiveSimulationIslands()})
            for (const hkpSimulationIsland* island : *islands)
                for (const hkpEntity* entity : island->entities) {
                    const auto* body = static_cast<const hkpRigidBody*>(entity);
                    for (const hkVector4* v : {&body->getTransform().getTranslation(), &body->getLinearVelocity(),
                                               &body->getAngularVelocity()})
                        for (int axis = 0; axis < 3; ++axis)
                            if (!std::isfinite((*v)(axis)))
                                return false;
                }
        return true;
    }

    bool hasNoBodies() const {
        const CarDynamics& d = dynamics();
        if (d.chassis)
            return false;
        for (std::size_t i = 0; i < 4; ++i)
            if (d.wheelBodies[i] || d.suspension[i])
                return false;
        return true;
    }

    // Declared first, released last: the car's bodies leave the world before the world goes.
    PhysicsScene* physics = new PhysicsScene();
    MeshManager* meshes = new MeshManager(nullptr, nullptr);
    GameObjectManager* manager = new GameObjectManager();
    Car* car = nullptr;

private:
    MeshHandle standIn(const std::string& name, const Vector3& low, const Vector3& high) const {
        MeshHandle handle = meshes->getMesh(name.c_str());
        ResourceEntry<MeshResourceData*>* entry = handle.getEntry();
        if (!entry->data) {
            entry->data = new MeshResourceData;
            entry->loaded = true;
        }
        entry->data->bounds = {0.0f, 0.0f, 0.0f, low.x, low.y, low.z, high.x, high.y, high.z, 0.0f};
        return handle;
    }
};

} // namespace Game::Testing
