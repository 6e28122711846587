// Chain records. (1) One pass of a 30-link ball-and-socket chain record against 4 passes over the same 90 rows as
// separate type-5 rows: time per solve and the residual each leaves (worst |J v - target| over the largest target).
// (2) The powered chain's factorisation and one solve pass, per link. (3) 50 chains of 20 boxes released
// horizontally, stepped 600 times at 1/60 s: ours held by one chain record per chain, Bullet's as reduced-coordinate
// chains (btMultiBody with spherical joints in a btMultiBodyDynamicsWorld); same masses, inertias, gravity and step.
// Each side reports its time per step and its peak pivot gap. KORVALDE_BENCH_FRAMES shortens the run (the smoke run).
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
#include <btBulletDynamicsCommon.h>

#include <benchmark/benchmark.h>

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

void BM_KorvaldeChainRecords(benchmark::State& state) {
    std::vector<hkVector4> stackArea(1 << 18);
    hkThreadMemory::getInstance().setStackArea(stackArea.data(), int(stackArea.size() * sizeof(hkVector4)));
    benchChainStepRun(
        state, [] { return std::make_unique<ChainSceneInWorld>(CHAIN_BENCH_CHAINS, CHAIN_BENCH_LINKS); },
        [](ChainSceneInWorld& scene) { scene.step(); });
    hkThreadMemory::getInstance().setStackArea(nullptr, 0);
}
BENCHMARK(BM_KorvaldeChainRecords)->Unit(benchmark::kMillisecond)->Iterations(1);

// The same chains as Bullet multibodies: a fixed base at each chain's world pivot, one spherical joint per link.
struct ChainBenchBulletWorld {
    ChainBenchBulletWorld() : dispatcher(&configuration), world(&dispatcher, &broadPhase, &solver, &configuration) {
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
            bodies.push_back(std::move(body));
        }
    }
    ~ChainBenchBulletWorld() {
        for (auto& b : bodies)
            world.removeMultiBody(b.get());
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
    std::vector<std::unique_ptr<btMultiBody>> bodies;
};

void BM_BulletMultiBodyChains(benchmark::State& state) {
    benchChainStepRun(
        state, [] { return std::make_unique<ChainBenchBulletWorld>(); },
        [](ChainBenchBulletWorld& scene) { scene.world.stepSimulation(JOINT_SCENE_STEP, 1, JOINT_SCENE_STEP); });
}
BENCHMARK(BM_BulletMultiBodyChains)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char** argv) {
    BenchComparison comparison;
    if (!runMemoryBenchmarks(argc, argv, comparison))
        return 1;
    comparison.printRatio("Bullet multibody over Korvalde chain records, 50 chains of 20 links",
                          "BM_KorvaldeChainRecords/iterations:1", "BM_BulletMultiBodyChains/iterations:1");
    return 0;
}
