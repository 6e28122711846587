#pragma once
// Joint scenes from one engine-neutral description (bodies by size, mass and pose; joints by kind, world pivot and
// world axis), so a benchmark can build the same scene in another engine. JointSceneInWorld builds a description
// into one of our worlds; joined bodies do not collide.
#include "Collide/Filter/Constraint/hkpConstraintCollisionFilter.h"
#include "Collide/Shape/Convex/Box/hkpBoxShape.h"
#include "Collide/Shape/Convex/Sphere/hkpSphereShape.h"
#include "Common/Base/Math/Quaternion/hkQuaternion.h"
#include "Dynamics/Entity/hkpRigidBody.h"
#include "Dynamics/Inertia/hkpInertiaTensorComputer.h"
#include "Dynamics/World/hkpWorld.h"
#include "Dynamics/World/hkpWorldCinfo.h"
#include "agents/Dispatch/hkpRegisterAllCollisionAgents.h"
#include "constraints/Data/BallAndSocket/hkpBallAndSocketConstraintData.h"
#include "constraints/Data/Hinge/hkpHingeConstraintData.h"
#include "constraints/Data/Hinge/hkpLimitedHingeConstraintData.h"
#include "constraints/Instance/hkpConstraintInstance.h"

#include <cmath>
#include <functional>
#include <vector>

struct JointSceneBody {
    hkVector4 halfExtents; // a box (m); unused for a sphere
    hkReal radius;         // > 0: a sphere (m)
    hkReal mass;           // (kg)
    hkVector4 position;    // centre (m)
    hkQuaternion rotation;
};

enum class JointSceneKind { BALL_AND_SOCKET, HINGE, LIMITED_HINGE };

struct JointSceneJoint {
    JointSceneKind kind;
    int bodyA;
    int bodyB;       // -1: the world's fixed body
    hkVector4 pivot; // world (m)
    hkVector4 axis;  // world; hinges only
    hkReal minAngle; // limited hinge (rad)
    hkReal maxAngle;
};

struct JointSceneDescription {
    std::vector<JointSceneBody> bodies;
    std::vector<JointSceneJoint> joints;
};

inline constexpr hkReal JOINT_SCENE_STEP = 1.0f / 60.0f; // (s)

inline JointSceneBody jointSceneBox(const hkVector4& halfExtents, hkReal mass, const hkVector4& position,
                                    const hkQuaternion& rotation = hkQuaternion::getIdentity()) {
    return {halfExtents, 0.0f, mass, position, rotation};
}

// A body hung from the world at the origin by its top end `length` above its centre, turned by `angle` about z.
inline JointSceneDescription jointScenePendulum(JointSceneKind kind, const JointSceneBody& shape, hkReal length,
                                                hkReal angle, hkReal minAngle = -1.0f, hkReal maxAngle = 1.0f) {
    JointSceneDescription scene;
    JointSceneBody body = shape;
    body.position.set(length * std::sin(angle), -length * std::cos(angle), 0.0f);
    body.rotation.setAxisAngle(hkVector4(0.0f, 0.0f, 1.0f), angle);
    scene.bodies.push_back(body);
    scene.joints.push_back({kind, 0, -1, hkVector4(0.0f, 0.0f, 0.0f), hkVector4(0.0f, 0.0f, 1.0f), minAngle, maxAngle});
    return scene;
}

// `links` 1 kg links of length 1 m, laid end to end from the world pivot at `origin` along +x (released
// horizontally) or -y (hanging), each joined to the one before (the first to the world) about z.
inline JointSceneDescription jointSceneChain(JointSceneKind kind, int links, const hkVector4& origin,
                                             bool hanging = false) {
    JointSceneDescription scene;
    const int along = hanging ? 1 : 0;
    const hkReal sign = hanging ? -1.0f : 1.0f;
    const hkVector4 halfExtents = hanging ? hkVector4(0.05f, 0.5f, 0.05f) : hkVector4(0.5f, 0.05f, 0.05f);
    for (int i = 0; i < links; ++i) {
        hkVector4 centre = origin;
        centre(along) += sign * (0.5f + hkReal(i));
        scene.bodies.push_back(jointSceneBox(halfExtents, 1.0f, centre));
        hkVector4 pivot = origin;
        pivot(along) += sign * hkReal(i);
        scene.joints.push_back({kind, i, i - 1, pivot, hkVector4(0.0f, 0.0f, 1.0f), -1.0f, 1.0f});
    }
    return scene;
}

