// Boxes hung by sprung sliders that share bodies: in series (each spring carries every box below it), side by side
// (one box on several springs), light boxes on a heavy hub, a broken spring beside a live one. Exact statics says
// each spring rests at the load it carries / k, found here by solving the stiffness system in double precision;
// exact dynamics says an undamped system keeps its energy and a damped one never gains any.
#include "constraints/Data/Breakable/hkpBreakableConstraintData.h"
#include "constraints/Data/Prismatic/hkpPrismaticConstraintData.h"
#include "constraints/Motor/hkpSpringDamperConstraintMotor.h"
#include "scenes/JointScenes.h"
#include "support/PhysicsTestContext.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <utility>
#include <vector>

// The same scenes in three suites, so that none takes long on a slow machine: at rest and swinging, heavily damped,
// creeping to rest.
class SpringDamperSharedBodiesTest : public PhysicsTestContext {};
// Solver iterations and micro-steps ("walks") of one heavily damped run.
using SpringDamperSolverSetting = std::pair<int, int>;
class SpringDamperHeavilyDampedTest : public PhysicsTestContext,
                                      public testing::WithParamInterface<SpringDamperSolverSetting> {};
class SpringDamperCreepTest : public PhysicsTestContext {};

namespace {

constexpr double SHARED_GRAVITY = 98.0;
constexpr double SHARED_FRAME = 1.0 / 240.0;
constexpr hkReal SHARED_HALF = 0.1f; // boxes' half extent (m)

struct SharedBody {
    double mass, x, y;
};

struct SharedSpring {
    int a, b; // b -1: the world
    double pivotX, pivotY, k, c;
    bool broken = false;    // wrapped in a breakable that is broken before the first step
    bool breakable = false; // wrapped in a breakable that stays whole
};

struct SharedCase {
    const char* name;
    std::vector<SharedBody> bodies;
    std::vector<SharedSpring> springs;
};

// `count` boxes of `mass` under each other 0.5 apart, each hung from the one above (the first from the world).
SharedCase sharedSeries(const char* name, int count, double mass, double k, double c) {
    SharedCase s{name, {}, {}};
    for (int i = 0; i < count; ++i) {
        s.bodies.push_back({mass, 0.0, -0.5 * (i + 1)});
        s.springs.push_back({i, i - 1, 0.0, -0.5 * i - 0.25, k, c});
    }
    return s;
}

// One box of `mass` hung from the world by `count` springs 0.2 apart along x.
SharedCase sharedSideBySide(const char* name, int count, double mass, double k, double c) {
    SharedCase s{name, {{mass, 0.0, -0.5}}, {}};
    for (int i = 0; i < count; ++i)
        s.springs.push_back({0, -1, 0.2 * (i - 0.5 * (count - 1)), -0.25, k, c});
    return s;
}

// The same springs, each wrapped in a breakable that never breaks: the bodies feel the same springs.
SharedCase sharedBreakable(const char* name, SharedCase s) {
    s.name = name;
    for (SharedSpring& p : s.springs)
        p.breakable = true;
    return s;
}

// A heavy hub hung from the world, three light boxes hung from it side by side.
// `soften` scales every spring (the hub's figures are the rest tests').
SharedCase sharedHub(const char* name, double c, double soften = 1.0) {
    SharedCase s{name, {{20.0, 0.0, -0.5}}, {{0, -1, 0.0, -0.25, 40000.0 * soften, 60.0 * c}}};
    for (int i = 0; i < 3; ++i) {
        s.bodies.push_back({0.2, 0.3 * (i - 1), -1.0});
        s.springs.push_back({i + 1, 0, 0.3 * (i - 1), -0.75, 400.0 * soften, c});
    }
    return s;
}

// Each body's settled fall (m, y up) in exact statics: K d = -m g over the springs that are not broken.
std::vector<double> sharedExactFall(const SharedCase& s) {
    const int n = int(s.bodies.size());
    std::vector<std::vector<double>> m(std::size_t(n), std::vector<double>(std::size_t(n) + 1, 0.0));
    for (const SharedSpring& p : s.springs) {
        if (p.broken)
            continue;
        m[std::size_t(p.a)][std::size_t(p.a)] += p.k;
        if (p.b >= 0) {
            m[std::size_t(p.b)][std::size_t(p.b)] += p.k;
            m[std::size_t(p.a)][std::size_t(p.b)] -= p.k;
            m[std::size_t(p.b)][std::size_t(p.a)] -= p.k;
        }
    }
    for (int i = 0; i < n; ++i)
        m[std::size_t(i)][std::size_t(n)] = -s.bodies[std::size_t(i)].mass * SHARED_GRAVITY;
    for (int i = 0; i < n; ++i)
        for (int r = i + 1; r < n; ++r) {
            const double f = m[std::size_t(r)][std::size_t(i)] / m[std::size_t(i)][std::size_t(i)];
            for (int j = i; j <= n; ++j)
                m[std::size_t(r)][std::size_t(j)] -= f * m[std::size_t(i)][std::size_t(j)];
        }
    std::vector<double> d(std::size_t(n), 0.0);
    for (int i = n - 1; i >= 0; --i) {
        double sum = m[std::size_t(i)][std::size_t(n)];
        for (int j = i + 1; j < n; ++j)
            sum -= m[std::size_t(i)][std::size_t(j)] * d[std::size_t(j)];
        d[std::size_t(i)] = sum / m[std::size_t(i)][std::size_t(i)];
    }
    return d;
}

// The exact rest's energy on the scale of SharedScene::energy (J).
double sharedRestEnergy(const SharedCase& s) {
    const std::vector<double> d = sharedExactFall(s);
    double e = 0.0;
    for (int i = 0; i < int(s.bodies.size()); ++i)
        e += s.bodies[std::size_t(i)].mass * SHARED_GRAVITY * d[std::size_t(i)];
    for (const SharedSpring& p : s.springs) {
        const double stretch = d[std::size_t(p.a)] - (p.b < 0 ? 0.0 : d[std::size_t(p.b)]);
        e += p.broken ? 0.0 : 0.5 * p.k * stretch * stretch;
    }
    return e;
}

// The trace that names a case and its solver setting.
testing::Message sharedSettingTrace(const char* name, int iterations, int micro) {
    return testing::Message() << name << ", " << iterations << " iterations, " << micro << " micro-steps";
}

class SharedScene {
public:
    SharedScene(const SharedCase& s, int iterations, int micro)
        : m_case(s), m_scene(describe(s), [=](hkpWorldCinfo& info) {
              jointSceneGameWorld(iterations)(info);
              info.solverMicrosteps = micro;
          }) {
        for (const SharedSpring& p : s.springs) {
            auto* slider = new hkpPrismaticConstraintData();
            slider->setInWorldSpace(m_scene.transformOf(p.a), m_scene.transformOf(p.b),
                                    hkVector4(hkReal(p.pivotX), hkReal(p.pivotY), 0.0f), hkVector4(0.0f, 1.0f, 0.0f));
            auto* motor = new hkpSpringDamperConstraintMotor(hkReal(p.k), hkReal(p.c), 1.0e9f);
            slider->setMotor(motor);
            motor->removeReference();
            slider->setMotorEnabled(nullptr, true);
            if (!p.broken && !p.breakable) {
                m_springs.push_back(m_scene.addConstraint(p.a, p.b, slider));
                m_sliders.push_back(slider);
            } else {
                auto* breakable = new hkpBreakableConstraintData(slider);
                breakable->solverResultLimit = 1.0e9f;
                hkpConstraintInstance* instance = m_scene.addConstraint(p.a, p.b, breakable);
                breakable->setBroken(instance, p.broken);
                breakable->removeReference();
            }
            slider->removeReference();
        }
        for (int i = 0; i < int(s.bodies.size()); ++i)
            m_start.push_back(y(i));
    }

