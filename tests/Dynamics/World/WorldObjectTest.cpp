/*
 * Exercises the state a body carries itself: its properties, starting values, listener lists,
 * activation, constraint lists and memory statistics. Bodies from make() belong to the fixture,
 * which drops their reference in TearDown, after the test function has returned. Anything on a
 * test's stack that such a body points to, be it a listener, a world or an island, therefore has
 * to be detached before the test ends. Worlds and islands are attached by hand where a test needs
 * them, by writing the body's fields directly.
 */
#include "Dynamics/Entity/hkpRigidBody.h"
#include "Dynamics/World/hkpSimulationIsland.h"
#include "Dynamics/World/hkpWorld.h"
#include "Dynamics/World/hkpWorldCinfo.h"
#include "support/BaseTestContext.h"
#include "support/RecordingStatisticsCollector.h"

#include "Collide/Reflection/hkpPhysicsClasses.h"

#include "Collide/Agent/Collidable/hkpLinkedCollidable.h"
#include "Collide/Filter/hkpFilterWorldAccess.h"

namespace {

class WorldObjectTest : public BaseTestContext {
protected:
    // The creation reference stays with m_bodies, so a test must not release what it gets here; a
    // body whose deletion is itself under test is created directly instead.
    hkpRigidBody* make(int motionType = hkpMotion::MOTION_DYNAMIC) {
        hkpRigidBodyCinfo info;
        info.motionType = static_cast<hkInt8>(motionType);
        m_bodies.push_back(new hkpRigidBody(info));
        return m_bodies.back();
    }
    // Bodies go before the base fixture is torn down, so their destructors still run in the
    // environment the base class set up.
    void TearDown() override {
        for (hkpRigidBody* b : m_bodies)
            b->removeReference();
        BaseTestContext::TearDown();
    }
    std::vector<hkpRigidBody*> m_bodies;
};

TEST_F(WorldObjectTest, PropertiesKeepTheFirstValueAndTheirOrder) {
    hkpRigidBody* body = make();
    body->addProperty(1, 10);
    body->addProperty(2, 20);
    body->addProperty(3, 30);
    // Key 2 is already present, so this add is ignored: the list stays at three entries and key 2
    // keeps 20, not 99. Only editProperty overwrites a value.
    body->addProperty(2, 99);
    EXPECT_EQ(body->properties.getSize(), 3);
    EXPECT_EQ(body->properties[1].value.data, 20u);
    body->editProperty(2, 21);
    // Removal returns the stored value and closes the gap without reordering, so keys 1, 2, 3
    // become 1, 3. Removing key 2 again finds nothing and returns 0.
    EXPECT_EQ(body->removeProperty(2), 21u);
    ASSERT_EQ(body->properties.getSize(), 2);
    EXPECT_EQ(body->properties[0].key, 1u);
    EXPECT_EQ(body->properties[1].key, 3u);
    EXPECT_EQ(body->removeProperty(2), 0u);
    EXPECT_EQ(body->properties.getSize(), 2);

    hkpRigidBody* empty = make();
    // Remembers the buffer, to show that copying from an empty list sets the size to 0 but keeps
    // the memory already allocated.
    const void* storage = body->properties.begin();
    body->copyProperties(empty);
    EXPECT_EQ(body->properties.getSize(), 0);
    EXPECT_EQ(body->properties.begin(), storage);
    // Both lists are empty here, the case with nothing to copy on either side. The next copy
    // brings two entries into a list that has held none so far.
    empty->copyProperties(body);
    body->addProperty(4, 40);
    body->addProperty(5, 50);
    empty->copyProperties(body);
    ASSERT_EQ(empty->properties.getSize(), 2);
    EXPECT_EQ(empty->properties[1].value.data, 50u);

    // Copied from itself the list is already the copy.
    empty->copyProperties(empty);
    ASSERT_EQ(empty->properties.getSize(), 2);
    EXPECT_EQ(empty->properties[0].key, 4u);
    EXPECT_EQ(empty->properties[1].value.data, 50u);
}

TEST_F(WorldObjectTest, AFreshObjectIsOutsideEverything) {
    hkpRigidBody* body = make();
    const hkpLinkedCollidable& c = body->collidable;
    // The box starts inverted, with min above max, so it counts as invalid until a real one is
    // computed.
    EXPECT_GT(c.boundingVolumeData.min[0], c.boundingVolumeData.max[0]);
    EXPECT_EQ(c.allowedPenetrationDepth, -1.0f);
    EXPECT_EQ(body->getWorld(), nullptr);
    EXPECT_EQ(body->uid, 0xFFFFFFFFu);
    EXPECT_EQ(body->storageIndex, 0xFFFF);
    EXPECT_EQ(c.broadPhaseHandle.getType(), hkpWorldObject::BROAD_PHASE_ENTITY);
    EXPECT_EQ(c.broadPhaseHandle.getOwner(), &c);
    // ownerOffset is a byte distance from the collidable to the object that holds it; adding it to
    // the collidable's address must give the body's address.
    EXPECT_EQ(reinterpret_cast<const char*>(&c) + c.ownerOffset, reinterpret_cast<const char*>(body));
    EXPECT_EQ(body->multiThreadCheck.threadId, 0xFFFFFFD1u);
    EXPECT_EQ(body->constraintsMaster.getCapacityAndFlags(), 0x8000);
    // The cast is needed because 0x80000000 does not fit a signed int, the type the flags are
    // compared as.
    EXPECT_EQ(body->constraintsSlave.getCapacityAndFlags(), static_cast<int>(0x80000000u));


    // Before a body derives it, the quality is unset.
    hkpEntity* entity = new hkpEntity(nullptr);
    EXPECT_EQ(entity->collidable.broadPhaseHandle.objectQualityType, -1);
    EXPECT_EQ(entity->collidable.allowedPenetrationDepth, -1.0f);
    EXPECT_FALSE(entity->collidable.boundingVolumeData.isValid());
    // Created without make(), so the test holds the only reference and has to drop it itself.
    entity->removeReference();
}

// Overrides no callback; it exists so that one object can be registered in each of the three kinds
// of listener list.
struct WorldObjectTestListener : hkpCollisionListener, hkpEntityListener, hkpEntityActivationListener {};

TEST_F(WorldObjectTest, ListenersReuseTheFirstFreeSlotAndDeallocationKeepsListsInUse) {
    hkpRigidBody* body = make();
    WorldObjectTestListener a, b;
    body->addCollisionListener(&a);
    body->addCollisionListener(&b);
    // Removal empties the slot instead of shifting the rest, so the list goes from a, b to empty,
    // b. Adding a again fills slot 0, and the size stays 2.
    body->removeCollisionListener(&a);
    body->addCollisionListener(&a);
    ASSERT_EQ(body->collisionListeners.getSize(), 2);
    EXPECT_EQ(body->collisionListeners[0], &a);
    body->removeCollisionListener(&b);
    // Removing a listener that is not there changes nothing.
    body->removeCollisionListener(&b);
    // The extended listener block is made on demand, and a removal must not be what creates it.
    body->removeActivationListener(&a);
    EXPECT_EQ(body->extendedListeners, nullptr);

    body->addEntityListener(&a);
    body->addActivationListener(&b);
    body->removeActivationListener(&b);
    // A list is freed only when none of its slots is in use. The collision list still holds a, so
    // it keeps both slots, the second one empty; the activation list is dropped to size 0, while
    // the block around it survives because the entity list has an entry.
    body->deallocateInternalArrays();
    EXPECT_EQ(body->collisionListeners.getSize(), 2);
    EXPECT_EQ(body->collisionListeners[0], &a);
    ASSERT_NE(body->extendedListeners, nullptr);
    EXPECT_EQ(body->extendedListeners->entityListeners.getSize(), 1);
    EXPECT_EQ(body->extendedListeners->activationListeners.getSize(), 0);

    body->removeCollisionListener(&a);
    body->removeEntityListener(&a);
    // With no listener left anywhere, the collision list gives up its storage and the whole
    // extended block is deleted.
    body->deallocateInternalArrays();
    EXPECT_EQ(body->collisionListeners.getSize(), 0);
    EXPECT_FALSE(body->collisionListeners.ownsStorage());
    EXPECT_EQ(body->extendedListeners, nullptr);

    // Lists emptied that way grow again into storage of their own, freed with the body.
    body->addCollisionListener(&b);
    body->addEntityListener(&b);
    EXPECT_EQ(body->collisionListeners[0], &b);
    EXPECT_TRUE(body->collisionListeners.ownsStorage());
    EXPECT_TRUE(body->extendedListeners->entityListeners.ownsStorage());
    // The body outlives this scope (the fixture releases it): its deletion must not call the stack listener.
    body->removeCollisionListener(&b);
    body->removeEntityListener(&b);
}

struct WorldObjectTestDeletionListener : hkpEntityListener {
    std::vector<hkpEntity*> deleted;
    void entityDeletedCallback(hkpEntity* e) override { deleted.push_back(e); }
};

TEST_F(WorldObjectTest, TheEntityListenersHearOfTheDeletion) {
    WorldObjectTestDeletionListener listener;
    // Not taken from make(): the release below is the last one, and TearDown would otherwise
    // release a deleted body.
    hkpRigidBody* body = new hkpRigidBody(hkpRigidBodyCinfo());
    body->addEntityListener(&listener);
    body->removeReference();
    ASSERT_EQ(listener.deleted.size(), 1u);
    // Compares addresses only; the body is gone by now and must not be dereferenced.
    EXPECT_EQ(listener.deleted[0], body);
}

TEST_F(WorldObjectTest, ActivationOutsideAWorldOrOfAnActiveIslandChangesNothing) {
    hkpRigidBody* body = make();
    // A marker value: if any of the three calls below reset the counter, it would no longer read
    // 0x1234.
    body->getMotion()->deactivationNumInactiveFrames[0] = 0x1234;
    body->activate();
    body->deactivate();
    body->requestActivation();
    EXPECT_FALSE(body->isActive());
    EXPECT_EQ(body->getMotion()->deactivationNumInactiveFrames[0], 0x1234);

    hkpWorldCinfo worldInfo;
    worldInfo.borderReaction = hkpWorldCinfo::BORDER_NONE;
    hkpWorld world(worldInfo, HK_PHYSICS_WORLD_VERSION);
    hkpSimulationIsland island(&world);
    island.wantsActive = 1;
    island.entities.pushBack(body);
    body->world = &world;
    body->simulationIsland = &island;
    // The island already wants to be active, so the call changes nothing and the marker survives.
    body->activate();
    EXPECT_EQ(body->getMotion()->deactivationNumInactiveFrames[0], 0x1234);
    body->deactivate();
    EXPECT_EQ(island.wantsActive, 0);
    // Comparing the bits makes the check exact, with no rounding tolerance.
    EXPECT_EQ(std::bit_cast<hkUint32>(body->getMotion()->deactivationRefPosition[1](3)), 0x7F7FFFEEu);
    body->activate();
    EXPECT_EQ(island.wantsActive, 1);
    // The mask leaves the top two bits out of the check. The marker 0x1234 lies wholly in the
    // lower 14 bits, so a zero here proves that the counter was reset.
    EXPECT_EQ(body->getMotion()->deactivationNumInactiveFrames[0] & 0x3FFF, 0);

    hkpRigidBody* fixed = make(hkpMotion::MOTION_FIXED);
    fixed->world = &world;
    island.wantsActive = 0;
    fixed->simulationIsland = &island;
    // A fixed body must not wake an island, even one that is inactive and reachable through its
    // pointer.
    fixed->activate();
    EXPECT_EQ(island.wantsActive, 0);
    // The world and island are locals that die with this scope, while both bodies live until
    // TearDown, so the pointers are cleared first.
    fixed->world = nullptr;
    fixed->simulationIsland = nullptr;
    body->world = nullptr;
    body->simulationIsland = nullptr;
}

TEST_F(WorldObjectTest, ConstraintsListMastersFirst) {
    hkpRigidBody* body = make();
    // Made-up addresses that serve as identities. They hold only as long as nothing follows them,
    // neither the calls below nor the destruction of the body.
    hkpConstraintInstance* instances[3] = {reinterpret_cast<hkpConstraintInstance*>(0x10),
                                           reinterpret_cast<hkpConstraintInstance*>(0x20),
                                           reinterpret_cast<hkpConstraintInstance*>(0x30)};
    hkpConstraintInternal master = {};
    master.constraint = instances[0];
    body->constraintsMaster.pushBack(master);
    master.constraint = instances[1];
    body->constraintsMaster.pushBack(master);
    body->constraintsSlave.pushBack(instances[2]);
    EXPECT_EQ(body->getNumConstraints(), 3);
    // Indices run through the masters first and then the slaves: with two masters, index 2 is
    // slave 0.
    EXPECT_EQ(body->getConstraint(2), instances[2]);
    hkArray<hkpConstraintInstance*> all;
    body->getAllConstraints(all);
    ASSERT_EQ(all.getSize(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(all[i], instances[i]);
    EXPECT_EQ(hkpFilterWorldAccess::get().getConstraint(body, 1), instances[1]);
    EXPECT_EQ(hkpFilterWorldAccess::get().getCollidable(body), &body->collidable);
}

TEST_F(WorldObjectTest, TheCollisionLayerSeesWhetherACollidablesOwnerIsFixed) {
    ASSERT_NE(hkpLinkedCollidable::s_isOwnerFixed, nullptr);
    EXPECT_TRUE(hkpLinkedCollidable::s_isOwnerFixed(make(hkpMotion::MOTION_FIXED)->collidable));
    EXPECT_FALSE(hkpLinkedCollidable::s_isOwnerFixed(make(hkpMotion::MOTION_KEYFRAMED)->collidable));
    // A bare collidable of phantom type with no rigid body behind it; the function has to answer
    // false from that alone.
    hkpLinkedCollidable phantomLike(nullptr, nullptr, hkpWorldObject::BROAD_PHASE_PHANTOM);
    EXPECT_FALSE(hkpLinkedCollidable::s_isOwnerFixed(phantomLike));
}

TEST_F(WorldObjectTest, ContentStatisticsNameEveryOwnedBlockOnce) {
    hkpRigidBody* body = make();
    WorldObjectTestListener listener;
    body->addCollisionListener(&listener);
    body->addEntityListener(&listener);
    body->addProperty(1, 2);
    RecordingStatisticsCollector collector;
    body->calcContentStatistics(&collector, &hkpRigidBodyClass);
    // Labels are matched as text, so their spelling is part of the check. The trailing space ends
    // the number, so that 8 does not also match 80.
    for (const char* expected : {"chunk 1 CollisionListnr 8 ", "chunk 1 ExtendedListenersStruct 32 ",
                                 "chunk 1 EntityListeners 8 ", "chunk 1 Properties 16 "}) {
        int found = 0;
        for (const std::string& line : collector.m_lines)
            found += line.rfind(expected, 0) == 0;
        EXPECT_EQ(found, 1) << expected;
    }
    for (const std::string& line : collector.m_lines) {
        EXPECT_EQ(line.find("ActivatonListners"), std::string::npos); // never added: no storage
        EXPECT_EQ(line.find("CollAgtPtr"), std::string::npos);        // no entries: no storage
    }    // The listener goes before the body does.
    body->removeEntityListener(&listener);
    body->removeCollisionListener(&listener);
}

} // namespace
