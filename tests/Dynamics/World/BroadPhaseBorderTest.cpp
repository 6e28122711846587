// The world's border: six face phantoms that catch bodies leaving the broad-phase box, and the reaction the world
// asks for.
#include "support/PhantomWorldTestContext.h"

#include "Collide/Agent/Collidable/hkpCollidable.h"
#include "Dynamics/Phantom/hkpAabbPhantom.h"
#include "Dynamics/World/BroadPhaseBorder/hkpBroadPhaseBorder.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace {

class BroadPhaseBorderTest : public PhantomWorldTestContext {
protected:
    hkpWorld* makeBorderWorld(int reaction, bool postpone = false) {
        hkpWorldCinfo info;
        info.borderReaction = static_cast<hkInt8>(reaction);
        info.borderPostponeCallbacks = postpone;
        world = new hkpWorld(info, HK_PHYSICS_WORLD_VERSION);
        m_worlds.push_back(world);
        hkpRegisterAllCollisionAgents(world->collisionDispatcher);
        return world;
    }
    // A world without a border given one of the test's own kind, which the world then holds.
    template <typename Border> Border* installBorder(int reaction, bool postpone) {
        makeBorderWorld(hkpWorldCinfo::BORDER_NONE);
        Border* border = new Border(world, reaction, postpone);
        world->setBroadPhaseBorder(border);
        border->removeReference();
        return border;
    }
    template <typename T> static bool listed(const hkArray<T*>& listeners, const void* p) {
        return std::find(listeners.begin(), listeners.end(), p) != listeners.end();
    }
};

TEST_F(BroadPhaseBorderTest, ADefaultWorldHasSixFacePhantomsInOrderRegisteredAndReleasedWithTheWorld) {
    makeBorderWorld(hkpWorldCinfo::BORDER_DEFAULT);
    hkpBroadPhaseBorder* border = world->getBroadPhaseBorder();
    ASSERT_NE(border, nullptr);
    EXPECT_TRUE(listed(world->worldDeletionListeners, static_cast<hkpWorldDeletionListener*>(border)));
    EXPECT_TRUE(listed(world->worldPostSimulationListeners, static_cast<hkpWorldPostSimulationListener*>(border)));
    // Faces x = max, x = min, y = max, y = min, z = max, z = min of the box (-500, 500) on each axis.
    const hkReal planes[6] = {500.0f, -500.0f, 500.0f, -500.0f, 500.0f, -500.0f};
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        hkpAabbPhantom* face = border->phantoms[i];
        ASSERT_NE(face, nullptr);
        EXPECT_EQ(world->phantoms[i], face);
        EXPECT_EQ(face->getCollidable()->broadPhaseHandle.getType(), hkpWorldObject::BROAD_PHASE_BORDER);
        const int axis = i / 2;
        for (int a = 0; a < 3; ++a) {
            EXPECT_EQ(face->getAabb().min(a), a == axis ? planes[i] : -500.0f);
            EXPECT_EQ(face->getAabb().max(a), a == axis ? planes[i] : 500.0f);
        }
        // Faces meet at the box's edges, and their pairs make nothing.
        EXPECT_EQ(face->overlappingCollidables.getSize(), 0);
    }

    border->addReference();
    m_worlds.pop_back();
    world->removeReference();
    EXPECT_EQ(border->getReferenceCount(), 1);
    for (hkpAabbPhantom* face : border->phantoms) {
        EXPECT_EQ(face->getWorld(), nullptr);
        EXPECT_EQ(face->getReferenceCount(), 1);
    }
    border->removeReference();
}

// Only the world and the border's own registration hold the default border: set again, it used to be deactivated
// and released first, then kept as a freed object.
TEST_F(BroadPhaseBorderTest, TheBorderSetAgainStaysReferencedAndActive) {
    makeBorderWorld(hkpWorldCinfo::BORDER_DEFAULT);
    hkpBroadPhaseBorder* border = world->getBroadPhaseBorder();
    const int references = border->getReferenceCount();
    world->setBroadPhaseBorder(border);
    EXPECT_EQ(world->getBroadPhaseBorder(), border);
    EXPECT_EQ(border->getReferenceCount(), references);
    EXPECT_EQ(border->world, world);
    EXPECT_TRUE(listed(world->worldDeletionListeners, static_cast<hkpWorldDeletionListener*>(border)));
    ASSERT_GE(world->phantoms.getSize(), 6);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(world->phantoms[i], border->phantoms[i]) << i;
}