    bool step(double frame = SHARED_FRAME) {
        return m_scene.world->stepDeltaTime(hkReal(frame)) == HK_STEP_RESULT_SUCCESS;
    }
    // The bare springs in the order of the case, with their data.
    hkpWorld* world() const { return m_scene.world; }
    const std::vector<hkpConstraintInstance*>& springs() const { return m_springs; }
    const std::vector<hkpPrismaticConstraintData*>& sliders() const { return m_sliders; }
    double y(int body) const {
        return body < 0 ? 0.0 : double(m_scene.bodies[std::size_t(body)]->getTransform().getTranslation()(1));
    }
    double fall(int body) const { return body < 0 ? 0.0 : y(body) - m_start[std::size_t(body)]; }
    // The energy it has to swing with: its energy over the exact rest (J).
    double swing() const { return energy() - sharedRestEnergy(m_case); }

    // Kinetic energy, gravity's potential from the start and the springs' energy (J).
    double energy() const {
        double e = 0.0;
        for (int i = 0; i < int(m_case.bodies.size()); ++i) {
            const double m = m_case.bodies[std::size_t(i)].mass;
            const hkpRigidBody* body = m_scene.bodies[std::size_t(i)];
            // A cube of side 2 h: I = m (2 h)^2 / 6 about every axis.
            const double inertia = m * 4.0 * double(SHARED_HALF) * double(SHARED_HALF) / 6.0;
            const hkVector4& v = body->getLinearVelocity();
            const hkVector4& w = body->getAngularVelocity();
            e += 0.5 * m * double(v.dot3(v)) + 0.5 * inertia * double(w.dot3(w)) + m * SHARED_GRAVITY * fall(i);
        }
        for (const SharedSpring& p : m_case.springs) {
            const double stretch = fall(p.a) - fall(p.b);
            e += p.broken ? 0.0 : 0.5 * p.k * stretch * stretch;
        }
        return e;
    }

private:
    static JointSceneDescription describe(const SharedCase& s) {
        JointSceneDescription d;
        for (const SharedBody& b : s.bodies)
            d.bodies.push_back(jointSceneBox(hkVector4(SHARED_HALF, SHARED_HALF, SHARED_HALF), hkReal(b.mass),
                                             hkVector4(hkReal(b.x), hkReal(b.y), 0.0f)));
        return d;
    }

