// The joint rows rebuilt alone between solver steps, from the places found once a solve, against the same world
// rebuilt in full behind malleable wrappers of strength 1, bit for bit: at 1e-3 and 1e3 units, far from the origin, at
// other iteration and micro-step counts, with settings, motion types and constraints switched between frames, and
// with a NaN velocity.
#include "Dynamics/Motion/hkpMotion.h"
#include "constraints/Data/Hinge/hkpHingeConstraintData.h"
#include "constraints/Data/Hinge/hkpLimitedHingeConstraintData.h"
#include "constraints/Data/Malleable/hkpMalleableConstraintData.h"
#include "constraints/Data/PointToPlane/hkpPointToPlaneConstraintData.h"
#include "constraints/Data/Prismatic/hkpPrismaticConstraintData.h"
#include "constraints/Data/Pulley/hkpPulleyConstraintData.h"
#include "constraints/Data/Ragdoll/hkpRagdollConstraintData.h"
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
#include <functional>
#include <limits>
#include <vector>

class JointRowRebuildProbeTest : public PhysicsTestContext {};

namespace {

// scale multiplies lengths, linear speeds and gravity; offset is added to all three coordinates as
// it stands, unscaled.
struct ProbeConfig {
    const char* name;
    hkReal scale;
    hkReal offset;
    int iterations;
    int microsteps;
};

using ProbeJoint = std::function<hkpConstraintData*(const hkTransform& a, const hkTransform& b, const hkVector4& pivot,
                                                    hkReal scale, hkpConstraintMotor* motor)>;
// joint returns data carrying one reference for the caller to release. change may be null;
// otherwise it gets the joint's own data, never the malleable wrapper, so it can cast straight to
// the concrete type.
struct ProbeCase {
    const char* name;
    ProbeJoint joint;
    std::function<void(int frame, hkpConstraintData* d)> change;
};

// What happens to the chain part-way through a run; the frames are set in probeRun.
enum class ProbeEvent { NONE, FIX_BODY, KEYFRAME_BODY, REMOVE_READD, NAN_VELOCITY };

// Hangs three boxes in a chain from the world, steps them for up to 200 frames and returns the
// bodies' state after each step as one run of bytes. wrapped selects only whether the joints sit
// behind malleable wrappers; everything else must stay the same for both runs, or the comparison
// means nothing.
std::vector<hkUint8> probeRun(const ProbeConfig& cfg, const ProbeCase& c, ProbeEvent event, bool wrapped) {
    const hkReal s = cfg.scale, o = cfg.offset;
    JointSceneDescription description;
    // At scale 1 the centres lie 0.3, 0.9 and 1.5 below the top pivot, so the lower pivots, at 0.6
    // and 1.2, fall midway in height between neighbours. The two lower boxes are shifted a little
    // in x and z, which gives the joint forces a lever to turn them by.
    description.bodies.push_back(jointSceneBox(hkVector4(0.1f * s, 0.3f * s, 0.15f * s), 1.5f,
                                               hkVector4(o, -0.3f * s + o, o), hkQuaternion::getIdentity()));
    description.bodies.push_back(jointSceneBox(hkVector4(0.08f * s, 0.3f * s, 0.12f * s), 2.0f,
                                               hkVector4(0.05f * s + o, -0.9f * s + o, 0.02f * s + o)));
    description.bodies.push_back(jointSceneBox(hkVector4(0.08f * s, 0.3f * s, 0.12f * s), 2.0f,
                                               hkVector4(0.05f * s + o, -1.5f * s + o, 0.02f * s + o)));
    JointSceneInWorld scene(description, [&](hkpWorldCinfo& info) {
        // Gravity grows with the lengths, so a fall covers the same number of box heights per
        // second at every scale.
        info.gravity.set(0.0f, -98.0f * s, 0.0f);
        info.solverTau = 0.25f;
        info.solverDamp = 0.95f;
        info.solverIterations = cfg.iterations;
        info.solverMicrosteps = cfg.microsteps;
        // One size serves every configuration: it has to take in bodies starting 1.0e4 out on each
        // axis as well as a chain reaching 1,500 down at scale 1.0e3.
        info.setBroadPhaseWorldSize(4.0e5f);
    });
    // Takes over the caller's reference and hands one back, either to the data itself or to a
    // wrapper around it. The caller therefore releases the result the same way in both runs.
    const auto wrap = [&](hkpConstraintData* data) {
        if (!wrapped)
            return data;
        auto* malleable = new hkpMalleableConstraintData(data);
        malleable->setStrength(1.0f);
        data->removeReference();
        return static_cast<hkpConstraintData*>(malleable);
    };
    const hkVector4 worldPivot(o, o, o);
    // The chain hangs from a ball and socket in every case, so both joints of the kind under test
    // connect two moving bodies.
    auto* top = new hkpBallAndSocketConstraintData();
    top->setInWorldSpace(scene.transformOf(0), scene.transformOf(-1), worldPivot);
    hkpConstraintData* topData = wrap(top);
    scene.addConstraint(0, -1, topData);
    topData->removeReference();
    // Both joints share this motor, and kinds without one ignore it. The reference held here is
    // dropped only after the second joint has been made.
    auto* motor = new hkpSpringDamperConstraintMotor(400.0f, 10.0f, 1000.0f);
    const hkVector4 pivot(o, -0.6f * s + o, o);
    // Body a is the lower box and b the one above it, the same order as in addConstraint below.
    hkpConstraintData* data = c.joint(scene.transformOf(1), scene.transformOf(0), pivot, s, motor);
    hkpConstraintData* under = wrap(data);
    // Kept so that the event can take out and put back the upper tested joint; the lower one stays
    // in throughout.
    hkpConstraintInstance* instance = scene.addConstraint(1, 0, under);
    under->removeReference();
    const hkVector4 pivot2(o, -1.2f * s + o, o);
    hkpConstraintData* data2 = c.joint(scene.transformOf(2), scene.transformOf(1), pivot2, s, motor);
    hkpConstraintData* under2 = wrap(data2);
    scene.addConstraint(2, 1, under2);
    under2->removeReference();
    motor->removeReference();
    // Spins are the same at every scale and only the linear velocity is multiplied by it, in
    // keeping with the scaled lengths. The spins differ from box to box, so the joints have
    // relative turning to resist from the first frame.
    scene.bodies[0]->setAngularVelocity(hkVector4(3.0f, 1.0f, -2.0f));
    scene.bodies[1]->setAngularVelocity(hkVector4(-4.0f, 6.0f, 5.0f));
    scene.bodies[1]->setLinearVelocity(hkVector4(2.0f * s, 0.0f, 3.0f * s));
    scene.bodies[2]->setAngularVelocity(hkVector4(1.0f, -3.0f, 2.0f));

    std::vector<hkUint8> image;
    for (int frame = 0; frame < 200; ++frame) {
        // Settings change before the step, on both joints alike. The pointers are still used here
        // though the references were released above, so the scene's constraints must keep the data
        // alive.
        if (c.change) {
            c.change(frame, data);
            c.change(frame, data2);
        }
        // Events also come before the step, so the frame they name is the first to feel them. The
        // breaks inside leave only the switch.
        switch (event) {
        case ProbeEvent::FIX_BODY:
            // Fixed for frames 60 to 119, the top box no longer gives way to either of its joints;
            // from 120 it moves again.
            if (frame == 60)
                scene.bodies[0]->setMotionType(hkpMotion::MOTION_FIXED);
            if (frame == 120)
                scene.bodies[0]->setMotionType(hkpMotion::MOTION_BOX_INERTIA);
            break;
        case ProbeEvent::KEYFRAME_BODY:
            // The middle box belongs to both tested joints, so each has a keyframed body on one
            // side during these frames.
            if (frame == 60)
                scene.bodies[1]->setMotionType(hkpMotion::MOTION_KEYFRAMED);
            if (frame == 120)
                scene.bodies[1]->setMotionType(hkpMotion::MOTION_BOX_INERTIA);
            break;
        case ProbeEvent::REMOVE_READD:
            // The joint is out of the world for frames 70 to 89 while change goes on altering its
            // settings, so it returns with whatever they are by then.
            if (frame == 70)
                scene.world->removeConstraint(instance);
            if (frame == 90)
                scene.world->addConstraint(instance);
            break;
        case ProbeEvent::NAN_VELOCITY:
            if (frame == 150)
                scene.bodies[2]->setAngularVelocity(hkVector4(std::numeric_limits<hkReal>::quiet_NaN(), 0.0f, 0.0f));
            break;
        case ProbeEvent::NONE:
            break;
        }
        // A failed step ends the run without adding its state, which leaves the image shorter than
        // 200 frames.
        if (scene.world->stepDeltaTime(1.0f / 240.0f) != HK_STEP_RESULT_SUCCESS)
            break;
        appendBodyStateImage(image, scene.bodies);
    }
    return image;
}

} // namespace

