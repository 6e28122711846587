// What a world keeps of the bodies its actions may have left out (they rested or were outside the world when the
// actions answered): it goes with whichever of body, world and action goes first, and it makes a body that starts to
// move ask only the actions that answered while it was out of the world's sight.
#include "support/MovingBodiesAction.h"
#include "support/WorldTestContext.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

class WorldActionLeftOutTest : public WorldTestContext {
protected:
    static constexpr int DYNAMIC = hkpMotion::MOTION_SPHERE_INERTIA;
    static constexpr int KEYFRAMED = hkpMotion::MOTION_KEYFRAMED;
    static constexpr hkReal STEP = 1.0f / 60.0f;

    static hkpRigidBody* newBody() {
        hkpRigidBodyCinfo info;
        info.motionType = static_cast<hkInt8>(DYNAMIC);
        return new hkpRigidBody(info);
    }
    static hkpWorld* newWorld() {
        hkpWorldCinfo info;
        info.borderReaction = hkpWorldCinfo::BORDER_NONE;
        return new hkpWorld(info, HK_PHYSICS_WORLD_VERSION);
    }
    static void toggle(hkpRigidBody* body) {
        body->setMotionType(KEYFRAMED);
        body->setMotionType(DYNAMIC, HK_ENTITY_ACTIVATION_DO_ACTIVATE);
    }
};

// A world, a body the test may let go of, a partner in the world and an action over both that left the body out.
struct LeftOutScene {
    hkpWorld* world = nullptr;
    hkpWorld* other = nullptr;
    hkpRigidBody* body = nullptr;
    hkpRigidBody* partner = nullptr;
    MovingBodiesAction* action = nullptr;
};

// Which note the world keeps of the body when one of the three goes.
struct NoteCase {
    const char* name;
    std::function<void(LeftOutScene&)> leaveOut;
};

