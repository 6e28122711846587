// Chain records. (1) One pass of a 30-link ball-and-socket chain record against 4 passes over the same 90 rows as
// separate type-5 rows: time per solve and the residual each leaves (worst |J v - target| over the largest target).
// (2) The powered chain's factorisation and one solve pass, per link. (3) 50 chains of 20 boxes released
// horizontally, stepped 600 times at 1/60 s: ours held by one chain record per chain, Bullet's as reduced-coordinate
// chains (btMultiBody with spherical joints in a btMultiBodyDynamicsWorld); same masses, inertias, gravity and step.
// Each side reports its time per step and its peak pivot gap; our time leaves out the test's reference writer of the
// chain records (reported beside it), and the run fails unless both sides' chains agree early in the fall; the energy
// each side ends with is printed. KORVALDE_BENCH_FRAMES shortens the run (the smoke run).
#include "scenes/ChainScenes.h"
#include "support/BenchChainSteps.h"
#include "support/BenchComparison.h"
#include "support/BenchMemory.h"
#include "support/JacobianStreamBuilder.h"

#include "constraints/Solver/hkpJacobianStreamWalk.h"
#include "constraints/Solver/hkpPoweredChainSolver.h"

#include <BulletDynamics/Featherstone/btMultiBody.h>
#include <BulletDynamics/Featherstone/btMultiBodyConstraintSolver.h>
#include <BulletDynamics/Featherstone/btMultiBodyDynamicsWorld.h>
#include <BulletDynamics/Featherstone/btMultiBodyLinkCollider.h>
#include <btBulletDynamicsCommon.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

namespace {

constexpr int CHAIN_BENCH_RECORD_LINKS = 30;
constexpr int CHAIN_BENCH_CHAINS = 50;
constexpr int CHAIN_BENCH_LINKS = 20;

// The 30-link chain and its record and rows, built once.
struct ChainBenchRecord {
    ChainBenchRecord() : random(30), chain(random, CHAIN_BENCH_RECORD_LINKS, 3), record(64 * 1024), rows(64 * 1024) {
        record.header(0, 0);
        record.seek(16 + writeReferenceChainRecord(record.cursor(), 3, chain.n, chain.rows.data(), chain.offsets.data(),
                                                   chain.bodies.data(), 1.0f, 1.0f));
        record.end();
        for (int i = 0; i < chain.n; ++i) {
            rows.header(i + 1, i + 2);
            for (int j = 0; j < 3; ++j) {
                hkpJacobianLinearRow row = chain.rows[3 * i + j];
                row.invEffMass =
                    hkReal(1.0 / chainReferenceCoupling(row, chain.offsets[i], chain.offsets[i + 1], row,
                                                        chain.offsets[i], chain.offsets[i + 1], chain.bodies.data()));
                rows.add(hkpJacobianRecord::JACOBIAN_LINEAR, row);
            }
        }
        rows.end();
        for (const hkpJacobianLinearRow& row : chain.rows)
            largestTarget = std::max(largestTarget, std::fabs(double(row.rhs)));
    }
    double residual(const std::vector<hkpVelocityAccumulator>& bodies) {
        const std::vector<hkpVelocityAccumulator> kept = chain.bodies;
        chain.bodies = bodies;
        double worst = 0.0;
        for (int r = 0; r < int(chain.rows.size()); ++r)
            worst = std::max(worst, std::fabs(chain.rowVelocity(r) - double(chain.rows[r].rhs)));
        chain.bodies = kept;
        return worst / largestTarget;
    }

