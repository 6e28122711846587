// The tyre half of the vehicle model: slip angles, the lateral force from the normalised curve, slip ratios and
// the longitudinal force, and the rolling resistance.
#include "Dynamics/Entity/hkpRigidBody.h"
#include "Dynamics/Motion/hkpMotion.h"
#include "framework/Math/Matrix3.h"
#include "game/Car/Car.h"
#include "game/Car/CarDynamics.h"
#include "game/Car/CarVectors.h"

#include <algorithm>
#include <cmath>

namespace Game {
namespace {

constexpr float tyrePi = 3.14159265f;

// v x M for a row vector v: component j is sum over k of v_k M[k][j].
Vector3 turnedByTyreMatrix(const Vector3& v, const Matrix3& m) {
    return Vector3(v.x * m.m[0] + v.y * m.m[3] + v.z * m.m[6], v.x * m.m[1] + v.y * m.m[4] + v.z * m.m[7],
                   v.x * m.m[2] + v.y * m.m[5] + v.z * m.m[8]);
}

// The rule both slip ratios share: how much faster one of the two speeds is than the other, never negative;
// 1 when the slower one is (nearly) still.
float tyreSlipRatio(float groundSpeed, float treadSpeed) {
    if (groundSpeed > treadSpeed)
        return treadSpeed < 1e-9f ? 1.0f : groundSpeed / treadSpeed - 1.0f;
    return groundSpeed < 1e-9f ? 1.0f : treadSpeed / groundSpeed - 1.0f;
}

} // namespace

float CarDynamics::bodySlipAngle() const {
    const Vector3 v = carVectorOf(chassis->getLinearVelocity());
    if (vectorLength(v) < 0.0001f)
        return 0.0f;
    const float a = dotCarVectors(v, matrixRow(owner->rotation, 2));
    float b = -dotCarVectors(v, matrixRow(owner->rotation, 0));
    const float n = std::sqrt(a * a + b * b);
    if (n != 0.0f)
        b = b / n;
    return std::asin(std::clamp(b, -1.0f, 1.0f));
}

float CarDynamics::axleSlipAngle(int axle) const {
    const float beta = bodySlipAngle();
    const Vector3 v = carVectorOf(chassis->getLinearVelocity());
    const Vector3 omega = carVectorOf(chassis->getAngularVelocity());
    const Vector3 forward = matrixRow(owner->rotation, 2);
    Vector3 heading = forward;
    float lever = 0.0f;
    float base = 0.0f;
    if (axle == steeredAxle) {
        // Rolling backwards the steering acts the other way round on the axle's path.
        base = dotCarVectors(v, forward) < 0.0f ? beta + steerAngle : beta - steerAngle;
        const float c = std::cos(steerAngle);
        const float s = std::sin(steerAngle);
        heading = Vector3(forward.x * c + forward.z * s, forward.y, forward.z * c - forward.x * s);
        lever = vectorLength(owner->wheelOffsets[0]);
    } else {
        lever = vectorLength(owner->wheelOffsets[2]);
    }
    float y = -omega.y * lever;
    const float u = dotCarVectors(v, heading);
    const float n = std::sqrt(u * u + y * y);
    if (n != 0.0f)
        y = y / n;
    const float turn = std::asin(std::clamp(y, -1.0f, 1.0f));
    return axle == steeredAxle ? turn + base : beta - turn;
}

float CarDynamics::lateralForceFromSlipAngle(float angle) const {
    // The curve covers 0 to pi; the force is odd in the angle and repeats every half turn.
    const float x = std::fmod(angle, tyrePi);
    const float value = x < 0.0f ? -lateralCurve.evaluate(-x) : lateralCurve.evaluate(x);
    return value * 1.05f;
}

float CarDynamics::drivenSlipRatio() const {
    const Vector3 v = carVectorOf(chassis->getLinearVelocity());
    return tyreSlipRatio(std::fabs(dotCarVectors(v, matrixRow(owner->rotation, 2))),
                         std::fabs(wheelRadius() * drivenSpin));
}

float CarDynamics::undrivenSlipRatio() const {
    const Vector3 v = carVectorOf(chassis->getLinearVelocity());
    return tyreSlipRatio(std::fabs(dotCarVectors(v, steeredHeading())), std::fabs(wheelRadius() * steeredSpin));
}

float CarDynamics::longitudinalForceFactor(float slipRatio) {
    const float x = std::fabs(slipRatio);
    if (x < 0.08f)
        return 12.5f * x;
    if (x == 0.08f)
        return 1.0f;
    const float t = std::min((x - 0.08f) * 1.0869565f, 1.0f);
    return 0.75f + 0.25f * (1.0f - t);
}

float CarDynamics::longitudinalGripGain(float treadSpeed, float brake) {
    if (treadSpeed >= 0.1f)
        return 0.0105f;
    // At a standstill the tyre holds hard, harder still braked, blending into the rolling gain by 0.1 units/s.
    const float still = 1.0f - 10.0f * treadSpeed;
    return (1.0f - brake) * still * 0.5f + brake * still * 2.75f + 10.0f * treadSpeed * 0.0105f;
}

Vector3 CarDynamics::steeredHeading() const {
    const Matrix3 turn = Matrix3::fromAxisAngle(matrixRow(owner->rotation, 1), steerAngle);
    return turnedByTyreMatrix(matrixRow(owner->rotation, 2), turn);
}

Vector3 CarDynamics::wheelLateralAxis(int wheel) const {
    const Vector3 side = matrixRow(owner->rotation, 0);
    if (wheel >= 2)
        return side;
    return turnedByTyreMatrix(side, Matrix3::fromAxisAngle(matrixRow(owner->rotation, 1), steerAngle));
}

Vector3 CarDynamics::pointVelocity(const Vector3& offset) const {
    const Vector3 v = carVectorOf(chassis->getLinearVelocity());
    const Vector3 spin = crossVectors(carVectorOf(chassis->getAngularVelocity()), offset);
    return Vector3(dotCarVectors(matrixRow(owner->rotation, 0), v) - spin.x,
                   dotCarVectors(matrixRow(owner->rotation, 1), v) - spin.y,
                   dotCarVectors(matrixRow(owner->rotation, 2), v) - spin.z);
}

float CarDynamics::applyLateralTyreForce(int wheel, float slipAngle) {
    const std::size_t i = static_cast<std::size_t>(wheel);
    if (!wheelContacts[i].shape)
        return 0.0f;
    const Vector3 lateral = wheelLateralAxis(wheel);
    const Vector3& offset = owner->wheelOffsets[i];
    // Near a standstill the slip angle means little; the force fades in with the wheel's sideways speed.
    const float c = dotCarVectors(pointVelocity(offset), lateral);
    const float fade = std::sqrt(c * c + c * c);
    if (fade < 0.1f)
        slipAngle = slipAngle * ((10.0f * fade) * (10.0f * fade));
    const float size = lateralForceFromSlipAngle(slipAngle) * loadOf(wheel);
    const Vector3 force = scaleVector(lateral, size);
    chassis->activate();
    chassis->getMotion()->applyForce(innerStep, engineVectorOf(force));
    // The force acts at the centre of mass; its turn about the vertical comes from the mount's lever alone.
    const float fx = dotCarVectors(matrixRow(owner->rotation, 0), force);
    const float fz = dotCarVectors(matrixRow(owner->rotation, 2), force);
    const float torque = offset.z * fx - offset.x * fz;
    chassis->activate();
    chassis->getMotion()->applyTorque(innerStep, hkVector4(0.0f, torque, 0.0f, 0.0f));
    return size;
}

void CarDynamics::applyLongitudinalTyreForce(int wheel) {
    const std::size_t i = static_cast<std::size_t>(wheel);
    if (!wheelContacts[i].shape)
        return;
    const bool steered = wheel < 2;
    const Vector3 heading = steered ? steeredHeading() : matrixRow(owner->rotation, 2);
    float& spin = spinOf(wheel);
    const float slip = steered ? undrivenSlipRatio() : drivenSlipRatio();
    const float r = wheelRadius();
    const Vector3 v = carVectorOf(chassis->getLinearVelocity());
    // Positive (traction) when the tread runs backwards faster than the ground passes.
    const float raw = -longitudinalForceFactor(slip) * (dotCarVectors(v, heading) - r * spin) * loadOf(wheel);
    const float size = longitudinalGripGain(std::fabs(r * spin), brake) * raw;
    hkpRigidBody* body = wheelBodies[i];
    body->activate();
    body->getMotion()->applyForce(innerStep, engineVectorOf(scaleVector(heading, size)));
    spin += (-r * size) / wheelInertia() * innerStep;
}

float CarDynamics::applyRollingResistance(int wheel) {
    const std::size_t i = static_cast<std::size_t>(wheel);
    if (!wheelContacts[i].shape)
        return 0.0f;
    float& spin = spinOf(wheel);
    const float r = wheelRadius();
    const float inertia = wheelInertia();
    float resistance = -0.02f * loadOf(wheel) / r;
    if (spin < 0.0f)
        resistance = -resistance;
    // Never more than stops the spin within one inner step, so it cannot turn the wheel backwards.
    const float most = std::fabs(inertia * spin) / r * innerStepRate;
    if (std::fabs(resistance) > most)
        resistance = std::copysign(most, resistance);
    // It acts on the spin alone: the tyre's longitudinal force carries it to the car, as it carries the drive.
    // Pushing the chassis as well would count it twice.
    spin += r * resistance / inertia * innerStep;
    return resistance;
}

} // namespace Game