// Adds `part`'s bodies after the scene's, its joints renumbered to them.
inline void jointSceneAppend(JointSceneDescription& scene, const JointSceneDescription& part) {
    const int first = int(scene.bodies.size());
    scene.bodies.insert(scene.bodies.end(), part.bodies.begin(), part.bodies.end());
    for (JointSceneJoint j : part.joints) {
        j.bodyA += first;
        j.bodyB = j.bodyB < 0 ? -1 : j.bodyB + first;
        scene.joints.push_back(j);
    }
}

// `chains` chains side by side, 1 m apart along z, released horizontally.
inline JointSceneDescription jointSceneChains(JointSceneKind kind, int chains, int links) {
    JointSceneDescription scene;
    for (int c = 0; c < chains; ++c)
        jointSceneAppend(scene, jointSceneChain(kind, links, hkVector4(0.0f, 0.0f, hkReal(c))));
    return scene;
}

// The game's world settings: gravity 98 (unless given), tau 0.25, damping 0.95, 4 passes a solver step.
inline std::function<void(hkpWorldCinfo&)> jointSceneGameWorld(int iterations, hkReal gravity = -98.0f) {
    return [iterations, gravity](hkpWorldCinfo& info) {
        info.gravity.set(0.0f, gravity, 0.0f);
        info.solverTau = 0.25f;
        info.solverDamp = 0.95f;
        info.solverIterations = iterations;
        info.solverMicrosteps = 4;
    };
}

// The description built into a world; holds what it made and releases it.
class JointSceneInWorld {
public:
    // Default world values with the discrete simulation; `configure` may change them. The bodies never sleep.
    explicit JointSceneInWorld(const JointSceneDescription& scene,
                               const std::function<void(hkpWorldCinfo&)>& configure = nullptr) {
        hkpWorldCinfo info;
        info.simulationType = hkpWorldCinfo::SIMULATION_DISCRETE;
        if (configure)
            configure(info);
        // Joined bodies overlap at their pivots; the filter drops their agents as the joints come.
        m_filter = new hkpConstraintCollisionFilter();
        info.setCollisionFilter(m_filter);
        world = new hkpWorld(info, HK_PHYSICS_WORLD_VERSION);
        world->addConstraintListener(m_filter);
        hkpRegisterAllCollisionAgents(world->getCollisionDispatcher());
        for (const JointSceneBody& b : scene.bodies)
            makeBody(b);
        for (hkpRigidBody* b : bodies)
            world->addEntity(b);
        for (const JointSceneJoint& j : scene.joints)
            addJoint(j);
    }
    ~JointSceneInWorld() {
        // The world's teardown takes the joints out; no agents are wanted back for their pairs then.
        world->removeConstraintListener(m_filter);
        world->removeReference();
        for (hkpConstraintInstance* c : constraints)
            c->removeReference();
        for (hkpRigidBody* b : bodies)
            b->removeReference();
        for (hkpShape* s : m_shapes)
            s->removeReference();
        m_filter->removeReference();
    }
    JointSceneInWorld(const JointSceneInWorld&) = delete;
    JointSceneInWorld& operator=(const JointSceneInWorld&) = delete;

    // Adds a constraint between bodies a and b (-1: the fixed body); the scene keeps one reference.
    hkpConstraintInstance* addConstraint(int a, int b, hkpConstraintData* data) {
        auto* instance = new hkpConstraintInstance(bodies[a], b < 0 ? nullptr : bodies[b], data,
                                                   hkpConstraintInstance::PRIORITY_PSI);
        world->addConstraint(instance);
        constraints.push_back(instance);
        return instance;
    }

    // Bodies joined by other means than the scene's joints (a chain constraint) stop colliding. The agent their
    // overlap made when they came into the world goes too: a pair update only ever adds agents.
    void disableCollisionsBetween(int a, int b) {
        m_filter->disableCollisionsBetween(bodies[a], bodies[b]);
        world->updateCollisionFilterOnEntity(bodies[a],
                                             HK_UPDATE_FILTER_ON_ENTITY_DISABLE_ENTITY_ENTITY_COLLISIONS_ONLY,
                                             HK_UPDATE_COLLECTION_FILTER_IGNORE_SHAPE_COLLECTIONS);
    }

    bool step(int steps = 1) {
        for (int i = 0; i < steps; ++i)
            if (world->stepDeltaTime(JOINT_SCENE_STEP) != HK_STEP_RESULT_SUCCESS)
                return false;
        return true;
    }

