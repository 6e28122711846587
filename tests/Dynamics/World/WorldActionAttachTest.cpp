// An action left out a body when it came (the body was fixed, keyframed or outside the world): once the body moves in
// the world, the action names it and the world puts it in, whichever way the body came to move. The action then
// shares the body's island, hears of its leaving and is applied as long as the body moves.
#include "Dynamics/Motion/Rigid/hkpSphereMotion.h"
#include "support/MovingBodiesAction.h"
#include "support/WorldTestContext.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

const int DYNAMIC = hkpMotion::MOTION_SPHERE_INERTIA;
const int KEYFRAMED = hkpMotion::MOTION_KEYFRAMED;
const int FIXED = hkpMotion::MOTION_FIXED;
const hkReal STEP = 1.0f / 60.0f;

class WorldActionAttachTest : public WorldTestContext {
protected:
    void step(hkpWorld* world, int steps = 1) {
        for (int i = 0; i < steps; ++i)
            ASSERT_EQ(HK_STEP_RESULT_SUCCESS, world->stepDeltaTime(STEP));
    }
    static long listings(hkpRigidBody* body, hkpAction* action) {
        return std::count(body->actions.begin(), body->actions.end(), action);
    }
};

// How the body the action left out comes to move. `before` puts it where it is when the action is added (in the world,
// the action's world, or none); `move` makes it move in the action's world.
struct MoveCase {
    const char* name;
    std::function<void(hkpWorld* world, hkpRigidBody* body)> before;
    std::function<void(hkpWorld* world, hkpRigidBody* body, MovingBodiesAction* action)> move;
    int builtAs = DYNAMIC;
};

