#pragma once
// The car's vehicle model: a rear-drive car of five rigid bodies (a chassis and four wheels hung on sprung
// prismatic constraints, solved by the physics world). Once per game update it casts each wheel's ray to the
// road, then runs 32 inner steps of 1/1920 s that turn engine, brakes, tyres and air drag into impulses on the
// bodies. Wheels are numbered 0..3 here for the level's wheels 1..4: 0 and 1 are steered, 2 and 3 driven.
#include "framework/Curves/Curve.h"
#include "framework/Math/Vector3.h"
#include "framework/Math/Vector4.h"
#include "game/Car/HullGeometry.h"
#include "game/Scene/PhysicsScene.h"

#include <array>
#include <cstdint>
#include <vector>

class hkpConstraintInstance;
class hkpRigidBody;

namespace Game {

class Car;

class CarDynamics {
public:
    static constexpr int wheelCount = 4;
    static constexpr int innerSteps = 32;
    static constexpr float innerStep = 1.0f / 1920.0f; // (s)
    // The inner step's rate as the model uses it: the float just below 1920.
    static constexpr float innerStepRate = 1919.9999f;
    // One game update's rate as the axle loads use it: the float just below 60.
    static constexpr float updateRate = 59.999996f;
    // 60 / (2 pi) in single precision: rad/s to revolutions per minute.
    static constexpr float radiansPerSecondToRpm = 9.549296f;
    static constexpr float finalDrive = 13.5f;
    static constexpr float driveTrainFactor = 0.7f;
    static constexpr float brakeTorqueCap = 45000.0f;
    static constexpr float airDragCoefficient = 30.06f; // force per unit of speed
    static constexpr float minRpm = 1000.0f;
    static constexpr float maxRpm = 4000.0f;
    static constexpr float chassisMass = 1800.0f;
    static constexpr float wheelMass = 25.0f;
    // Axle arguments of axleSlipAngle.
    static constexpr int drivenAxle = 0;
    static constexpr int steeredAxle = 1;

    explicit CarDynamics(Car* owner);
    // Everything leaves the world.
    ~CarDynamics();
    CarDynamics(const CarDynamics&) = delete;
    CarDynamics& operator=(const CarDynamics&) = delete;

    // One game update: the wheel rays, 32 inner steps, then the axle loads. Nothing unless all five bodies exist
    // and the wheel size makes the spins defined.
    void step();
    // Casts the four rays from the wheel centres down the car's up axis to 3 units below the wheels; a contact
    // keeps its shape only over a track segment.
    void updateWheelContacts();
    // The nearest hit of the segment on a shape that belongs to some level object other than this car; zeros and
    // no shape when there is none.
    CarWheelContact castWheelRay(const Vector3& from, const Vector3& to) const;

    // Engine torque at rpm (1/min), sign ignored: piecewise linear, peak 95000 at 2500, 0 above 4000.
    static float engineTorqueAtRpm(float rpm);
    // -1 reverse, 0 first .. 4 fifth; any other gear takes fifth's ratio.
    static float gearRatio(std::int32_t gear);
    void applyDriveTorque();
    // The engine follows the driven wheels, held within [1000, 4000] rpm.
    void updateEngineRpm();
    // Stops the axle's spin within one inner step, with at most the capped torque. wheel 0..3.
    void applyBrakeTorque(int wheel);
    // Applies -30.06 v at the chassis' centre of mass; returns the force's magnitude.
    float applyAirDrag();
    // Static shares by the lever rule on the axles' horizontal distances from the centre of mass (summing to the
    // weight), and the shift by this update's acceleration.
    void computeAxleLoads();

