#include "game/Car/CarDynamics.h"

#include "Collide/Shape/hkpShape.h"
#include "Dynamics/Entity/hkpRigidBody.h"
#include "Dynamics/Motion/hkpMotion.h"
#include "Dynamics/World/hkpWorld.h"
#include "game/Car/Car.h"
#include "game/Car/CarVectors.h"
#include "game/Objects/TrackSegment.h"

#include <algorithm>
#include <cmath>

namespace Game {

CarDynamics::CarDynamics(Car* owner) : owner(owner) {}

CarDynamics::~CarDynamics() {
    removeFromWorld();
}

bool CarDynamics::hasAllBodies() const {
    return chassis && std::all_of(wheelBodies.begin(), wheelBodies.end(), [](const hkpRigidBody* b) { return b; });
}

bool CarDynamics::wheelSizeUsable() const {
    // Every spin update divides by the inertia and the tyres by the radius: a flat or unbounded wheel box would
    // turn them into infinities on the bodies.
    const float d = wheelDiameter();
    return std::isfinite(wheelInertia()) && d > 0.0f;
}

void CarDynamics::step() {
    if (!hasAllBodies() || !wheelSizeUsable())
        return;
    startVelocity = carVectorOf(chassis->getLinearVelocity());
    updateWheelContacts();
    for (int inner = 0; inner < innerSteps; ++inner) {
        applyDriveTorque();
        const float steeredSlip = axleSlipAngle(steeredAxle);
        const float drivenSlip = axleSlipAngle(drivenAxle);
        for (int wheel = 0; wheel < wheelCount; ++wheel)
            applyLateralTyreForce(wheel, wheel < 2 ? steeredSlip : drivenSlip);
        for (int wheel = 0; wheel < wheelCount; ++wheel)
            applyLongitudinalTyreForce(wheel);
        for (int wheel = 0; wheel < wheelCount; ++wheel)
            applyRollingResistance(wheel);
        if (brake > 1e-7f)
            for (int wheel = 0; wheel < wheelCount; ++wheel)
                applyBrakeTorque(wheel);
        applyAirDrag();
        updateEngineRpm();
    }
    computeAxleLoads();
}

void CarDynamics::updateWheelContacts() {
    const Vector3 up = matrixRow(owner->rotation, 1);
    for (std::size_t i = 0; i < wheelContacts.size(); ++i) {
        const Vector3 from = carVectorOf(wheelBodies[i]->getTransform().getTranslation());
        const Vector3 to = subtractVectors(from, scaleVector(up, wheelMax.y + 3.0f));
        wheelContacts[i] = castWheelRay(from, to);
    }
    // Only the road grips; the hit itself is kept for whoever looks.
    for (CarWheelContact& contact : wheelContacts) {
        const auto* object = contact.shape ? reinterpret_cast<const GameObjectBase*>(contact.shape->userData) : nullptr;
        if (!object || !dynamic_cast<const TrackSegment*>(object))
            contact.shape = nullptr;
    }
}

CarWheelContact CarDynamics::castWheelRay(const Vector3& from, const Vector3& to) const {
    const PhysicsScene* scene = PhysicsScene::instance;
    if (!scene)
        return CarWheelContact();
    std::vector<CarWheelContact> hits;
    scene->castRay(from, to, hits);
    for (const CarWheelContact& hit : hits) {
        // Shapes without an owner (trigger boxes, the ground plane) never grip; taking one as the nearest hit
        // would hide the road beneath it.
        if (!hit.shape || hit.shape->userData == 0)
            continue;
        if (hit.shape->userData != reinterpret_cast<hkUlong>(static_cast<GameObjectBase*>(owner)))
            return hit;
    }
    return CarWheelContact();
}

float CarDynamics::engineTorqueAtRpm(float rpm) {
    const float x = std::fabs(rpm);
    if (x <= 1000.0f)
        return x * 0.001f * 12500.0f;
    if (x <= 2500.0f) {
        const float t = (x - 1000.0f) * 0.00066666666f;
        return (1.0f - t) * 12500.0f + t * 95000.0f;
    }
    if (x <= 3000.0f) {
        const float t = (x - 2500.0f) * 0.002f;
        return (1.0f - t) * 95000.0f + t * 40000.0f;
    }
    if (x <= 4000.0f)
        return (1.0f - (x - 3000.0f) * 0.001f) * 40000.0f;
    return 0.0f;
}

float CarDynamics::gearRatio(std::int32_t gear) {
    switch (gear) {
    case -1:
        return -0.85f;
    case 0:
        return 0.85f;
    case 1:
        return 0.45f;
    case 2:
        return 0.30f;
    case 3:
        return 0.23f;
    default:
        return 0.18f;
    }
}

void CarDynamics::applyDriveTorque() {
    const float torque = engineTorqueAtRpm(engineRpm);
    drivenSpin += (1.0f - brake) * (gearRatio(gear) * torque * finalDrive * driveTrainFactor) * throttle /
                  wheelInertia() * innerStep;
}

void CarDynamics::updateEngineRpm() {
    engineRpm = std::fabs(drivenSpin * gearRatio(gear) * radiansPerSecondToRpm * finalDrive);
    engineRpm = std::clamp(engineRpm, minRpm, maxRpm);
}

void CarDynamics::applyBrakeTorque(int wheel) {
    float& spin = spinOf(wheel);
    const float inertia = wheelInertia();
    const float sign = spin >= 0.0f ? -1.0f : 1.0f;
    // The torque that stops the spin within one inner step, capped.
    const float stopping = std::fabs(spin) * inertia * innerStepRate;
    const float applied = stopping < brakeTorqueCap ? sign * stopping : sign * brakeTorqueCap;
    spin += applied * innerStep / inertia;
}

float CarDynamics::applyAirDrag() {
    const Vector3 v = carVectorOf(chassis->getLinearVelocity());
    const float speed = vectorLength(v);
    const Vector3 direction = speed != 0.0f ? scaleVector(v, 1.0f / speed) : v;
    const Vector3 force(-direction.x * speed * airDragCoefficient, -direction.y * speed * airDragCoefficient,
                        -direction.z * speed * airDragCoefficient);
    chassis->activate();
    chassis->getMotion()->applyForce(innerStep, engineVectorOf(force));
    return vectorLength(force);
}

void CarDynamics::computeAxleLoads() {
    const hkTransform& frame = chassis->getTransform();
    const Vector3 centre = carVectorOf(chassis->getMotion()->getCenterOfMassInWorld());
    std::array<Vector3, wheelCount> p;
    for (std::size_t i = 0; i < p.size(); ++i) {
        const Vector3 d = subtractVectors(carVectorOf(wheelBodies[i]->getTransform().getTranslation()), centre);
        p[i] = Vector3(dotCarVectors(carVectorOf(frame.getRotation().getColumn(0)), d),
                       dotCarVectors(carVectorOf(frame.getRotation().getColumn(1)), d),
                       dotCarVectors(carVectorOf(frame.getRotation().getColumn(2)), d));
    }
    const Vector3 steeredCentre = scaleVector(addVectors(p[0], p[1]), 0.5f);
    const Vector3 drivenCentre = scaleVector(addVectors(p[2], p[3]), 0.5f);
    // The lever rule in the car's own horizontal plane (side and forward axes): at rest the height of the axles
    // below the centre of mass moves no load, and the two shares make up the weight.
    const float alongX = steeredCentre.x - drivenCentre.x;
    const float alongZ = steeredCentre.z - drivenCentre.z;
    const float wheelbase = std::sqrt(alongX * alongX + alongZ * alongZ);
    // Both axles on one point share no load in any defined way; without a load the tyres hold nothing, which is
    // better than infinite forces on the chassis.
    if (!(wheelbase >= 1e-3f) || !std::isfinite(wheelbase)) {
        steeredAxleLoad = 0.0f;
        drivenAxleLoad = 0.0f;
        return;
    }
    // Where the centre of mass lies along the wheelbase: 0 over the driven axle, 1 over the steered one. Beyond
    // an axle the car would tip, and the nearer axle carries it all.
    const float towardsSteered =
        std::clamp((-drivenCentre.x * alongX - drivenCentre.z * alongZ) / (wheelbase * wheelbase), 0.0f, 1.0f);
    const float mass = chassis->getMass();
    const hkpWorld* world = chassis->getWorld();
    const float gravityY = world ? world->getGravity()(1) : PhysicsScene::gravityY;
    const float weight = std::fabs(mass * gravityY);
    const float steeredStatic = weight * towardsSteered;
    const float drivenStatic = weight - steeredStatic;
    const float height = std::fabs((steeredCentre.y + drivenCentre.y) * 0.5f);
    const Vector3 forward = carVectorOf(frame.getRotation().getColumn(2));
    const Vector3 v = carVectorOf(chassis->getLinearVelocity());
    const float acceleration = (dotCarVectors(v, forward) - dotCarVectors(startVelocity, forward)) * updateRate;
    // At most half the weight moves, and never more than an axle carries: a load below 0 would turn its grip
    // round.
    const float shift = std::clamp(acceleration * height / wheelbase * mass, std::max(-weight * 0.5f, -drivenStatic),
                                   std::min(weight * 0.5f, steeredStatic));
    steeredAxleLoad = steeredStatic - shift;
    drivenAxleLoad = drivenStatic + shift;
}

void CarDynamics::resetModelState() {
    drivenSpin = 0.0f;
    steeredSpin = 0.0f;
    steeredAxleLoad = 0.0f;
    drivenAxleLoad = 0.0f;
    engineRpm = 0.0f;
    gear = 0;
    steerAngle = 0.0f;
    throttle = 0.0f;
    brake = 0.0f;
    for (CarWheelContact& contact : wheelContacts)
        contact.shape = nullptr;
}

} // namespace Game