    std::mt19937 random;
    RandomChain chain;
    JacobianStreamBuilder record;
    JacobianStreamBuilder rows;
    double largestTarget = 0.0;
    hkpSolverInfo info = makeTestSolverInfo();
};

ChainBenchRecord& chainBenchRecord() {
    static ChainBenchRecord record;
    return record;
}

// state.range(0): 0 one pass of the chain record, 1 four passes of the type-5 rows.
void BM_ChainRecordAgainstRows(benchmark::State& state) {
    ChainBenchRecord& b = chainBenchRecord();
    const bool rows = state.range(0) == 1;
    std::vector<hkpVelocityAccumulator> bodies = b.chain.bodies;
    std::vector<hkReal> temps(3 * b.chain.n);
    for (auto _ : state) {
        bodies = b.chain.bodies;
        std::fill(temps.begin(), temps.end(), 0.0f);
        if (rows) {
            for (int pass = 0; pass < 4; ++pass)
                hkpWalkJacobianStream(b.info, {0, pass == 0 ? 1.0f : 0.0f}, b.rows.bytes(), bodies.data(),
                                      temps.data());
        } else {
            hkpWalkJacobianStream(b.info, {0, 1.0f}, b.record.bytes(), bodies.data(), temps.data());
        }
        benchmark::DoNotOptimize(bodies.data());
        benchmark::ClobberMemory();
    }
    state.counters["residual"] = b.residual(bodies);
}
BENCHMARK(BM_ChainRecordAgainstRows)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// A powered chain of n links (the ball-and-socket rows of a random chain and three angular rows per link); its
// factorisation (the record writer's) and one solve pass, with the time per link as a counter.
struct ChainBenchPowered {
    explicit ChainBenchPowered(int n)
        : random(n), chain(random, n, 3), record(hkpGetPoweredChainLayout(n).size / 16 + 1) {
        const hkpPoweredChainLayout l = hkpGetPoweredChainLayout(n);
        for (int r = 0; r < 3 * n; ++r) {
            std::memcpy(bytes() + l.linearRows + 48 * r, &chain.rows[r], sizeof(hkpJacobianLinearRow));
            hkVector4 axis(0.0f, 0.0f, 0.0f);
            axis(r % 3) = 1.0f;
            hkVector4 negated;
            negated.setNeg4(axis);
            const hkpJacobianAngularRow angular = makeTestAngularRow(axis, 1.0f, negated, 0.5f);
            std::memcpy(bytes() + l.angularRows + 32 * r, &angular, sizeof(angular));
        }
        motors.resize(n);
        for (hkpPoweredChainMotorData& m : motors) {
            m.states = 0;
            for (auto& row : m.rows)
                row = {0.05f, -0.05f, 0.01f, 1.0f, 1.0f};
        }
        write();
    }
    void write() {
        hkpPoweredChainBuildInput in{
            chain.n,       1.0f, 1.0f,    0.0f,   1.0f, 0.0f, 1.0f, chain.offsets.data(), chain.bodies.data(),
            motors.data(), 0,    nullptr, nullptr};
        hkUint8* cursor = bytes();
        hkpWritePoweredChainRecord(in, cursor);
    }
    hkUint8* bytes() { return reinterpret_cast<hkUint8*>(record.data()); }