    // Tyres. All read the chassis' current velocities. Angles in radians.
    float bodySlipAngle() const;
    // axle: steeredAxle or drivenAxle.
    float axleSlipAngle(int axle) const;
    // The curve's normalised lateral force for the angle folded into (-pi, pi), odd in the angle, times 1.05.
    float lateralForceFromSlipAngle(float angle) const;
    float drivenSlipRatio() const;
    float undrivenSlipRatio() const;
    // 0 at no slip, peak 1 at 0.08, falling to 0.75 at 1 and beyond.
    static float longitudinalForceFactor(float slipRatio);
    // How much of the raw longitudinal force reaches the wheel, by tread speed u = |r w| (units/s) and brake [0, 1].
    static float longitudinalGripGain(float treadSpeed, float brake);
    // The forward axis turned about the up axis by the steering angle, towards the car's -x side.
    Vector3 steeredHeading() const;
    // The chassis velocity in car axes less the angular velocity crossed with a mount offset (car axes).
    Vector3 pointVelocity(const Vector3& offset) const;
    // wheel 0..3; returns the force's signed size (0 without contact).
    float applyLateralTyreForce(int wheel, float slipAngle);
    void applyLongitudinalTyreForce(int wheel);
    // Slows the axle's spin by the force's moment; returns the signed force (0 without contact).
    float applyRollingResistance(int wheel);

    // Derived wheel sizes from the wheel box: diameter and radius (units), moment of inertia 6.25 d^2.
    float wheelDiameter() const { return wheelMax.y - wheelMin.y; }
    float wheelRadius() const { return 0.5f * wheelDiameter(); }
    float wheelInertia() const { return 6.25f * wheelDiameter() * wheelDiameter(); }

    // Bodies and suspension.
    // Removes the old bodies, resets the model state and builds all five bodies, the suspension and the lateral
    // curve from the owner's level fields; builds nothing when those fields would make the model undefined.
    void rebuildBodies();
    void createSuspension();
    // Safe with nothing built.
    void removeFromWorld();
    // Spins, loads, rpm, gear 0, steering, pedals and the contact shapes back to zero.
    void resetModelState();

    // Hull preparation at rebuild time, in this order.
    // hullPlanes from the owner's hullPieces: normals normalised, foot points scaled by the car's scale.
    void preparePlaneLists();
    void computePieceFaces();
    // Per piece, its prepared planes (nx, ny, nz, d) in list order.
    std::vector<std::vector<HullPlane>> collectPiecePlanes() const;
    // Per piece, the vertices of its faces with near duplicates (squared distance below 1e-4) removed.
    std::vector<std::vector<Vector3>> computePieceVertices() const;

    Car* owner;
    hkpRigidBody* chassis = nullptr;                             // one reference
    std::array<hkpRigidBody*, wheelCount> wheelBodies{};         // one reference each
    std::array<hkpConstraintInstance*, wheelCount> suspension{}; // one reference each
    std::vector<PlaneList> hullPlanes;                           // prepared, one list per piece
    std::vector<PieceFaces> hullFaces;                           // one entry per piece
    Curve lateralCurve;                                          // normalised lateral force by |slip angle| (rad)
    float steerAngle = 0.0f;                                     // (rad) positive turns towards the car's -x side
    std::array<CarWheelContact, wheelCount> wheelContacts{};     // refreshed once per update
    float steeredAxleLoad = 0.0f;                                // (force) on wheels 0-1
    float drivenAxleLoad = 0.0f;                                 // (force) on wheels 2-3
    float drivenSpin = 0.0f;                                     // (rad/s) wheels 2-3
    float steeredSpin = 0.0f;                                    // (rad/s) wheels 0-1
    float engineRpm = 0.0f;                                      // (1/min)
    std::int32_t gear = 0;                                       // -1 reverse, 0 first .. 4 fifth
    Vector3 wheelMin, wheelMax;                                  // (units) centred wheel box, scaled by wheel_scale
    Vector3 chassisMin, chassisMax;                              // (units) centred body box, scaled by the car's scale
    float throttle = 0.0f;                                       // [0, 1]
    float brake = 0.0f;                                          // [0, 1]
    Vector3 startVelocity;                                       // (units/s) chassis velocity at the update's start

private:
    bool hasAllBodies() const;
    // A wheel box of no height, or one too large for its inertia to be finite, leaves the spins undefined.
    bool wheelSizeUsable() const;
    // The lateral axis of a wheel: the turned side axis for the steered wheels, the side axis for the others.
    Vector3 wheelLateralAxis(int wheel) const;
    // Wheel bodies of the wheel's axle share one spin.
    float& spinOf(int wheel) { return wheel < 2 ? steeredSpin : drivenSpin; }
    float loadOf(int wheel) const { return wheel < 2 ? steeredAxleLoad : drivenAxleLoad; }
};

} // namespace Game
