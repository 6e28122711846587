/*
 * Builds a car in a physics world and checks the result by reading it back from the live bodies,
 * shapes, constraints and pair filter. The tests set the car's pose, scale, wheel offsets and
 * suspension values first, since adding the car builds its bodies; later changes take effect
 * through rebuildBodies. The expected numbers follow from the fixture's car: a body box of 16 by 8
 * by 40, wheels of radius 2.1 and a travel of 1.5. The last tests feed in values no car can be
 * built from and expect no bodies, no leftover filter entries and a finite world.
 */
#include "Collide/Shape/Compound/Collection/List/hkpListShape.h"
#include "Collide/Shape/Misc/MultiRay/hkpMultiRayShape.h"
#include "Dynamics/Entity/hkpRigidBodyCinfo.h"
#include "Dynamics/Motion/hkpMotion.h"
#include "constraints/Data/Prismatic/hkpPrismaticConstraintData.h"
#include "constraints/Instance/hkpConstraintInstance.h"
#include "constraints/Motor/hkpSpringDamperConstraintMotor.h"
#include "framework/Math/Matrix3.h"
#include "tests/game/Car/CarBodyFixture.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

namespace {

using Game::Vector3;

class CarBodiesTest : public Game::Testing::CarBodyFixture {
protected:
    // Fills a fresh settings record from the body itself, so the tests compare what the engine
    // holds after the build.
    static hkpRigidBodyCinfo settingsOf(const hkpRigidBody* body) {
        hkpRigidBodyCinfo info;
        body->getCinfo(info);
        return info;
    }

    // Steps the world by whole game updates.
    void stepWorld(int updates) const {
        // One game update is four physics steps here, so stepWorld(30) runs 120 steps of
        // stepDeltaTime.
        for (int i = 0; i < 4 * updates; ++i)
            physics->world->stepDeltaTime(Game::PhysicsScene::stepDeltaTime);
    }

