// Slow bodies that nothing joins to another moving body are judged by what drives them; the job-stepped world
// builds their records in batches, so one island split over several batches and threads must move them as the
// single-threaded step does, bit for bit.
#include "Common/Base/Math/Packing/hkPackRealToUint8.h"
#include "Dynamics/Entity/hkpRigidBody.h"
#include "Dynamics/World/Simulation/Job/hkpDynamicsJob.h"
#include "Dynamics/World/hkpSimulationIsland.h"
#include "Dynamics/World/hkpWorld.h"
#include "scenes/PhysicsSceneWorld.h"
#include "scenes/PhysicsScenes.h"
#include "support/PhysicsTestContext.h"
#include "support/WorkerThreadPool.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr float SLOW_BODIES_DEGREES = 30.0f;
constexpr float SLOW_BODIES_FRICTION = 0.3f;
// Up the slope, 2 apart (pairs 4 apart, in half as many rows): boxes that speed up alike never meet, and every box
// starts within the 100 the slope reaches above the first.
constexpr int SLOW_BODIES_ROWS = 50;
constexpr int SLOW_BODIES_COLUMNS = 3; // across it, 3 apart

// Unit boxes released from rest on the slope, none touching another; or, with pairs, each with a second box touching
// it face to face downhill, which contacts alone join to it.
PhysicsScene slowBodiesSlope(bool pairs) {
    PhysicsScene d = PhysicsScenes::slope(SLOW_BODIES_DEGREES, SLOW_BODIES_FRICTION);
    const PhysicsSceneVector downhill = PhysicsScenes::slopeDownhill(SLOW_BODIES_DEGREES);
    const PhysicsSceneBody box = d.bodies[1];
    d.bodies.resize(1);
    for (int row = 0; row < (pairs ? SLOW_BODIES_ROWS / 2 : SLOW_BODIES_ROWS); ++row)
        for (int column = 0; column < SLOW_BODIES_COLUMNS; ++column) {
            PhysicsSceneBody b = box;
            const float up = (pairs ? 4.0f : 2.0f) * float(row);
            b.position = {box.position.x - up * downhill.x, box.position.y - up * downhill.y, 3.0f * float(column - 1)};
            d.bodies.push_back(b);
            if (pairs) {
                const float length = 2.0f * box.halfExtents.x;
                b.position = {b.position.x + length * downhill.x, b.position.y + length * downhill.y, b.position.z};
                d.bodies.push_back(b);
            }
        }
    d.world.enableDeactivation = false;
    return d;
}

// The downhill speed of every box (m/s).
std::vector<float> slowBodiesSpeeds(const PhysicsSceneWorld& s) {
    const PhysicsSceneVector downhill = PhysicsScenes::slopeDownhill(SLOW_BODIES_DEGREES);
    std::vector<float> speeds;
    for (std::size_t i = 1; i < s.bodies.size(); ++i) {
        const hkVector4& v = s.bodies[i]->getLinearVelocity();
        speeds.push_back(v(0) * downhill.x + v(1) * downhill.y + v(2) * downhill.z);
    }
    return speeds;
}

struct SlowBodiesRun {
    std::vector<float> at1s; // downhill speeds after 1 s
    std::vector<float> at2s; // and after 2 s
    std::uint64_t hash = 0;
    int largestIsland = 0;
};

} // namespace

class SlowBodiesOnJobThreadsTest : public PhysicsTestContext {
protected:
    // threads 0: the single-threaded discrete step; otherwise the job-stepped world on the calling thread and
    // threads - 1 workers. Every box is put into one island, larger than a batch of records.
    SlowBodiesRun run(int threads, bool pairs = false) {
        const PhysicsScene d = slowBodiesSlope(pairs);
        PhysicsSceneWorld s(d, nullptr,
                            threads == 0 ? PhysicsSceneWorldKind::Discrete : PhysicsSceneWorldKind::Multithreaded);
        s.world->minDesiredIslandSize = 1u << 20;
        for (std::size_t i = 1; i < s.bodies.size(); ++i) {
            s.world->removeEntity(s.bodies[i]);
            s.world->addEntity(s.bodies[i]);
        }
        hkJobQueue queue(hkJobQueue::Cinfo{});
        hkpWorld::registerWithJobQueue(&queue);
        std::unique_ptr<WorkerThreadPool> pool;
        // One thread is a pool of no workers, so that its run takes the pool's path through the step as well.
        if (threads > 0)
            pool = std::make_unique<WorkerThreadPool>(m_pool, threads - 1);
        const auto step = [&](int steps) {
            for (int k = 0; k < steps; ++k) {
                if (threads == 0)
                    EXPECT_TRUE(s.step());
                else
                    s.world->stepMultithreaded(&queue, pool.get(), s.stepLength);
            }
        };
        SlowBodiesRun r;
        step(240);
        r.at1s = slowBodiesSpeeds(s);
        for (const hkpSimulationIsland* island : s.world->getActiveSimulationIslands())
            r.largestIsland = std::max(r.largestIsland, island->entities.getSize());
        step(240);
        r.at2s = slowBodiesSpeeds(s);
        r.hash = s.hash();
        return r;
    }
};

