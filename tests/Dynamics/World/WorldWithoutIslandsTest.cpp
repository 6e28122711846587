// A world built without islands files every moving body in one island that is always simulated: it has no
// deactivation, so a body asked to sleep leaves that island whole and awake, and the world still empties, takes
// bodies, changes motions and goes as any other.
#include "Dynamics/Action/hkpAction.h"
#include "Dynamics/World/hkpSimulationIsland.h"
#include "support/WorldTestContext.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class NoIslandsTestAction : public hkpAction {
public:
    void applyAction(const hkpStepInfo&) override {}
    void getEntities(hkArray<hkpEntity*>& out) override {
        for (hkpRigidBody* body : bodies)
            out.pushBack(body);
    }
    std::vector<hkpRigidBody*> bodies;
};

class WorldWithoutIslandsTest : public WorldTestContext {
protected:
    // Empty when sound: one island, in the active list, holding each given body of the world that is not fixed.
    static std::string fault(hkpWorld* world, const std::vector<hkpRigidBody*>& bodies) {
        if (!world->inactiveSimulationIslands.isEmpty())
            return std::to_string(world->inactiveSimulationIslands.getSize()) + " islands asleep";
        if (world->activeSimulationIslands.getSize() != 1)
            return std::to_string(world->activeSimulationIslands.getSize()) + " active islands";
        const hkpSimulationIsland* single = world->activeSimulationIslands[0];
        for (const hkpRigidBody* body : bodies) {
            if (body->world == world && body->getMotion()->type != hkpMotion::MOTION_FIXED &&
                body->simulationIsland != single)
                return "a moving body outside the single island";
        }
        return "";
    }
};

// Two bodies with nothing between them, one asked to sleep (which would part them if the island were split), then
// the world used on.
TEST_F(WorldWithoutIslandsTest, ABodyAskedToSleepLeavesTheSingleIslandAwakeAndWhole) {
    enum Then { EMPTIED, BODY_ADDED, MADE_FIXED_AND_DYNAMIC, DESTROYED };
    struct Case {
        const char* name;
        Then then;
    };
    const Case cases[] = {
        {"emptied", EMPTIED},
        {"a body added", BODY_ADDED},
        {"made fixed and dynamic again", MADE_FIXED_AND_DYNAMIC},
        {"destroyed", DESTROYED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        hkpWorld* world = makeWorld(false);
        std::vector<hkpRigidBody*> bodies = {makeBody(), makeBody()};
        for (hkpRigidBody* body : bodies)
            world->addEntity(body);
        auto* action = new NoIslandsTestAction();
        action->bodies = {bodies[0]};
        ASSERT_EQ(action, world->addAction(action));
        ASSERT_EQ(HK_STEP_RESULT_SUCCESS, world->stepDeltaTime(1.0f / 60.0f));
        bodies[0]->requestDeactivation();
        ASSERT_EQ(HK_STEP_RESULT_SUCCESS, world->stepDeltaTime(1.0f / 60.0f));
        // Were an island asleep or parted off, emptying the world would leave it empty in its list and walk it for
        // ever: such a world is left unreleased, so that the failure cannot stall the run.
        if (const std::string f = fault(world, bodies); !f.empty()) {
            m_worlds.pop_back();
            FAIL() << f;
        }
        EXPECT_TRUE(bodies[0]->isActive());

        switch (c.then) {
        case EMPTIED:
            world->removeAll();
            EXPECT_EQ(1, world->activeSimulationIslands.getSize());
            EXPECT_TRUE(world->activeSimulationIslands[0]->entities.isEmpty());
            for (hkpRigidBody* body : bodies)
                EXPECT_EQ(nullptr, body->world);
            EXPECT_EQ(nullptr, action->world);
            break;
        case BODY_ADDED:
            bodies.push_back(makeBody());
            world->addEntity(bodies.back());
            EXPECT_EQ(bodies[0]->simulationIsland, bodies.back()->simulationIsland);
            break;
        case MADE_FIXED_AND_DYNAMIC:
            bodies[1]->setMotionType(hkpMotion::MOTION_FIXED);
            bodies[1]->setMotionType(hkpMotion::MOTION_SPHERE_INERTIA);
            EXPECT_EQ(bodies[0]->simulationIsland, bodies[1]->simulationIsland);
            break;
        case DESTROYED:
            world->removeReference();
            m_worlds.pop_back();
            EXPECT_EQ(nullptr, action->world);
            break;
        }
        if (c.then != DESTROYED) {
            ASSERT_EQ(HK_STEP_RESULT_SUCCESS, world->stepDeltaTime(1.0f / 60.0f));
            EXPECT_EQ("", fault(world, bodies));
            if (action->world)
                world->removeAction(action);
        }
        EXPECT_EQ(1, action->getReferenceCount());
        action->removeReference();
    }
}

} // namespace
