// Between solver steps a joint's rigid rows are rebuilt alone, stepping over the records of its other atoms; a joint
// behind a bridge is rebuilt in full through the dispatcher and its rigid rows kept. Both must write the same rows:
// a malleable wrapper of strength 1 leaves its joint's records as they are but puts it behind a bridge, so a world of
// wrapped joints is the full rebuild's reference for the same world of plain ones, bit for bit.
#include "constraints/Data/Hinge/hkpHingeLimitsData.h"
#include "constraints/Data/Malleable/hkpMalleableConstraintData.h"
#include "constraints/Data/PointToPlane/hkpPointToPlaneConstraintData.h"
#include "constraints/Data/Prismatic/hkpPrismaticConstraintData.h"
#include "constraints/Data/Pulley/hkpPulleyConstraintData.h"
#include "constraints/Data/Ragdoll/hkpRagdollConstraintData.h"
#include "constraints/Data/Ragdoll/hkpRagdollLimitsData.h"
#include "constraints/Data/StiffSpring/hkpStiffSpringConstraintData.h"
#include "constraints/Data/Wheel/hkpWheelConstraintData.h"
#include "constraints/Jacobian/hkpBallSocketRowBuilders.h"
#include "constraints/Motor/hkpSpringDamperConstraintMotor.h"
#include "scenes/JointScenes.h"
#include "support/BodyStateImage.h"
#include "support/LimitedRagdoll.h"
#include "support/PhysicsTestContext.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <functional>
#include <vector>

class JointRowRebuildTest : public PhysicsTestContext {};

namespace {

// Body 0 hangs from the world by its top; body 1 hangs below it from the joint under test, pivot at `pivot`.
constexpr hkReal REBUILD_TEST_STEP = 1.0f / 240.0f;
const hkVector4 REBUILD_TEST_PIVOT(0.0f, -0.6f, 0.0f);

// Makes the joint(s) under test between body 1 (A) and body 0 (B), given their transforms.
using RebuildTestJoints =
    std::function<std::vector<hkpConstraintData*>(const hkTransform& a, const hkTransform& b, hkpConstraintMotor*)>;

struct RebuildTestCase {
    const char* name;
    bool sphere; // body 1 a sphere: its record keeps world axes, a box's its own frame
    RebuildTestJoints joints;
};

// Changes the joints under test before a frame's step.
using RebuildTestChange = std::function<void(int frame, const std::vector<hkpConstraintData*>& joints)>;

// Bit images of every body's transform and velocities after each frame.
std::vector<hkUint8> rebuildTestRun(const RebuildTestCase& c, bool wrapped, const RebuildTestChange& change = {}) {
    JointSceneDescription description;
    description.bodies.push_back(
        jointSceneBox(hkVector4(0.1f, 0.3f, 0.15f), 1.5f, hkVector4(0.0f, -0.3f, 0.0f), hkQuaternion::getIdentity()));
    JointSceneBody lower = jointSceneBox(hkVector4(0.08f, 0.3f, 0.12f), 2.0f, hkVector4(0.05f, -0.9f, 0.02f));
    if (c.sphere)
        lower.radius = 0.2f;
    description.bodies.push_back(lower);
    JointSceneInWorld scene(description, jointSceneGameWorld(4));
    const auto add = [&](int a, int b, hkpConstraintData* data) {
        if (wrapped) {
            auto* malleable = new hkpMalleableConstraintData(data);
            malleable->setStrength(1.0f);
            data->removeReference();
            data = malleable;
        }
        scene.addConstraint(a, b, data);
        data->removeReference();
    };
    auto* top = new hkpBallAndSocketConstraintData();
    top->setInWorldSpace(scene.transformOf(0), scene.transformOf(-1), hkVector4(0.0f, 0.0f, 0.0f));
    add(0, -1, top);
    auto* motor = new hkpSpringDamperConstraintMotor(400.0f, 10.0f, 1000.0f);
    const std::vector<hkpConstraintData*> joints = c.joints(scene.transformOf(1), scene.transformOf(0), motor);
    for (hkpConstraintData* data : joints)
        add(1, 0, data);
    motor->removeReference();
    scene.bodies[0]->setAngularVelocity(hkVector4(3.0f, 1.0f, -2.0f));
    scene.bodies[1]->setAngularVelocity(hkVector4(-4.0f, 6.0f, 5.0f));
    scene.bodies[1]->setLinearVelocity(hkVector4(2.0f, 0.0f, 3.0f));

    std::vector<hkUint8> image;
    for (int frame = 0; frame < 240; ++frame) {
        if (change)
            change(frame, joints);
        if (scene.world->stepDeltaTime(REBUILD_TEST_STEP) != HK_STEP_RESULT_SUCCESS)
            break;
        appendBodyStateImage(image, scene.bodies);
    }
    return image;
}

// A hinge about z at the test pivot with a limit and the given motor (not yet enabled).
hkpLimitedHingeConstraintData* rebuildTestLimitedHinge(const hkTransform& a, const hkTransform& b,
                                                       hkpConstraintMotor* motor) {
    auto* d = new hkpLimitedHingeConstraintData();
    d->setInWorldSpace(a, b, REBUILD_TEST_PIVOT, hkVector4(0.0f, 0.0f, 1.0f));
    d->atoms.angLimit.minAngle = -0.4f;
    d->atoms.angLimit.maxAngle = 0.3f;
    d->setMotor(motor);
    return d;
}

// The world of plain joints against the same world of wrapped ones, rebuilt in full: bit for bit.
void rebuildTestExpectSameWorlds(const RebuildTestCase& c, const RebuildTestChange& change = {}) {
    const std::vector<hkUint8> alone = rebuildTestRun(c, false, change);
    const std::vector<hkUint8> full = rebuildTestRun(c, true, change);
    ASSERT_EQ(full.size(), alone.size());
    ASSERT_FALSE(alone.empty());
    size_t firstDifference = 0;
    while (firstDifference < alone.size() && alone[firstDifference] == full[firstDifference])
        ++firstDifference;
    EXPECT_EQ(alone.size(), firstDifference) << "the worlds part at byte " << firstDifference << " of " << alone.size();
}

} // namespace

