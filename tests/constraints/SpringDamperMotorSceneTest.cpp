// Spring-damper motors against the exact damped oscillator: a body on a sprung slider or hinge, released from the
// spring's rest position under a constant load, must settle at load / k, swing at sqrt(k / m) and lose amplitude as
// the damping ratio c / (2 sqrt(k m)) says, at the game's solver settings.
#include "constraints/Data/Hinge/hkpLimitedHingeConstraintData.h"
#include "constraints/Data/Prismatic/hkpPrismaticConstraintData.h"
#include "constraints/Motor/hkpSpringDamperConstraintMotor.h"
#include "scenes/JointScenes.h"
#include "support/PhysicsTestContext.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <utility>
#include <vector>

class SpringDamperMotorSceneTest : public PhysicsTestContext {};

namespace {

constexpr double SPRING_SCENE_PI = 3.14159265358979;

struct SpringCase {
    const char* name;
    double k;     // spring (N/m or N m/rad)
    double c;     // damper (N s/m or N m s/rad)
    double mass;  // (kg)
    double frame; // (s)
};

// What a run shows of the oscillator.
struct SpringRun {
    double rest = 0.0;     // midway between the highest and lowest displacement of the last period
    double period = 0.0;   // mean spacing of the downward crossings of the rest position in the first three periods
    double decay = 0.0;    // first peak after the release over the release's displacement from rest
    double kept = 0.0;     // peak displacement from rest in the last period over the release's
    bool finite = true;
};

// The exact damped oscillator released from rest at 0 with its equilibrium at `rest`.
struct SpringExact {
    double rest, omega, zeta;
    double dampedPeriod() const { return 2.0 * SPRING_SCENE_PI / (omega * std::sqrt(1.0 - zeta * zeta)); }
    double decayPerPeriod() const { return std::exp(-zeta * omega * dampedPeriod()); }
};

// Samples x(t) once a frame over `periods` damped periods and reads the oscillator's figures from them.
template <class Step, class Read>
SpringRun springSceneRun(const SpringExact& exact, double frame, int periods, Step step, Read read) {
    const double period = exact.dampedPeriod();
    const int frames = int(periods * period / frame);
    std::vector<double> x(1, read());
    for (int i = 0; i < frames; ++i) {
        step();
        x.push_back(read());
    }
    SpringRun run;
    const int perPeriod = int(period / frame);
    for (double v : x)
        run.finite = run.finite && std::isfinite(v);
    double low = x.back(), high = x.back();
    for (int i = frames + 1 - perPeriod; i <= frames; ++i) {
        low = std::fmin(low, x[std::size_t(i)]);
        high = std::fmax(high, x[std::size_t(i)]);
    }
    run.rest = 0.5 * (low + high);
    // Peaks (same side as the release) by a parabola through the sampled top and its neighbours.
    std::vector<double> peaks;
    std::vector<double> crossings;
    const double side = x[0] - run.rest > 0.0 ? 1.0 : -1.0;
    for (int i = 1; i < frames; ++i) {
        const double a = side * (x[std::size_t(i - 1)] - run.rest), b = side * (x[std::size_t(i)] - run.rest),
                     c = side * (x[std::size_t(i + 1)] - run.rest);
        if (b > a && b >= c && b > 0.0) {
            const double curvature = a - 2.0 * b + c;
            peaks.push_back(curvature < 0.0 ? b - 0.125 * (a - c) * (a - c) / curvature : b);
        }
        if (a > 0.0 && b <= 0.0 && i * frame < 3.0 * period)
            crossings.push_back((i - 1 + a / (a - b)) * frame);
    }
    const double released = side * (x[0] - run.rest);
    if (!peaks.empty())
        run.decay = peaks.front() / released;
    if (crossings.size() >= 2)
        run.period = (crossings.back() - crossings.front()) / double(crossings.size() - 1);
    double last = 0.0;
    for (int i = frames + 1 - perPeriod; i <= frames; ++i)
        last = std::fmax(last, std::fabs(x[std::size_t(i)] - run.rest));
    run.kept = last / released;
    return run;
}

// `restTolerance` and `periodShare` bound the rest position and the period around the exact oscillator's.
void springSceneExpect(const SpringRun& run, const SpringExact& exact, double restTolerance, double periodShare) {
    ASSERT_TRUE(run.finite);
    EXPECT_NEAR(exact.rest, run.rest, restTolerance) << "rest position";
    EXPECT_NEAR(exact.dampedPeriod(), run.period, periodShare * exact.dampedPeriod()) << "period";
    // Over a period the amplitude falls by exp(-2 pi zeta / sqrt(1 - zeta^2)): held to 5 % of the damping ratio.
    const double zeta = -std::log(run.decay) / std::sqrt(4.0 * SPRING_SCENE_PI * SPRING_SCENE_PI +
                                                         std::log(run.decay) * std::log(run.decay));
    EXPECT_NEAR(exact.zeta, zeta, 0.05 * exact.zeta + 0.002) << "damping ratio";
    if (exact.zeta == 0.0) {
        EXPECT_NEAR(1.0, run.kept, 0.02) << "undamped amplitude after the run";
    }
}

const SpringCase SPRING_SCENE_CASES[] = {
    {"the review's slider", 1000.0, 20.0, 1.0, 1.0 / 240.0},
    {"undamped", 1000.0, 0.0, 1.0, 1.0 / 240.0},
    {"stiff and light damping", 4000.0, 10.0, 2.0, 1.0 / 240.0},
    {"soft, frames of 1/60 s", 250.0, 5.0, 0.5, 1.0 / 60.0},
    {"heavy, frames of 1/120 s", 30000.0, 900.0, 30.0, 1.0 / 120.0},
};

// The game's iterations and micro-steps, and others the motor must not depend on.
constexpr std::pair<int, int> SPRING_SCENE_SOLVER_SETTINGS[] = {{4, 4}, {16, 4}, {4, 1}, {4, 8}, {8, 2}};

std::function<void(hkpWorldCinfo&)> springSceneWorld(int iterations, int micro, hkReal gravity) {
    return [=](hkpWorldCinfo& info) {
        jointSceneGameWorld(iterations, gravity)(info);
        info.solverMicrosteps = micro;
    };
}

} // namespace

