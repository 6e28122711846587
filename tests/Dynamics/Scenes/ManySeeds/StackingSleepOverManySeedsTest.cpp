// How soon the toppled piles fall asleep, judged over many seeds: any change that only reorders rounding moves a seed's
// frame by several frames either way, at times by tens, so only a family's median and slowest seed over a large set
// tell a stack that settles later from chaos.
#include "scenes/PhysicsScenes.h"
#include "support/PhysicsTestContext.h"
#include "support/SceneSleepFrames.h"

class StackingSleepOverManySeedsTest : public PhysicsTestContext {};

TEST_F(StackingSleepOverManySeedsTest, PileFamiliesFallAsleepAsSoonAsTheyUsedTo) {
    const SceneSleepBound families[] = {
        {"pile", &PhysicsScenes::pile, 0u, 64u, 51.0, 127},
        {"small piles", &PhysicsScenes::smallPiles, 0u, 64u, 38.0, 58},
    };
    for (const SceneSleepBound& family : families)
        expectSleepsAsSoonAsItUsedTo(family, 3);
}
