// An impact's solve takes its scratch from the thread's stack area. When the stack area is too full for it and the
// heap refuses the frame, the step stops with a memory failure in the impact's solve instead of solving into a null
// block; once memory is back the world steps on.
#include "scenes/PhysicsSceneWorld.h"
#include "scenes/TunnellingScenes.h"
#include "support/RefusedScratchFrames.h"
#include "tests/Dynamics/World/Simulation/Continuous/ContinuousSimulationTestContext.h"

#include "Common/Base/Memory/Memory/hkMemory.h"

#include <memory>

namespace {

class ContinuousScratchRefusedTest : public ContinuousSimulationTestContext {
protected:
    void TearDown() override {
        scene.reset();
        ContinuousSimulationTestContext::TearDown();
    }
    std::unique_ptr<PhysicsSceneWorld> scene;
};

TEST_F(ContinuousScratchRefusedTest, ImpactWithoutSolverScratchStopsTheStep) {
    scene = std::make_unique<PhysicsSceneWorld>(TunnellingScenes::sphereShotsAtWall(false, 1));
    // Room for the step's own scratch, not for the impact solver's 128 KiB.
    constexpr int STACK_AREA_BYTES = 64 * 1024;
    hkpStepResult result = HK_STEP_RESULT_SUCCESS;
    int steps = 0;
    {
        RefusedScratchFrames refused(STACK_AREA_BYTES);
        for (; steps < 60 && result == HK_STEP_RESULT_SUCCESS; ++steps)
            result = scene->world->stepDeltaTime(scene->stepLength);
    }
    EXPECT_EQ(HK_STEP_RESULT_MEMORY_FAILURE_DURING_TOI_SOLVE, result) << "after " << steps << " steps";
    hkMemory::getInstance().memoryState = hkMemory::MEMORY_STATE_OK;
    EXPECT_TRUE(scene->step(30));
}

} // namespace