// Each box speeds up at g (sin - mu cos) for the friction the pair stores, whichever batch its record is built and
// solved in, and the job-stepped runs end bit for bit as the single-threaded step.
TEST_F(SlowBodiesOnJobThreadsTest, LoneBoxesSpeedUpAlikeInEveryBatchOnAnyThreadCount) {
    const double angle = double(SLOW_BODIES_DEGREES) * 3.14159265358979 / 180.0;
    const double stored = hkUnpackUint8ToReal(hkPackRealToUint8(SLOW_BODIES_FRICTION));
    const double acceleration = 98.0 * (std::sin(angle) - stored * std::cos(angle));
    const SlowBodiesRun single = run(0);
    for (const int threads : {1, 2, 4}) {
        SCOPED_TRACE(testing::Message() << threads << " threads");
        const SlowBodiesRun r = run(threads);
        EXPECT_GT(r.largestIsland, HK_DYNAMICS_JOB_ENTITIES_PER_PART) << "the island is not split into batches";
        double slowest = 1e30;
        double fastest = 0.0;
        for (std::size_t i = 0; i < r.at2s.size(); ++i) {
            slowest = std::min(slowest, double(r.at2s[i] - r.at1s[i]));
            fastest = std::max(fastest, double(r.at2s[i] - r.at1s[i]));
        }
        std::printf("[ slope    ] %d threads, %d boxes in the largest island: %.4f to %.4f m/s^2, expected %.4f\n",
                    threads, r.largestIsland, slowest, fastest, acceleration);
        EXPECT_NEAR(acceleration, slowest, 0.01 * acceleration);
        EXPECT_NEAR(acceleration, fastest, 0.01 * acceleration);
        EXPECT_EQ(single.at2s, r.at2s);
        EXPECT_EQ(single.hash, r.hash);
    }
}

// Pairs of boxes face to face slide as one body; the job-stepped runs, whose island is solved in batches, must end
// bit for bit as the single-threaded step, which solves it whole.
TEST_F(SlowBodiesOnJobThreadsTest, TouchingPairsMoveAlikeOnAnyThreadCount) {
    const double angle = double(SLOW_BODIES_DEGREES) * 3.14159265358979 / 180.0;
    const double stored = hkUnpackUint8ToReal(hkPackRealToUint8(SLOW_BODIES_FRICTION));
    const double acceleration = 98.0 * (std::sin(angle) - stored * std::cos(angle));
    const SlowBodiesRun single = run(0, true);
    for (const int threads : {1, 2, 4, 8}) {
        SCOPED_TRACE(testing::Message() << threads << " threads");
        const SlowBodiesRun r = run(threads, true);
        EXPECT_GT(r.largestIsland, HK_DYNAMICS_JOB_ENTITIES_PER_PART) << "the island is not split into batches";
        // A pair's top box may slip against its partner; the pair's mean speed does not depend on that.
        double slowest = 1e30;
        double fastest = 0.0;
        for (std::size_t i = 0; i + 1 < r.at2s.size(); i += 2) {
            const double gained = 0.5 * double(r.at2s[i] + r.at2s[i + 1] - r.at1s[i] - r.at1s[i + 1]);
            slowest = std::min(slowest, gained);
            fastest = std::max(fastest, gained);
        }
        std::printf("[ pairs    ] %d threads, %d boxes in the largest island: %.4f to %.4f m/s^2, expected %.4f\n",
                    threads, r.largestIsland, slowest, fastest, acceleration);
        EXPECT_NEAR(acceleration, slowest, 0.03 * acceleration);
        EXPECT_NEAR(acceleration, fastest, 0.03 * acceleration);
        EXPECT_EQ(single.at2s, r.at2s);
        EXPECT_EQ(single.hash, r.hash);
    }
}
