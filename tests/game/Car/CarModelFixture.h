#pragma once
// A car whose five bodies are made here instead of from its models: a box chassis of the real mass and four small
// wheel spheres at the mounts, so the vehicle model runs on known masses, mounts and wheel size. The bodies stay
// out of the world unless a test adds them, so only the model's own impulses move them.
#include "Collide/Shape/Convex/Box/hkpBoxShape.h"
#include "Collide/Shape/Convex/Sphere/hkpSphereShape.h"
#include "Dynamics/Entity/hkpRigidBody.h"
#include "Dynamics/Entity/hkpRigidBodyCinfo.h"
#include "Dynamics/Inertia/hkpInertiaTensorComputer.h"
#include "Dynamics/World/hkpWorld.h"
#include "game/Car/Car.h"
#include "game/Car/CarDynamics.h"
#include "game/Objects/ObjectMath.h"
#include "game/Scene/PhysicsScene.h"
#include "support/Headless.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

namespace Game::Testing {

inline Vector3 carBodyVelocity(const hkpRigidBody* body) {
    const hkVector4& v = body->getLinearVelocity();
    return Vector3(v(0), v(1), v(2));
}

inline Vector3 carBodyAngularVelocity(const hkpRigidBody* body) {
    const hkVector4& v = body->getAngularVelocity();
    return Vector3(v(0), v(1), v(2));
}

class CarModelFixture : public ::testing::Test {
protected:
    // Wheels 1-2 in front (+z), 3-4 behind; their box 4 high, so r = 2 and I = 100.
    static constexpr std::array<std::array<float, 3>, 4> mounts{{{-3, -1, 5}, {3, -1, 5}, {-3, -1, -4}, {3, -1, -4}}};
    static constexpr float wheelInertia = 100.0f;
    static constexpr float wheelRadius = 2.0f;

    void SetUp() override {
        testing_support::useHeadlessDrivers();
        car = new Car();
        for (std::size_t i = 0; i < 4; ++i)
            car->wheelOffsets[i] = Vector3(mounts[i][0], mounts[i][1], mounts[i][2]);
        model().wheelMin = Vector3(-1.0f, -2.0f, -2.0f);
        model().wheelMax = Vector3(1.0f, 2.0f, 2.0f);
        model().chassisMin = Vector3(-4.0f, -1.0f, -6.0f);
        model().chassisMax = Vector3(4.0f, 1.0f, 6.0f);
    }

    void TearDown() override {
        for (hkpRigidBody** slot : bodySlots()) {
            if (!*slot)
                continue;
            if ((*slot)->getWorld())
                (*slot)->getWorld()->removeEntity(*slot);
            (*slot)->removeReference();
            *slot = nullptr;
        }
        releaseReference(car);
        ground->removeReference();
        releaseReference(physics);
    }

    CarDynamics& model() const { return *car->dynamics; }

    std::array<hkpRigidBody**, 5> bodySlots() const {
        CarDynamics& m = model();
        return {&m.chassis, &m.wheelBodies[0], &m.wheelBodies[1], &m.wheelBodies[2], &m.wheelBodies[3]};
    }

    // The chassis at the car's position and the wheels at their mounts, all with the car's axes, none in the world.
    void buildBodies() {
        const Vector3 half(4.0f, 1.0f, 6.0f);
        auto* box = new hkpBoxShape(hkVector4(half.x, half.y, half.z, 0.0f), 0.01f);
        box->userData = reinterpret_cast<hkUlong>(static_cast<GameObjectBase*>(car));
        hkpMassProperties mass;
        hkpInertiaTensorComputer::computeBoxVolumeMassProperties(hkVector4(half.x, half.y, half.z, 0.0f),
                                                                 CarDynamics::chassisMass, mass);
        model().chassis = makeBody(box, car->position, mass, hkpMotion::MOTION_BOX_INERTIA);
        auto* sphere = new hkpSphereShape(0.5f);
        sphere->userData = box->userData;
        hkpInertiaTensorComputer::computeBoxVolumeMassProperties(hkVector4(0.5f, 0.5f, 0.5f, 0.0f),
                                                                 CarDynamics::wheelMass, mass);
        for (int i = 0; i < 4; ++i)
            model().wheelBodies[static_cast<std::size_t>(i)] =
                makeBody(sphere, car->getWheelWorldPosition(i), mass, hkpMotion::MOTION_SPHERE_INERTIA);
        box->removeReference();
        sphere->removeReference();
    }

    void addBodiesToWorld() const {
        for (hkpRigidBody** slot : bodySlots())
            physics->world->addEntity(*slot);
    }

    void setChassisVelocities(const Vector3& linear, const Vector3& angular) const {
        model().chassis->setLinearVelocity(hkVector4(linear.x, linear.y, linear.z, 0.0f));
        model().chassis->setAngularVelocity(hkVector4(angular.x, angular.y, angular.z, 0.0f));
    }

    // Every wheel touching: any shape stands for the road in the tyre operations.
    void touchGround() const {
        for (CarWheelContact& contact : model().wheelContacts)
            contact.shape = ground;
    }

    PhysicsScene* physics = new PhysicsScene();
    hkpShape* ground = new hkpSphereShape(1.0f);
    Car* car = nullptr;

private:
    hkpRigidBody* makeBody(const hkpShape* shape, const Vector3& at, const hkpMassProperties& mass, int motion) const {
        hkpRigidBodyCinfo info;
        info.shape = shape;
        info.position.set(at.x, at.y, at.z, 0.0f);
        info.setMassProperties(mass);
        info.motionType = static_cast<hkInt8>(motion);
        info.linearDamping = 0.0f;
        info.angularDamping = 0.0f;
        info.maxLinearVelocity = 1000.0f;
        return new hkpRigidBody(info);
    }
};

} // namespace Game::Testing
