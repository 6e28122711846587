// The large pile and the 40 small piles stepped as jobs on 1, 2 and 4 threads against the single-threaded continuous
// step, ten seconds of frames of four steps: every run must come to rest sound and end as the single-threaded one
// does, and the calling thread alone must repeat itself bit for bit.
#include "Dynamics/Entity/hkpRigidBody.h"
#include "Dynamics/World/hkpWorld.h"
#include "scenes/PhysicsSceneWorld.h"
#include "scenes/PhysicsScenes.h"
#include "support/BaseTestContext.h"
#include "support/WorkerThreadPool.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

constexpr int MT_SCENES_FRAMES = 600;
constexpr int MT_SCENES_STEPS_PER_FRAME = 4;

struct MtScenesCase {
    const char* name;
    PhysicsScene (*make)();
    int piles;
    float maxAxis; // (m), farthest a box may end from its pile's vertical axis
};

PhysicsScene mtScenesLargePile() {
    return PhysicsScenes::pile();
}
PhysicsScene mtScenesSmallPiles() {
    return PhysicsScenes::smallPiles();
}

PhysicsSceneVector mtScenesCentre(const MtScenesCase& c, int p) {
    return c.piles == 1 ? PhysicsSceneVector{} : PhysicsScenes::smallPileCentre(p);
}

// Per pile its centre-of-mass height and its boxes touching the floor; over all boxes the lowest point and the
// farthest distance from the pile's axis.
struct MtScenesFigures {
    std::vector<double> centreHeight;
    std::vector<int> onFloor;
    float lowest = 1e30f;
    float farthest = 0.0f;
    bool nan = false;
    bool allInactive = false;
    std::uint64_t hash = 0;
};

MtScenesFigures mtScenesMeasure(const PhysicsSceneWorld& scene, const MtScenesCase& c) {
    MtScenesFigures f;
    f.centreHeight.assign(size_t(c.piles), 0.0);
    f.onFloor.assign(size_t(c.piles), 0);
    f.nan = physicsSceneHasNan(scene);
    const size_t perPile = (scene.bodies.size() - 1) / size_t(c.piles);
    for (size_t b = 1; b < scene.bodies.size(); ++b) {
        const int p = int((b - 1) / perPile);
        const PhysicsSceneVector centre = mtScenesCentre(c, p);
        const hkTransform& t = scene.bodies[b]->getTransform();
        const hkVector4& pos = t.getTranslation();
        f.centreHeight[size_t(p)] += pos(1) / double(perPile);
        float lowest = 1e30f;
        for (int corner = 0; corner < 8; ++corner) {
            hkVector4 local((corner & 1) ? 0.5f : -0.5f, (corner & 2) ? 0.5f : -0.5f, (corner & 4) ? 0.5f : -0.5f);
            hkVector4 world;
            world.setTransformedPos(t, local);
            lowest = std::min(lowest, float(world(1)));
        }
        f.lowest = std::min(f.lowest, lowest);
        if (lowest < PhysicsScenes::FLOOR_TOP + 0.05f)
            ++f.onFloor[size_t(p)];
        f.farthest = std::max(f.farthest, std::hypot(float(pos(0)) - centre.x, float(pos(2)) - centre.z));
    }
    f.allInactive = scene.world->getActiveSimulationIslands().isEmpty();
    f.hash = scene.hash();
    return f;
}

class MultiThreadedScenesTest : public BaseTestContext, public ::testing::WithParamInterface<MtScenesCase> {
protected:
    void SetUp() override {
        BaseTestContext::SetUp();
        m_stack.resize(1 << 20);
        m_threadMemory->setStackArea(m_stack.data(), int(m_stack.size() * sizeof(float)));
    }
    void TearDown() override {
        m_threadMemory->setStackArea(nullptr, 0);
        BaseTestContext::TearDown();
    }

    // threads 0: the single-threaded step of a continuous world; otherwise a job-stepped world on the calling thread
    // and a pool of threads - 1 workers.
    MtScenesFigures run(const MtScenesCase& c, int threads) {
        PhysicsScene description = c.make();
        description.world.continuous = true;
        if (threads == 0) {
            PhysicsSceneWorld scene(description);
            EXPECT_TRUE(scene.step(MT_SCENES_FRAMES * MT_SCENES_STEPS_PER_FRAME));
            return mtScenesMeasure(scene, c);
        }
        PhysicsSceneWorld scene(description, nullptr, PhysicsSceneWorldKind::Multithreaded);
        hkJobQueue queue(hkJobQueue::Cinfo{});
        hkpWorld::registerWithJobQueue(&queue);
        // One thread is a pool of no workers, so that its run takes the pool's path through the step as well.
        WorkerThreadPool pool(m_pool, threads - 1);
        for (int s = 0; s < MT_SCENES_FRAMES * MT_SCENES_STEPS_PER_FRAME; ++s)
            scene.world->stepMultithreaded(&queue, &pool, scene.stepLength);
        return mtScenesMeasure(scene, c);
    }

private:
    std::vector<float> m_stack;
};

void mtScenesExpectSound(const MtScenesCase& c, const MtScenesFigures& f) {
    EXPECT_FALSE(f.nan);
    EXPECT_GT(f.lowest, PhysicsScenes::FLOOR_TOP - 0.05f);
    EXPECT_LT(f.farthest, c.maxAxis);
    EXPECT_TRUE(f.allInactive) << "every island asleep after ten seconds";
}

TEST_P(MultiThreadedScenesTest, JobsOnAnyThreadCountEndLikeTheSingleThreadedStep) {
    const MtScenesCase& c = GetParam();
    const MtScenesFigures reference = run(c, 0);
    mtScenesExpectSound(c, reference);

    const MtScenesFigures alone = run(c, 1);
    EXPECT_EQ(alone.hash, run(c, 1).hash) << "the calling thread alone repeats itself";
    for (int threads : {1, 2, 4}) {
        SCOPED_TRACE(::testing::Message() << threads << " threads");
        const MtScenesFigures f = threads == 1 ? alone : run(c, threads);
        mtScenesExpectSound(c, f);
        for (int p = 0; p < c.piles; ++p) {
            SCOPED_TRACE(::testing::Message() << "pile " << p);
            EXPECT_NEAR(reference.centreHeight[size_t(p)], f.centreHeight[size_t(p)],
                        0.05 * std::fabs(reference.centreHeight[size_t(p)]));
            EXPECT_LE(std::abs(reference.onFloor[size_t(p)] - f.onFloor[size_t(p)]),
                      0.1 * reference.onFloor[size_t(p)]);
        }
        // The broad phase's pair order may follow the jobs' timing: only reported.
        if (threads > 1)
            std::printf("[ info ] %s on %d threads %s the 1-thread hash\n", c.name, threads,
                        f.hash == alone.hash ? "gives" : "does not give");
    }
}

INSTANTIATE_TEST_SUITE_P(Scenes, MultiThreadedScenesTest,
                         ::testing::Values(MtScenesCase{"LargePile", mtScenesLargePile, 1, 20.0f},
                                           MtScenesCase{"SmallPiles", mtScenesSmallPiles, PhysicsScenes::SMALL_PILES,
                                                        5.0f}),
                         [](const ::testing::TestParamInfo<MtScenesCase>& info) { return info.param.name; });

} // namespace