// The fixing reactions make the body fixed (motion and island), the removing one takes it out, and without a
// border nothing happens.
TEST_F(BroadPhaseBorderTest, ABodyStraddlingTheBottomFaceIsFixedRemovedOrLeftByTheReaction) {
    struct Case {
        int reaction;
        bool inWorld;
        bool fixed;
    };
    const Case cases[] = {
        {hkpWorldCinfo::BORDER_DEFAULT, true, true},
        {hkpWorldCinfo::BORDER_FIX_ENTITY, true, true},
        {hkpWorldCinfo::BORDER_REMOVE_ENTITY, false, false},
        {hkpWorldCinfo::BORDER_NONE, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reaction);
        makeBorderWorld(c.reaction);
        hkpRigidBody* body = addBody(hkVector4(0.0f, 0.0f, 0.0f));
        moveBody(body, hkVector4(0.0f, -500.0f, 0.0f));
        EXPECT_EQ(body->getWorld() == world, c.inWorld);
        EXPECT_EQ(body->getMotion()->type == hkpMotion::MOTION_FIXED, c.fixed);
        if (c.inWorld) {
            EXPECT_EQ(body->getSimulationIsland() == world->getFixedIsland(), c.fixed);
        }
    }
}

// A border that records which entities it handles, in order.
class RecordingBorder : public hkpBroadPhaseBorder {
public:
    using hkpBroadPhaseBorder::hkpBroadPhaseBorder;
    void maxPositionExceededCallback(hkpEntity* entity) override {
        uids.push_back(entity->getUid());
        hkpBroadPhaseBorder::maxPositionExceededCallback(entity);
    }
    std::vector<hkUint32> uids;
};

TEST_F(BroadPhaseBorderTest, PostponedCrossingsAreHandledAfterTheStepInUidOrderEachOnce) {
    RecordingBorder* border = installBorder<RecordingBorder>(hkpWorldCinfo::BORDER_REMOVE_ENTITY, true);
    hkpRigidBody* first = addBody(hkVector4(0.0f, 0.0f, 0.0f));
    hkpRigidBody* second = addBody(hkVector4(5.0f, 0.0f, 0.0f));
    moveBody(second, hkVector4(5.0f, -500.0f, 0.0f));
    moveBody(first, hkVector4(0.0f, 500.0f, 0.0f));
    EXPECT_TRUE(border->uids.empty());
    EXPECT_EQ(border->entitiesCrossingBorder.getSize(), 2);

    world->stepDeltaTime(1.0f / 60.0f);
    EXPECT_EQ(border->uids, (std::vector<hkUint32>{first->getUid(), second->getUid()}));
    EXPECT_EQ(first->getWorld(), nullptr);
    EXPECT_EQ(second->getWorld(), nullptr);
    EXPECT_EQ(border->entitiesCrossingBorder.getSize(), 0);
    world->stepDeltaTime(1.0f / 60.0f);
    EXPECT_EQ(border->uids.size(), 2u);
    // The border's references are gone; the test's own remain.
    EXPECT_EQ(first->getReferenceCount(), 1);
    EXPECT_EQ(second->getReferenceCount(), 1);
}

// A body at a corner meets two faces in one step; it is still one crossing.
TEST_F(BroadPhaseBorderTest, APostponedBodyCrossingTwoFacesAtACornerIsHandledOnce) {
    RecordingBorder* border = installBorder<RecordingBorder>(hkpWorldCinfo::BORDER_FIX_ENTITY, true);
    hkpRigidBody* body = addBody(hkVector4(0.0f, 0.0f, 0.0f));
    moveBody(body, hkVector4(-500.0f, -500.0f, 0.0f));
    world->stepDeltaTime(1.0f / 60.0f);
    EXPECT_EQ(border->uids, std::vector<hkUint32>{body->getUid()});
    EXPECT_EQ(body->getMotion()->type, hkpMotion::MOTION_FIXED);
    EXPECT_EQ(body->getReferenceCount(), 2);
}