// Each of body, world and action goes first while the world's actions left the body out; what stays goes on as
// before, then goes too, and every byte comes back (a note kept by the dead or freed twice fails under the address
// sanitizer; one never freed fails the count).
TEST_F(WorldActionLeftOutTest, ANoteGoesWithWhicheverOfBodyWorldAndActionGoesFirst) {
    const NoteCase cases[] = {
        {"rested in the world, moved there and rested again, then left",
         [](LeftOutScene& s) {
             s.world->addEntity(s.body);
             toggle(s.body);
             s.body->setMotionType(KEYFRAMED);
             ASSERT_EQ(s.action, s.world->addAction(s.action));
             s.world->removeEntity(s.body);
         }},
        {"left resting, named outside the world",
         [](LeftOutScene& s) {
             s.world->addEntity(s.body);
             s.body->setMotionType(KEYFRAMED);
             ASSERT_EQ(s.action, s.world->addAction(s.action));
             s.world->removeEntity(s.body);
             s.body->setMotionType(DYNAMIC);
             toggle(s.partner);
             ASSERT_EQ(s.action->answer.namedOutside.getSize(), 1);
         }},
        {"rested, moved in the world, left moving and rests in another",
         [](LeftOutScene& s) {
             toggle(s.body);
             s.world->addEntity(s.body);
             s.world->removeEntity(s.body);
             s.other->addEntity(s.body);
             s.body->setMotionType(KEYFRAMED);
             ASSERT_EQ(s.action, s.world->addAction(s.action));
             s.other->removeEntity(s.body);
         }},
    };
    enum Goes { BODY, WORLD, ACTION };
    for (const NoteCase& c : cases) {
        for (Goes goes : {BODY, WORLD, ACTION}) {
            static const char* const names[] = {", body goes first", ", world goes first", ", action goes first"};
            SCOPED_TRACE(std::string(c.name) + names[goes]);
            m_threadMemory->releaseCachedMemory();
            const int before = poolBytesInUse();
            LeftOutScene s;
            s.world = newWorld();
            s.other = newWorld();
            s.body = newBody();
            s.partner = newBody();
            s.world->addEntity(s.partner);
            s.action = new MovingBodiesAction();
            s.action->detachLeaving = true;
            s.action->bodies = {s.body, s.partner};
            c.leaveOut(s);
            ASSERT_EQ(nullptr, s.body->getWorld());

            switch (goes) {
            case BODY:
                s.action->bodies = {s.partner};
                s.body->removeReference();
                s.body = nullptr;
                // The action answers again and a body comes in moving and rests: nothing of the dead body is read.
                toggle(s.partner);
                s.world->addEntity(s.body = newBody());
                s.body->setMotionType(KEYFRAMED);
                ASSERT_EQ(HK_STEP_RESULT_SUCCESS, s.world->stepDeltaTime(STEP));
                s.world->removeEntity(s.body);
                EXPECT_EQ("", movingBodiesActionFault(s.world, s.action));
                s.world->removeAction(s.action);
                break;
            case WORLD:
                s.world->removeReference();
                s.world = nullptr;
                EXPECT_EQ(nullptr, s.action->world);
                // The body rests and moves in another world whose own action left it out.
                {
                    auto* action = new MovingBodiesAction();
                    hkpRigidBody* partner = newBody();
                    s.other->addEntity(partner);
                    s.other->addEntity(s.body);
                    s.body->setMotionType(KEYFRAMED);
                    action->bodies = {s.body, partner};
                    ASSERT_EQ(action, s.other->addAction(action));
                    s.body->setMotionType(DYNAMIC, HK_ENTITY_ACTIVATION_DO_ACTIVATE);
                    EXPECT_EQ(1, s.body->actions.getSize()) << "the other world's action did not take the body in";
                    EXPECT_EQ("", movingBodiesActionFault(s.other, action));
                    s.other->removeAction(action);
                    action->removeReference();
                    s.other->removeEntity(s.body);
                    s.other->removeEntity(partner);
                    partner->removeReference();
                }
                toggle(s.body);
                break;
            case ACTION:
                s.world->removeAction(s.action);
                EXPECT_EQ(1, s.action->getReferenceCount());
                s.action->removeReference();
                s.action = nullptr;
                // The body comes in moving: the action that went is neither read nor put back.
                s.world->addEntity(s.body);
                toggle(s.body);
                EXPECT_TRUE(s.body->actions.isEmpty());
                EXPECT_TRUE(s.partner->actions.isEmpty());
                s.world->removeEntity(s.body);
                break;
            }
            if (s.action) {
                EXPECT_EQ(1, s.action->getReferenceCount());
                s.action->removeReference();
            }
            if (s.world)
                s.world->removeReference();
            s.other->removeReference();
            if (s.body)
                s.body->removeReference();
            s.partner->removeReference();
            m_threadMemory->releaseCachedMemory();
            EXPECT_EQ(before, poolBytesInUse());
        }
    }
}

// Names only its own bodies and counts how often the world asks it which they are.
class AskCountingAction : public MovingBodiesAction {
public:
    void getEntities(hkArray<hkpEntity*>& out) override {
        ++asked;
        MovingBodiesAction::getEntities(out);
    }
    int asked = 0;
};

// How the body moves in the world after the actions came. The actions name only the partner, and came while the
// world saw the body move (none of them left it out) or while the body rested (each may have left it out).
struct AskCase {
    const char* name;
    std::function<void(hkpWorld* world, hkpWorld* other, hkpRigidBody* body)> before;
    std::function<void(hkpWorld* world, hkpWorld* other, hkpRigidBody* body)> after;
    int askedEach; // by a body that starts to move in the world
};

