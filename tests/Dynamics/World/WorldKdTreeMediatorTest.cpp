// The kd-tree mediator over a real world's bodies: a body whose broad-phase box was emptied gets a fresh one
// through the world before the build, and the tree then finds it where it is.
#include "Collide/BroadPhase/hkpBroadPhase.h"
#include "Collide/KdTree/hkKdTree.h"
#include "Collide/Query/Caster/hkpCollidableMediator.h"
#include "Collide/Shape/Convex/Sphere/hkpSphereShape.h"
#include "Dynamics/World/Util/hkpEntityAabbUtil.h"
#include "support/KdTreeTestUtil.h"
#include "support/WorldTestContext.h"

namespace {

class WorldKdTreeMediatorTest : public WorldTestContext {};

TEST_F(WorldKdTreeMediatorTest, EmptyBoxIsRefreshedThroughTheWorld) {
    hkpWorld* world = makeWorld();
    hkpSphereShape* sphere = new hkpSphereShape(1.0f);
    hkArray<hkpCollidable*> collidables;
    hkpEntity* entities[3];
    // The bodies stand at x = 0, 10 and 20 with y = 5, so with a radius of 1 their spheres lie far
    // apart and a small query can pick out just one.
    for (int i = 0; i < 3; ++i) {
        hkpRigidBodyCinfo info;
        info.shape = sphere;
        info.position = hkVector4(10.0f * hkReal(i), 5.0f, 0.0f);
        info.motionType = hkpMotion::MOTION_FIXED;
        m_bodies.push_back(new hkpRigidBody(info));
        world->addEntity(m_bodies.back());
        entities[i] = m_bodies.back();
        collidables.pushBack(m_bodies.back()->getCollidableRw());
    }
    // Taken by value, because emptying the box overwrites the same member and the old bounds are
    // needed for the comparison.
    const hkpCollidableBoundingVolumeData before = collidables[1]->boundingVolumeData;
    hkpInvalidateEntityAabbs(&entities[1], 1);
    ASSERT_FALSE(collidables[1]->boundingVolumeData.isValid());

    // The refresh has to happen in this constructor, as the box is checked before any tree is
    // built.
    hkpCollidableMediator mediator(&collidables, world);
    ASSERT_TRUE(collidables[1]->boundingVolumeData.isValid());
    for (int a = 0; a < 3; ++a) {
        // Exact equality is fair here: the fixed body has not moved, so the recomputed box must
        // repeat the old one.
        EXPECT_EQ(collidables[1]->boundingVolumeData.min[a], before.min[a]);
        EXPECT_EQ(collidables[1]->boundingVolumeData.max[a], before.max[a]);
    }

    hkVector4 worldMin, worldMax;
    world->getBroadPhase()->getExtents(worldMin, worldMax);
    KdBuiltTree built;
    kdBuildSingle(built.tree, mediator, hkAabb(worldMin, worldMax), false);
    hkArray<hkUint32> hits;
    // This box spans x from 9.9 to 10.1 around the middle centre, while the neighbours end at x =
    // 1 and begin at x = 19.
    hkKdTreeQueryAabb(built.tree, hkAabb(hkVector4(9.9f, 4.9f, -0.1f), hkVector4(10.1f, 5.1f, 0.1f)), hits);
    ASSERT_EQ(hits.getSize(), 1);
    // A hit is the broad-phase serial of a collidable, not its index in the array.
    EXPECT_EQ(hits[0], collidables[1]->broadPhaseHandle.getSerial());
    collidables.clear();
    hkArrayFreeStorage(collidables, sizeof(hkpCollidable*));
    sphere->removeReference();
}

} // namespace
