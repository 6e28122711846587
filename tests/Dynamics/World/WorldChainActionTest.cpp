// A chain constraint's action lives and leaves with its chain: whatever takes the chain out of the world takes the
// action out too, once, so a scene that frees both afterwards leaves the world nothing to call.
#include "scenes/ChainScenes.h"
#include "scenes/JointScenes.h"
#include "support/PhysicsTestContext.h"

#include <gtest/gtest.h>

class WorldChainActionTest : public PhysicsTestContext {};

// Chains of 16 links in the game's world: the free end of each swings out of the broad phase and is made fixed, so
// the chain's action stops naming it. The scene then removes its chains and frees their actions, and the world,
// destroyed after, must not reach any of them through the fixed end.
TEST_F(WorldChainActionTest, SceneWithSixteenLinkChainsIsDestroyedCleanly) {
    {
        ChainSceneInWorld chains(3, 16, jointSceneGameWorld(16));
        ASSERT_TRUE(chains.step(300));
    }
}