// A body that starts to move asks again exactly the actions that answered while the world could not see it move:
// asking fewer leaves a body out of an action, asking more costs every action of the world at each start of motion.
TEST_F(WorldActionLeftOutTest, ABodyThatStartsToMoveAsksOnlyTheActionsThatMayHaveLeftItOut) {
    auto toggles = [](hkpWorld*, hkpWorld*, hkpRigidBody* body) {
        for (int i = 0; i < 5; ++i)
            toggle(body);
    };
    const AskCase cases[] = {
        {"moving in the world when they came, first rested and toggled after",
         [](hkpWorld* world, hkpWorld*, hkpRigidBody* body) { world->addEntity(body); }, toggles, 0},
        {"rested, moved in the world before they came, toggled",
         [](hkpWorld* world, hkpWorld*, hkpRigidBody* body) {
             world->addEntity(body);
             toggle(body);
         },
         toggles, 0},
        {"rested, moved in the world before they came, rested and moved in another, back moving",
         [](hkpWorld* world, hkpWorld*, hkpRigidBody* body) {
             toggle(body);
             world->addEntity(body);
         },
         [toggles](hkpWorld* world, hkpWorld* other, hkpRigidBody* body) {
             world->removeEntity(body);
             other->addEntity(body);
             toggle(body);
             other->removeEntity(body);
             world->addEntity(body);
             toggles(world, other, body);
         },
         0},
        {"keyframed in the world when they came, toggled",
         [](hkpWorld* world, hkpWorld*, hkpRigidBody* body) {
             world->addEntity(body);
             body->setMotionType(KEYFRAMED);
         },
         [toggles](hkpWorld*, hkpWorld*, hkpRigidBody* body) {
             body->setMotionType(DYNAMIC, HK_ENTITY_ACTIVATION_DO_ACTIVATE);
             toggles(nullptr, nullptr, body);
         },
         1},
        {"keyframed outside when they came, moved in another world, rested again, came in moving",
         [](hkpWorld*, hkpWorld*, hkpRigidBody* body) { body->setMotionType(KEYFRAMED); },
         [toggles](hkpWorld* world, hkpWorld* other, hkpRigidBody* body) {
             other->addEntity(body);
             body->setMotionType(DYNAMIC, HK_ENTITY_ACTIVATION_DO_ACTIVATE);
             body->setMotionType(KEYFRAMED);
             other->removeEntity(body);
             body->setMotionType(DYNAMIC);
             world->addEntity(body);
             toggles(world, other, body);
         },
         1},
        // Props that take turns being carried (keyframed) and dropped: an answer that repeats the one given before
        // a prop rested cannot have left the prop out, so only the first move of the body asks.
        {"keyframed in the world when they came, then takes turns moving with another prop",
         [](hkpWorld* world, hkpWorld*, hkpRigidBody* body) {
             world->addEntity(body);
             body->setMotionType(KEYFRAMED);
         },
         [](hkpWorld* world, hkpWorld*, hkpRigidBody* body) {
             hkpRigidBody* prop = newBody();
             world->addEntity(prop);
             prop->removeReference();
             prop->setMotionType(KEYFRAMED);
             for (int turn = 0; turn < 5; ++turn) {
                 body->setMotionType(DYNAMIC, HK_ENTITY_ACTIVATION_DO_ACTIVATE);
                 body->setMotionType(KEYFRAMED);
                 prop->setMotionType(DYNAMIC, HK_ENTITY_ACTIVATION_DO_ACTIVATE);
                 prop->setMotionType(KEYFRAMED);
             }
             body->setMotionType(DYNAMIC, HK_ENTITY_ACTIVATION_DO_ACTIVATE);
         },
         1},
    };
    for (const AskCase& c : cases) {
        SCOPED_TRACE(c.name);
        hkpWorld* world = makeWorld();
        hkpWorld* other = makeWorld();
        hkpRigidBody* body = makeBody();
        hkpRigidBody* partner = makeBody();
        world->addEntity(partner);
        c.before(world, other, body);
        std::vector<AskCountingAction*> actions;
        for (int i = 0; i < 20; ++i) {
            actions.push_back(new AskCountingAction());
            actions.back()->bodies = {partner};
            ASSERT_EQ(actions.back(), world->addAction(actions.back()));
            actions.back()->asked = 0;
        }
        c.after(world, other, body);
        ASSERT_EQ(world, body->getWorld());
        for (AskCountingAction* action : actions) {
            EXPECT_EQ(c.askedEach, action->asked);
            world->removeAction(action);
            action->removeReference();
        }
    }
}

} // namespace