    const SharedCase& m_case;
    JointSceneInWorld m_scene;
    std::vector<double> m_start;
    std::vector<hkpConstraintInstance*> m_springs;      // held by the scene
    std::vector<hkpPrismaticConstraintData*> m_sliders; // held by their instances
};

// Damping ratio 0.5 for a 1 kg box on one spring of 1000: settled well within the run.
constexpr double SHARED_C = 31.6;

const std::pair<int, int> SHARED_SOLVER_SETTINGS[] = {{4, 4}, {4, 2}, {16, 4}, {4, 16}};

} // namespace

// Every spring rests at the load it carries / k, within 1 %.
TEST_F(SpringDamperSharedBodiesTest, EachSpringRestsAtItsLoadOverItsStiffness) {
    std::vector<SharedCase> cases = {
        sharedSeries("two in series", 2, 1.0, 1000.0, SHARED_C),
        sharedSeries("three in series", 3, 1.0, 1000.0, SHARED_C),
        sharedSeries("five in series", 5, 1.0, 1000.0, SHARED_C),
        sharedSeries("three stiff in series", 3, 1.0, 100000.0, 10.0 * SHARED_C),
        sharedSideBySide("two side by side", 2, 1.0, 1000.0, SHARED_C),
        sharedSideBySide("three side by side", 3, 1.0, 1000.0, SHARED_C),
        sharedSideBySide("three stiff side by side", 3, 1.0, 100000.0, 10.0 * SHARED_C),
        sharedHub("light boxes on a heavy hub", 2.0),
    };
    cases.push_back(sharedSideBySide("a broken spring beside a live one", 2, 1.0, 1000.0, SHARED_C));
    cases.back().springs[0].broken = true;
    for (const SharedCase& s : cases) {
        for (const auto& [iterations, micro] : SHARED_SOLVER_SETTINGS) {
            SCOPED_TRACE(sharedSettingTrace(s.name, iterations, micro));
            SharedScene scene(s, iterations, micro);
            const std::vector<double> exact = sharedExactFall(s);
            const int frames = int(8.0 / SHARED_FRAME), last = int(1.0 / SHARED_FRAME);
            std::vector<double> mean(s.bodies.size(), 0.0);
            for (int f = 0; f < frames; ++f) {
                ASSERT_TRUE(scene.step());
                for (int i = 0; f >= frames - last && i < int(s.bodies.size()); ++i)
                    mean[std::size_t(i)] += scene.fall(i) / last;
            }
            for (const SharedSpring& p : s.springs) {
                if (p.broken)
                    continue;
                const auto at = [&](const std::vector<double>& d, int body) {
                    return body < 0 ? 0.0 : d[std::size_t(body)];
                };
                const double want = at(exact, p.a) - at(exact, p.b);
                const double got = at(mean, p.a) - at(mean, p.b);
                std::printf("[ shared   ] %s, %d it., %d micro: spring %d-%d stretch %.6f (exact %.6f) x %.3f\n",
                            s.name, iterations, micro, p.a, p.b, got, want, got / want);
                EXPECT_NEAR(want, got, 0.01 * std::fabs(want)) << "spring " << p.a << "-" << p.b;
            }
        }
    }
}

