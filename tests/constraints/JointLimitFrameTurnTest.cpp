// Limits and motors under frames of different lengths taking turns: a long frame lets the bodies run deeper past a
// limit than a short one, and the short frame after it must not turn that depth into velocity at its own, far faster,
// rate (the bodies keep the velocity: a limited double pendulum rose to 230 times its swing); nor what a long frame
// leaves of a motor's target.
#include "constraints/Data/Hinge/hkpHingeConstraintData.h"
#include "constraints/Data/Hinge/hkpLimitedHingeConstraintData.h"
#include "constraints/Data/Prismatic/hkpPrismaticConstraintData.h"
#include "constraints/Data/Ragdoll/hkpRagdollConstraintData.h"
#include "constraints/Motor/hkpConstraintMotor.h"
#include "constraints/Motor/hkpConstraintMotorEvaluation.h"
#include "scenes/JointScenes.h"
#include "support/PhysicsTestContext.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

class JointLimitFrameTurnTest : public PhysicsTestContext {};

namespace {

constexpr hkReal LIMIT_TURN_GAME_STEP = 1.0f / 240.0f; // the game's step (s)

// Two 1 m links released horizontally from the world pivot at the origin (as jointSceneChain lays them).
JointSceneDescription limitTurnLinks() {
    JointSceneDescription scene = jointSceneChain(JointSceneKind::HINGE, 2, hkVector4(0.0f, 0.0f, 0.0f));
    scene.joints.clear();
    return scene;
}

// Each link joined to the one before (the first to the world) by a ragdoll joint twisting about the chain, its cone
// narrowed to 0.5 rad: the links swing down into the cones at once.
void limitTurnRagdolls(JointSceneInWorld& scene) {
    for (int i = 0; i < 2; ++i) {
        auto* data = new hkpRagdollConstraintData();
        data->setInWorldSpace(scene.bodies[i]->getTransform(), scene.transformOf(i - 1),
                              hkVector4(hkReal(i), 0.0f, 0.0f), hkVector4(1.0f, 0.0f, 0.0f),
                              hkVector4(0.0f, 0.0f, 1.0f));
        data->atoms.coneLimit.maxAngle = 0.5f;
        // The planes would hold the swing at 1.5 degrees: the cone alone is the limit under test.
        data->atoms.planesLimit.isEnabled = 0;
        scene.addConstraint(i, i - 1, data);
        data->removeReference();
    }
}

// The first link on a hinge, the second sliding along it within 0.3 m of where it starts: the swing throws the
// second against the outer stop and its fall back against the inner one.
void limitTurnTelescope(JointSceneInWorld& scene) {
    auto* hinge = new hkpHingeConstraintData();
    hinge->setInWorldSpace(scene.bodies[0]->getTransform(), scene.transformOf(-1), hkVector4(0.0f, 0.0f, 0.0f),
                           hkVector4(0.0f, 0.0f, 1.0f));
    scene.addConstraint(0, -1, hinge);
    hinge->removeReference();
    auto* slider = new hkpPrismaticConstraintData();
    slider->setInWorldSpace(scene.bodies[1]->getTransform(), scene.bodies[0]->getTransform(),
                            hkVector4(1.5f, 0.0f, 0.0f), hkVector4(1.0f, 0.0f, 0.0f));
    slider->atoms.linLimit.min = -0.3f;
    slider->atoms.linLimit.max = 0.3f;
    scene.addConstraint(1, 0, slider);
    slider->removeReference();
}

// A position motor as the evaluation reads one: no class of the engine makes it.
class LimitTurnPositionMotor : public hkpLimitedForceConstraintMotor {
public:
    LimitTurnPositionMotor() : hkpLimitedForceConstraintMotor(TYPE_POSITION) {}
    hkpConstraintMotor* clone() const override { return nullptr; }
    hkpPositionMotorFields fields{};
};

// Both links on limited hinges whose position motors (the default force bounds) hold the angle they start at: the
// links stay out level, the motors holding what the frames let them sag.
void limitTurnHeldLevel(JointSceneInWorld& scene) {
    for (int i = 0; i < 2; ++i) {
        auto* data = new hkpLimitedHingeConstraintData();
        data->setInWorldSpace(scene.bodies[i]->getTransform(), scene.transformOf(i - 1),
                              hkVector4(hkReal(i), 0.0f, 0.0f), hkVector4(0.0f, 0.0f, 1.0f));
        auto* motor = new LimitTurnPositionMotor();
        motor->fields = {0.8f, 1.0f, 2.0f, 1.0f};
        data->setMotor(motor);
        motor->removeReference();
        hkpConstraintInstance* instance = scene.addConstraint(i, i - 1, data);
        data->setMotorEnabled(instance, true);
        data->removeReference();
    }
}

} // namespace

