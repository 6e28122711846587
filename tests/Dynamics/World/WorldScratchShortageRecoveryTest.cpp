// A pile of boxes whose thread runs short of scratch for a few steps in the middle of a run, then gets it back
// without anyone clearing the memory manager's flag (as the game does not): the world steps on by itself, and its
// agents are those of the boxes whose boxes overlap, neither a pair lost during the shortage nor one left behind.
#include "support/RefusedScratchFrames.h"
#include "support/ScratchShortagePile.h"

namespace {

class WorldScratchShortageRecoveryTest : public ScratchShortagePile {};

TEST_F(WorldScratchShortageRecoveryTest, PairsMatchTheOverlapsAfterAShortageMidRun) {
    // From no stack area at all to one that runs out part way through a step.
    for (const int stackAreaBytes : {0, 64, 256, 1024, 2048}) {
        SCOPED_TRACE(stackAreaBytes);
        makePile();
        ASSERT_TRUE(frames(10));
        {
            RefusedScratchFrames refused(stackAreaBytes);
            int failed = 0;
            for (int s = 0; s < 12; ++s)
                failed += world->stepDeltaTime(STEP) != HK_STEP_RESULT_SUCCESS;
            EXPECT_GT(failed, 0);
        }
        // The first steps with memory back may still report the shortage they resume from; after that, every one
        // succeeds.
        for (int s = 0; s < 4; ++s)
            world->stepDeltaTime(STEP);
        ASSERT_TRUE(frames(30));
        expectAgentsOfOverlaps();
        expectPileInPlace();
        m_pile.clear();
    }
}

} // namespace