// A reaction may move another body across a face while the postponed list is being worked off; that crossing
// is kept for the next step, not lost or read from a list that grew under the loop.
TEST_F(BroadPhaseBorderTest, ACrossingCausedByAPostponedReactionIsHandledAtTheNextStep) {
    class PushingBorder : public RecordingBorder {
    public:
        using RecordingBorder::RecordingBorder;
        void maxPositionExceededCallback(hkpEntity* entity) override {
            RecordingBorder::maxPositionExceededCallback(entity);
            if (hkpRigidBody* body = std::exchange(push, nullptr)) {
                body->setPosition(hkVector4(0.0f, 500.0f, 0.0f));
                hkpEntity* pushed = body;
                hkpInvalidateEntityAabbs(&pushed, 1);
                world->simulation->collideEntitiesBroadPhase(&pushed, 1, world);
            }
        }
        hkpRigidBody* push = nullptr;
    };
    PushingBorder* border = installBorder<PushingBorder>(hkpWorldCinfo::BORDER_FIX_ENTITY, true);
    hkpRigidBody* first = addBody(hkVector4(0.0f, 0.0f, 0.0f));
    hkpRigidBody* pushed = addBody(hkVector4(5.0f, 0.0f, 0.0f));
    border->push = pushed;
    moveBody(first, hkVector4(0.0f, -500.0f, 0.0f));

    world->stepDeltaTime(1.0f / 60.0f);
    EXPECT_EQ(border->uids, std::vector<hkUint32>{first->getUid()});
    EXPECT_EQ(border->entitiesCrossingBorder.getSize(), 1);
    world->stepDeltaTime(1.0f / 60.0f);
    EXPECT_EQ(border->uids, (std::vector<hkUint32>{first->getUid(), pushed->getUid()}));
    EXPECT_EQ(pushed->getMotion()->type, hkpMotion::MOTION_FIXED);
    EXPECT_EQ(pushed->getReferenceCount(), 2);
}

TEST_F(BroadPhaseBorderTest, APhantomOnAFaceIsListedByTheFaceWithoutAReaction) {
    makeBorderWorld(hkpWorldCinfo::BORDER_REMOVE_ENTITY);
    hkpAabbPhantom* phantom =
        new hkpAabbPhantom(hkAabb(hkVector4(499.0f, -1.0f, -1.0f), hkVector4(501.0f, 1.0f, 1.0f)));
    world->addPhantom(phantom);
    hkpAabbPhantom* face = world->getBroadPhaseBorder()->phantoms[0];
    EXPECT_TRUE(face->isOverlappingCollidableAdded(phantom->getCollidable()));
    EXPECT_EQ(phantom->getWorld(), world);
    world->removePhantom(phantom);
    EXPECT_FALSE(face->isOverlappingCollidableAdded(phantom->getCollidable()));
    phantom->removeReference();
}

TEST_F(BroadPhaseBorderTest, ReplacingTheBorderTakesTheOldOneOutOfTheWorld) {
    makeBorderWorld(hkpWorldCinfo::BORDER_DEFAULT);
    hkpBroadPhaseBorder* old = world->getBroadPhaseBorder();
    old->addReference();
    hkpAabbPhantom* face = old->phantoms[3];
    face->addReference();
    world->setBroadPhaseBorder(nullptr);
    EXPECT_EQ(old->world, nullptr);
    EXPECT_EQ(world->phantoms.getSize(), 0);
    EXPECT_FALSE(listed(world->worldDeletionListeners, static_cast<hkpWorldDeletionListener*>(old)));
    EXPECT_FALSE(listed(world->worldPostSimulationListeners, static_cast<hkpWorldPostSimulationListener*>(old)));
    EXPECT_EQ(old->getReferenceCount(), 1);
    EXPECT_EQ(face->getReferenceCount(), 1);
    EXPECT_EQ(face->getWorld(), nullptr);
    old->removeReference();
    face->removeReference();

    // Without a border a body passes the box's face untouched.
    hkpRigidBody* body = addBody(hkVector4::getZero());
    moveBody(body, hkVector4(0.0f, -500.0f, 0.0f));
    EXPECT_NE(body->getMotion()->type, hkpMotion::MOTION_FIXED);
}

} // namespace