// A box on a slider along y, its spring at rest where it starts and gravity (98) pulling it down the axis.
TEST_F(SpringDamperMotorSceneTest, SliderSettlesSwingsAndDampsAsItsSpring) {
    for (const SpringCase& s : SPRING_SCENE_CASES) {
        for (const auto& [iterations, micro] : SPRING_SCENE_SOLVER_SETTINGS) {
            SCOPED_TRACE(testing::Message() << s.name << ", " << iterations << " iterations, " << micro
                                            << " micro-steps");
            JointSceneDescription description;
            description.bodies.push_back(
                jointSceneBox(hkVector4(0.1f, 0.1f, 0.1f), hkReal(s.mass), hkVector4(0.0f, 0.0f, 0.0f)));
            JointSceneInWorld scene(description, springSceneWorld(iterations, micro, -98.0f));
            auto* slider = new hkpPrismaticConstraintData();
            slider->setInWorldSpace(scene.transformOf(0), scene.transformOf(-1), hkVector4(0.0f, 0.0f, 0.0f),
                                    hkVector4(0.0f, 1.0f, 0.0f));
            auto* motor = new hkpSpringDamperConstraintMotor(hkReal(s.k), hkReal(s.c), 1.0e9f);
            slider->setMotor(motor);
            motor->removeReference();
            slider->setMotorEnabled(nullptr, true);
            scene.addConstraint(0, -1, slider);
            slider->removeReference();

            const SpringExact exact{-s.mass * 98.0 / s.k, std::sqrt(s.k / s.mass), s.c / (2.0 * std::sqrt(s.k * s.mass))};
            const SpringRun run = springSceneRun(
                exact, s.frame, 12,
                [&] { ASSERT_EQ(HK_STEP_RESULT_SUCCESS, scene.world->stepDeltaTime(hkReal(s.frame))); },
                [&] { return double(scene.bodies[0]->getTransform().getTranslation()(1)); });
            std::printf("[ springs  ] slider %s, %d it., %d micro: rest %.5f (exact %.5f), period %.5f (%.5f), decay %.4f "
                        "(%.4f), kept %.4f\n",
                        s.name, iterations, micro, run.rest, exact.rest, run.period, exact.dampedPeriod(), run.decay,
                        exact.decayPerPeriod(), run.kept);
            springSceneExpect(run, exact, 0.01 * std::fabs(exact.rest), 0.015);
        }
    }
}