TEST_F(WorldActionAttachTest, ABodyLeftOutIsPutInOnceItMoves) {
    hkpWorld* other = nullptr;
    auto restIn = [](int motionType) {
        return [motionType](hkpWorld* world, hkpRigidBody* body) {
            world->addEntity(body);
            body->setMotionType(motionType);
        };
    };
    auto restOutside = [](hkpWorld*, hkpRigidBody* body) { body->setMotionType(KEYFRAMED); };
    auto makeDynamic = [](hkpWorld*, hkpRigidBody* body, MovingBodiesAction*) {
        body->setMotionType(DYNAMIC, HK_ENTITY_ACTIVATION_DO_ACTIVATE);
    };
    const MoveCase cases[] = {
        {"keyframed in the world, made dynamic", restIn(KEYFRAMED), makeDynamic},
        {"fixed in the world, made dynamic", restIn(FIXED), makeDynamic},
        {"keyframed, made dynamic asleep and woken", restIn(KEYFRAMED),
         [this](hkpWorld* world, hkpRigidBody* body, MovingBodiesAction*) {
             body->setMotionType(DYNAMIC, HK_ENTITY_ACTIVATION_DO_NOT_ACTIVATE);
             step(world);
             body->activate();
         }},
        {"keyframed while the action's island sleeps, made dynamic", restIn(KEYFRAMED),
         [this](hkpWorld* world, hkpRigidBody* body, MovingBodiesAction* action) {
             action->bodies[1]->requestDeactivation();
             step(world);
             body->setMotionType(DYNAMIC);
         }},
        {"keyframed, made dynamic while the world is locked", restIn(KEYFRAMED),
         [](hkpWorld* world, hkpRigidBody* body, MovingBodiesAction*) {
             world->lockCriticalOperations();
             body->setMotionType(DYNAMIC, HK_ENTITY_ACTIVATION_DO_ACTIVATE);
             world->unlockAndAttemptToExecutePendingOperations();
         }},
        {"built keyframed, given a motion to keep in the world, made dynamic",
         [](hkpWorld* world, hkpRigidBody* body) { world->addEntity(body); },
         [](hkpWorld*, hkpRigidBody* body, MovingBodiesAction*) {
             auto* kept = new hkpSphereMotion(hkVector4(0, 0, 0), hkQuaternion::getIdentity());
             kept->setMass(2.0f);
             static_cast<hkpKeyframedRigidMotion*>(body->getMotion())
                 ->setStoredMotion(reinterpret_cast<hkpMaxSizeMotion*>(kept));
             kept->removeReference();
             body->setMotionType(DYNAMIC, HK_ENTITY_ACTIVATION_DO_ACTIVATE);
         },
         KEYFRAMED},
        {"keyframed outside, added, made dynamic", restOutside,
         [](hkpWorld* world, hkpRigidBody* body, MovingBodiesAction*) {
             world->addEntity(body);
             body->setMotionType(DYNAMIC, HK_ENTITY_ACTIVATION_DO_ACTIVATE);
         }},
        {"keyframed outside, made dynamic there, added", restOutside,
         [](hkpWorld* world, hkpRigidBody* body, MovingBodiesAction*) {
             body->setMotionType(DYNAMIC);
             world->addEntity(body);
         }},
        {"keyframed outside, made dynamic there, added in a batch", restOutside,
         [](hkpWorld* world, hkpRigidBody* body, MovingBodiesAction*) {
             body->setMotionType(DYNAMIC);
             hkpEntity* batch[] = {body};
             world->addEntityBatch(batch, 1);
         }},
        {"left keyframed, moved in another world, back under a new uid", restIn(KEYFRAMED),
         [this, &other](hkpWorld* world, hkpRigidBody* body, MovingBodiesAction*) {
             world->removeEntity(body);
             other->addEntity(body);
             body->setMotionType(DYNAMIC, HK_ENTITY_ACTIVATION_DO_ACTIVATE);
             step(other);
             other->removeEntity(body);
             world->addEntity(body);
         }},
        {"left keyframed, moved and rested again outside, back, made dynamic", restIn(KEYFRAMED),
         [](hkpWorld* world, hkpRigidBody* body, MovingBodiesAction*) {
             world->removeEntity(body);
             body->setMotionType(DYNAMIC);
             body->setMotionType(KEYFRAMED);
             world->addEntity(body);
             body->setMotionType(DYNAMIC, HK_ENTITY_ACTIVATION_DO_ACTIVATE);
         }},
        {"left keyframed, moved and rested again in another world, back, made dynamic", restIn(KEYFRAMED),
         [this, &other](hkpWorld* world, hkpRigidBody* body, MovingBodiesAction*) {
             world->removeEntity(body);
             other->addEntity(body);
             body->setMotionType(DYNAMIC, HK_ENTITY_ACTIVATION_DO_ACTIVATE);
             step(other);
             body->setMotionType(FIXED);
             other->removeEntity(body);
             world->addEntity(body);
             body->setMotionType(DYNAMIC, HK_ENTITY_ACTIVATION_DO_ACTIVATE);
         }},
        {"keyframed in another world, moved and rested again there, added moving",
         [&other](hkpWorld*, hkpRigidBody* body) {
             other->addEntity(body);
             body->setMotionType(KEYFRAMED);
         },
         [this, &other](hkpWorld* world, hkpRigidBody* body, MovingBodiesAction*) {
             body->setMotionType(DYNAMIC, HK_ENTITY_ACTIVATION_DO_ACTIVATE);
             step(other);
             body->setMotionType(KEYFRAMED);
             other->removeEntity(body);
             body->setMotionType(DYNAMIC);
             world->addEntity(body);
         }},
        {"left keyframed, made dynamic outside and named there, back", restIn(KEYFRAMED),
         [](hkpWorld* world, hkpRigidBody* body, MovingBodiesAction* action) {
             world->removeEntity(body);
             body->setMotionType(DYNAMIC);
             // The action answers again while it names the body outside the world.
             action->bodies[1]->setMotionType(KEYFRAMED);
             action->bodies[1]->setMotionType(DYNAMIC, HK_ENTITY_ACTIVATION_DO_ACTIVATE);
             world->addEntity(body);
         }},
    };
    for (const MoveCase& c : cases) {
        for (bool islands : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (islands ? "" : ", no islands"));
            hkpWorld* world = makeWorld(islands);
            other = makeWorld(islands);
            hkpRigidBody* body = makeBody(c.builtAs);
            hkpRigidBody* partner = makeBody();
            world->addEntity(partner);
            c.before(world, body);
            auto* action = new MovingBodiesAction();
            action->detachLeaving = true;
            action->bodies = {body, partner};
            ASSERT_EQ(action, world->addAction(action));
            ASSERT_EQ(0, listings(body, action));

            c.move(world, body, action);
            ASSERT_EQ(world, body->world);
            EXPECT_EQ(1, listings(body, action)) << "the body that moves is not put in the action";
            EXPECT_EQ("", movingBodiesActionFault(world, action));
            step(world, 3);
            EXPECT_EQ(body->getSimulationIsland(), action->island);
            EXPECT_EQ(partner->getSimulationIsland(), action->island);
            EXPECT_EQ("", movingBodiesActionFault(world, action));

            // The caller putting it in as well, as it had to before, lists it once.
            world->attachActionToEntity(action, body);
            EXPECT_EQ(1, listings(body, action)) << "the caller's attach listed the body twice";
            EXPECT_EQ("", movingBodiesActionFault(world, action));

            // Its leaving is heard once, and the action goes on with the rest.
            world->removeEntity(body);
            EXPECT_EQ(0, listings(body, action));
            EXPECT_EQ(world, action->world) << "the body's leaving took the whole action out";
            EXPECT_EQ(std::vector<hkpRigidBody*>{partner}, action->bodies);
            step(world);
            EXPECT_EQ("", movingBodiesActionFault(world, action));
            world->removeAction(action);
            EXPECT_TRUE(partner->actions.isEmpty());
            EXPECT_EQ(1, action->getReferenceCount());
            action->removeReference();
        }
    }
}