TEST_F(JointRowRebuildTest, RigidRowsRebuiltAloneAreTheFullRebuildsRows) {
    const hkVector4 x(1.0f, 0.0f, 0.0f), y(0.0f, 1.0f, 0.0f), z(0.0f, 0.0f, 1.0f), down(0.0f, -1.0f, 0.0f);
    const hkVector4 pivot = REBUILD_TEST_PIVOT;
    const auto ballSocket = [pivot](const hkTransform& a, const hkTransform& b) {
        auto* d = new hkpBallAndSocketConstraintData();
        d->setInWorldSpace(a, b, pivot);
        return d;
    };
    const RebuildTestCase cases[] = {
        {"ball-and-socket", false,
         [&](auto& a, auto& b, auto*) { return std::vector<hkpConstraintData*>{ballSocket(a, b)}; }},
        {"ball-and-socket on a sphere", true,
         [&](auto& a, auto& b, auto*) { return std::vector<hkpConstraintData*>{ballSocket(a, b)}; }},
        {"ball-and-socket with an impulse bound", false,
         [&](auto& a, auto& b, auto*) {
             auto* d = ballSocket(a, b);
             d->setMaximumLinearImpulse(0.5f);
             return std::vector<hkpConstraintData*>{d};
         }},
        {"hinge", false,
         [&](auto& a, auto& b, auto*) {
             auto* d = new hkpHingeConstraintData();
             d->setInWorldSpace(a, b, pivot, z);
             return std::vector<hkpConstraintData*>{d};
         }},
        {"limited hinge with a motor", false,
         [&](auto& a, auto& b, auto* motor) {
             auto* d = rebuildTestLimitedHinge(a, b, motor);
             d->atoms.angMotor.isEnabled = true;
             return std::vector<hkpConstraintData*>{d};
         }},
        {"ragdoll with its limits", false,
         [&](auto& a, auto& b, auto*) {
             auto* d = makeLimitedRagdoll(a, b, pivot, down, x);
             return std::vector<hkpConstraintData*>{d};
         }},
        {"ragdoll with its motors", false,
         [&](auto& a, auto& b, auto* motor) {
             auto* d = new hkpRagdollConstraintData();
             d->setInWorldSpace(a, b, pivot, down, x);
             d->atoms.coneLimit.maxAngle = 0.8f;
             for (int i = 0; i < 3; ++i)
                 d->setMotor(i, motor);
             d->atoms.ragdollMotors.isEnabled = true;
             return std::vector<hkpConstraintData*>{d};
         }},
        {"ball-and-socket beside ragdoll limits and hinge limits", false,
         [&](auto& a, auto& b, auto*) {
             auto* ragdoll = new hkpRagdollLimitsData();
             ragdoll->setInWorldSpace(a.getRotation(), b.getRotation(), down, x);
             ragdoll->atoms.coneLimit.maxAngle = 0.3f;
             auto* hinge = new hkpHingeLimitsData();
             hinge->setInWorldSpace(a.getRotation(), b.getRotation(), z);
             hinge->atoms.angLimit.minAngle = -0.2f;
             hinge->atoms.angLimit.maxAngle = 0.2f;
             return std::vector<hkpConstraintData*>{ragdoll, ballSocket(a, b), hinge};
         }},
        {"prismatic with a motor", false,
         [&](auto& a, auto& b, auto* motor) {
             auto* d = new hkpPrismaticConstraintData();
             d->setInWorldSpace(a, b, pivot, y);
             d->setMotor(motor);
             d->atoms.motor.isEnabled = true;
             return std::vector<hkpConstraintData*>{d};
         }},
        {"wheel", false,
         [&](auto& a, auto& b, auto*) {
             auto* d = new hkpWheelConstraintData();
             d->setInWorldSpace(a, b, pivot, x, y, y);
             return std::vector<hkpConstraintData*>{d};
         }},
        {"stiff spring", true,
         [&](auto&, auto&, auto*) {
             auto* d = new hkpStiffSpringConstraintData();
             d->setInBodySpace(hkVector4(0.0f, 0.2f, 0.0f), hkVector4(0.0f, -0.3f, 0.0f), 0.1f);
             return std::vector<hkpConstraintData*>{d};
         }},
        {"point to plane", false,
         [&](auto& a, auto& b, auto*) {
             auto* d = new hkpPointToPlaneConstraintData();
             d->setInWorldSpace(a, b, pivot, y);
             return std::vector<hkpConstraintData*>{d, ballSocket(a, b)};
         }},
        {"pulley", true,
         [&](auto&, auto&, auto*) {
             auto* d = new hkpPulleyConstraintData();
             d->atoms.pulley.fixedPivotAinWorld.set(-1.0f, 2.0f, 0.0f);
             d->atoms.pulley.fixedPivotBinWorld.set(1.0f, 2.0f, 0.0f);
             d->atoms.pulley.ropeLength = 6.0f;
             return std::vector<hkpConstraintData*>{d};
         }},
    };
    for (const RebuildTestCase& c : cases) {
        SCOPED_TRACE(c.name);
        rebuildTestExpectSameWorlds(c);
    }
}