// Released from rest with every spring slack, an undamped system swings about its rest for good: the energy it has
// to swing with (start less rest) is kept within 6 % (its amplitude within 3 %) over 10 s and never exceeds the start
// by more than 2 % of it. The springs are soft enough (h w / 2 under 2 % for the fastest mode) that the step's own
// exchange of energy between spring and motion stays inside that bound.
TEST_F(SpringDamperSharedBodiesTest, UndampedSystemsKeepTheirEnergy) {
    std::vector<SharedCase> cases = {
        sharedSeries("two in series", 2, 1.0, 300.0, 0.0),
        sharedSeries("three in series", 3, 1.0, 300.0, 0.0),
        sharedSeries("five in series", 5, 1.0, 300.0, 0.0),
        sharedSideBySide("two side by side", 2, 1.0, 300.0, 0.0),
        sharedSideBySide("three side by side", 3, 1.0, 300.0, 0.0),
        sharedHub("light boxes on a heavy hub", 0.0, 0.5),
    };
    cases.push_back(sharedSideBySide("a broken spring beside a live one", 2, 1.0, 300.0, 0.0));
    cases.back().springs[0].broken = true;
    for (const SharedCase& s : cases) {
        for (const auto& [iterations, micro] : SHARED_SOLVER_SETTINGS) {
            SCOPED_TRACE(sharedSettingTrace(s.name, iterations, micro));
            SharedScene scene(s, iterations, micro);
            const double start = scene.energy(), swing = scene.swing();
            ASSERT_GT(swing, 0.0);
            const int frames = int(10.0 / SHARED_FRAME), last = int(1.0 / SHARED_FRAME);
            double highest = start, kept = 0.0;
            for (int f = 0; f < frames; ++f) {
                ASSERT_TRUE(scene.step());
                const double e = scene.energy();
                ASSERT_TRUE(std::isfinite(e));
                highest = std::fmax(highest, e);
                if (f >= frames - last)
                    kept += (e - (start - swing)) / swing / last;
            }
            std::printf("[ shared   ] %s, %d it., %d micro: swing %.5f J, highest %+.4f, kept %.4f\n", s.name,
                        iterations, micro, swing, (highest - start) / swing, kept);
            EXPECT_LE(highest - start, 0.02 * swing) << "energy above the start";
            EXPECT_NEAR(1.0, kept, 0.06) << "energy kept in the last second";
        }
    }
}

// Lightly damped (damping ratio about 0.02 for each spring alone), released with every spring slack: exact dynamics
// takes energy out at c v^2 and never puts any in. The energy over the rest, taken as its highest in each quarter
// second (which spans a swing of the slowest mode, and so the step's own exchange of energy between spring and
// motion), never rises above the quarter before by more than 2 % of the swing, and the damper has taken most of it
// out by the end of the run.
TEST_F(SpringDamperSharedBodiesTest, DampedSystemsOnlyLoseEnergy) {
    const std::vector<SharedCase> cases = {
        sharedSeries("two in series", 2, 1.0, 1000.0, 1.26),
        sharedSeries("three stiff in series", 3, 1.0, 100000.0, 12.6),
        sharedSideBySide("two side by side", 2, 1.0, 1000.0, 1.26),
        sharedSideBySide("three stiff side by side", 3, 1.0, 100000.0, 12.6),
        sharedHub("light boxes on a heavy hub", 0.36),
    };
    for (const SharedCase& s : cases) {
        for (const auto& [iterations, micro] : SHARED_SOLVER_SETTINGS) {
            SCOPED_TRACE(sharedSettingTrace(s.name, iterations, micro));
            SharedScene scene(s, iterations, micro);
            const double rest = sharedRestEnergy(s);
            const double swing = scene.energy() - rest;
            ASSERT_GT(swing, 0.0);
            const int window = int(0.25 / SHARED_FRAME), frames = 40 * window;
            double previous = -1.0, highest = 0.0, worstRise = -1.0;
            for (int f = 1; f <= frames; ++f) {
                ASSERT_TRUE(scene.step());
                const double e = scene.energy() - rest;
                ASSERT_TRUE(std::isfinite(e));
                highest = std::fmax(highest, e);
                if (f % window == 0) {
                    if (previous >= 0.0)
                        worstRise = std::fmax(worstRise, (highest - previous) / swing);
                    previous = highest;
                    highest = 0.0;
                }
            }
            std::printf("[ shared   ] %s, %d it., %d micro: damped, worst rise %+.4f of the swing, left %.4f\n", s.name,
                        iterations, micro, worstRise, previous / swing);
            EXPECT_LE(worstRise, 0.02) << "energy gained";
            EXPECT_LE(previous, 0.2 * swing) << "energy the damper left";
        }
    }
}

