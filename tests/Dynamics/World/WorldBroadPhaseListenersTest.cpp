// The entity-entity broad-phase listener: pairs become agents by the bodies' collision qualities, and an agent
// whose pair ends goes only after the simulation has dropped its time-of-impact events.
#include "support/WorldTestContext.h"

#include "Collide/Dispatch/hkpCollisionDispatcher.h"
#include "Collide/Shape/Convex/Sphere/hkpSphereShape.h"
#include "Dynamics/World/Util/hkpEntityAabbUtil.h"
#include "Dynamics/World/hkpSimulationIsland.h"
#include "agents/Machine/Nn/hkpAgentNnMachine.h"

#include <vector>

namespace {

// Records each agent it is told to forget, and whether the agent still joined its bodies at that moment.
class ToiRecordingSimulation : public hkpSimulation {
public:
    using hkpSimulation::hkpSimulation;
    void removeAgentToiEvents(hkpAgentNnEntry* entry) override {
        entries.push_back(entry);
        stillJoined.push_back(hkpAgentNnMachineFindAgent(entry->collidableA, entry->collidableB) == entry);
    }
    std::vector<hkpAgentNnEntry*> entries;
    std::vector<bool> stillJoined;
};

class WorldBroadPhaseListenersTest : public WorldTestContext {
protected:
    void SetUp() override {
        WorldTestContext::SetUp();
        sphere = new hkpSphereShape(0.5f);
        world = makeWorld();
        // A stream agent that keeps nothing: the test looks at the tracks only.
        hkpAgent3Funcs funcs;
        funcs.createFunc = [](const hkpAgent3Input&, hkpAgentEntry*, hkpAgentData* data) {
            return reinterpret_cast<hkpAgentData*>(reinterpret_cast<char*>(data) + 16);
        };
        funcs.destroyFunc = [](hkpAgentEntry*, hkpAgentData*, hkpContactMgr*, hkpConstraintOwner&,
                               hkpCollisionDispatcher*) {};
        world->collisionDispatcher->registerAgent3(&funcs, HK_SHAPE_SPHERE, HK_SHAPE_SPHERE);
        recorder = new ToiRecordingSimulation(world);
        world->simulation->removeReference();
        world->simulation = recorder;
    }
    void TearDown() override {
        sphere->removeReference();
        WorldTestContext::TearDown();
    }
    hkpRigidBody* addBody(const hkVector4& position, int qualityType = -1) {
        hkpRigidBodyCinfo info;
        info.shape = sphere;
        info.position = position;
        info.qualityType = static_cast<hkInt8>(qualityType);
        m_bodies.push_back(new hkpRigidBody(info));
        world->addEntity(m_bodies.back());
        return m_bodies.back();
    }
    void moveBody(hkpRigidBody* body, const hkVector4& position) {
        body->setPosition(position);
        hkpEntity* entity = body;
        hkpInvalidateEntityAabbs(&entity, 1);
        world->simulation->collideEntitiesBroadPhase(&entity, 1, world);
    }

    hkpWorld* world = nullptr;
    hkpSphereShape* sphere = nullptr;
    ToiRecordingSimulation* recorder = nullptr;
};

TEST_F(WorldBroadPhaseListenersTest, AnEndingPairDropsItsToiEventsOnceBeforeItsAgentGoes) {
    hkpRigidBody* a = addBody(hkVector4(0.0f, 0.0f, 0.0f));
    hkpRigidBody* b = addBody(hkVector4(0.6f, 0.0f, 0.0f));
    hkpAgentNnEntry* agent = hkpAgentNnMachineFindAgent(a->getCollidable(), b->getCollidable());
    ASSERT_NE(agent, nullptr);

    moveBody(b, hkVector4(10.0f, 0.0f, 0.0f));
    ASSERT_EQ(recorder->entries.size(), 1u);
    EXPECT_EQ(recorder->entries[0], agent);
    EXPECT_TRUE(recorder->stillJoined[0]);
    EXPECT_EQ(hkpAgentNnMachineFindAgent(a->getCollidable(), b->getCollidable()), nullptr);
}

// Quality type 0 is the fixed quality: two fixed-quality bodies never collide, whatever their boxes do.
TEST_F(WorldBroadPhaseListenersTest, APairWhoseQualitiesNeverCollideGetsNoAgent) {
    hkpRigidBody* a = addBody(hkVector4(0.0f, 0.0f, 0.0f), 0);
    hkpRigidBody* b = addBody(hkVector4(0.6f, 0.0f, 0.0f), 0);
    ASSERT_EQ(world->collisionDispatcher->collisionQualityIndex[0][0], 0);
    EXPECT_EQ(hkpAgentNnMachineFindAgent(a->getCollidable(), b->getCollidable()), nullptr);
}

} // namespace