    const hkTransform& transformOf(int body) const {
        static const hkTransform identity = [] {
            hkTransform t;
            t.setIdentity();
            return t;
        }();
        return body < 0 ? identity : bodies[body]->getTransform();
    }
    // |pivot of A in world - pivot of B in world| for joint i, from the pivots fixed at build time (m).
    hkReal pivotGap(int joint) const {
        const JointSceneJointRecord& r = m_joints[joint];
        hkVector4 a, b, d;
        a.setTransformedPos(transformOf(r.bodyA), r.pivotInA);
        b.setTransformedPos(transformOf(r.bodyB), r.pivotInB);
        d.setSub4(a, b);
        return d.length3();
    }
    hkReal maxPivotGap() const {
        hkReal gap = 0.0f;
        for (int i = 0; i < int(m_joints.size()); ++i)
            gap = std::fmax(gap, pivotGap(i));
        return gap;
    }
    // Kinetic plus potential energy (J) under the world's gravity.
    hkReal energy() const {
        hkReal e = 0.0f;
        const hkVector4& g = world->getGravity();
        for (hkpRigidBody* b : bodies) {
            const hkReal m = b->getMass();
            const hkVector4& v = b->getLinearVelocity();
            e += 0.5f * m * v.dot3(v) - m * g.dot3(b->getMotion()->getCenterOfMassInWorld());
            hkVector4 wLocal;
            wLocal.setRotatedByTranspose(b->getTransform().getRotation(), b->getAngularVelocity());
            hkMatrix3 inertia;
            b->getMotion()->getInertiaLocal(inertia);
            hkVector4 iw;
            iw.setRotatedDir(inertia, wLocal);
            e += 0.5f * wLocal.dot3(iw);
        }
        return e;
    }

    hkpWorld* world = nullptr;
    std::vector<hkpRigidBody*> bodies;
    std::vector<hkpConstraintInstance*> constraints;

private:
    struct JointSceneJointRecord {
        int bodyA;
        int bodyB;
        hkVector4 pivotInA;
        hkVector4 pivotInB;
    };

    void makeBody(const JointSceneBody& b) {
        hkpMassProperties mp;
        hkpShape* shape;
        if (b.radius > 0.0f) {
            hkpInertiaTensorComputer::computeSphereVolumeMassProperties(b.radius, b.mass, mp);
            shape = new hkpSphereShape(b.radius);
        } else {
            hkpInertiaTensorComputer::computeBoxVolumeMassProperties(b.halfExtents, b.mass, mp);
            shape = new hkpBoxShape(b.halfExtents, 0.0f);
        }
        m_shapes.push_back(shape);
        hkpRigidBodyCinfo info;
        info.shape = shape;
        info.setMassProperties(mp);
        info.position = b.position;
        info.rotation = b.rotation;
        // Swings of a few centimetres per second are the point of these scenes: the solver must not slow them as
        // resting bodies (as another engine's scene disables sleeping).
        info.deactivationClass = 1;
        // A pendulum slows to nothing at each end of its swing; asleep there it would stop for good.
        info.enableDeactivation = false;
        // Undamped, as the scenes are in the other engine: kept spin and amplitude measure the joints alone.
        info.angularDamping = 0.0f;
        info.motionType =
            static_cast<hkInt8>(b.radius > 0.0f ? hkpMotion::MOTION_SPHERE_INERTIA : hkpMotion::MOTION_BOX_INERTIA);
        bodies.push_back(new hkpRigidBody(info));
    }

    void addJoint(const JointSceneJoint& j) {
        const hkTransform& a = transformOf(j.bodyA);
        const hkTransform& b = transformOf(j.bodyB);
        hkpConstraintData* data = nullptr;
        switch (j.kind) {
        case JointSceneKind::BALL_AND_SOCKET: {
            auto* d = new hkpBallAndSocketConstraintData();
            d->setInWorldSpace(a, b, j.pivot);
            data = d;
            break;
        }
        case JointSceneKind::HINGE: {
            auto* d = new hkpHingeConstraintData();
            d->setInWorldSpace(a, b, j.pivot, j.axis);
            data = d;
            break;
        }
        case JointSceneKind::LIMITED_HINGE: {
            auto* d = new hkpLimitedHingeConstraintData();
            d->setInWorldSpace(a, b, j.pivot, j.axis);
            d->atoms.angLimit.minAngle = j.minAngle;
            d->atoms.angLimit.maxAngle = j.maxAngle;
            data = d;
            break;
        }
        }
        addConstraint(j.bodyA, j.bodyB, data);
        data->removeReference();
        JointSceneJointRecord record{j.bodyA, j.bodyB, {}, {}};
        record.pivotInA.setTransformedInversePos(a, j.pivot);
        record.pivotInB.setTransformedInversePos(b, j.pivot);
        m_joints.push_back(record);
    }

    hkpConstraintCollisionFilter* m_filter = nullptr;
    std::vector<hkpShape*> m_shapes;
    std::vector<JointSceneJointRecord> m_joints;
};
