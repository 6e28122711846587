// A body on an undamped sprung slider to the world, its pivot a lever arm away from the centre so that the slider's
// rigid rows hold the turn the spring's push would give: exact dynamics says the body swings along the axis with
// period 2 pi sqrt(m / k) (the step's own symplectic period, 2 pi h / acos(1 - (w h)^2 / 2), is the reference) and
// keeps its amplitude, whatever the lever, the body's shape or its distance from the origin.
#include "constraints/Data/Prismatic/hkpPrismaticConstraintData.h"
#include "constraints/Motor/hkpSpringDamperConstraintMotor.h"
#include "scenes/JointScenes.h"
#include "support/PhysicsTestContext.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

class SpringDamperLeverTest : public PhysicsTestContext {};

namespace {

constexpr double LEVER_FRAME = 1.0 / 240.0;
constexpr double LEVER_H = LEVER_FRAME / 4.0; // the game's four micro steps

struct LeverCase {
    const char* name;
    hkVector4 halfExtents;
    hkReal turn;     // the body turned about (1, 2, 3) (rad)
    hkVector4 where; // the body's centre (m)
    hkVector4 lever; // the pivot from the centre (m); the axis is y
    double hhkOverM; // h^2 k / m
};

} // namespace

TEST_F(SpringDamperLeverTest, UndampedSpringSwingsWithItsPeriodAndKeepsItsAmplitude) {
    const LeverCase cases[] = {
        {"a cube, pivot at the centre", hkVector4(0.1f, 0.1f, 0.1f), 0.0f, hkVector4(0, 0, 0), hkVector4(0, 0, 0),
         0.05},
        {"a cube, lever 0.5", hkVector4(0.1f, 0.1f, 0.1f), 0.0f, hkVector4(0, 0, 0), hkVector4(0.5f, 0.25f, 0), 0.05},
        {"a turned bar, lever 0.5", hkVector4(0.6f, 0.05f, 0.15f), 0.7f, hkVector4(0, 0, 0),
         hkVector4(0.5f, 0.25f, 0.1f), 0.05},
        {"a cube, lever 2", hkVector4(0.1f, 0.1f, 0.1f), 0.0f, hkVector4(0, 0, 0), hkVector4(2.0f, 0, 0), 0.05},
        {"a cube, lever 0.5, stiff", hkVector4(0.1f, 0.1f, 0.1f), 0.0f, hkVector4(0, 0, 0),
         hkVector4(0.5f, 0.25f, 0), 0.3},
        {"a turned bar, lever 0.5, far out", hkVector4(0.6f, 0.05f, 0.15f), 0.7f, hkVector4(1.0e4f, 0, 3.0e4f),
         hkVector4(0.5f, 0.25f, 0.1f), 0.05},
        {"a cube, lever 100", hkVector4(0.1f, 0.1f, 0.1f), 0.0f, hkVector4(0, 0, 0), hkVector4(100.0f, 0, 0), 0.05},
        {"a turned bar, lever 100", hkVector4(0.6f, 0.05f, 0.15f), 0.7f, hkVector4(0, 0, 0),
         hkVector4(100.0f, 50.0f, 20.0f), 0.05},
        {"a cube, lever 10000", hkVector4(0.1f, 0.1f, 0.1f), 0.0f, hkVector4(0, 0, 0), hkVector4(1.0e4f, 0, 0), 0.05},
    };
    for (const LeverCase& c : cases) {
        for (int iterations : {4, 16}) {
            SCOPED_TRACE(testing::Message() << c.name << ", " << iterations << " iterations");
            const double m = 1.0;
            const double k = c.hhkOverM * m / (LEVER_H * LEVER_H);
            const double omega = std::sqrt(k / m);
            const double period = 2.0 * M_PI * LEVER_H / std::acos(1.0 - 0.5 * omega * omega * LEVER_H * LEVER_H);
            const double v0 = 1.0, amplitude = v0 / omega;

            hkVector4 axis(1.0f, 2.0f, 3.0f);
            axis.normalize3();
            hkQuaternion turn;
            turn.setAxisAngle(axis, c.turn);
            JointSceneDescription d;
            d.bodies.push_back(jointSceneBox(c.halfExtents, hkReal(m), c.where, turn));
            JointSceneInWorld scene(d, [=](hkpWorldCinfo& info) {
                jointSceneGameWorld(iterations, 0.0f)(info);
                info.broadPhaseExtents[0].set(-1.0e5f, -1.0e5f, -1.0e5f);
                info.broadPhaseExtents[1].set(1.0e5f, 1.0e5f, 1.0e5f);
            });
            hkVector4 pivot;
            pivot.setAdd4(c.where, c.lever);
            auto* slider = new hkpPrismaticConstraintData();
            slider->setInWorldSpace(scene.transformOf(0), scene.transformOf(-1), pivot, hkVector4(0.0f, 1.0f, 0.0f));
            auto* motor = new hkpSpringDamperConstraintMotor(hkReal(k), 0.0f, 1.0e9f);
            slider->setMotor(motor);
            motor->removeReference();
            slider->setMotorEnabled(nullptr, true);
            scene.addConstraint(0, -1, slider);
            slider->removeReference();
            hkpRigidBody* body = scene.bodies[0];
            body->setLinearVelocity(hkVector4(0.0f, hkReal(v0), 0.0f));
            const double y0 = double(c.where(1));

            // Ten periods or more; upward crossings of the rest time the period, the last half the reach.
            const int frames = int(std::ceil(12.0 * period / LEVER_FRAME)) + 1;
            double last = 0.0, firstCross = -1.0, lastCross = -1.0, reachEarly = 0.0, reachLate = 0.0;
            int crossings = 0;
            for (int f = 1; f <= frames; ++f) {
                ASSERT_EQ(HK_STEP_RESULT_SUCCESS, scene.world->stepDeltaTime(hkReal(LEVER_FRAME)));
                const double x = double(body->getTransform().getTranslation()(1)) - y0;
                ASSERT_TRUE(std::isfinite(x));
                if (last < 0.0 && x >= 0.0) {
                    const double t = LEVER_FRAME * (f - 1 + (-last) / (x - last));
                    if (firstCross < 0.0)
                        firstCross = t;
                    lastCross = t;
                    ++crossings;
                }
                (f < frames / 2 ? reachEarly : reachLate) =
                    std::fmax(f < frames / 2 ? reachEarly : reachLate, std::fabs(x));
                last = x;
            }
            const double got = crossings > 1 ? (lastCross - firstCross) / (crossings - 1) : 0.0;
            std::printf("[ lever    ] %s, %d it.: period %.6f (exact %.6f) x %.4f, reach early %.4f late %.4f of "
                        "the amplitude\n",
                        c.name, iterations, got, period, got / period, reachEarly / amplitude, reachLate / amplitude);
            EXPECT_NEAR(period, got, 0.02 * period) << "period";
            // Sampled once a frame, the reach may fall short of the amplitude by 1 - cos(pi frame / period).
            const double sampled = std::cos(M_PI * LEVER_FRAME / period);
            EXPECT_GE(reachLate, 0.97 * sampled * amplitude) << "amplitude kept";
            EXPECT_LE(reachLate, 1.03 * amplitude / std::sqrt(1.0 - 0.25 * omega * omega * LEVER_H * LEVER_H))
                << "amplitude not grown";
        }
    }
}