    std::mt19937 random;
    RandomChain chain;
    std::vector<hkVector4> record;
    std::vector<hkpPoweredChainMotorData> motors;
};

void BM_PoweredChainFactorisation(benchmark::State& state) {
    ChainBenchPowered chain(int(state.range(0)));
    for (auto _ : state) {
        chain.write();
        benchmark::ClobberMemory();
    }
    state.counters["per_link"] = benchmark::Counter(double(state.range(0)) * double(state.iterations()),
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PoweredChainFactorisation)->Arg(1)->Arg(10)->Arg(30)->Unit(benchmark::kMicrosecond);

// One pass from the same record and bodies each time (their copy is timed with it); the motors' tight bounds make
// the active-set loops work.
void BM_PoweredChainSolve(benchmark::State& state) {
    ChainBenchPowered chain(int(state.range(0)));
    const std::vector<hkVector4> record = chain.record;
    const std::vector<hkpVelocityAccumulator> bodies = chain.chain.bodies;
    std::vector<hkReal> temps(6 * chain.chain.n);
    const hkpSolverInfo info = makeTestSolverInfo();
    for (auto _ : state) {
        chain.record = record;
        chain.chain.bodies = bodies;
        hkpSolvePoweredChainRecord(info, {0, 1.0f}, chain.chain.bodies.data(), chain.bytes(), temps.data());
        benchmark::ClobberMemory();
    }
    state.counters["per_link"] = benchmark::Counter(double(state.range(0)) * double(state.iterations()),
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PoweredChainSolve)->Arg(1)->Arg(10)->Arg(30)->Unit(benchmark::kMicrosecond);

// What each side's chains did, taken untimed: the first chain's link centres after CHAIN_BENCH_EARLY_STEP steps, while
// the fall is still smooth and both engines must agree, and the energy per chain after the last step.
constexpr int CHAIN_BENCH_EARLY_STEP = 30;

struct ChainBenchOutcome {
    std::vector<hkVector4> earlyCentres;
    double energyPerChain = 0.0; // kinetic plus potential from the horizontal release at rest (J)
};

ChainBenchOutcome chainBenchOurs;
ChainBenchOutcome chainBenchBullets[2]; // without and with link colliders

void BM_KorvaldeChainRecords(benchmark::State& state) {
    std::vector<hkVector4> stackArea(1 << 18);
    hkThreadMemory::getInstance().setStackArea(stackArea.data(), int(stackArea.size() * sizeof(hkVector4)));
    const int steps = benchChainSteps();
    benchChainStepRun(
        state, [] { return std::make_unique<ChainSceneInWorld>(CHAIN_BENCH_CHAINS, CHAIN_BENCH_LINKS); },
        [](ChainSceneInWorld& scene) { scene.step(); },
        // The engine writes no chain records of this kind: the test's reference writer factorises them.
        [](const ChainSceneInWorld& scene) { return scene.referenceWriterSeconds(); },
        [steps](const ChainSceneInWorld& scene, int step) {
            if (step + 1 == CHAIN_BENCH_EARLY_STEP) {
                chainBenchOurs.earlyCentres.clear();
                for (int i = 0; i < CHAIN_BENCH_LINKS; ++i)
                    chainBenchOurs.earlyCentres.push_back(scene.scene.bodies[i]->getMotion()->getCenterOfMassInWorld());
            }
            if (step + 1 == steps)
                chainBenchOurs.energyPerChain = double(scene.scene.energy()) / CHAIN_BENCH_CHAINS;
        });
    hkThreadMemory::getInstance().setStackArea(nullptr, 0);
}
BENCHMARK(BM_KorvaldeChainRecords)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

// The same chains as Bullet multibodies: a fixed base at each chain's world pivot, one spherical joint per link. With
// `colliders` each link is also a box in Bullet's collision world, as each of ours is in our broad phase (links of a
// chain collide except with their neighbours); without, Bullet detects no collisions at all.
struct ChainBenchBulletWorld {
    explicit ChainBenchBulletWorld(bool colliders)
        : dispatcher(&configuration), world(&dispatcher, &broadPhase, &solver, &configuration),
          linkShape(btVector3(0.5f, 0.05f, 0.05f)) {
        world.setGravity(btVector3(0.0f, -9.8f, 0.0f));
        world.getSolverInfo().m_numIterations = 4;
        // A 1 kg box of half extents (0.5, 0.05, 0.05), as in our scene.
        const btVector3 inertia(1.0f / 3.0f * (0.05f * 0.05f + 0.05f * 0.05f),
                                1.0f / 3.0f * (0.5f * 0.5f + 0.05f * 0.05f),
                                1.0f / 3.0f * (0.5f * 0.5f + 0.05f * 0.05f));
        for (int c = 0; c < CHAIN_BENCH_CHAINS; ++c) {
            auto body = std::make_unique<btMultiBody>(CHAIN_BENCH_LINKS, 0.0f, btVector3(0, 0, 0), true, false);
            body->setBasePos(btVector3(0.0f, 0.0f, btScalar(c)));
            body->setWorldToBaseRot(btQuaternion::getIdentity());
            for (int i = 0; i < CHAIN_BENCH_LINKS; ++i)
                body->setupSpherical(i, 1.0f, inertia, i - 1, btQuaternion::getIdentity(),
                                     i == 0 ? btVector3(0, 0, 0) : btVector3(0.5f, 0, 0), btVector3(0.5f, 0, 0), true);
            body->finalizeMultiDof();
            body->setLinearDamping(0.0f);
            body->setAngularDamping(0.0f);
            body->setCanSleep(false);
            world.addMultiBody(body.get());
            if (colliders) {
                body->setHasSelfCollision(true);
                for (int i = 0; i < CHAIN_BENCH_LINKS; ++i) {
                    auto collider = std::make_unique<btMultiBodyLinkCollider>(body.get(), i);
                    collider->setCollisionShape(&linkShape);
                    btTransform t;
                    t.setIdentity();
                    t.setOrigin(body->localPosToWorld(i, btVector3(0, 0, 0)));
                    collider->setWorldTransform(t);
                    world.addCollisionObject(collider.get(), btBroadphaseProxy::DefaultFilter,
                                             btBroadphaseProxy::AllFilter);
                    body->getLink(i).m_collider = collider.get();
                    linkColliders.push_back(std::move(collider));
                }
            }
            bodies.push_back(std::move(body));
        }
    }
    ~ChainBenchBulletWorld() {
        for (auto& c : linkColliders)
            world.removeCollisionObject(c.get());
        for (auto& b : bodies)
            world.removeMultiBody(b.get());
    }

    btVector3 centre(int chain, int link) const { return bodies[chain]->localPosToWorld(link, btVector3(0, 0, 0)); }

    // Kinetic plus potential energy of all chains (J); link frames sit at the links' centres of mass.
    double energy() const {
        double e = 0.0;
        std::vector<btVector3> omega(CHAIN_BENCH_LINKS + 1), velocity(CHAIN_BENCH_LINKS + 1);
        for (int c = 0; c < CHAIN_BENCH_CHAINS; ++c) {
            bodies[c]->compTreeLinkVelocities(omega.data(), velocity.data());
            for (int i = 0; i < CHAIN_BENCH_LINKS; ++i) {
                const btScalar m = bodies[c]->getLinkMass(i);
                const btVector3& inertia = bodies[c]->getLinkInertia(i);
                const btVector3& w = omega[i + 1];
                e += 0.5 * m * velocity[i + 1].length2() +
                     0.5 * (inertia.x() * w.x() * w.x() + inertia.y() * w.y() * w.y() + inertia.z() * w.z() * w.z()) -
                     m * world.getGravity().y() * centre(c, i).y();
            }
        }
        return e;
    }

    float maxPivotGap() const {
        float gap = 0.0f;
        for (const auto& b : bodies)
            for (int i = 0; i < CHAIN_BENCH_LINKS; ++i) {
                const btVector3 own = b->localPosToWorld(i, btVector3(-0.5f, 0, 0));
                const btVector3 parent = b->localPosToWorld(i - 1, i == 0 ? btVector3(0, 0, 0) : btVector3(0.5f, 0, 0));
                gap = std::max(gap, (own - parent).length());
            }
        return gap;
    }

    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher;
    btDbvtBroadphase broadPhase;
    btMultiBodyConstraintSolver solver;
    btMultiBodyDynamicsWorld world;
    btBoxShape linkShape;
    std::vector<std::unique_ptr<btMultiBody>> bodies;
    std::vector<std::unique_ptr<btMultiBodyLinkCollider>> linkColliders;
};

void BM_BulletMultiBodyChains(benchmark::State& state) {
    const int steps = benchChainSteps();
    benchChainStepRun(
        state, [&] { return std::make_unique<ChainBenchBulletWorld>(state.range(0) == 1); },
        [](ChainBenchBulletWorld& scene) { scene.world.stepSimulation(JOINT_SCENE_STEP, 1, JOINT_SCENE_STEP); },
        [](const ChainBenchBulletWorld&) { return 0.0; },
        [steps, &outcome = chainBenchBullets[state.range(0)]](const ChainBenchBulletWorld& scene, int step) {
            if (step + 1 == CHAIN_BENCH_EARLY_STEP) {
                outcome.earlyCentres.clear();
                for (int i = 0; i < CHAIN_BENCH_LINKS; ++i) {
                    const btVector3 c = scene.centre(0, i);
                    outcome.earlyCentres.emplace_back(c.x(), c.y(), c.z());
                }
            }
            if (step + 1 == steps)
                outcome.energyPerChain = scene.energy() / CHAIN_BENCH_CHAINS;
        });
}
// state.range(0): 0 without link colliders, 1 with them.
BENCHMARK(BM_BulletMultiBodyChains)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

// Whether both sides simulated the same chains: their first chains lie within CHAIN_BENCH_EARLY_TOLERANCE of each
// other early in the fall. The energy each side ends with is reported beside it: a side that gained energy (Bullet's
// multibody chains at this step and without damping gain energy from about 1.5 s on, and far more after about 6 s) is
// named, but its time still counts: without colliders a multibody step costs the same whatever its velocities; with
// them its flailing links meet more often than ours, so that second ratio flatters us.
constexpr double CHAIN_BENCH_EARLY_TOLERANCE = 0.1;  // m
constexpr double CHAIN_BENCH_ENERGY_TOLERANCE = 1.0; // J per chain; a 20 kg chain falling 1 m frees 196 J

bool chainBenchSidesAgree() {
    const ChainBenchOutcome& ours = chainBenchOurs;
    if (ours.energyPerChain > CHAIN_BENCH_ENERGY_TOLERANCE)
        std::printf("our chains gained energy: %.4g J per chain after the last step\n", ours.energyPerChain);
    bool agree = true;
    for (int colliders = 0; colliders < 2; ++colliders) {
        const ChainBenchOutcome& bullets = chainBenchBullets[colliders];
        if (ours.earlyCentres.size() != bullets.earlyCentres.size() || ours.earlyCentres.empty())
            continue; // a filter or the smoke run's few steps left a side without its early state
        double apart = 0.0;
        for (size_t i = 0; i < ours.earlyCentres.size(); ++i) {
            hkVector4 d;
            d.setSub4(ours.earlyCentres[i], bullets.earlyCentres[i]);
            apart = std::max(apart, double(d.length3()));
        }
        std::printf("chains after %d steps: the farthest link centre %.4g m from Bullet's (%s link colliders); energy "
                    "per chain after the last step (released at 0 J): ours %.4g J, Bullet's %.4g J%s\n",
                    CHAIN_BENCH_EARLY_STEP, apart, colliders ? "with" : "without", ours.energyPerChain,
                    bullets.energyPerChain,
                    bullets.energyPerChain > CHAIN_BENCH_ENERGY_TOLERANCE ? " (Bullet's chains gained energy)" : "");
        if (apart >= CHAIN_BENCH_EARLY_TOLERANCE) {
            std::printf("the two sides did not simulate the same chains\n");
            agree = false;
        }
    }
    return agree;
}

} // namespace

int main(int argc, char** argv) {
    BenchComparison comparison;
    if (!runMemoryBenchmarks(argc, argv, comparison))
        return 1;
    comparison.printRatio("Bullet multibody over Korvalde chain records, 50 chains of 20 links (the test's record "
                          "writer left out)",
                          "BM_KorvaldeChainRecords/iterations:1/manual_time",
                          "BM_BulletMultiBodyChains/0/iterations:1/manual_time");
    comparison.printRatio("the same with Bullet's links colliding as ours do",
                          "BM_KorvaldeChainRecords/iterations:1/manual_time",
                          "BM_BulletMultiBodyChains/1/iterations:1/manual_time");
    return chainBenchSidesAgree() ? 0 : 1;
}
