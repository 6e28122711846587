// The malleable and breakable wrappers nested in each other: whatever the inner data asks of the island (its set-up
// call before each solve, its runtime) reaches it through the outer one.
#include "Collide/Filter/Constraint/hkpConstraintListener.h"
#include "constraints/Data/BallAndSocket/hkpBallAndSocketConstraintData.h"
#include "constraints/Data/Breakable/hkpBreakableConstraintData.h"
#include "constraints/Data/Malleable/hkpMalleableConstraintData.h"
#include "scenes/JointScenes.h"
#include "support/BaseTestContext.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

class ConstraintWrapperNestingTest : public BaseTestContext {};

namespace {

struct WrapperNestingBreaks : hkpConstraintListener {
    void constraintBroken(const hkpConstraintBrokenEvent&) override { ++broken; }
    int broken = 0;
};

// The data made for one case; the outermost is the last, each holds the one before it.
struct WrapperNestingChain {
    hkpConstraintData* wrap(hkpConstraintData* data) {
        made.push_back(data);
        return data;
    }
    hkpBreakableConstraintData* breakable(hkpConstraintData* inner, hkReal limit) {
        auto* data = new hkpBreakableConstraintData(inner);
        data->solverResultLimit = limit;
        wrap(data);
        return data;
    }
    hkpMalleableConstraintData* malleable(hkpConstraintData* inner) {
        auto* data = new hkpMalleableConstraintData(inner);
        // Rows as hard as the bare joint's: whether the body falls then says only whether the joint broke.
        data->setStrength(1.0f);
        wrap(data);
        return data;
    }
    ~WrapperNestingChain() {
        for (hkpConstraintData* data : made)
            data->removeReference();
    }
    std::vector<hkpConstraintData*> made;
};

struct WrapperNestingCase {
    const char* name;
    std::function<hkpConstraintData*(WrapperNestingChain&, hkpConstraintData* joint)> build;
    bool breaks;
};

} // namespace

// A 1 kg box hung from the world at its centre by a ball-and-socket whose breakable allows 0.001 N s a step: the
// joint takes m g dt = 0.16 N s in its first step, breaks in the second step's set-up and the box falls freely; a
// limit of 1000 N s holds it.
TEST_F(ConstraintWrapperNestingTest, ABreakableBreaksAtAnyDepthOfWrappers) {
    using Chain = WrapperNestingChain;
    const WrapperNestingCase cases[] = {
        {"breakable", [](Chain& c, hkpConstraintData* j) { return c.breakable(j, 0.001f); }, true},
        {"malleable around breakable",
         [](Chain& c, hkpConstraintData* j) { return c.malleable(c.breakable(j, 0.001f)); }, true},
        {"breakable around malleable",
         [](Chain& c, hkpConstraintData* j) { return c.breakable(c.malleable(j), 0.001f); }, true},
        {"strong breakable around weak breakable",
         [](Chain& c, hkpConstraintData* j) { return c.breakable(c.breakable(j, 0.001f), 1000.0f); }, true},
        {"malleable around strong breakable",
         [](Chain& c, hkpConstraintData* j) { return c.malleable(c.breakable(j, 1000.0f)); }, false},
    };
    for (const WrapperNestingCase& k : cases) {
        SCOPED_TRACE(k.name);
        JointSceneDescription d;
        d.bodies.push_back(jointSceneBox(hkVector4(0.2f, 0.2f, 0.2f), 1.0f, hkVector4(0.0f, 0.0f, 0.0f)));
        JointSceneInWorld scene(d);
        WrapperNestingBreaks breaks;
        scene.world->addConstraintListener(&breaks);
        WrapperNestingChain chain;
        hkpConstraintData* joint = chain.wrap(new hkpBallAndSocketConstraintData());
        scene.addConstraint(0, -1, k.build(chain, joint));
        ASSERT_TRUE(scene.step(30));
        // Half a second of free fall is 1.2 m; a held box stays at its pivot.
        const hkReal drop = -scene.bodies[0]->getTransform().getTranslation()(1);
        if (k.breaks) {
            EXPECT_EQ(1, breaks.broken);
            EXPECT_GT(drop, 1.0f);
        } else {
            EXPECT_EQ(0, breaks.broken);
            EXPECT_LT(drop, 0.01f);
        }
        scene.world->removeConstraintListener(&breaks);
    }
}
