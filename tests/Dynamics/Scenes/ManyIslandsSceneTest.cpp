// Worlds past 65,535: more islands than a 16-bit index can name, and one island of more bodies than a 16-bit count
// holds. Every body must move, every island must stand at its index, and taking a body out must take out its own
// island alone; in the discrete and the multithreaded world.
#include "Common/Base/Algorithm/UnionFind/hkUnionFind.h"
#include "Common/serialization/JobQueue/hkJobQueue.h"
#include "Dynamics/Action/hkpAction.h"
#include "Dynamics/World/hkpSimulationIsland.h"
#include "support/PhysicsTestContext.h"

#include <vector>

namespace {

constexpr int MANY_BODIES = 65537;

// One action over every body it is given, in order: enough to tie a whole island together.
struct ManyIslandsTie : hkpAction {
    explicit ManyIslandsTie(const hkArray<hkpEntity*>& all) : bodies(all.begin(), all.end()) {}
    void applyAction(const hkpStepInfo&) override {}
    void getEntities(hkArray<hkpEntity*>& out) override {
        for (hkpEntity* e : bodies)
            out.pushBack(e);
    }
    std::vector<hkpEntity*> bodies;
};

class ManyIslandsSceneTest : public PhysicsTestContext {
protected:
    hkpWorld* makeWorld(int simulationType, bool islands) {
        hkpWorldCinfo info;
        setGameSettings(info);
        info.simulationType = static_cast<hkInt8>(simulationType);
        info.enableSimulationIslands = islands;
        info.minDesiredIslandSize = 0;
        return PhysicsTestContext::makeWorld(info);
    }
    // Shapeless bodies, each falling freely from its own place (a body of no shape never collides).
    std::vector<hkpRigidBody*> addFallingBodies(int n) {
        std::vector<hkpRigidBody*> bodies;
        bodies.reserve(size_t(n));
        for (int i = 0; i < n; ++i) {
            hkpRigidBodyCinfo info;
            info.motionType = hkpMotion::MOTION_SPHERE_INERTIA;
            info.mass = 1.0f;
            info.position.set(float(i % 256), 100.0f, float(i / 256));
            m_bodies.push_back(new hkpRigidBody(info));
            bodies.push_back(m_bodies.back());
        }
        world->addEntityBatch(reinterpret_cast<hkpEntity* const*>(bodies.data()), n);
        return bodies;
    }
    static int unmoved(const std::vector<hkpRigidBody*>& bodies) {
        int n = 0;
        for (const hkpRigidBody* b : bodies)
            n += b->world && b->getTransform().getTranslation()(1) == 100.0f ? 1 : 0;
        return n;
    }
    void expectListedAtTheirIndices() {
        const hkArray<hkpSimulationIsland*>& active = world->activeSimulationIslands;
        int stray = 0;
        for (int i = 0; i < active.getSize(); ++i)
            stray += active[i]->storageIndex != hkUint32(i) || active[i]->entities.isEmpty() ? 1 : 0;
        EXPECT_EQ(0, stray);
    }
};

TEST_F(ManyIslandsSceneTest, MoreIslandsThanSixteenBitsNameAllMoveAndLeaveOneByOne) {
    makeWorld(hkpWorldCinfo::SIMULATION_DISCRETE, true);
    std::vector<hkpRigidBody*> bodies;
    // One island per body: added one by one, each lands in an island of its own.
    for (int i = 0; i < MANY_BODIES; ++i) {
        hkpRigidBodyCinfo info;
        info.motionType = hkpMotion::MOTION_SPHERE_INERTIA;
        info.mass = 1.0f;
        info.position.set(float(i % 256), 100.0f, float(i / 256));
        m_bodies.push_back(new hkpRigidBody(info));
        bodies.push_back(m_bodies.back());
        world->addEntity(bodies.back());
    }
    ASSERT_EQ(MANY_BODIES, world->activeSimulationIslands.getSize());
    expectListedAtTheirIndices();
    ASSERT_TRUE(step());
    EXPECT_EQ(0, unmoved(bodies));

    // The bodies of the islands at 65,536 and 65,535 leave; island 0 and its body stay.
    hkpSimulationIsland* first = world->activeSimulationIslands[0];
    for (const int index : {65536, 65535}) {
        hkpEntity* leaving = world->activeSimulationIslands[index]->entities[0];
        EXPECT_TRUE(world->removeEntity(leaving));
        expectListedAtTheirIndices();
    }
    EXPECT_EQ(MANY_BODIES - 2, world->activeSimulationIslands.getSize());
    EXPECT_EQ(first, world->activeSimulationIslands[0]);
    const float before = bodies[0]->getTransform().getTranslation()(1);
    ASSERT_TRUE(step());
    EXPECT_LT(bodies[0]->getTransform().getTranslation()(1), before);
}

TEST_F(ManyIslandsSceneTest, AMultithreadedIslandOfMoreBodiesThanSixteenBitsCountMovesThemAll) {
    makeWorld(hkpWorldCinfo::SIMULATION_MULTITHREADED, false);
    const std::vector<hkpRigidBody*> bodies = addFallingBodies(MANY_BODIES);
    ASSERT_EQ(1, world->activeSimulationIslands.getSize());
    ASSERT_EQ(MANY_BODIES, world->activeSimulationIslands[0]->entities.getSize());
    hkJobQueue queue(hkJobQueue::Cinfo{});
    hkpWorld::registerWithJobQueue(&queue);
    world->stepMultithreaded(&queue, nullptr, STEP);
    EXPECT_EQ(0, unmoved(bodies));
}

// The connectivity test reads each body's place in its island; past 65,535 bodies the stored 16-bit place wraps.
TEST_F(ManyIslandsSceneTest, AnIslandPastSixteenBitsTiedByOneActionIsFullyConnected) {
    makeWorld(hkpWorldCinfo::SIMULATION_DISCRETE, false);
    addFallingBodies(MANY_BODIES);
    hkpSimulationIsland* island = world->activeSimulationIslands[0];
    auto* tie = new ManyIslandsTie(island->entities);
    world->addAction(tie);
    hkArray<int> parents;
    hkUnionFind unionFind(parents, MANY_BODIES);
    EXPECT_TRUE(island->isFullyConnected(unionFind, parents));
    world->removeAction(tie);
    tie->removeReference();
}

} // namespace