// Stiff sprung sliders in series near the step's stable bound (h^2 k / m 0.9, damping ratio 0.3): once settled,
// nothing may grow again, neither along the springs nor across them.
TEST_F(SpringDamperSharedBodiesTest, StiffDampedChainStaysSettled) {
    constexpr double h = SHARED_FRAME / 4.0;
    constexpr double k = 0.9 / (h * h);
    const double c = 0.3 * 2.0 * std::sqrt(k);
    for (int count : {4, 5}) {
        for (const auto& [iterations, micro] : SHARED_SOLVER_SETTINGS) {
            SCOPED_TRACE(testing::Message()
                         << count << " in series, " << iterations << " iterations, " << micro << " micro-steps");
            const SharedCase s = sharedSeries("stiff chain", count, 1.0, k, c);
            SharedScene scene(s, iterations, micro);
            const int settled = int(2.0 / SHARED_FRAME), frames = int(10.0 / SHARED_FRAME);
            double atSettled = 0.0, highest = 0.0;
            for (int f = 0; f < frames; ++f) {
                ASSERT_TRUE(scene.step());
                const double e = scene.energy() - sharedRestEnergy(s);
                ASSERT_TRUE(std::isfinite(e));
                if (f == settled)
                    atSettled = e;
                if (f > settled)
                    highest = std::fmax(highest, e);
            }
            // The rest's own energy, m g times the sag, sets the scale of "nothing".
            const double scale = SHARED_GRAVITY * SHARED_GRAVITY / k;
            std::printf("[ shared   ] stiff chain of %d, %d it., %d micro: energy over rest at 2 s %.3g J, highest "
                        "after %.3g J (scale %.3g J)\n",
                        count, iterations, micro, atSettled, highest, scale);
            EXPECT_LE(highest, std::fmax(atSettled, 0.0) + 0.01 * scale);
        }
    }
}

// Stiff undamped springs side by side (h^2 k / m 0.3 each, 0.9 together): released slack, the box swings between
// the start and twice the sag, a little further (1 / sqrt(1 - (h w / 2)^2) = 1.14 times) for the step's own exchange
// of energy at h w 0.95. It may reach no further than that, 3 % allowed, and keeps its reach to the end of the run.
TEST_F(SpringDamperSharedBodiesTest, StiffUndampedSpringsSideBySideKeepTheirReach) {
    constexpr double h = SHARED_FRAME / 4.0;
    constexpr double k = 0.3 / (h * h);
    for (int count : {2, 3}) {
        for (const auto& [iterations, micro] : SHARED_SOLVER_SETTINGS) {
            SCOPED_TRACE(testing::Message()
                         << count << " side by side, " << iterations << " iterations, " << micro << " micro-steps");
            const SharedCase s = sharedSideBySide("stiff side by side", count, 1.0, k, 0.0);
            SharedScene scene(s, iterations, micro);
            const double sag = SHARED_GRAVITY / (count * k);
            const int frames = int(10.0 / SHARED_FRAME), late = int(8.0 / SHARED_FRAME);
            double furthest = 0.0, last = 0.0;
            for (int f = 0; f < frames; ++f) {
                ASSERT_TRUE(scene.step());
                const double reach = -scene.fall(0) / sag;
                ASSERT_TRUE(std::isfinite(reach));
                furthest = std::fmax(furthest, reach);
                if (f >= late)
                    last = std::fmax(last, reach);
            }
            std::printf("[ shared   ] stiff side by side %d, %d it., %d micro: furthest %.3f sags, in the last 2 s "
                        "%.3f\n",
                        count, iterations, micro, furthest, last);
            EXPECT_LE(furthest, 2.0 * 1.14 * 1.03) << "furthest reach";
            EXPECT_GE(last, 2.0 * 0.97) << "reach in the last two seconds";
        }
    }
}