// The caller's own attach and detach of a body the world put in: taken over once, let go of once.
TEST_F(WorldActionAttachTest, TheCallersAttachAndDetachOfABodyTheWorldPutIn) {
    hkpWorld* world = makeWorld();
    hkpRigidBody* body = makeBody();
    hkpRigidBody* partner = makeBody();
    world->addEntity(partner);
    world->addEntity(body);
    body->setMotionType(KEYFRAMED);
    auto* action = new MovingBodiesAction();
    action->bodies = {body, partner};
    ASSERT_EQ(action, world->addAction(action));
    body->setMotionType(DYNAMIC, HK_ENTITY_ACTIVATION_DO_ACTIVATE);
    ASSERT_EQ(1, listings(body, action));

    world->attachActionToEntity(action, body);
    EXPECT_EQ(1, listings(body, action));
    // Taken over: a second attach of the caller's is its own, as for any body.
    world->attachActionToEntity(action, body);
    EXPECT_EQ(2, listings(body, action));
    world->detachActionFromEntity(action, body);
    world->detachActionFromEntity(action, body);
    EXPECT_EQ(0, listings(body, action));
    EXPECT_EQ("", movingBodiesActionFault(world, action));

    world->attachActionToEntity(action, body);
    EXPECT_EQ(1, listings(body, action));
    step(world, 2);
    EXPECT_EQ(body->getSimulationIsland(), action->island);
    EXPECT_EQ("", movingBodiesActionFault(world, action));
    // By default the action leaves with any of its bodies.
    world->removeEntity(body);
    EXPECT_EQ(nullptr, action->world);
    EXPECT_EQ(0, listings(body, action));
    EXPECT_TRUE(partner->actions.isEmpty());
    EXPECT_EQ(1, action->getReferenceCount());
    action->removeReference();
}

// Pushes its first body with a constant force, anchored to the rest of its list.
class ThrustAction : public MovingBodiesAction {
public:
    void applyAction(const hkpStepInfo& stepInfo) override {
        if (!bodies[0]->isFixedOrKeyframed())
            bodies[0]->applyLinearImpulse(hkVector4(force * stepInfo.deltaTime, 0, 0));
    }
    hkReal force = 0; // (N)
};