// The same oscillators turned about z: a box on a limited hinge whose spring pulls it towards 0.5 rad from where
// it starts, without gravity; the inertia about the axis plays the mass.
TEST_F(SpringDamperMotorSceneTest, HingeSettlesSwingsAndDampsAsItsSpring) {
    constexpr double target = 0.5;
    for (const SpringCase& s : SPRING_SCENE_CASES) {
        for (const auto& [iterations, micro] : SPRING_SCENE_SOLVER_SETTINGS) {
            SCOPED_TRACE(testing::Message() << s.name << ", " << iterations << " iterations, " << micro
                                            << " micro-steps");
            // A cube of half extent h and mass M has I = M (2h)^2 / 6 about an axis through its centre.
            const hkReal half = 0.2f;
            const double box = s.mass * 6.0 / (4.0 * double(half) * double(half));
            JointSceneDescription description;
            description.bodies.push_back(
                jointSceneBox(hkVector4(half, half, half), hkReal(box), hkVector4(0.0f, 0.0f, 0.0f)));
            JointSceneInWorld scene(description, springSceneWorld(iterations, micro, 0.0f));
            auto* hinge = new hkpLimitedHingeConstraintData();
            hinge->setInWorldSpace(scene.transformOf(0), scene.transformOf(-1), hkVector4(0.0f, 0.0f, 0.0f),
                                   hkVector4(0.0f, 0.0f, 1.0f));
            hinge->atoms.angLimit.minAngle = -3.0f;
            hinge->atoms.angLimit.maxAngle = 3.0f;
            auto* motor = new hkpSpringDamperConstraintMotor(hkReal(s.k), hkReal(s.c), 1.0e9f);
            hinge->setMotor(motor);
            motor->removeReference();
            hinge->setMotorEnabled(nullptr, true);
            hinge->atoms.angMotor.targetAngle = hkReal(target);
            scene.addConstraint(0, -1, hinge);
            hinge->removeReference();

            const SpringExact exact{target, std::sqrt(s.k / s.mass), s.c / (2.0 * std::sqrt(s.k * s.mass))};
            const SpringRun run = springSceneRun(
                exact, s.frame, 12,
                [&] { ASSERT_EQ(HK_STEP_RESULT_SUCCESS, scene.world->stepDeltaTime(hkReal(s.frame))); },
                [&] {
                    const hkVector4& x = scene.bodies[0]->getTransform().getRotation().getColumn(0);
                    return double(std::atan2(x(1), x(0)));
                });
            std::printf("[ springs  ] hinge %s, %d it., %d micro: rest %.5f (exact %.5f), period %.5f (%.5f), decay %.4f "
                        "(%.4f), kept %.4f\n",
                        s.name, iterations, micro, run.rest, exact.rest, run.period, exact.dampedPeriod(), run.decay,
                        exact.decayPerPeriod(), run.kept);
            // The hinge reads its angle with an arctangent good to 0.006 rad, whose slope near the target makes the
            // spring about 2 % stiffer; the light damper leaves a little swing at the end.
            springSceneExpect(run, exact, 0.007, 0.02);
        }
    }
}