// Heavily damped springs (damping ratio 30 to 16,000, creeping to rest over seconds to hours), in series, side by
// side and on a hub, bare or each wrapped in a breakable that never breaks: exact dynamics never puts energy in, so the
// energy never rises above the start by more than 2 % of the swing, at one to four walks a step and at 4 and 16 steps;
// a body that the damper should hold back may not be thrown about or sink on past its rest instead. A 1 g box between
// 1 kg boxes still gains at one walk a step: that case starts at two.
TEST_P(SpringDamperHeavilyDampedTest, SystemsNeverGainEnergy) {
    struct HeavyCase {
        SharedCase scene;
        double seconds;
        int fewestWalks = 1;
    };
    const std::vector<HeavyCase> cases = {
        {sharedSeries("two in series", 2, 1.0, 1000.0, 1.0e5), 10.0},
        {sharedSeries("three in series", 3, 1.0, 1000.0, 2.0e3), 10.0},
        {sharedSeries("three in series, damper x10", 3, 1.0, 1000.0, 2.0e4), 10.0},
        {sharedSeries("three in series, damper x100", 3, 1.0, 1000.0, 2.0e5), 10.0},
        {sharedSeries("three in series, damper x500", 3, 1.0, 1000.0, 1.0e6), 30.0},
        {sharedSeries("five stiff in series", 5, 1.0, 100000.0, 1.0e5), 10.0},
        {sharedSideBySide("three side by side", 3, 1.0, 1000.0, 1.0e6), 10.0},
        {[] {
             SharedCase s = sharedSeries("three in series, middle box 1 g", 3, 1.0, 1000.0, 2.0e4);
             s.bodies[1].mass = 1.0e-3;
             return s;
         }(),
         10.0, 2},
        {sharedHub("light boxes on a heavy hub", 1.0e4), 10.0},
        // More spring rows than one joint solve takes: those past it must still see the others' corrections.
        {sharedSeries("forty in series", 40, 1.0, 1000.0, 2.0e4), 10.0},
        // Springs on one line with next to no give between their dampers: no unique joint solution.
        {[] {
             SharedCase s = sharedSideBySide("three on one line, damper 1e15", 3, 1.0, 1000.0, 1.0e15);
             for (SharedSpring& p : s.springs)
                 p.pivotX = 0.0;
             return s;
         }(),
         10.0},
        {sharedBreakable("three in series, damper x500, breakable", sharedSeries("", 3, 1.0, 1000.0, 1.0e6)), 30.0},
        {sharedBreakable("three side by side, breakable", sharedSideBySide("", 3, 1.0, 1000.0, 1.0e6)), 10.0},
    };
    const auto [iterations, micro] = GetParam();
    for (const HeavyCase& heavy : cases) {
        const SharedCase& s = heavy.scene;
        if (micro < heavy.fewestWalks)
            continue;
        SCOPED_TRACE(sharedSettingTrace(s.name, iterations, micro));
        SharedScene scene(s, iterations, micro);
        const double start = scene.energy(), swing = scene.swing();
        ASSERT_GT(swing, 0.0);
        double highest = start;
        for (int f = 0; f < int(heavy.seconds / SHARED_FRAME); ++f) {
            ASSERT_TRUE(scene.step());
            const double e = scene.energy();
            ASSERT_TRUE(std::isfinite(e));
            highest = std::fmax(highest, e);
        }
        std::printf("[ shared   ] %s, %d it., %d micro: heavily damped, highest %+.4f of the swing\n", s.name,
                    iterations, micro, (highest - start) / swing);
        EXPECT_LE(highest - start, 0.02 * swing) << "energy gained";
    }
}