    // Compares x, y and z and ignores the fourth component. A tolerance of 0 demands equal values.
    static void expectNear(const hkVector4& actual, const Vector3& expected, float tolerance, const std::string& what) {
        EXPECT_NEAR(actual(0), expected.x, tolerance) << what;
        EXPECT_NEAR(actual(1), expected.y, tolerance) << what;
        EXPECT_NEAR(actual(2), expected.z, tolerance) << what;
    }
};

// A car turned a quarter about y and placed off the origin: every setting of both kinds of body read back.
TEST_F(CarBodiesTest, TheSettingsTableReadsBackFromTheChassisAndEachWheel) {
    // The pose has to be set before addCar, because the bodies are built while the car is being
    // added.
    car->setPosition(Vector3(10.0f, 50.0f, -30.0f));
    car->setRotation(Game::Matrix3{{0.0f, 0.0f, -1.0f, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f, 0.0f}}); // side = -z, fwd = +x
    addCar();
    Game::CarDynamics& d = dynamics();
    ASSERT_NE(d.chassis, nullptr);
    EXPECT_EQ(d.chassisMax.x, 8.0f);
    // The model's box runs from -3 to 5 in y, so its half height is (5 + 3) / 2 = 4. The box is
    // taken as centred, although the model's origin is not in its middle.
    EXPECT_EQ(d.chassisMax.y, 4.0f);
    EXPECT_EQ(d.chassisMax.z, 20.0f);
    EXPECT_EQ(d.wheelMax.y, 2.1f);

    const hkpRigidBodyCinfo chassis = settingsOf(d.chassis);
    EXPECT_EQ(chassis.mass, 1800.0f);
    EXPECT_FLOAT_EQ(chassis.linearDamping, 0.02f);
    EXPECT_FLOAT_EQ(chassis.angularDamping, 0.1f);
    EXPECT_FLOAT_EQ(chassis.friction, 0.65f);
    EXPECT_FLOAT_EQ(chassis.restitution, 0.35f);
    EXPECT_NEAR(chassis.maxLinearVelocity, 1000.0f, 1000.0f * 0.07f); // kept as an 8-bit code
    EXPECT_EQ(chassis.motionType, hkpMotion::MOTION_BOX_INERTIA);
    expectNear(chassis.position, Vector3(10.0f, 50.0f, -30.0f), 1e-5f, "chassis position");
    // Local axes: x (side) along -z, z (forward) along +x.
    const hkTransform& pose = d.chassis->getTransform();
    expectNear(pose.getRotation().getColumn(0), Vector3(0.0f, 0.0f, -1.0f), 1e-5f, "side");
    expectNear(pose.getRotation().getColumn(2), Vector3(1.0f, 0.0f, 0.0f), 1e-5f, "forward");
    expectNear(chassis.centerOfMass, Vector3(0.0f, -3.0f, 0.6f), 1e-5f, "centre of mass");
    // Solid box of half extents (8, 2, 20): mass/3 (b^2 + c^2, a^2 + c^2, a^2 + b^2).
    EXPECT_FLOAT_EQ(chassis.inertiaTensor(0, 0), 600.0f * (4.0f + 400.0f));
    // 600 is the mass of 1800 over 3. The y half extent in the inertia box is 2, half of
    // chassisMax.y, while x and z use their full half extents of 8 and 20.
    EXPECT_FLOAT_EQ(chassis.inertiaTensor(1, 1), 600.0f * (64.0f + 400.0f));
    EXPECT_FLOAT_EQ(chassis.inertiaTensor(2, 2), 600.0f * (64.0f + 4.0f));

    for (std::size_t i = 0; i < 4; ++i) {
        const std::string label = "wheel " + std::to_string(i + 1);
        ASSERT_NE(d.wheelBodies[i], nullptr) << label;
        const hkpRigidBodyCinfo wheel = settingsOf(d.wheelBodies[i]);
        EXPECT_EQ(wheel.mass, 25.0f) << label;
        EXPECT_FLOAT_EQ(wheel.linearDamping, 0.05f) << label;
        EXPECT_FLOAT_EQ(wheel.angularDamping, 0.5f) << label;
        EXPECT_EQ(wheel.friction, 0.0f) << label;
        EXPECT_EQ(wheel.restitution, 0.0f) << label;
        EXPECT_NEAR(wheel.maxLinearVelocity, 1000.0f, 70.0f) << label;
        EXPECT_FLOAT_EQ(wheel.allowedPenetrationDepth, 0.01f) << label;
        EXPECT_EQ(wheel.motionType, hkpMotion::MOTION_SPHERE_INERTIA) << label;
        const Vector3& o = car->wheelOffsets[i];
        // The car's rotation takes a local offset (x, y, z) to (z, y, -x) in the world. Wheel 1 at
        // (6.8, -1.05, 13) therefore belongs at (10 + 13, 50 - 1.05, -30 - 6.8) = (23, 48.95,
        // -36.8).
        expectNear(wheel.position, Vector3(10.0f + o.z, 50.0f + o.y, -30.0f - o.x), 1e-4f, label);
        // The wheel bodies are turned with the car: their local z axis points along the car's
        // forward direction, +x.
        expectNear(d.wheelBodies[i]->getTransform().getRotation().getColumn(2), Vector3(1.0f, 0.0f, 0.0f), 1e-5f,
                   label);
    }
}

TEST_F(CarBodiesTest, EveryShapeOfTheCarCarriesTheCar) {
    addCar();
    // The shapes store the car's address as an integer, which lets a ray or contact that reports
    // only a shape be traced back to its object.
    const auto owner = reinterpret_cast<hkUlong>(car);
    const auto* list = static_cast<const hkpListShape*>(dynamics().chassis->getCollidable()->shape);
    EXPECT_EQ(list->userData, owner);
    // The list and its children have separate userData fields, so an owner set on the list alone
    // would leave the pieces without one.
    ASSERT_EQ(list->getNumChildShapes(), 2);
    for (int k = 0; k < list->getNumChildShapes(); ++k)
        EXPECT_EQ(list->childInfo[k].shape->userData, owner) << "piece " << k;
    for (const hkpRigidBody* wheel : dynamics().wheelBodies)
        EXPECT_EQ(wheel->getCollidable()->shape->userData, owner);
}

// The car is built three times in all. Anything an earlier build left behind would show as extra
// bodies or constraints, or as disable counts above those of a single build.
TEST_F(CarBodiesTest, RebuildingTwiceLeavesFiveBodiesFourConstraintsAndTheSameFilterCounts) {
    // Taken before the car is added, so it covers whatever the scene itself put in the world, such
    // as the ground plane.
    const int before = worldBodyCount();
    addCar();
    dynamics().rebuildBodies();
    dynamics().rebuildBodies();
    Game::CarDynamics& d = dynamics();
    // Five bodies are the chassis and four wheels.
    EXPECT_EQ(worldBodyCount(), before + 5);
    EXPECT_EQ(d.chassis->getNumConstraints(), 4);
    for (std::size_t i = 0; i < 4; ++i) {
        ASSERT_NE(d.suspension[i], nullptr);
        EXPECT_NE(d.suspension[i]->owner, nullptr) << "in the world";
        // The filter counts disables per pair. If both rebuilds failed to take theirs back, this
        // would read 6 instead of 2, and the wheel pairs 12 instead of 4. pairCount undoes its own
        // disable, so asking does not change the answer.
        EXPECT_EQ(pairCount(d.chassis, d.wheelBodies[i]), 2) << i;
        // Starting at i + 1 visits each unordered pair of wheels once: 3 + 2 + 1 = 6 pairs.
        for (std::size_t j = i + 1; j < 4; ++j)
            EXPECT_EQ(pairCount(d.wheelBodies[i], d.wheelBodies[j]), 4) << i << " " << j;
    }
    // The list holds one entry per pair however often that pair is disabled: 4 of chassis and
    // wheel, 6 of wheel and wheel.
    EXPECT_EQ(physics->pairFilter->getDisabledPairs().getSize(), 4 + 6);

    // The fixture still holds its own reference, so the car and its dynamics can be used after the
    // manager lets go of them.
    manager->remove(car);
    EXPECT_TRUE(hasNoBodies());
    EXPECT_EQ(worldBodyCount(), before);
    EXPECT_EQ(physics->pairFilter->getDisabledPairs().getSize(), 0);
    dynamics().removeFromWorld(); // again, with nothing built
    EXPECT_TRUE(hasNoBodies());
}

TEST_F(CarBodiesTest, SuspensionHangsEachWheelOnASpringTowardsTheBottomOfItsTravel) {
    addCar();
    for (std::size_t i = 0; i < 4; ++i) {
        hkpConstraintInstance* instance = dynamics().suspension[i];
        // The order of the entities fixes the meaning of the two transforms below: A is the pivot
        // in the wheel's space, B the mount in the chassis's space.
        EXPECT_EQ(instance->getEntityA(), dynamics().wheelBodies[i]);
        EXPECT_EQ(instance->getEntityB(), dynamics().chassis);
        EXPECT_EQ(instance->priority, hkpConstraintInstance::PRIORITY_TOI_HIGHER);
        const auto* data = static_cast<const hkpPrismaticConstraintData*>(instance->getData());
        // The travel of 1.5 becomes the range from -1.5 to 0 along the axis, with 0 at the mount.
        EXPECT_EQ(data->atoms.linLimit.min, -1.5f);
        EXPECT_EQ(data->atoms.linLimit.max, 0.0f);
        EXPECT_EQ(data->atoms.friction.maxFrictionForce, 0.0f);
        EXPECT_TRUE(data->atoms.motor.isEnabled);
        // The target equals the lower limit, so the spring pushes the wheel down over the whole
        // range and is at rest only at the very bottom.
        EXPECT_EQ(data->atoms.motor.targetPosition, -1.5f);
        const auto* motor = static_cast<const hkpSpringDamperConstraintMotor*>(data->getMotor());
        EXPECT_EQ(motor->springConstant, 65000.0f);
        EXPECT_EQ(motor->springDamping, 11000.0f);
        // Compared as bits, so that a neighbouring float cannot pass. The two limits differ only
        // in the sign bit, which makes the motor equally strong both ways.
        EXPECT_EQ(std::bit_cast<std::uint32_t>(motor->maxForce), 0x7F7FFFEEu);
        EXPECT_EQ(std::bit_cast<std::uint32_t>(motor->minForce), 0xFF7FFFEEu);
        const Vector3& o = car->wheelOffsets[i];
        expectNear(data->atoms.transforms.transformB.getTranslation(), o, 0.0f, "mount");
        expectNear(data->atoms.transforms.transformA.getTranslation(), Vector3(), 0.0f, "wheel pivot");
    }
}

TEST_F(CarBodiesTest, ScaleOfTwoInYDoublesTheChassisHeightAndItsInertiaBox) {
    car->setScale(Vector3(1.0f, 2.0f, 1.0f));
    addCar();
    const Game::CarDynamics& d = dynamics();
    ASSERT_NE(d.chassis, nullptr);
    // The half height of 4 at scale 1 doubles to 8, and the centre of mass moves with it from -3
    // to -6.
    EXPECT_EQ(d.chassisMax.y, 8.0f);
    EXPECT_EQ(d.chassisMin.y, -8.0f);
    const hkpRigidBodyCinfo chassis = settingsOf(d.chassis);
    EXPECT_FLOAT_EQ(chassis.centerOfMass(1), -6.0f);
    // y half extent 4: the x and z moments carry b^2 = 16.
    EXPECT_FLOAT_EQ(chassis.inertiaTensor(0, 0), 600.0f * (16.0f + 400.0f));
    // At scale 1 this moment is 600 * (64 + 4) = 40800; the doubled half extent makes it 600 * (64
    // + 16) = 48000.
    EXPECT_FLOAT_EQ(chassis.inertiaTensor(2, 2), 600.0f * (64.0f + 16.0f));
}

// A wheel model whose box is not centred on its origin: the ray and the cylinder come from its half height.
TEST_F(CarBodiesTest, AnOffCentreWheelModelTakesRayLengthAndRadiusFromItsHalfHeight) {
    // The wheel's corners are given with x out of order on purpose. Its half sizes are (5.2 - 1) /
    // 2 = 2.1 in y and (3 - 1.4) / 2 = 0.8 in x, and the wheel scale of 2 turns them into 4.2 and
    // 1.6.
    setModels({-8.0f, -3.0f, -20.0f}, {8.0f, 5.0f, 20.0f}, {3.0f, 1.0f, 2.0f}, {1.4f, 5.2f, 6.2f});
    car->wheel_scale = 2.0f;
    addCar();
    const Game::CarDynamics& d = dynamics();
    EXPECT_FLOAT_EQ(d.wheelMax.y, 4.2f);
    EXPECT_FLOAT_EQ(d.wheelMin.y, -4.2f);
    EXPECT_FLOAT_EQ(d.wheelMax.x, 1.6f);
    for (const hkpRigidBody* wheel : d.wheelBodies) {
        const auto* rays = static_cast<const hkpMultiRayShape*>(wheel->getCollidable()->shape);
        ASSERT_EQ(rays->getRays().getSize(), 1);
        const hkpMultiRayShape::Ray& ray = rays->getRays()[0];
        EXPECT_EQ(ray.start(1), 0.0f);
        EXPECT_FLOAT_EQ(ray.end(1), -4.2f - 0.01f) << "to the wheel's bottom, extended by the penetration";
        const hkpRigidBodyCinfo info = settingsOf(wheel);
        // Solid cylinder along x of radius 4.2: m r^2 / 2 about its axis, the largest moment, which the sphere
        // motion keeps on all three axes.
        EXPECT_NEAR(info.inertiaTensor(0, 0), 25.0f * 4.2f * 4.2f / 2.0f, 1e-2f);
    }
}

TEST_F(CarBodiesTest, ZeroTravelHoldsTheWheelsAtTheirMounts) {
    car->suspensionTravel = 0.0f;
    // High enough that the car is still falling, clear of the ground, when the steps end.
    car->setPosition(Vector3(0.0f, 100.0f, 0.0f));
    addCar();
    stepWorld(30);
    const Game::CarDynamics& d = dynamics();
    const hkTransform& chassis = d.chassis->getTransform();
    for (std::size_t i = 0; i < 4; ++i) {
        const auto* data = static_cast<const hkpPrismaticConstraintData*>(d.suspension[i]->getData());
        // Equal limits leave the wheel no room along the axis, whatever the spring does.
        EXPECT_EQ(data->atoms.linLimit.min, 0.0f);
        EXPECT_EQ(data->atoms.linLimit.max, 0.0f);
        hkVector4 mount;
        // The mount is worked out from the chassis pose after the steps, since the chassis has
        // moved and may have turned.
        mount.setTransformedPos(chassis, hkVector4(car->wheelOffsets[i].x, car->wheelOffsets[i].y,
                                                   car->wheelOffsets[i].z, 0.0f));
        const hkVector4& wheel = d.wheelBodies[i]->getTransform().getTranslation();
        EXPECT_NEAR(wheel(1), mount(1), 0.05f) << i;
        EXPECT_NEAR(wheel(0), mount(0), 0.05f) << i;
        EXPECT_NEAR(wheel(2), mount(2), 0.05f) << i;
    }
    // Shows that the world really moved: in a world at rest the wheels would match their mounts
    // without the constraint doing anything.
    EXPECT_LT(d.chassis->getTransform().getTranslation()(1), 100.0f) << "falling freely";
}

// Level values that would make the vehicle model divide by zero, limits out of order, pieces without vertices:
// the car stays without bodies, and the world it would have poisoned stays finite.
TEST_F(CarBodiesTest, BadValuesLeaveTheCarWithoutBodiesAndTheWorldFinite) {
    struct Case {
        const char* name;
        // A plain function pointer is enough, since none of the lambdas below captures anything.
        void (*spoil)(Game::Car&);
    };
    const Case cases[] = {
        {"wheelOfZeroHeight", [](Game::Car& c) { c.wheel_scale = 0.0f; }},
        {"wheelScaleNotANumber", [](Game::Car& c) { c.wheel_scale = std::nanf(""); }},
        {"offsetsAllZero", [](Game::Car& c) { c.wheelOffsets = {}; }},
        {"axlesOnOnePoint",
         [](Game::Car& c) {
             // No two offsets are equal here, but the first two wheels average z = 0 and so do the
             // last two. The distance between the axles is therefore zero, which a check on single
             // wheels would not notice.
             c.wheelOffsets = {Vector3(5, 0, 1), Vector3(-5, 0, -1), Vector3(5, 0, -1), Vector3(-5, 0, 1)};
         }},
        {"offsetInfinite", [](Game::Car& c) { c.wheelOffsets[2].z = std::numeric_limits<float>::infinity(); }},
        {"travelNegative", [](Game::Car& c) { c.suspensionTravel = -1.5f; }},
        {"travelNotANumber", [](Game::Car& c) { c.suspensionTravel = std::nanf(""); }},
        {"stiffnessNegative", [](Game::Car& c) { c.suspensionStiffness = -1.0f; }},
        {"dampingInfinite", [](Game::Car& c) { c.suspensionDamping = std::numeric_limits<float>::infinity(); }},
        {"scaleZeroInX", [](Game::Car& c) { c.scale = Vector3(0.0f, 1.0f, 1.0f); }},
        {"scaleMirroredInX", [](Game::Car& c) { c.scale = Vector3(-1.0f, 1.0f, 1.0f); }},
        {"scaleNotANumber", [](Game::Car& c) { c.scale = Vector3(1.0f, std::nanf(""), 1.0f); }},
    };
    car->setPosition(Vector3(0.0f, 10.0f, 0.0f));
    addCar();
    ASSERT_FALSE(hasNoBodies()) << "the fixture's car is sound";
    // The car accounts for five bodies, so this is the count expected whenever a build is refused.
    const int withoutCar = worldBodyCount() - 5;
    for (const Case& c : cases) {
        // Every field a case can spoil is saved and put back, so that each case tests one bad
        // value alone.
        const float wheelScale = car->wheel_scale;
        const auto offsets = car->wheelOffsets;
        const float travel = car->suspensionTravel, stiffness = car->suspensionStiffness,
                    damping = car->suspensionDamping;
        const Vector3 scale = car->scale;
        c.spoil(*car);
        // The car has bodies at this point, so the rebuild must take them out of the world as well
        // as refuse to make new ones.
        dynamics().rebuildBodies();
        EXPECT_TRUE(hasNoBodies()) << c.name;
        EXPECT_EQ(worldBodyCount(), withoutCar) << c.name;
        EXPECT_EQ(physics->pairFilter->getDisabledPairs().getSize(), 0) << c.name;
        // The vehicle model is also run once without bodies, as it would be in a game update.
        dynamics().step();
        stepWorld(2);
        EXPECT_EQ(worldBodyCount(), withoutCar) << c.name;
        EXPECT_TRUE(worldIsFinite()) << c.name;
        car->wheel_scale = wheelScale;
        car->wheelOffsets = offsets;
        car->suspensionTravel = travel;
        car->suspensionStiffness = stiffness;
        car->suspensionDamping = damping;
        car->scale = scale;
        // A refusal must not be lasting: with good values the car gets its bodies back. The next
        // case also needs them, or its check that they are gone would prove nothing.
        dynamics().rebuildBodies();
        ASSERT_FALSE(hasNoBodies()) << "restored after " << c.name;
    }
}

// A scale that collapses or mirrors the hull leaves its pieces without vertices: no shape is made of them.
TEST_F(CarBodiesTest, AnInsideOutHullLeavesEveryPieceEmpty) {
    // The zero scale flattens the hull in x, and the negative one turns it inside out.
    for (const Vector3& scale : {Vector3(0.0f, 1.0f, 1.0f), Vector3(-1.0f, 1.0f, 1.0f)}) {
        car->scale = scale;
        // The steps are called directly on a car that was never added, so the vertices can be
        // inspected without building bodies.
        dynamics().preparePlaneLists();
        dynamics().computePieceFaces();
        // The count matches the two child shapes of a sound chassis, so an empty piece has to be
        // recognised by its vertices, not by a missing entry.
        ASSERT_EQ(dynamics().hullPlanes.size(), 2u) << "an empty piece is kept as a piece";
        for (const auto& vertices : dynamics().computePieceVertices())
            EXPECT_TRUE(vertices.empty()) << scale.x;
    }
}

} // namespace
