// The car's five rigid bodies, their shapes and the sprung suspension between them, built from the car's level
// fields into the physics scene's world, and taken out again.
#include "Collide/Filter/Pair/hkpPairCollisionFilter.h"
#include "Collide/Shape/Compound/Collection/List/hkpListShape.h"
#include "Collide/Shape/Convex/ConvexVertices/hkpConvexVerticesShape.h"
#include "Collide/Shape/Misc/MultiRay/hkpMultiRayShape.h"
#include "Common/Base/Math/Matrix/hkRotation.h"
#include "Dynamics/Entity/hkpRigidBody.h"
#include "Dynamics/Entity/hkpRigidBodyCinfo.h"
#include "Dynamics/Inertia/hkpInertiaTensorComputer.h"
#include "Dynamics/Inertia/hkpMassProperties.h"
#include "Dynamics/Motion/hkpMotion.h"
#include "Dynamics/World/hkpWorld.h"
#include "constraints/Data/Prismatic/hkpPrismaticConstraintData.h"
#include "constraints/Instance/hkpConstraintInstance.h"
#include "constraints/Motor/hkpSpringDamperConstraintMotor.h"
#include "framework/Curves/CurveReader.h"
#include "game/Car/Car.h"
#include "game/Car/CarDynamics.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <utility>