// A joint's records change size and kind when its motor, friction or impulse bound is switched between frames; the
// rows rebuilt alone must follow them frame by frame, never keep a place found in an earlier frame.
TEST_F(JointRowRebuildTest, RigidRowsFollowSettingsSwitchedBetweenFrames) {
    const hkVector4 x(1.0f, 0.0f, 0.0f);
    const hkVector4 pivot = REBUILD_TEST_PIVOT;
    const auto every = [](int frame, int period) { return (frame / period) % 2 == 0; };
    const RebuildTestCase cases[] = {
        {"limited hinge, motor and friction switched", false,
         [&](auto& a, auto& b, auto* motor) {
             auto* d = rebuildTestLimitedHinge(a, b, motor);
             d->atoms.angFriction.maxFrictionTorque = 0.2f;
             return std::vector<hkpConstraintData*>{d};
         }},
        {"prismatic, friction switched", false,
         [&](auto& a, auto& b, auto*) {
             auto* d = new hkpPrismaticConstraintData();
             d->setInWorldSpace(a, b, pivot, x);
             d->atoms.friction.maxFrictionForce = 3.0f;
             return std::vector<hkpConstraintData*>{d};
         }},
        {"ball-and-socket, impulse bound switched", false,
         [&](auto& a, auto& b, auto*) {
             auto* d = new hkpBallAndSocketConstraintData();
             d->setInWorldSpace(a, b, pivot);
             return std::vector<hkpConstraintData*>{d};
         }},
    };
    const RebuildTestChange changes[] = {
        [&](int frame, const std::vector<hkpConstraintData*>& joints) {
            auto* d = static_cast<hkpLimitedHingeConstraintData*>(joints[0]);
            d->atoms.angMotor.isEnabled = every(frame, 7);
            d->atoms.angFriction.isEnabled = every(frame, 5);
        },
        [&](int frame, const std::vector<hkpConstraintData*>& joints) {
            static_cast<hkpPrismaticConstraintData*>(joints[0])->atoms.friction.isEnabled = every(frame, 5);
        },
        [&](int frame, const std::vector<hkpConstraintData*>& joints) {
            auto* d = static_cast<hkpBallAndSocketConstraintData*>(joints[0]);
            d->atoms.ballSocket.maxImpulse =
                every(frame, 7) ? 0.5f : std::bit_cast<hkReal>(HK_BALL_SOCKET_NO_MAX_IMPULSE_BITS);
        },
    };
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(cases[i].name);
        rebuildTestExpectSameWorlds(cases[i], changes[i]);
    }
}
