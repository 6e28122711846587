// A body of mass m hung on a sprung slider from a light body that a closed slider holds (the car's body on its wheel,
// which the road holds): its spring must come to rest m g / k below the light body, whatever the damper.
#include "constraints/Data/Prismatic/hkpPrismaticConstraintData.h"
#include "constraints/Motor/hkpSpringDamperConstraintMotor.h"
#include "scenes/JointScenes.h"
#include "support/PhysicsTestContext.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <utility>

class SpringDamperHeldBodyTest : public PhysicsTestContext {};

namespace {

hkpPrismaticConstraintData* heldSceneSlider(JointSceneInWorld& scene, int a, int b, const hkVector4& pivot) {
    auto* slider = new hkpPrismaticConstraintData();
    slider->setInWorldSpace(scene.transformOf(a), scene.transformOf(b), pivot, hkVector4(0.0f, 1.0f, 0.0f));
    return slider;
}

struct HeldSceneResult {
    double deflection; // mean over the last second of y(B) - y(B, start) - (y(A) - y(A, start))
    bool finite;
};

// springFirst: the spring is added before the hold, so its rows come first in the island's walks.
HeldSceneResult heldSceneRun(double light, double heavy, double k, double c, int iterations, int micro, double frame,
                             bool springFirst) {
    JointSceneDescription description;
    description.bodies.push_back(jointSceneBox(hkVector4(0.1f, 0.1f, 0.1f), hkReal(light), hkVector4(0, 0, 0)));
    description.bodies.push_back(jointSceneBox(hkVector4(0.1f, 0.1f, 0.1f), hkReal(heavy), hkVector4(0, -0.5f, 0)));
    JointSceneInWorld scene(description, [&](hkpWorldCinfo& info) {
        jointSceneGameWorld(iterations)(info);
        info.solverMicrosteps = micro;
    });
    // A held on a slider whose limit is closed.
    hkpPrismaticConstraintData* hold = heldSceneSlider(scene, 0, -1, hkVector4(0, 0, 0));
    hold->atoms.linLimit.min = 0.0f;
    hold->atoms.linLimit.max = 0.0f;
    hkpPrismaticConstraintData* spring = heldSceneSlider(scene, 1, 0, hkVector4(0, -0.5f, 0));
    auto* motor = new hkpSpringDamperConstraintMotor(hkReal(k), hkReal(c), 1.0e9f);
    spring->setMotor(motor);
    motor->removeReference();
    spring->setMotorEnabled(nullptr, true);
    if (springFirst)
        scene.addConstraint(1, 0, spring);
    scene.addConstraint(0, -1, hold);
    if (!springFirst)
        scene.addConstraint(1, 0, spring);
    hold->removeReference();
    spring->removeReference();
    const int frames = int(6.0 / frame), last = int(1.0 / frame);
    double sum = 0.0;
    HeldSceneResult r{0.0, true};
    for (int i = 0; i < frames; ++i) {
        scene.world->stepDeltaTime(hkReal(frame));
        const double y = scene.bodies[1]->getTransform().getTranslation()(1) + 0.5;
        r.finite = r.finite && std::isfinite(y);
        if (i >= frames - last)
            sum += y - scene.bodies[0]->getTransform().getTranslation()(1);
    }
    r.deflection = sum / last;
    return r;
}

// The same mean for the hung body of exact dynamics, the held body not moving: m x'' = -k x - c x' - m g from rest at
// x = 0, by fine steps of the classic Runge-Kutta rule in double precision.
double heldSceneExactDeflection(double heavy, double k, double c, double frame) {
    constexpr int perFrame = 64;
    const double h = frame / perFrame;
    const auto acceleration = [&](double x, double v) { return (-k * x - c * v) / heavy - 98.0; };
    const int frames = int(6.0 / frame), last = int(1.0 / frame);
    double x = 0.0, v = 0.0, sum = 0.0;
    for (int i = 0; i < frames; ++i) {
        for (int j = 0; j < perFrame; ++j) {
            const double a1 = acceleration(x, v);
            const double a2 = acceleration(x + 0.5 * h * v, v + 0.5 * h * a1);
            const double a3 = acceleration(x + 0.5 * h * (v + 0.5 * h * a1), v + 0.5 * h * a2);
            const double a4 = acceleration(x + h * (v + 0.5 * h * a2), v + h * a3);
            x += h * (v + h * (a1 + a2 + a3) / 6.0);
            v += h * (a1 + 2.0 * a2 + 2.0 * a3 + a4) / 6.0;
        }
        if (i >= frames - last)
            sum += x;
    }
    return sum / last;
}

} // namespace

// The damper only slows the spring: the rest position is m g / k below the held body for any c, at the game's solver
// settings and at other iteration and micro-step counts, within 1 % of m g / k of exact dynamics.
TEST_F(SpringDamperHeldBodyTest, RestsAtTheLoadOverTheSpringWhateverTheDamper) {
    struct Case {
        double light, heavy, k, c;
    };
    for (const Case s : {Case{0.05, 1, 1000, 0}, Case{0.05, 1, 1000, 20}, Case{0.05, 1, 1000, 200},
                         Case{0.05, 1, 1000, 2000}, Case{1, 1, 1000, 200}, Case{25, 450, 65000, 11000}}) {
        for (const auto& [iterations, micro] : {std::pair{4, 1}, std::pair{4, 2}, std::pair{4, 4}, std::pair{4, 8},
                                                std::pair{8, 4}, std::pair{16, 1}, std::pair{16, 4}}) {
            for (const bool springFirst : {false, true}) {
                SCOPED_TRACE(testing::Message() << "held " << s.light << " kg, hung " << s.heavy << " kg, k " << s.k
                                                << ", c " << s.c << ", " << iterations << " iterations, " << micro
                                                << " micro-steps, " << (springFirst ? "spring" : "hold") << " first");
                const HeldSceneResult r =
                    heldSceneRun(s.light, s.heavy, s.k, s.c, iterations, micro, 1.0 / 60.0, springFirst);
                ASSERT_TRUE(r.finite);
                // A strong damper is still closing on the rest after the run: held to its exact approach.
                const double exact = heldSceneExactDeflection(s.heavy, s.k, s.c, 1.0 / 60.0);
                const double sag = s.heavy * 98.0 / s.k;
                std::printf(
                    "[ held     ] held %g kg, hung %g kg, k %g, c %g, %d it., %d micro, %s first: rest %.3f of exact "
                    "dynamics\n",
                    s.light, s.heavy, s.k, s.c, iterations, micro, springFirst ? "spring" : "hold",
                    r.deflection / exact);
                // An undamped spring swings for good about its rest, so its mean over the last second is looser.
                EXPECT_NEAR(exact, r.deflection, (s.c > 0.0 ? 0.01 : 0.1) * sag);
            }
        }
    }
}