namespace Game {
namespace {

constexpr float carConvexRadius = 0.01f;        // (units) of the hull pieces
constexpr float carRayPenetration = 0.01f;      // (units) the wheel ray reaches past the wheel's bottom
constexpr float carMountSeparation = 1e-3f;     // (units) least distance between the two axle centres
// The motor's force limit: the bit pattern just below the largest float, so the spring is never cut off.
const float carUnlimitedMotorForce = std::bit_cast<float>(std::uint32_t{0x7F7FFFEEu});

// A mesh's bounding box times scale per axis, put in order per axis and centred on the origin. False when the
// handle holds no loaded mesh.
bool carCentredBox(const MeshHandle& model, const Vector3& scale, Vector3& low, Vector3& high) {
    if (!model.isLoaded() || !model.getData())
        return false;
    const std::array<float, 10>& bounds = model.getData()->bounds;
    const float factors[3] = {scale.x, scale.y, scale.z};
    float lo[3], hi[3];
    for (int axis = 0; axis < 3; ++axis) {
        const float a = bounds[3 + axis] * factors[axis], b = bounds[6 + axis] * factors[axis];
        const float centre = (std::fmin(a, b) + std::fmax(a, b)) * 0.5f;
        lo[axis] = std::fmin(a, b) - centre;
        hi[axis] = std::fmax(a, b) - centre;
    }
    low = Vector3(lo[0], lo[1], lo[2]);
    high = Vector3(hi[0], hi[1], hi[2]);
    return true;
}

bool carPositiveFinite(float value) {
    return std::isfinite(value) && value > 0.0f;
}

bool carNonNegativeFinite(float value) {
    return std::isfinite(value) && value >= 0.0f;
}

// The mount offset in world space: position + o.x side + o.y up + o.z forward.
Vector3 carMountInWorld(const Car& car, const Vector3& offset) {
    const float* r = car.rotation.m;
    return Vector3(car.position.x + offset.x * r[0] + offset.y * r[3] + offset.z * r[6],
                   car.position.y + offset.x * r[1] + offset.y * r[4] + offset.z * r[7],
                   car.position.z + offset.x * r[2] + offset.y * r[5] + offset.z * r[8]);
}

// The car's rows (side, up, forward) as the body's local axes.
hkQuaternion carBodyRotation(const Car& car) {
    const float* r = car.rotation.m;
    hkRotation rotation;
    rotation.setCols(hkVector4(r[0], r[1], r[2], 0.0f), hkVector4(r[3], r[4], r[5], 0.0f),
                     hkVector4(r[6], r[7], r[8], 0.0f));
    hkQuaternion quaternion;
    quaternion.setFromRotationAndNormalize(rotation);
    return quaternion;
}

// Level values under which the vehicle model is defined: a wheel with height (so its inertia and radius are not
// 0), a chassis with volume, a travel whose limits are in order, a spring and damper that do not push energy in,
// and two axles apart (so the wheelbase the axle loads divide by is not 0).
bool carFieldsDefineTheModel(const Car& car, const CarDynamics& dynamics) {
    const Vector3& c = dynamics.chassisMax;
    if (!carPositiveFinite(dynamics.wheelMax.y - dynamics.wheelMin.y) || !carPositiveFinite(dynamics.wheelMax.y) ||
        !carPositiveFinite(c.x) || !carPositiveFinite(c.y) || !carPositiveFinite(c.z))
        return false;
    if (!carNonNegativeFinite(car.suspensionTravel) || !carNonNegativeFinite(car.suspensionStiffness) ||
        !carNonNegativeFinite(car.suspensionDamping))
        return false;
    const auto& o = car.wheelOffsets;
    for (const Vector3& offset : o)
        if (!offset.isFinite())
            return false;
    const float dx = (o[0].x + o[1].x - o[2].x - o[3].x) * 0.5f, dy = (o[0].y + o[1].y - o[2].y - o[3].y) * 0.5f,
                dz = (o[0].z + o[1].z - o[2].z - o[3].z) * 0.5f;
    return std::sqrt(dx * dx + dy * dy + dz * dz) >= carMountSeparation;
}

void carMarkOwner(hkpShape* shape, Car* car) {
    shape->userData = reinterpret_cast<hkUlong>(car);
}

} // namespace

void CarDynamics::rebuildBodies() {
    removeFromWorld();
    resetModelState();
    PhysicsScene* scene = PhysicsScene::instance;
    if (!scene || !scene->world || !owner->bodyModel.isLoaded() || !owner->wheelModel.isLoaded() ||
        owner->hullPieces.empty())
        return;

    preparePlaneLists();
    computePieceFaces();
    const std::vector<std::vector<HullPlane>> piecePlanes = collectPiecePlanes();
    const std::vector<std::vector<Vector3>> pieceVertices = computePieceVertices();

    const float wheelScale = owner->wheel_scale;
    if (!carCentredBox(owner->bodyModel, owner->scale, chassisMin, chassisMax) ||
        !carCentredBox(owner->wheelModel, Vector3(wheelScale, wheelScale, wheelScale), wheelMin, wheelMax) ||
        !carFieldsDefineTheModel(*owner, *this)) {
        removeFromWorld();
        return;
    }

    // A piece that scaling collapsed or turned inside out has no vertices: a shape of it would have nothing to
    // support, so it is left out.
    std::vector<hkpShape*> pieces;
    for (std::size_t k = 0; k < pieceVertices.size(); ++k) {
        if (pieceVertices[k].empty() || piecePlanes[k].empty())
            continue;
        std::vector<hkVector4> vertices;
        vertices.reserve(pieceVertices[k].size());
        for (const Vector3& v : pieceVertices[k])
            vertices.emplace_back(v.x, v.y, v.z, 1.0f);
        hkArray<hkVector4> planes;
        for (const HullPlane& plane : piecePlanes[k])
            planes.pushBack(hkVector4(plane.x, plane.y, plane.z, plane.w));
        const hkpConvexVerticesShape::StridedVertices strided{&vertices[0](0), static_cast<int>(vertices.size()),
                                                              static_cast<int>(sizeof(hkVector4))};
        auto* shape = new hkpConvexVerticesShape(strided, planes, carConvexRadius);
        carMarkOwner(shape, owner);
        pieces.push_back(shape);
    }
    if (pieces.empty()) {
        removeFromWorld();
        return;
    }

    std::array<hkpMultiRayShape*, wheelCount> wheelShapes{};
    for (hkpMultiRayShape*& shape : wheelShapes) {
        const hkpMultiRayShape::Ray ray{hkVector4(0.0f, 0.0f, 0.0f, 0.0f), hkVector4(0.0f, -wheelMax.y, 0.0f, 0.0f)};
        shape = new hkpMultiRayShape(&ray, 1, carRayPenetration);
        carMarkOwner(shape, owner);
    }
    auto* chassisShape = new hkpListShape(pieces.data(), static_cast<int>(pieces.size()),
                                          hkpListShape::REFERENCE_POLICY_INCREMENT);
    carMarkOwner(chassisShape, owner);

    hkpWorld* world = scene->world;
    const hkQuaternion rotation = carBodyRotation(*owner);
    {
        hkpRigidBodyCinfo info;
        info.shape = chassisShape;
        info.position.set(owner->position.x, owner->position.y, owner->position.z, 0.0f);
        info.rotation = rotation;
        hkpMassProperties mass;
        hkpInertiaTensorComputer::computeBoxVolumeMassProperties(
            hkVector4(chassisMax.x * 1.0f, chassisMax.y * 0.5f, chassisMax.z * 1.0f, 0.0f), chassisMass, mass);
        info.setMassProperties(mass);
        // Low and a little forward: the car sits on its wheels and does not tip over its nose.
        info.centerOfMass.set(0.0f, -0.75f * chassisMax.y, 0.03f * chassisMax.z, 0.0f);
        info.linearDamping = 0.02f;
        info.angularDamping = 0.1f;
        info.friction = 0.65f;
        info.restitution = 0.35f;
        info.maxLinearVelocity = 1000.0f;
        info.motionType = hkpMotion::MOTION_BOX_INERTIA;
        chassis = new hkpRigidBody(info);
        world->addEntity(chassis, HK_ENTITY_ACTIVATION_DO_ACTIVATE);
    }
    for (int i = 0; i < wheelCount; ++i) {
        hkpRigidBodyCinfo info;
        info.shape = wheelShapes[static_cast<std::size_t>(i)];
        const Vector3 mount = carMountInWorld(*owner, owner->wheelOffsets[static_cast<std::size_t>(i)]);
        info.position.set(mount.x, mount.y, mount.z, 0.0f);
        info.rotation = rotation;
        hkpMassProperties mass;
        hkpInertiaTensorComputer::computeCylinderVolumeMassProperties(hkVector4(wheelMin.x, 0.0f, 0.0f, 0.0f),
                                                                      hkVector4(wheelMax.x, 0.0f, 0.0f, 0.0f),
                                                                      wheelMax.y, wheelMass, mass);
        info.setMassProperties(mass);
        info.linearDamping = 0.05f;
        info.angularDamping = 0.5f;
        info.friction = 0.0f;
        info.restitution = 0.0f;
        info.maxLinearVelocity = 1000.0f;
        info.allowedPenetrationDepth = 0.01f;
        info.motionType = hkpMotion::MOTION_SPHERE_INERTIA;
        wheelBodies[static_cast<std::size_t>(i)] = new hkpRigidBody(info);
        world->addEntity(wheelBodies[static_cast<std::size_t>(i)], HK_ENTITY_ACTIVATION_DO_ACTIVATE);
    }

    // Each disable is counted per pair, and removeFromWorld enables the same pairs as often.
    hkpPairCollisionFilter* filter = scene->pairFilter;
    for (int i = 0; i < wheelCount; ++i) {
        hkpRigidBody* wheel = wheelBodies[static_cast<std::size_t>(i)];
        filter->disableCollisionsBetween(chassis, wheel);
        filter->disableCollisionsBetween(wheel, chassis);
        for (int j = 0; j < wheelCount; ++j)
            if (j != i) {
                filter->disableCollisionsBetween(wheel, wheelBodies[static_cast<std::size_t>(j)]);
                filter->disableCollisionsBetween(wheelBodies[static_cast<std::size_t>(j)], wheel);
            }
    }

    createSuspension();
    lateralCurve = loadSlipAngleCurve();

    for (hkpShape* shape : pieces)
        shape->removeReference();
    for (hkpMultiRayShape* shape : wheelShapes)
        shape->removeReference();
    chassisShape->removeReference();
}

void CarDynamics::createSuspension() {
    hkpWorld* world = PhysicsScene::instance ? PhysicsScene::instance->world : nullptr;
    if (!world || !chassis)
        return;
    for (int i = 0; i < wheelCount; ++i) {
        hkpRigidBody* wheel = wheelBodies[static_cast<std::size_t>(i)];
        if (!wheel)
            continue;
        auto* data = new hkpPrismaticConstraintData();
        data->atoms.linLimit.min = -owner->suspensionTravel;
        data->atoms.linLimit.max = 0.0f;
        data->atoms.friction.maxFrictionForce = 0.0f;
        const Vector3& mount = owner->wheelOffsets[static_cast<std::size_t>(i)];
        const hkVector4 up(0.0f, 1.0f, 0.0f, 0.0f), side(1.0f, 0.0f, 0.0f, 0.0f);
        data->setFramesInBodySpace(hkVector4(0.0f, 0.0f, 0.0f, 0.0f), hkVector4(mount.x, mount.y, mount.z, 0.0f), up,
                                   up, side, side);
        auto* motor = new hkpSpringDamperConstraintMotor(owner->suspensionStiffness, owner->suspensionDamping,
                                                         carUnlimitedMotorForce);
        data->setMotor(motor);
        // The spring pulls the wheel towards the bottom of its travel; the ground pushes it back up.
        data->atoms.motor.targetPosition = -owner->suspensionTravel;
        auto* instance =
            new hkpConstraintInstance(wheel, chassis, data, hkpConstraintInstance::PRIORITY_TOI_HIGHER);
        data->setMotorEnabled(instance, true);
        world->addConstraint(instance);
        motor->removeReference();
        data->removeReference();
        suspension[static_cast<std::size_t>(i)] = instance;
    }
}

void CarDynamics::removeFromWorld() {
    PhysicsScene* scene = PhysicsScene::instance;
    hkpWorld* world = scene ? scene->world : nullptr;
    if (scene && scene->pairFilter)
        for (int i = 0; i < wheelCount; ++i) {
            hkpRigidBody* wheel = wheelBodies[static_cast<std::size_t>(i)];
            if (!wheel)
                continue;
            if (chassis) {
                scene->pairFilter->enableCollisionsBetween(chassis, wheel);
                scene->pairFilter->enableCollisionsBetween(wheel, chassis);
            }
            for (int j = 0; j < wheelCount; ++j) {
                hkpRigidBody* other = wheelBodies[static_cast<std::size_t>(j)];
                if (j == i || !other)
                    continue;
                scene->pairFilter->enableCollisionsBetween(wheel, other);
                scene->pairFilter->enableCollisionsBetween(other, wheel);
            }
        }
    for (hkpConstraintInstance*& instance : suspension)
        if (instance) {
            if (world && instance->owner)
                world->removeConstraint(instance);
            instance->removeReference();
            instance = nullptr;
        }
    const auto removeBody = [world](hkpRigidBody*& body) {
        if (!body)
            return;
        if (world && body->getWorld() == world)
            world->removeEntity(body);
        body->removeReference();
        body = nullptr;
    };
    for (hkpRigidBody*& wheel : wheelBodies)
        removeBody(wheel);
    removeBody(chassis);
    hullPlanes.clear();
    hullFaces.clear();
}

} // namespace Game