TEST_F(JointRowRebuildProbeTest, PlannedRowsMatchFullRebuildEverywhere) {
    const hkVector4 x(1.0f, 0.0f, 0.0f), y(0.0f, 1.0f, 0.0f), z(0.0f, 0.0f, 1.0f), down(0.0f, -1.0f, 0.0f);
    // True for one period and false for the next: with period 9, frames 0 to 8 are true and 9 to
    // 17 false. Unequal periods make the switches cross: with 7 and 5, frames 0, 5, 7 and 10
    // already show all four combinations.
    const auto every = [](int frame, int period) { return (frame / period) % 2 == 0; };
    const ProbeCase cases[] = {
        {"ball-and-socket",
         [](auto& a, auto& b, auto& p, hkReal, auto*) {
             auto* d = new hkpBallAndSocketConstraintData();
             d->setInWorldSpace(a, b, p);
             return d;
         },
         [&](int frame, hkpConstraintData* d) {
             // The absence of a bound is marked by a bit pattern, so it is written through
             // bit_cast rather than converted as a number.
             static_cast<hkpBallAndSocketConstraintData*>(d)->atoms.ballSocket.maxImpulse =
                 every(frame, 9) ? 0.5f : std::bit_cast<hkReal>(HK_BALL_SOCKET_NO_MAX_IMPULSE_BITS);
         }},
        {"hinge",
         [&](auto& a, auto& b, auto& p, hkReal, auto*) {
             auto* d = new hkpHingeConstraintData();
             d->setInWorldSpace(a, b, p, z);
             return d;
         },
         nullptr},
        {"limited hinge, motor, friction, limits switched",
         [&](auto& a, auto& b, auto& p, hkReal, auto* motor) {
             auto* d = new hkpLimitedHingeConstraintData();
             d->setInWorldSpace(a, b, p, z);
             d->atoms.angLimit.minAngle = -0.4f;
             d->atoms.angLimit.maxAngle = 0.3f;
             d->atoms.angFriction.maxFrictionTorque = 0.2f;
             d->setMotor(motor);
             return d;
         },
         [&](int frame, hkpConstraintData* d) {
             auto* h = static_cast<hkpLimitedHingeConstraintData*>(d);
             // Friction is switched in two ways, by its flag and by a zero torque. At frame 11 it
             // is enabled with no torque, which differs from being disabled.
             h->atoms.angMotor.isEnabled = every(frame, 7);
             h->atoms.angFriction.isEnabled = every(frame, 5);
             h->atoms.angFriction.maxFrictionTorque = every(frame, 11) ? 0.2f : 0.0f;
             h->atoms.angLimit.isEnabled = every(frame, 13);
             // Pulling the upper stop in from 0.3 to 0.01 rad can leave the hinge suddenly past
             // its limit.
             h->atoms.angLimit.maxAngle = every(frame, 3) ? 0.3f : 0.01f;
         }},
        {"ragdoll, motors and friction switched",
         [&](auto& a, auto& b, auto& p, hkReal, auto* motor) {
             auto* d = makeLimitedRagdoll(a, b, p, down, x);
             for (int i = 0; i < 3; ++i)
                 d->setMotor(i, motor);
             return d;
         },
         [&](int frame, hkpConstraintData* d) {
             auto* r = static_cast<hkpRagdollConstraintData*>(d);
             r->atoms.ragdollMotors.isEnabled = every(frame, 7);
             r->atoms.angFriction.isEnabled = every(frame, 5);
         }},
        {"prismatic, motor and friction switched",
         [&](auto& a, auto& b, auto& p, hkReal, auto* motor) {
             auto* d = new hkpPrismaticConstraintData();
             d->setInWorldSpace(a, b, p, y);
             d->setMotor(motor);
             // This force, like the masses and the motor, is not scaled, so friction weighs
             // differently against gravity in the small and large worlds.
             d->atoms.friction.maxFrictionForce = 3.0f;
             return d;
         },
         [&](int frame, hkpConstraintData* d) {
             auto* r = static_cast<hkpPrismaticConstraintData*>(d);
             r->atoms.motor.isEnabled = every(frame, 7);
             r->atoms.friction.isEnabled = every(frame, 5);
         }},
        {"wheel",
         [&](auto& a, auto& b, auto& p, hkReal, auto*) {
             auto* d = new hkpWheelConstraintData();
             d->setInWorldSpace(a, b, p, x, y, y);
             return d;
         },
         nullptr},
        {"stiff spring",
         [&](auto&, auto&, auto&, hkReal s, auto*) {
             auto* d = new hkpStiffSpringConstraintData();
             // With the boxes unturned, the pivots of the upper joint stand at heights -0.7 and
             // -0.6 at scale 1, which is the length of 0.1; the sideways shift of the lower box
             // stretches it to about 0.114. The lower joint starts at exactly 0.1.
             d->setInBodySpace(hkVector4(0.0f, 0.2f * s, 0.0f), hkVector4(0.0f, -0.3f * s, 0.0f), 0.1f * s);
             return d;
         },
         nullptr},
        {"point to plane",
         [&](auto& a, auto& b, auto& p, hkReal, auto*) {
             auto* d = new hkpPointToPlaneConstraintData();
             d->setInWorldSpace(a, b, p, y);
             return d;
         },
         nullptr},
        {"pulley",
         [&](auto& a, auto& b, auto&, hkReal s, auto*) {
             auto* d = new hkpPulleyConstraintData();
             // The fixed points are taken once, 2 above each box's origin at scale 1, and do not
             // follow the boxes. Measured to those origins the two spans add up to 4 against a
             // rope of 4.5.
             hkVector4 pa = a.getTranslation(), pb = b.getTranslation();
             pa(1) += 2.0f * s;
             pb(1) += 2.0f * s;
             d->atoms.pulley.fixedPivotAinWorld = pa;
             d->atoms.pulley.fixedPivotBinWorld = pb;
             d->atoms.pulley.ropeLength = 4.5f * s;
             return d;
         },
         nullptr},
    };
    // At 1.0e4 neighbouring single-precision values lie about 0.001 apart, so even the 0.02 shift
    // of the boxes is only some twenty steps, and any difference in the order of rounding shows.
    const ProbeConfig configs[] = {
        {"base", 1.0f, 0.0f, 4, 4},
        {"1 micro step", 1.0f, 0.0f, 4, 1},
        {"16 iterations", 1.0f, 0.0f, 16, 4},
        {"far", 1.0f, 1.0e4f, 4, 4},
        {"small", 1.0e-3f, 0.0f, 4, 4},
        {"large", 1.0e3f, 0.0f, 4, 4},
        {"far 1 micro step", 1.0f, 1.0e4f, 16, 1},
    };
    const ProbeEvent events[] = {ProbeEvent::NONE, ProbeEvent::FIX_BODY, ProbeEvent::KEYFRAME_BODY,
                                 ProbeEvent::REMOVE_READD, ProbeEvent::NAN_VELOCITY};
    // Seven configurations, nine joints and five events make 315 pairs of runs, each pair starting
    // from fresh worlds.
    for (const ProbeConfig& cfg : configs)
        for (const ProbeCase& c : cases)
            for (ProbeEvent e : events) {
                SCOPED_TRACE(::testing::Message() << cfg.name << " / " << c.name << " / event " << int(e));
                const std::vector<hkUint8> alone = probeRun(cfg, c, e, false);
                const std::vector<hkUint8> full = probeRun(cfg, c, e, true);
                // Checked first and fatally: a run that stopped early has a shorter image, and the
                // loop below reads both by one index.
                ASSERT_EQ(full.size(), alone.size());
                size_t first = 0;
                // Bytes are compared, not numbers, because a NaN never equals itself as a number
                // while equal bit patterns still match.
                while (first < alone.size() && alone[first] == full[first])
                    ++first;
                // With no difference, first runs to the end of the image. Otherwise the division
                // turns the byte into a frame: with a 64-byte hkTransform a frame takes 3 * 88 =
                // 264 bytes, so byte 1000 falls in frame 3.
                EXPECT_EQ(alone.size(), first)
                    << "parted at byte " << first << " frame " << first / (3 * (sizeof(hkTransform) + 24));
            }
}
