#pragma once
// How soon a scene family falls asleep over a set of seeds. One seed's frame is chaos: a change that only reorders
// rounding moves it by several frames either way, so a family is judged by its median and slowest seed.
#include "Dynamics/World/hkpWorld.h"
#include "scenes/PhysicsSceneWorld.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <vector>

// The frame (of four steps) by which no island of the scene is active, or `limit` when it is not reached by then. A
// failed step never sleeps: it stands past every bound.
inline int sceneSleepFrame(const PhysicsScene& scene, int limit = 600) {
    PhysicsSceneWorld s(scene);
    int frame = 0;
    while (frame < limit && s.world->getActiveSimulationIslands().getSize() != 0) {
        if (!s.step(4))
            return std::numeric_limits<int>::max();
        ++frame;
    }
    return frame;
}

struct SceneSleepFrames {
    std::vector<int> frames; // per seed, in the order run
    double median = 0.0;
    int slowest = 0;
};

using SceneFamily = PhysicsScene (*)(unsigned seed);

// The family's scene for each seed of [first, first + count), each in a fresh world.
inline SceneSleepFrames sceneSleepFramesOverSeeds(SceneFamily family, unsigned first, unsigned count) {
    SceneSleepFrames result;
    for (unsigned seed = first; seed < first + count; ++seed)
        result.frames.push_back(sceneSleepFrame(family(seed)));
    std::vector<int> sorted = result.frames;
    std::sort(sorted.begin(), sorted.end());
    const std::size_t n = sorted.size();
    result.median = n == 0 ? 0.0 : (n % 2 ? sorted[n / 2] : 0.5 * (double(sorted[n / 2 - 1]) + sorted[n / 2]));
    result.slowest = n == 0 ? 0 : sorted.back();
    return result;
}

// A scene family over a set of seeds and the median and slowest frame by which it slept on the build it was last
// judged on.
struct SceneSleepBound {
    const char* name;
    SceneFamily scene;
    unsigned firstSeed;
    unsigned seeds;
    double median;
    int slowest;
};

// The family sleeps as soon as it used to: its median and its slowest seed each by the recorded figure with a few
// frames to spare.
inline void expectSleepsAsSoonAsItUsedTo(const SceneSleepBound& bound, int spareFrames) {
    SCOPED_TRACE(bound.name);
    const SceneSleepFrames f = sceneSleepFramesOverSeeds(bound.scene, bound.firstSeed, bound.seeds);
    std::printf("[ asleep   ] %s, seeds %u to %u: median frame %.1f, slowest %d; per seed", bound.name,
                bound.firstSeed, bound.firstSeed + bound.seeds - 1, f.median, f.slowest);
    for (const int frame : f.frames)
        std::printf(" %d", frame);
    std::printf("\n");
    EXPECT_LE(f.median, bound.median + spareFrames);
    EXPECT_LE(f.slowest, bound.slowest + spareFrames);
}