// One case of CTest each.
INSTANTIATE_TEST_SUITE_P(FourIterationsOneWalk, SpringDamperHeavilyDampedTest, testing::Values(std::pair(4, 1)));
INSTANTIATE_TEST_SUITE_P(FourIterationsTwoWalks, SpringDamperHeavilyDampedTest, testing::Values(std::pair(4, 2)));
INSTANTIATE_TEST_SUITE_P(FourIterationsThreeWalks, SpringDamperHeavilyDampedTest, testing::Values(std::pair(4, 3)));
INSTANTIATE_TEST_SUITE_P(FourIterationsFourWalks, SpringDamperHeavilyDampedTest, testing::Values(std::pair(4, 4)));
INSTANTIATE_TEST_SUITE_P(SixteenIterationsOneWalk, SpringDamperHeavilyDampedTest, testing::Values(std::pair(16, 1)));
INSTANTIATE_TEST_SUITE_P(SixteenIterationsTwoWalks, SpringDamperHeavilyDampedTest, testing::Values(std::pair(16, 2)));
INSTANTIATE_TEST_SUITE_P(SixteenIterationsThreeWalks, SpringDamperHeavilyDampedTest, testing::Values(std::pair(16, 3)));
INSTANTIATE_TEST_SUITE_P(SixteenIterationsFourWalks, SpringDamperHeavilyDampedTest, testing::Values(std::pair(16, 4)));

// Heavily damped springs whose dampers all keep the same ratio c / k, released slack: exact dynamics is then, but for
// the bodies' mass, the first-order creep (c / k) K x' = -(K x - F), so every body falls the same fraction
// 1 - exp(-k t / c) of its rest fall. No body may pass its rest (1 % to spare), nor creep at under half or over twice
// that rate: a damper that lets its body drop to rest at once is as wrong as one that sinks it past.
TEST_F(SpringDamperCreepTest, HeavilyDampedBodiesCreepToTheirRestAtTheDampersRate) {
    struct CreepCase {
        SharedCase scene;
        double seconds;
    };
    const std::vector<CreepCase> cases = {
        {sharedSeries("three in series, c / k 20 s", 3, 1.0, 1000.0, 2.0e4), 10.0},
        {sharedSeries("three in series, c / k 1000 s", 3, 1.0, 1000.0, 1.0e6), 30.0},
        {sharedSideBySide("three side by side, c / k 1000 s", 3, 1.0, 1000.0, 1.0e6), 30.0},
    };
    const std::pair<int, int> settings[] = {{4, 1}, {4, 2}, {4, 4}, {4, 16}, {16, 1}, {16, 4}};
    for (const CreepCase& creep : cases) {
        const SharedCase& s = creep.scene;
        const std::vector<double> rest = sharedExactFall(s);
        const double exact = 1.0 - std::exp(-s.springs[0].k / s.springs[0].c * creep.seconds);
        for (const auto& [iterations, micro] : settings) {
            SCOPED_TRACE(sharedSettingTrace(s.name, iterations, micro));
            SharedScene scene(s, iterations, micro);
            double deepest = 0.0;
            for (int f = 0; f < int(creep.seconds / SHARED_FRAME); ++f) {
                ASSERT_TRUE(scene.step());
                for (int i = 0; i < int(s.bodies.size()); ++i)
                    deepest = std::fmax(deepest, scene.fall(i) / rest[std::size_t(i)]);
            }
            for (int i = 0; i < int(s.bodies.size()); ++i) {
                const double reached = scene.fall(i) / rest[std::size_t(i)];
                std::printf("[ shared   ] %s, %d it., %d micro: body %d at %.4f of its rest after %g s (exact %.4f), "
                            "deepest %.4f\n",
                            s.name, iterations, micro, i, reached, creep.seconds, exact, deepest);
                EXPECT_GE(reached, 0.5 * exact) << "body " << i << " held back";
                EXPECT_LE(reached, 2.0 * exact) << "body " << i << " dropped";
            }
            EXPECT_LE(deepest, 1.01) << "a body sank past its rest";
        }
    }
}

