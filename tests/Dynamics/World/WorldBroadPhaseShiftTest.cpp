// Shifting the world's broad phase: the world's box, the collision input's integer conversion and the border move
// by the shift the broad phase applied, and the entities' integer boxes are recomputed when asked.
#include "Collide/Shape/Convex/Box/hkpBoxShape.h"
#include "Common/Base/Types/Geometry/Aabb/hkAabb.h"
#include "Dynamics/Phantom/hkpAabbPhantom.h"
#include "Dynamics/World/BroadPhaseBorder/hkpBroadPhaseBorder.h"
#include "Dynamics/World/Util/hkpEntityAabbUtil.h"
#include "Dynamics/World/hkpSimulationIsland.h"
#include "Dynamics/World/hkpWorldCollisionInput.h"
#include "support/WorldTestContext.h"

#include <cstring>

namespace {

class WorldBroadPhaseShiftTest : public WorldTestContext {
protected:
    void SetUp() override {
        WorldTestContext::SetUp();
        // Default settings: the world has its border.
        hkpWorldCinfo info;
        world = new hkpWorld(info, HK_PHYSICS_WORLD_VERSION);
        m_worlds.push_back(world);
        box = new hkpBoxShape(hkVector4(1.0f, 1.0f, 1.0f), 0.0f);
    }
    void TearDown() override {
        box->removeReference();
        WorldTestContext::TearDown();
    }
    hkpRigidBody* addBox(const hkVector4& position, int motionType) {
        hkpRigidBodyCinfo info;
        info.shape = box;
        info.position = position;
        info.motionType = static_cast<hkInt8>(motionType);
        m_bodies.push_back(new hkpRigidBody(info));
        world->addEntity(m_bodies.back());
        return m_bodies.back();
    }

    hkpWorld* world = nullptr;
    hkpBoxShape* box = nullptr;
};

TEST_F(WorldBroadPhaseShiftTest, TheWorldBoxAndTheBorderMoveByTheEffectiveShift) {
    hkpBroadPhaseBorder* border = world->getBroadPhaseBorder();
    ASSERT_NE(border, nullptr);
    hkAabb before[6];
    for (int i = 0; i < 6; ++i)
        before[i] = border->phantoms[i]->getAabb();
    const hkVector4 minBefore = world->broadPhaseExtents[0];
    const hkVector4 maxBefore = world->broadPhaseExtents[1];

    hkVector4 effective;
    world->shiftBroadPhase(hkVector4(10.0f, 0.0f, 0.0f), effective, hkpWorld::SHIFT_BROADPHASE_IGNORE_ENTITY_AABBS);
    // A whole number of the broad phase's quanta, as near 10 as they come.
    EXPECT_NEAR(effective(0), 10.0f, 0.05f);
    EXPECT_EQ(effective(1), 0.0f);
    EXPECT_EQ(effective(2), 0.0f);

    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(world->broadPhaseExtents[0](k), minBefore(k) + effective(k));
        EXPECT_EQ(world->broadPhaseExtents[1](k), maxBefore(k) + effective(k));
    }
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        const hkAabb& now = border->phantoms[i]->getAabb();
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(now.min(k), before[i].min(k) + effective(k));
            EXPECT_EQ(now.max(k), before[i].max(k) + effective(k));
        }
    }
    // The broad phase itself and the integer conversion of the collision input moved with the world's box.
    hkVector4 bpMin, bpMax;
    world->getBroadPhase()->getExtents(bpMin, bpMax);
    EXPECT_NEAR(bpMin(0), world->broadPhaseExtents[0](0), 0.05f);
    EXPECT_NEAR(bpMax(0), world->broadPhaseExtents[1](0), 0.05f);
    EXPECT_NEAR(world->getCollisionInput()->aabb32Info[0](0), -world->broadPhaseExtents[0](0), 0.05f);
}

TEST_F(WorldBroadPhaseShiftTest, EntityBoxesAreRecomputedOnlyWhenAsked) {
    const struct {
        hkpWorld::CachedAabbUpdate mode;
        bool recomputed;
    } cases[] = {{hkpWorld::SHIFT_BROADPHASE_UPDATE_ENTITY_AABBS, true},
                 {hkpWorld::SHIFT_BROADPHASE_IGNORE_ENTITY_AABBS, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.recomputed);
        // One body in each kind of island: fixed, moving and asleep.
        hkpRigidBody* bodies[] = {addBox(hkVector4(0.0f, 0.0f, 0.0f), hkpMotion::MOTION_FIXED),
                                  addBox(hkVector4(5.0f, 0.0f, 0.0f), hkpMotion::MOTION_SPHERE_INERTIA),
                                  addBox(hkVector4(-5.0f, 0.0f, 0.0f), hkpMotion::MOTION_SPHERE_INERTIA)};
        world->removeEntity(bodies[2]);
        world->addEntity(bodies[2], HK_ENTITY_ACTIVATION_DO_NOT_ACTIVATE);
        ASSERT_FALSE(bodies[2]->simulationIsland->isInActiveList);

        hkAabbUint32 before[3];
        for (int i = 0; i < 3; ++i)
            before[i] = hkpGetIntegerAabb(bodies[i]->getCollidable()->boundingVolumeData);
        hkVector4 effective;
        world->shiftBroadPhase(hkVector4(10.0f, 0.0f, 0.0f), effective, c.mode);

        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            const hkAabbUint32 kept = hkpGetIntegerAabb(bodies[i]->getCollidable()->boundingVolumeData);
            // The box in the new integer space, as a fresh recomputation gives it.
            hkpEntity* e = bodies[i];
            hkpRecalcEntityAabbsBatch(*world->getCollisionInput(), &e, 1);
            const hkAabbUint32 fresh = hkpGetIntegerAabb(bodies[i]->getCollidable()->boundingVolumeData);
            EXPECT_EQ(std::memcmp(kept.min, fresh.min, sizeof(kept.min)) == 0, c.recomputed);
            EXPECT_EQ(std::memcmp(kept.min, before[i].min, sizeof(kept.min)) == 0, !c.recomputed);
        }
        for (hkpRigidBody* body : bodies)
            world->removeEntity(body);
    }
}

} // namespace