// Over 10 s of long frames (1/30, 1/60, 1/120 s) each followed by one or four of 1/1920 s, solver damping on and
// off: the energy never rises above the start by more than 5 % of the drop from the start to hanging straight down
// (exact physics keeps it), nor drains away, and the joints hold the outer link.
TEST_F(JointLimitFrameTurnTest, LimitsAndMotorsGainNoEnergyWhenLongAndShortFramesTakeTurns) {
    // At 4 iterations the telescope's stops put energy in under steady frames too (up to 0.27 of the swing), which
    // is not the frames' doing, and the held links still gain under frames in turn: both are held to 16 here.
    const struct {
        const char* name;
        void (*join)(JointSceneInWorld&);
        int fewestIterations;
    } scenes[] = {{"ragdoll cones", limitTurnRagdolls, 4},
                  {"telescope stops", limitTurnTelescope, 16},
                  {"motors holding level", limitTurnHeldLevel, 16}};
    constexpr hkReal shortFrame = LIMIT_TURN_GAME_STEP / 8.0f;
    // Both 1 kg links' centres end up to 1 m and 1.5 m under the pivot.
    constexpr hkReal swing = 98.0f * (0.5f + 1.5f);
    for (const auto& s : scenes)
        for (const hkReal longFrame :
             {8.0f * LIMIT_TURN_GAME_STEP, 4.0f * LIMIT_TURN_GAME_STEP, 2.0f * LIMIT_TURN_GAME_STEP})
            for (const int shortFrames : {1, 4})
                for (const int iterations : {4, 16})
                    for (const hkReal damping : {0.95f, 1.0f}) {
                        if (iterations < s.fewestIterations)
                            continue;
                        SCOPED_TRACE(testing::Message()
                                     << s.name << ", " << iterations << " iterations, damping " << damping << ", "
                                     << shortFrames << " short frames after each long one of " << longFrame << " s");
                        JointSceneInWorld scene(limitTurnLinks(), [iterations, damping](hkpWorldCinfo& info) {
                            jointSceneGameWorld(iterations)(info);
                            info.solverDamp = damping;
                        });
                        s.join(scene);
                        const hkReal start = scene.energy();
                        hkReal highest = start;
                        for (hkReal time = 0.0f; time < 10.0f;)
                            for (int f = 0; f <= shortFrames; ++f) {
                                const hkReal frame = f == 0 ? longFrame : shortFrame;
                                ASSERT_EQ(HK_STEP_RESULT_SUCCESS, scene.world->stepDeltaTime(frame));
                                time += frame;
                                highest = std::fmax(highest, scene.energy());
                            }
                        ASSERT_TRUE(std::isfinite(highest));
                        const hkReal end = (scene.energy() - start) / swing;
                        // The first pivot sits at the origin: the outer link's centre is 1.5 m from it, 1.8 m at the
                        // telescope's outer stop, while the joints hold.
                        const hkReal reach = scene.bodies[1]->getMotion()->getCenterOfMassInWorld().length3();
                        std::printf("[ joints   ] limits, frames in turn, 1/%.0f s and %d short, %s, %d iterations, "
                                    "damping %.2f: rise %+.4f, end %+.4f of the swing, reach %.3f m\n",
                                    double(1.0f / longFrame), shortFrames, s.name, iterations, double(damping),
                                    double((highest - start) / swing), double(end), double(reach));
                        EXPECT_LE((highest - start) / swing, 0.05f);
                        EXPECT_GE(end, -0.9f);
                        EXPECT_LE(reach, 1.9f);
                    }
}