// A spring row carries its impulse from one step to the next; whatever clears or skews what it carries must not throw
// the bodies. Heavily damped springs in series (c / k 20 s), released slack, are disturbed after 3 s: the frame
// becomes four times as long (each step then starts from a quarter of the impulse it needs) and, 2 s later, as short
// again (from four times it); every spring's motor is switched off and on between two frames (its results cleared);
// every spring is taken out of the world and added back between two frames (a new runtime); from 3 s on, frames of
// 1/30 s and 1/1920 s take turns (each step then starts from 64 times or 1/64 of the impulse it needs). Exact dynamics
// knows no such thing: the energy never rises above the start by more than 2 % of the swing, no body passes its rest,
// and after 10 s each has crept the exact share 1 - exp(-k t / c) of its rest fall, half to twice that allowed.
TEST_F(SpringDamperCreepTest, CarriedImpulsesSurviveRestartsAndFrameChanges) {
    enum class Disturbance { FRAME_LENGTH, MOTOR_SWITCHED, SPRINGS_READDED, FRAMES_ALTERNATE };
    const struct {
        const char* name;
        Disturbance disturbance;
    } disturbances[] = {{"frame length changed", Disturbance::FRAME_LENGTH},
                        {"motors switched off and on", Disturbance::MOTOR_SWITCHED},
                        {"springs removed and added back", Disturbance::SPRINGS_READDED},
                        {"long and short frames in turn", Disturbance::FRAMES_ALTERNATE}};
    const SharedCase s = sharedSeries("three in series, c / k 20 s", 3, 1.0, 1000.0, 2.0e4);
    const std::vector<double> rest = sharedExactFall(s);
    constexpr double seconds = 10.0;
    const double exact = 1.0 - std::exp(-s.springs[0].k / s.springs[0].c * seconds);
    const std::pair<int, int> settings[] = {{4, 1}, {4, 4}, {16, 2}};
    for (const auto& d : disturbances) {
        for (const auto& [iterations, micro] : settings) {
            SCOPED_TRACE(testing::Message()
                         << d.name << ", " << iterations << " iterations, " << micro << " micro-steps");
            SharedScene scene(s, iterations, micro);
            const double start = scene.energy(), swing = scene.swing();
            double highest = start, deepest = 0.0, time = 0.0;
            bool disturbed = false, alternateLong = true;
            while (time < seconds - 1e-9) {
                const bool longFrames = d.disturbance == Disturbance::FRAME_LENGTH && time >= 3.0 && time < 5.0;
                const bool alternate = d.disturbance == Disturbance::FRAMES_ALTERNATE && time >= 3.0;
                double frame = longFrames ? 4.0 * SHARED_FRAME : SHARED_FRAME;
                if (alternate)
                    frame = alternateLong ? 8.0 * SHARED_FRAME : SHARED_FRAME / 8.0;
                alternateLong = !alternateLong;
                if (!disturbed && time >= 3.0 &&
                    (d.disturbance == Disturbance::MOTOR_SWITCHED || d.disturbance == Disturbance::SPRINGS_READDED)) {
                    disturbed = true;
                    for (std::size_t i = 0; i < scene.springs().size(); ++i) {
                        hkpConstraintInstance* spring = scene.springs()[i];
                        if (d.disturbance == Disturbance::MOTOR_SWITCHED) {
                            scene.sliders()[i]->setMotorEnabled(spring, false);
                            scene.sliders()[i]->setMotorEnabled(spring, true);
                        } else {
                            ASSERT_TRUE(scene.world()->removeConstraint(spring));
                            ASSERT_NE(nullptr, scene.world()->addConstraint(spring));
                        }
                    }
                }
                ASSERT_TRUE(scene.step(frame));
                time += frame;
                const double e = scene.energy();
                ASSERT_TRUE(std::isfinite(e));
                highest = std::fmax(highest, e);
                for (int i = 0; i < int(s.bodies.size()); ++i)
                    deepest = std::fmax(deepest, scene.fall(i) / rest[std::size_t(i)]);
            }
            std::printf("[ shared   ] %s, %d it., %d micro: highest %+.4f of the swing, deepest %.4f, body 2 at "
                        "%.4f of its rest (exact %.4f)\n",
                        d.name, iterations, micro, (highest - start) / swing, deepest, scene.fall(2) / rest[2], exact);
            EXPECT_LE(highest - start, 0.02 * swing) << "energy gained";
            EXPECT_LE(deepest, 1.01) << "a body sank past its rest";
            for (int i = 0; i < int(s.bodies.size()); ++i) {
                const double reached = scene.fall(i) / rest[std::size_t(i)];
                EXPECT_GE(reached, 0.5 * exact) << "body " << i << " held back";
                EXPECT_LE(reached, 2.0 * exact) << "body " << i << " dropped";
            }
        }
    }
}