// A body pushed by an action it was left out of accelerates as a constant force says, also after the action's other
// body has come to rest: the action must not sleep with that body while it drives a moving one.
TEST_F(WorldActionAttachTest, ABodyDrivenByAnActionThatLeftItOutKeepsAccelerating) {
    hkpWorld* world = makeWorld();
    world->setGravity(hkVector4(0, 0, 0));
    hkpRigidBodyCinfo info;
    info.mass = 2.0f;
    info.deactivationClass = 1; // no slow-body damping: velocity grows from zero
    hkpRigidBody* pushed = new hkpRigidBody(info);
    m_bodies.push_back(pushed);
    hkpRigidBody* anchor = makeBody();
    world->addEntity(anchor);
    world->addEntity(pushed);
    pushed->setMotionType(KEYFRAMED);
    auto* action = new ThrustAction();
    action->force = 4.0f;
    action->bodies = {pushed, anchor};
    ASSERT_EQ(action, world->addAction(action));
    pushed->setMotionType(DYNAMIC, HK_ENTITY_ACTIVATION_DO_ACTIVATE);

    const int steps = 300;
    step(world, steps);
    // The velocity after n pushes of F dt / m each, in double precision.
    const double expected = steps * (4.0 * STEP / 2.0);
    const double reached = pushed->getLinearVelocity()(0);
    EXPECT_NEAR(expected, reached, 0.01 * expected)
        << "pushed for " << reached / (4.0 * STEP / 2.0) << " of " << steps << " steps";
    world->removeAction(action);
    action->removeReference();
}

} // namespace

namespace {

// Random adds, removals, motion changes, actions and steps over two worlds: after every call each action in the first
// world is put in every moving body of that world it names, once per entry, and shares its island.
TEST_F(WorldActionAttachTest, RandomCallsKeepEveryNamedMovingBodyPutIn) {
    for (unsigned seed = 1; seed <= 12; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 random(seed);
        auto pick = [&random](int n) { return int(random() % unsigned(n)); };
        hkpWorld* world = makeWorld(seed % 3 != 0);
        hkpWorld* other = makeWorld();
        std::vector<hkpRigidBody*> bodies;
        for (int i = 0; i < 8; ++i)
            bodies.push_back(makeBody(i % 4 == 3 ? KEYFRAMED : DYNAMIC));
        std::vector<MovingBodiesAction*> actions;
        const int motions[] = {DYNAMIC, KEYFRAMED, FIXED};
        for (int call = 0; call < 300; ++call) {
            hkpRigidBody* body = bodies[size_t(pick(8))];
            switch (pick(7)) {
            case 0:
                if (!body->world)
                    (pick(4) ? world : other)->addEntity(body);
                break;
            case 1:
                if (body->world)
                    body->world->removeEntity(body);
                break;
            case 2:
                body->setMotionType(motions[pick(3)], pick(2));
                break;
            case 3: {
                auto* action = new MovingBodiesAction();
                action->detachLeaving = pick(2) != 0;
                for (int n = 1 + pick(3); n > 0; --n)
                    action->bodies.push_back(bodies[size_t(pick(8))]);
                // The test keeps its reference, so that an action taken out can still be looked at.
                if (world->addAction(action))
                    actions.push_back(action);
                else
                    action->removeReference();
                break;
            }
            case 4:
                if (!actions.empty()) {
                    MovingBodiesAction* action = actions[size_t(pick(int(actions.size())))];
                    if (action->world)
                        world->removeAction(action);
                }
                break;
            case 5:
                if (world->criticalOperationsLockCount == 0)
                    step(world);
                break;
            default:
                step(other);
                break;
            }
            for (MovingBodiesAction* action : actions) {
                if (action->world != world)
                    continue;
                ASSERT_EQ("", movingBodiesActionFault(world, action)) << "call " << call;
                hkArray<hkpEntity*> named;
                action->getEntities(named);
                for (hkpEntity* e : named) {
                    if (e->world == world) {
                        ASSERT_GE(listings(static_cast<hkpRigidBody*>(e), action), 1) << "call " << call;
                    }
                }
            }
        }
        for (MovingBodiesAction* action : actions) {
            if (action->world)
                world->removeAction(action);
            EXPECT_EQ(1, action->getReferenceCount());
            action->removeReference();
        }
    }
}

} // namespace
