// The world's kd-tree: when it goes stale, what it holds and in which order, the world's step keeping it up to
// date, and queries through an up-to-date tree giving exactly the broad phase's answers.
#include "Collide/KdTree/hkKdTree.h"
#include "Collide/Query/Caster/hkpWorldLinearCaster.h"
#include "Collide/Query/Caster/hkpWorldRayInput.h"
#include "Collide/Query/Collector/PointCollector/hkpCdPointCollector.h"
#include "Collide/Query/Collector/RayCollector/hkpAllRayHitCollector.h"
#include "Collide/Query/Collector/RayCollector/hkpWorldRayHit.h"
#include "Collide/Query/Job/hkpRayCastQueryJobs.h"
#include "Dynamics/Phantom/hkpAabbPhantom.h"
#include "Dynamics/Phantom/hkpSimpleShapePhantom.h"
#include "Dynamics/World/hkpKdTreeWorldManager.h"
#include "Dynamics/World/hkpSimulationIsland.h"
#include "support/MathTestUtil.h"
#include "support/PhantomWorldTestContext.h"
#include "support/RecordingStatisticsCollector.h"
#include "support/WorkerThreadPool.h"

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace {

hkpWorldRayInput kdWorldRay(const hkVector4& from, const hkVector4& to) {
    hkpWorldRayInput ray;
    ray.from = from;
    ray.to = to;
    return ray;
}

// Every cast point's partner and distance, and the start points' partners.
class KdWorldPointRecorder : public hkpCdPointCollector {
public:
    // Keeps every point it is handed, in arrival order, and does nothing to shorten the cast, so
    // the list can be compared in full with that of another cast. The partner is the root
    // collidable of body B, so hits on any part of one body count under the same pointer.
    void addCdPoint(const hkpCdPoint& point) override {
        hits.push_back({point.cdBodyB->getRootCollidable(), point.contact.getDistance()});
    }
    std::vector<std::pair<const hkpCollidable*, hkReal>> hits;
};

// Fails the integrate phase, so a step returns a failure before anything moves.
struct KdWorldFailingSimulation : hkpSimulation {
    explicit KdWorldFailingSimulation(hkpWorld* w) : hkpSimulation(w) {}
    // The result is both stored in previousStepResult and returned, so code that reads either sees
    // the failure. Nothing is integrated, so bodies keep their transforms.
    hkpStepResult integrate(hkReal) override {
        previousStepResult = HK_STEP_RESULT_MEMORY_FAILURE_BEFORE_INTEGRATION;
        return HK_STEP_RESULT_MEMORY_FAILURE_BEFORE_INTEGRATION;
    }
};

// A fixture for worlds that carry a kd-tree manager. The phantoms made by the helpers are owned
// here by one reference each, next to the base's m_bodies, and their positions in the two lists
// are what the tests use to name them. hitBelow asks the world, which picks the tree or the broad
// phase by the dirty flag, while treeHitBelow goes straight to the manager; the tests tell the two
// roads apart by comparing these.
class KdTreeWorldManagerTest : public PhantomWorldTestContext {
protected:
    // Drops the fixture's phantom references before the base cleans up its own objects. The list
    // is cleared so that nothing can be released twice, and after resetWorlds it is already empty
    // and the loop does nothing.
    void TearDown() override {
        for (hkpPhantom* p : phantoms)
            p->removeReference();
        phantoms.clear();
        PhantomWorldTestContext::TearDown();
    }

    // A world with a kd-tree manager and every collision agent.
    hkpWorld* makeKdWorld(bool autoUpdateKdTree) {
        // Without a border the world has no face phantoms, so its phantom list holds only what a
        // test adds. The new world is appended to m_worlds and becomes the current one; an earlier
        // world stays alive until the list is released.
        hkpWorldCinfo info;
        info.borderReaction = hkpWorldCinfo::BORDER_NONE;
        info.useKdTree = true;
        info.autoUpdateKdTree = autoUpdateKdTree;
        m_worlds.push_back(new hkpWorld(info, HK_PHYSICS_WORLD_VERSION));
        world = m_worlds.back();
        hkpRegisterAllCollisionAgents(world->collisionDispatcher);
        return world;
    }
    hkpSimpleShapePhantom* addShapePhantom(const hkVector4& position) {
        hkTransform t;
        t.setIdentity();
        t.getTranslation() = position;
        // The reference that comes with new belongs to the phantoms list, so the phantom outlives
        // its removal from the world and is released in TearDown or resetWorlds.
        phantoms.push_back(new hkpSimpleShapePhantom(box, t));
        world->addPhantom(phantoms.back());
        return static_cast<hkpSimpleShapePhantom*>(phantoms.back());
    }
    // A phantom with bounds but no shape, around the origin. The tree takes no notice of it, which
    // the stale-tree table and the gather test both rely on.
    hkpAabbPhantom* addAabbPhantom() {
        phantoms.push_back(new hkpAabbPhantom(hkAabb(hkVector4(-1.0f, -1.0f, -1.0f), hkVector4(1.0f, 1.0f, 1.0f))));
        world->addPhantom(phantoms.back());
        return static_cast<hkpAabbPhantom*>(phantoms.back());
    }
    // The closest hit of a vertical ray down through x, z, or null.
    const hkpCollidable* hitBelow(hkReal x, hkReal z) const {
        // The hit starts with a null root collidable and a miss leaves it so, hence null means
        // nothing was hit. The ray runs from y = 50 to y = -50, so bodies near y = 0 lie halfway
        // along it.
        hkpWorldRayHit hit;
        world->castRayClosest(kdWorldRay(hkVector4(x, 50.0f, z), hkVector4(x, -50.0f, z)), hit);
        return hit.rootCollidable;
    }
    const hkpCollidable* treeHitBelow(hkReal x, hkReal z) const {
        hkpWorldRayHit hit;
        // Bypasses the world's choice of road and casts through the manager even while it is
        // dirty. A miss here can therefore not be covered up by the broad phase, which makes this
        // the way to see what the tree itself holds.
        world->getKdTreeManager()->castRay(kdWorldRay(hkVector4(x, 50.0f, z), hkVector4(x, -50.0f, z)),
                                           world->getCollisionFilter(), hit);
        return hit.rootCollidable;
    }

    // Ends one round of a table test. Worlds go first, while the bodies and phantoms in them are
    // still held by the fixture's references, then those references are dropped. Emptying the
    // lists also restarts their numbering, so m_bodies[0] and phantoms[0] name the first objects
    // of the next round. The current world becomes null, so makeKdWorld must come before any
    // further use.
    void resetWorlds() {
        for (hkpWorld* w : m_worlds)
            w->removeReference();
        m_worlds.clear();
        for (hkpPhantom* p : phantoms)
            p->removeReference();
        phantoms.clear();
        for (hkpRigidBody* b : m_bodies)
            b->removeReference();
        m_bodies.clear();
        world = nullptr;
    }

    std::vector<hkpPhantom*> phantoms;
};

TEST_F(KdTreeWorldManagerTest, QueriesTakeTheBroadPhaseUntilTheTreeIsUpToDate) {
    makeKdWorld(false);
    hkpKdTreeWorldManager* manager = world->getKdTreeManager();
    ASSERT_NE(manager, nullptr);
    EXPECT_TRUE(manager->isDirty());
    EXPECT_EQ(manager->getTree(), nullptr);
    hkpRigidBody* a = addBody(hkVector4(0.0f, 0.0f, 0.0f), box, hkpMotion::MOTION_FIXED);
    // No tree yet: the world's query finds the body through the broad phase.
    EXPECT_EQ(hitBelow(0.0f, 0.0f), a->getCollidable());
    // With no tree built, the manager's own cast must report a miss rather than fail, while the
    // world's query just above already finds the body.
    EXPECT_EQ(treeHitBelow(0.0f, 0.0f), nullptr);

    world->updateKdTree(nullptr, nullptr);
    EXPECT_FALSE(manager->isDirty());
    EXPECT_EQ(treeHitBelow(0.0f, 0.0f), a->getCollidable());

    // A new body makes the tree stale, so the world goes back to the broad phase and finds it.
    hkpRigidBody* b = addBody(hkVector4(20.0f, 0.0f, 0.0f), box, hkpMotion::MOTION_FIXED);
    EXPECT_TRUE(manager->isDirty());
    EXPECT_EQ(hitBelow(20.0f, 0.0f), b->getCollidable());
    // Were the stale tree taken for clean, the world would answer from it and miss the new body.
    manager->dirty = false;
    EXPECT_EQ(hitBelow(20.0f, 0.0f), nullptr);
    // Undoes the hand-cleared flag through the world's own call. Only then does the rebuild below
    // put the new body into the tree, so the last query finds it where the one above did not.
    world->markKdTreeDirty();
    EXPECT_TRUE(manager->isDirty());
    world->updateKdTree(nullptr, nullptr);
    EXPECT_EQ(hitBelow(20.0f, 0.0f), b->getCollidable());
}

// Additions, moves and new shapes make the tree stale with or without auto update, because the
// tree lacks the object or holds old bounds. Removals are the exception: with auto update the tree
// stays clean, since the entry can be skipped without a rebuild. Phantoms without a shape are
// never in the tree, so adding or removing them changes nothing.
TEST_F(KdTreeWorldManagerTest, EventsThatMakeTheTreeStale) {
    struct Case {
        const char* name;
        bool autoUpdate;
        std::function<void()> event;
        bool dirty;
    };
    // The events capture the fixture, not a world, so they act on whatever the loop has just made:
    // m_bodies[0] is the fixed box, phantoms[0] the shaped phantom and phantoms[1] the one without
    // a shape. Changing the order of the set-up calls in the loop would make these cases test
    // other objects.
    const Case cases[] = {
        {"entity added", true, [this] { addBody(hkVector4(9.0f, 0.0f, 0.0f), box); }, true},
        {"entity removed", false, [this] { world->removeEntity(m_bodies[0]); }, true},
        {"entity removed, auto update", true, [this] { world->removeEntity(m_bodies[0]); }, false},
        {"new shape on an entity, auto update", true, [this] { m_bodies[0]->setShape(sphere); }, true},
        {"entity moved", true, [this] { m_bodies[0]->setPosition(hkVector4(0.0f, 3.0f, 0.0f)); }, true},
        {"phantom without a shape added", false, [this] { addAabbPhantom(); }, false},
        {"phantom with a shape added", false, [this] { addShapePhantom(hkVector4(0.0f, 5.0f, 0.0f)); }, true},
        {"phantom without a shape removed", false, [this] { world->removePhantom(phantoms[1]); }, false},
        {"phantom with a shape removed", false, [this] { world->removePhantom(phantoms[0]); }, true},
        {"phantom with a shape removed, auto update", true, [this] { world->removePhantom(phantoms[0]); }, false},
        {"phantom moved", false,
         [this] {
             hkTransform moved;
             moved.setIdentity();
             moved.getTranslation() = hkVector4(0.0f, 8.0f, 0.0f);
             static_cast<hkpSimpleShapePhantom*>(phantoms[0])->setTransform(moved);
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        makeKdWorld(false);
        addBody(hkVector4(0.0f, 0.0f, 0.0f), box, hkpMotion::MOTION_FIXED);
        addShapePhantom(hkVector4(0.0f, 5.0f, 0.0f));
        addAabbPhantom();
        hkpKdTreeWorldManager* manager = world->getKdTreeManager();
        manager->autoUpdate = c.autoUpdate;
        // The build has to come after the set-up, which itself makes the tree stale; from a clean
        // tree, a dirty flag after the event can only come from the event.
        world->updateKdTree(nullptr, nullptr);
        ASSERT_FALSE(manager->isDirty());
        c.event();
        EXPECT_EQ(manager->isDirty(), c.dirty);
        // Each case starts from a fresh world.
        resetWorlds();
    }
}

// The flag staying clean matters as much as the miss: it means the world still answers from the
// old tree, which was built with the removed body in it. The miss at x = 10 then shows that the
// entry is skipped, and the hit at x = 0 that the rest of the tree still works.
TEST_F(KdTreeWorldManagerTest, AnEntityRemovedWithAutoUpdateCanNoLongerBeHit) {
    makeKdWorld(false);
    world->getKdTreeManager()->autoUpdate = true;
    hkpRigidBody* kept = addBody(hkVector4(0.0f, 0.0f, 0.0f), box, hkpMotion::MOTION_FIXED);
    hkpRigidBody* removed = addBody(hkVector4(10.0f, 0.0f, 0.0f), box, hkpMotion::MOTION_FIXED);
    world->updateKdTree(nullptr, nullptr);
    ASSERT_EQ(hitBelow(10.0f, 0.0f), removed->getCollidable());
    world->removeEntity(removed);
    ASSERT_FALSE(world->getKdTreeManager()->isDirty());
    EXPECT_EQ(hitBelow(10.0f, 0.0f), nullptr);
    EXPECT_EQ(hitBelow(0.0f, 0.0f), kept->getCollidable());
}

// The tree of a world whose tree went stale without a rebuild still names a removed body that has since been
// freed; a cast through that tree must skip the entry instead of reading the freed body (sanitizer build).
TEST_F(KdTreeWorldManagerTest, ACastThroughAStaleTreeNeverReachesAFreedBody) {
    makeKdWorld(false);
    addBody(hkVector4(0.0f, 0.0f, 0.0f), box, hkpMotion::MOTION_FIXED);
    hkpRigidBodyCinfo info;
    info.shape = box;
    info.position = hkVector4(10.0f, 0.0f, 0.0f);
    info.motionType = hkpMotion::MOTION_FIXED;
    // Built by hand instead of with addBody, because a body in m_bodies would keep the fixture's
    // reference and the release below would not free it.
    hkpRigidBody* doomed = new hkpRigidBody(info);
    world->addEntity(doomed);
    world->updateKdTree(nullptr, nullptr);
    world->removeEntity(doomed);
    doomed->removeReference(); // the last reference: the body is freed
    EXPECT_TRUE(world->getKdTreeManager()->isDirty());
    // The world would turn to the broad phase here because the tree is dirty, so the cast goes
    // through the manager to make it meet the stale entry.
    EXPECT_EQ(treeHitBelow(10.0f, 0.0f), nullptr);
    EXPECT_EQ(treeHitBelow(0.0f, 0.0f), m_bodies[0]->getCollidable());
}

// The objects are created in exactly the reverse of the expected order: fixed body, shaped
// phantom, inactive body, active body. A gather that simply followed insertion would thus fail.
// Two things must be missing from the result: the phantom without a shape and the world's own
// fixed body.
TEST_F(KdTreeWorldManagerTest, GatherOrderAndTheWorldsFixedBodyIsLeftOut) {
    makeKdWorld(false);
    hkpRigidBody* fixed = addBody(hkVector4(0.0f, 0.0f, 0.0f), box, hkpMotion::MOTION_FIXED);
    hkpSimpleShapePhantom* shaped = addShapePhantom(hkVector4(0.0f, 10.0f, 0.0f));
    addAabbPhantom();
    hkpRigidBodyCinfo sleeping;
    sleeping.shape = sphere;
    sleeping.position = hkVector4(20.0f, 0.0f, 0.0f);
    m_bodies.push_back(new hkpRigidBody(sleeping));
    // Adding the body without activation puts it in an inactive island, which the assertion on the
    // island count confirms before the order is judged.
    world->addEntity(m_bodies.back(), HK_ENTITY_ACTIVATION_DO_NOT_ACTIVATE);
    hkpRigidBody* inactive = m_bodies.back();
    hkpRigidBody* active = addBody(hkVector4(30.0f, 0.0f, 0.0f));
    ASSERT_EQ(world->getInactiveSimulationIslands().getSize(), 1);

    hkArray<hkpCollidable*> gathered;
    world->getKdTreeManager()->gatherCollidables(gathered);
    const std::vector<const hkpCollidable*> order(gathered.begin(), gathered.end());
    const std::vector<const hkpCollidable*> expected = {active->getCollidable(), inactive->getCollidable(),
                                                        shaped->getCollidable(), fixed->getCollidable()};
    EXPECT_EQ(order, expected);
    gathered.clear();
    hkArrayFreeStorage(gathered, sizeof(hkpCollidable*));

    world->updateKdTree(nullptr, nullptr);
    const hkKdTree* tree = world->getKdTreeManager()->getTree();
    ASSERT_NE(tree, nullptr);
    ASSERT_EQ(tree->primitives.getSize(), 4);
    // Primitives carry an id that is compared with broad-phase serials, so the world's own fixed
    // body is looked for by its serial rather than by pointer.
    for (const hkKdTreePrimitive& p : tree->primitives)
        EXPECT_NE(p.getId(), world->fixedRigidBody->getCollidable()->broadPhaseHandle.getSerial());
}

// The step must leave the tree rebuilt with auto update and marked stale without it, on failure as
// well as on success. A step that returned early on failure without doing this would leave the
// flag as it was, which the case without auto update and with a failing step would show.
TEST_F(KdTreeWorldManagerTest, TheStepRebuildsOrMarksTheTreeWhateverItsResult) {
    struct Case {
        bool autoUpdateKdTree;
        bool failStep;
    };
    for (const Case c : {Case{true, false}, Case{true, true}, Case{false, false}, Case{false, true}}) {
        SCOPED_TRACE(testing::Message() << "auto " << c.autoUpdateKdTree << " fail " << c.failStep);
        makeKdWorld(c.autoUpdateKdTree);
        hkpRigidBody* body = addBody(hkVector4(0.0f, 0.0f, 0.0f), box, hkpMotion::MOTION_FIXED);
        // Starts each case from a clean tree, so that a dirty flag afterwards was set by the step
        // and not left over from adding the body.
        world->updateKdTree(nullptr, nullptr);
        hkpSimulation* kept = world->simulation;
        KdWorldFailingSimulation failing(world);
        if (c.failStep)
            world->simulation = &failing;
        const hkpStepResult result = world->stepDeltaTime(1.0f / 60.0f);
        // The failing simulation lives on the stack and was swapped in without touching
        // references. The world's own must be back before resetWorlds, or the world would be torn
        // down holding the stack object and its real simulation would be left without an owner.
        world->simulation = kept;
        EXPECT_EQ(result != HK_STEP_RESULT_SUCCESS, c.failStep);
        EXPECT_EQ(world->getKdTreeManager()->isDirty(), !c.autoUpdateKdTree);
        // Holds in all four cases but by different roads: through the rebuilt tree when the flag
        // is clean, through the broad phase when it is dirty.
        EXPECT_EQ(hitBelow(0.0f, 0.0f), body->getCollidable());
        resetWorlds();
    }
}

TEST_F(KdTreeWorldManagerTest, AWorldWithoutAKdTreeIgnoresTheTreeCalls) {
    // This is still the base fixture's world, which has no manager, so both calls have to be
    // harmless no-ops. The same info object is then filled from each of the two worlds, which
    // shows that the flag is written both ways.
    world->markKdTreeDirty();
    world->updateKdTree(nullptr, nullptr);
    EXPECT_EQ(world->getKdTreeManager(), nullptr);
    hkpWorldCinfo info;
    world->getCinfo(info);
    EXPECT_FALSE(info.useKdTree);
    makeKdWorld(true);
    world->getCinfo(info);
    EXPECT_TRUE(info.useKdTree);
}

TEST_F(KdTreeWorldManagerTest, TheReportNamesTheTreeAndItsArrays) {
    makeKdWorld(false);
    addBody(hkVector4(0.0f, 0.0f, 0.0f), box, hkpMotion::MOTION_FIXED);
    RecordingStatisticsCollector before;
    world->getKdTreeManager()->calcContentStatistics(&before, nullptr);
    EXPECT_TRUE(before.m_lines.empty());
    world->updateKdTree(nullptr, nullptr);
    RecordingStatisticsCollector after;
    world->getKdTreeManager()->calcContentStatistics(&after, nullptr);
    auto named = [&](const std::string& prefix) {
        // rfind with start position 0 can match only at the beginning, so this counts lines that
        // start with the prefix and leaves the sizes after it open. The space that ends the chunk
        // prefixes matters: without it, "chunk 1 KdTree" would also match a longer name such as
        // KdTreeNodes.
        return std::count_if(after.m_lines.begin(), after.m_lines.end(),
                             [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
    };
    EXPECT_EQ(named("chunk 3 Collidables 8 "), 1);
    EXPECT_EQ(named("ref Mediator"), 1);
    EXPECT_EQ(named("chunk 1 KdTree "), 1);
    EXPECT_EQ(named("chunk 3 KdTreeNodes "), 1);
    EXPECT_EQ(named("chunk 3 KdTreePrimitives 16 "), 1);
}

// Rays and linear casts through an up-to-date tree against the same queries through the broad phase, over a
// thousand spheres and boxes of every motion kind.
class KdTreeWorldRoadsTest : public KdTreeWorldManagerTest {
protected:
    void SetUp() override {
        KdTreeWorldManagerTest::SetUp();
        makeKdWorld(false);
        // A fixed seed gives the same bodies and rays on every run, so the ray number in a failure
        // message can be looked up again.
        MathRandom random(55);
        smallBox = new hkpBoxShape(hkVector4(0.7f, 0.4f, 1.1f), 0.05f);
        for (int i = 0; i < 1000; ++i) {
            hkpRigidBodyCinfo info;
            // Shape, motion and activation follow i modulo 3, 4 and 5. These share no factor, so
            // every combination turns up once in each 60 bodies: i = 60 is a sphere, fixed and
            // added without activation, while i = 61 is a box, movable and activated. The cast
            // gives both arms of the conditional one pointer type.
            info.shape = i % 3 == 0 ? static_cast<const hkpShape*>(sphere)
                                    : static_cast<const hkpShape*>(i % 3 == 1 ? box : smallBox);
            info.position = random.vector(25.0f);
            info.position(3) = 0.0f;
            const hkVector4 axis = random.unitVector();
            info.rotation.setAxisAngle(axis, random.real(0.0f, 3.0f));
            info.motionType = static_cast<hkInt8>(i % 4 == 0 ? hkpMotion::MOTION_FIXED : hkpMotion::MOTION_BOX_INERTIA);
            m_bodies.push_back(new hkpRigidBody(info));
            world->addEntity(m_bodies.back(),
                             i % 5 == 0 ? HK_ENTITY_ACTIVATION_DO_NOT_ACTIVATE : HK_ENTITY_ACTIVATION_DO_ACTIVATE);
        }
        for (int i = 0; i < 2000; ++i) {
            // End points are drawn with a range of 30 against 25 for the bodies, so some rays
            // begin or end outside the crowd and others inside it.
            hkVector4 from = random.vector(30.0f), to = random.vector(30.0f);
            from(3) = to(3) = 0.0f;
            // Every fourth ray is short and starts among the bodies.
            if (i % 4 == 0) {
                to = from;
                to.addMul4(8.0f, random.unitVector());
            }
            rays.push_back(kdWorldRay(from, to));
        }
    }
    void TearDown() override {
        smallBox->removeReference();
        KdTreeWorldManagerTest::TearDown();
    }

    hkpBoxShape* smallBox = nullptr;
    std::vector<hkpWorldRayInput> rays;
};

// Hits sorted by partner, then fraction.
template <typename Hit> void kdWorldSortHits(std::vector<Hit>& hits) {
    // Pairs compare by pointer first and by number second. The two roads need not report hits in
    // the same order, so both lists are sorted before they are compared place by place. Pointer
    // order has no meaning of its own, but it is the same for both lists because they name the
    // same collidables.
    std::sort(hits.begin(), hits.end());
}

TEST_F(KdTreeWorldRoadsTest, RaysAndLinearCastsMatchTheBroadPhase) {
    hkpKdTreeWorldManager* manager = world->getKdTreeManager();
    // Both lambdas ask the world, not the manager, so the same call takes the broad phase before
    // the update below and the tree after it.
    auto castAll = [&](const hkpWorldRayInput& ray) {
        hkpAllRayHitCollector collector;
        world->castRay(ray, collector);
        std::vector<std::pair<const hkpCollidable*, hkReal>> hits;
        for (const hkpWorldRayHit& h : collector.getHits())
            hits.push_back({h.rootCollidable, h.hitFraction});
        kdWorldSortHits(hits);
        return hits;
    };
    auto castClosest = [&](const hkpWorldRayInput& ray) {
        hkpWorldRayHit hit;
        world->castRayClosest(ray, hit);
        return std::make_pair(hit.rootCollidable, hit.hitFraction);
    };

    // The reference answers must be collected while no tree has been built. If the flag were clean
    // here, the test would compare the tree with itself.
    ASSERT_TRUE(manager->isDirty());
    std::vector<std::vector<std::pair<const hkpCollidable*, hkReal>>> broadAll;
    std::vector<std::pair<const hkpCollidable*, hkReal>> broadClosest;
    for (const hkpWorldRayInput& ray : rays) {
        broadAll.push_back(castAll(ray));
        broadClosest.push_back(castClosest(ray));
    }
    world->updateKdTree(nullptr, nullptr);
    ASSERT_FALSE(manager->isDirty());
    ASSERT_EQ(manager->getTree()->primitives.getSize(), 1000);

    int totalHits = 0, mismatches = 0;
    for (std::size_t i = 0; i < rays.size(); ++i) {
        const auto all = castAll(rays[i]);
        const auto closest = castClosest(rays[i]);
        totalHits += int(all.size());
        // The size check comes first because the loop below indexes both lists with one counter. A
        // ray that hits nothing passes too: both closest hits are then null with the same
        // untouched fraction.
        bool same = all.size() == broadAll[i].size() && closest.first == broadClosest[i].first &&
                    std::abs(closest.second - broadClosest[i].second) <= 1e-6f;
        for (std::size_t k = 0; same && k < all.size(); ++k)
            same = all[k].first == broadAll[i][k].first && std::abs(all[k].second - broadAll[i][k].second) <= 1e-6f;
        // The counter goes up for every differing ray, but only the first five are described, so a
        // broken tree does not flood the log. The total is checked after the loop.
        if (!same && ++mismatches <= 5)
            ADD_FAILURE() << "ray " << i << ": " << all.size() << " hits through the tree, " << broadAll[i].size()
                          << " through the broad phase";
    }
    EXPECT_EQ(mismatches, 0);
    // The scene is dense enough that the comparison means something.
    EXPECT_GT(totalHits, 1000);

    // Linear casts of a sphere and a box from random places.
    MathRandom random(56);
    int castHits = 0;
    mismatches = 0;
    for (int i = 0; i < 200; ++i) {
        hkTransform start;
        start.setIdentity();
        start.getTranslation() = random.vector(25.0f);
        start.getTranslation()(3) = 0.0f;
        // The moving collidable is never added to the world and is given the address of the start
        // transform, so that transform has to be declared first and outlive it.
        hkpCollidable moving(i % 2 ? static_cast<const hkpShape*>(sphere) : smallBox, &start);
        hkpWorldLinearCastInput input;
        input.to = start.getTranslation();
        input.to.addMul4(15.0f, random.unitVector());
        input.startTolerance = 0.1f;
        auto cast = [&](KdWorldPointRecorder& hits, KdWorldPointRecorder& starts) {
            world->linearCast(&moving, input, hits, &starts);
            kdWorldSortHits(hits.hits);
            kdWorldSortHits(starts.hits);
        };
        KdWorldPointRecorder treeHits, treeStarts, broadHits, broadStarts;
        // The tree is clean on entry, so the first cast uses it. Marking it dirty sends the
        // identical cast through the broad phase, and the update rebuilds the tree for the next
        // round. Without that rebuild, every round after the first would run both casts through
        // the broad phase and agree without proving anything.
        cast(treeHits, treeStarts);
        manager->setDirty();
        cast(broadHits, broadStarts);
        world->updateKdTree(nullptr, nullptr);
        castHits += int(treeHits.hits.size());
        bool same = treeHits.hits.size() == broadHits.hits.size() && treeStarts.hits.size() == broadStarts.hits.size();
        for (std::size_t k = 0; same && k < treeHits.hits.size(); ++k)
            same = treeHits.hits[k].first == broadHits.hits[k].first &&
                   std::abs(treeHits.hits[k].second - broadHits.hits[k].second) <= 1e-6f;
        // Start points are matched by partner alone; their distances serve only to order several
        // points of one partner.
        for (std::size_t k = 0; same && k < treeStarts.hits.size(); ++k)
            same = treeStarts.hits[k].first == broadStarts.hits[k].first;
        if (!same && ++mismatches <= 5)
            ADD_FAILURE() << "cast " << i << ": " << treeHits.hits.size() << " hits through the tree, "
                          << broadHits.hits.size() << " through the broad phase";
    }
    EXPECT_EQ(mismatches, 0);
    // Guards against a scene where the casts meet nothing and both roads agree on empty lists.
    EXPECT_GT(castHits, 50);
}

// A pool of worker threads that notes the kind of work each round is started for.
class KdWorldRecordingPool : public WorkerThreadPool {
public:
    KdWorldRecordingPool(hkMemory* memory, int numWorkers) : WorkerThreadPool(memory, numWorkers) {}
    void processAllJobs(hkJobQueue* queue, int jobKind) override {
        // Noted before the work is handed on, so the list has one entry per round started and
        // stays empty when a build never turns to the pool.
        kinds.push_back(jobKind);
        WorkerThreadPool::processAllJobs(queue, jobKind);
    }
    std::vector<int> kinds;
};

// A queue that holds the ray-cast query type, with or without its jobs registered.
std::unique_ptr<hkJobQueue> kdWorldJobQueue(bool registerJobs) {
    hkJobQueue::Cinfo cinfo;
    // Four job types leave room for kinds 0 to 3. The ray-cast query kind is 3, as the check on
    // the recorded kinds shows, so it just fits.
    cinfo.m_maxNumJobTypes = 4;
    auto queue = std::make_unique<hkJobQueue>(cinfo);
    if (registerJobs)
        hkpRegisterRayCastQueryJobFunctions(*queue);
    return queue;
}

using KdWorldRayHits = std::vector<std::pair<const hkpCollidable*, hkReal>>;

// Every hit of every ray, each ray's hits sorted.
std::vector<KdWorldRayHits> kdWorldCastAll(hkpWorld* world, const std::vector<hkpWorldRayInput>& rays) {
    // Asks the world, so the caller decides by the state of the tree which road is measured; the
    // distributed-build test calls it right after each of its two updates.
    std::vector<KdWorldRayHits> out;
    for (const hkpWorldRayInput& ray : rays) {
        hkpAllRayHitCollector collector;
        world->castRay(ray, collector);
        KdWorldRayHits hits;
        for (const hkpWorldRayHit& h : collector.getHits())
            hits.push_back({h.rootCollidable, h.hitFraction});
        kdWorldSortHits(hits);
        out.push_back(std::move(hits));
    }
    return out;
}

// The number of rays whose hits differ (partner or fraction beyond 1e-6), the first few reported.
int kdWorldMismatches(const std::vector<KdWorldRayHits>& a, const std::vector<KdWorldRayHits>& b) {
    // Both lists must come from the same rays: b is indexed with a's count, and no check is made
    // here that it is as long.
    int mismatches = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        bool same = a[i].size() == b[i].size();
        for (std::size_t k = 0; same && k < a[i].size(); ++k)
            same = a[i][k].first == b[i][k].first && std::abs(a[i][k].second - b[i][k].second) <= 1e-6f;
        if (!same && ++mismatches <= 5)
            ADD_FAILURE() << "ray " << i << ": " << a[i].size() << " hits, then " << b[i].size();
    }
    return mismatches;
}

// The world built by the jobs on three workers and the calling thread answers every ray as the calling thread's
// own build does, as bodies come and go and the world steps.
TEST_F(KdTreeWorldRoadsTest, ADistributedBuildAnswersAsTheCallingThreadsBuild) {
    auto queue = kdWorldJobQueue(true);
    KdWorldRecordingPool pool(m_pool, 3);
    hkpKdTreeWorldManager* manager = world->getKdTreeManager();
    MathRandom random(57);
    // Some bodies move, so the steps change what the rays hit.
    for (std::size_t i = 0; i < m_bodies.size(); i += 7)
        if (!m_bodies[i]->isFixedOrKeyframed())
            m_bodies[i]->setLinearVelocity(random.vector(20.0f));

    struct Phase {
        const char* name;
        std::function<void()> change;
    };
    // ASSERT_EQ inside a lambda leaves only the lambda. A failed step is therefore recorded as a
    // failure, but the phase goes on to its builds and comparisons.
    const auto step = [this] { ASSERT_EQ(world->stepDeltaTime(1.0f / 30.0f), HK_STEP_RESULT_SUCCESS); };
    // The phases build on each other in this order and share one world. Each is followed by a
    // build on the calling thread, whose answers are the reference, and then by a build through
    // the jobs over the same bodies.
    const Phase phases[] = {
        {"as added", [] {}},
        {"bodies removed",
         [this] {
             // Takes out bodies 3, 34, 65 and so on, 33 of the 1000. They leave the world only;
             // m_bodies still holds them, so their pointers and the numbering stay valid.
             for (std::size_t i = 3; i < m_bodies.size(); i += 31)
                 world->removeEntity(m_bodies[i]);
         }},
        {"bodies added",
         [&] {
             for (int i = 0; i < 20; ++i) {
                 hkVector4 at = random.vector(20.0f);
                 at(3) = 0.0f;
                 addBody(at, i % 2 ? static_cast<const hkpShape*>(box) : smallBox);
             }
         }},
        {"first step", step},
        {"second step", step},
        {"third step", step},
    };
    int totalHits = 0;
    for (const Phase& phase : phases) {
        SCOPED_TRACE(phase.name);
        phase.change();
        world->updateKdTree(nullptr, nullptr);
        // Read before the second update, which may replace the tree. The update rebuilds although
        // the tree is clean, and the recorded kinds prove that this second build really went to
        // the pool, in a single round.
        const int n = manager->getTree()->numPrimitives;
        const auto single = kdWorldCastAll(world, rays);
        pool.kinds.clear();
        world->updateKdTree(queue.get(), &pool);
        ASSERT_FALSE(manager->isDirty());
        // With n = 1000, for example, the job build must reserve 2 * 1000 + 8 = 2008 nodes.
        EXPECT_EQ(pool.kinds, std::vector<int>{3});
        // The tree of the job build keeps the eight top nodes of its four-way split.
        EXPECT_EQ(manager->getTree()->numReservedNodes, 2 * n + 8);
        const auto distributed = kdWorldCastAll(world, rays);
        EXPECT_EQ(kdWorldMismatches(single, distributed), 0);
        for (const KdWorldRayHits& hits : distributed)
            totalHits += int(hits.size());
    }
    EXPECT_GT(totalHits, 6000);
}

// Worlds too small for the four-way split, or empty, and worlds just above it; and queues that cannot run the
// build jobs, which must build on the calling thread rather than wait for a signal that never comes.
TEST_F(KdTreeWorldManagerTest, TheJobBuildOverWorldsOfFewBodiesAndQueuesWithoutTheJobs) {
    struct Case {
        int numBodies;
        int queueKind; // 0: no ray-cast query type, 1: the type without its jobs, 2: the jobs registered
    };
    // Body counts run from none through 7, 8 and 9 to 40, to cover both sides of the smallest
    // world that can be split. The last two cases keep 40 bodies, so there the queue alone is the
    // reason for building on the calling thread.
    const Case cases[] = {{0, 2}, {1, 2}, {3, 2}, {7, 2}, {8, 2}, {9, 2}, {40, 2}, {40, 0}, {40, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.numBodies << " bodies, queue kind " << c.queueKind);
        makeKdWorld(false);
        for (int i = 0; i < c.numBodies; ++i)
            addBody(hkVector4(hkReal(i % 8) * 3.0f, 0.0f, hkReal(i / 8) * 3.0f),
                    i % 2 ? static_cast<const hkpShape*>(box) : sphere, hkpMotion::MOTION_FIXED);
        std::unique_ptr<hkJobQueue> queue;
        if (c.queueKind == 0)
            queue = std::make_unique<hkJobQueue>(hkJobQueue::Cinfo());
        else
            queue = kdWorldJobQueue(c.queueKind == 2);
        // Rays stand 1.5 apart and bodies 3 apart, so every second ray in each direction passes
        // through a grid place and the others fall between. The grid reaches x = 22.5 and z =
        // 16.5, beyond the 40 bodies, which end at x = 21 and z = 12. It casts through the
        // manager, so the broad phase cannot fill in for a wrong tree.
        auto hitsOnGrid = [&] {
            std::vector<const hkpCollidable*> hits;
            for (int x = 0; x < 16; ++x)
                for (int z = 0; z < 12; ++z)
                    hits.push_back(treeHitBelow(hkReal(x) * 1.5f, hkReal(z) * 1.5f));
            return hits;
        };
        world->updateKdTree(nullptr, nullptr);
        const auto single = hitsOnGrid();
        {
            KdWorldRecordingPool pool(m_pool, 3);
            world->updateKdTree(queue.get(), &pool);
            // A queue with the jobs starts one round even for an empty world; the other two kinds
            // must never reach the pool.
            EXPECT_EQ(pool.kinds.size(), c.queueKind == 2 ? 1u : 0u);
        }
        ASSERT_FALSE(world->getKdTreeManager()->isDirty());
        EXPECT_EQ(hitsOnGrid(), single);
        // All rays miss exactly when there are no bodies. Without this, two builds that both lost
        // everything would still count as equal.
        EXPECT_EQ(std::count(single.begin(), single.end(), nullptr) == std::ptrdiff_t(single.size()), c.numBodies == 0);
        resetWorlds();
    }
}

// Forwards to a main memory manager, refusing the nth block of the tree's own memory classes (the tree, its build
// arrays and the job build's counter, result blocks and semaphore) asked for while armed.
class KdWorldFailingMemory : public hkMemory {
public:
    explicit KdWorldFailingMemory(hkMemory* inner) : hkMemory(0), m_inner(inner) {}

    // failAt counts from zero: arm(0) refuses the first watched request, arm(2) lets two pass and
    // refuses the third.
    void arm(int failAt) {
        m_countdown = failAt;
        failures = 0;
    }
    void disarm() { m_countdown = -1; }

    void allocateChunkBatch(void** blocks, int nblocks, int nbytes, HK_MEMORY_CLASS memoryClass) override {
        // Goes through this class's own allocateChunk, so each block of a watched batch counts as
        // a request and may be the one refused, leaving a null among the others.
        for (int i = 0; i < nblocks; ++i)
            blocks[i] = allocateChunk(nbytes, memoryClass);
    }
    void deallocateChunkBatch(void** blocks, int nblocks, int nbytes, HK_MEMORY_CLASS memoryClass) override {
        m_inner->deallocateChunkBatch(blocks, nblocks, nbytes, memoryClass);
    }
    void* allocateChunk(int nbytes, HK_MEMORY_CLASS memoryClass) override {
        const bool watched = memoryClass == HK_MEMORY_CLASS_WORLD || memoryClass == HK_MEMORY_CLASS_CHILD_AABB_CACHE;
        // After arm(2) the counter goes 2, 1, 0 as two requests pass and the third finds 0 and is
        // refused. That leaves it at -1, where the >= 0 test stops further counting, so one arming
        // refuses one request at most. Requests of other classes do not move the counter.
        if (watched && m_countdown >= 0 && m_countdown-- == 0) {
            ++failures;
            return nullptr;
        }
        return m_inner->allocateChunk(nbytes, memoryClass);
    }
    void deallocateChunk(void* p, int nbytes, HK_MEMORY_CLASS memoryClass) override {
        m_inner->deallocateChunk(p, nbytes, memoryClass);
    }
    void* allocateRuntimeBlock(int nbytes, HK_MEMORY_CLASS memoryClass) override {
        return m_inner->allocateRuntimeBlock(nbytes, memoryClass);
    }
    void deallocateRuntimeBlock(void* p, int nbytes, HK_MEMORY_CLASS memoryClass) override {
        m_inner->deallocateRuntimeBlock(p, nbytes, memoryClass);
    }
    void preAllocateRuntimeBlock(int nbytes, HK_MEMORY_CLASS memoryClass) override {
        m_inner->preAllocateRuntimeBlock(nbytes, memoryClass);
    }
    void provideRuntimeBlock(void* p, int nbytes, HK_MEMORY_CLASS memoryClass) override {
        m_inner->provideRuntimeBlock(p, nbytes, memoryClass);
    }
    void freeRuntimeBlocks() override { m_inner->freeRuntimeBlocks(); }
    void printStatistics(hkOstream& out) override { m_inner->printStatistics(out); }
    void calcMemoryInfo(hkMemoryInfo& info) override { m_inner->calcMemoryInfo(info); }

    int failures = 0;

private:
    // Not owned: nothing here releases it, so the inner manager has to outlive this object and
    // every block it handed out.
    hkMemory* m_inner;
    int m_countdown = -1;
};

// Memory refused at each of the build's requests in turn, on the calling thread and through the jobs: the update
// must neither crash, nor wait for a chain it never queued, nor keep what it got; it leaves no tree and the world's
// queries on the broad phase, and the next update with memory builds the tree.
TEST_F(KdTreeWorldManagerTest, ABuildThatRunsOutOfMemoryLeavesNoTreeAndTheBroadPhaseAnswering) {
    auto queue = kdWorldJobQueue(true);
    // Worlds are dropped and the thread's cache is emptied before the baseline is taken, so the
    // byte count covers live blocks only. The queue is made earlier and thus belongs to the
    // baseline. Each round repeats the same two calls before it compares.
    resetWorlds();
    m_threadMemory->releaseCachedMemory();
    const int poolBytesBefore = poolBytesInUse();
    for (const bool jobs : {false, true}) {
        int failurePoints = 0;
        // Has no bound of its own: each round refuses the next request in turn, until a round
        // finishes with nothing refused. By then every watched request has failed once.
        for (int failAt = 0;; ++failAt) {
            SCOPED_TRACE(testing::Message() << (jobs ? "jobs" : "calling thread") << ", request " << failAt);
            makeKdWorld(false);
            for (int i = 0; i < 40; ++i)
                addBody(hkVector4(hkReal(i % 8) * 3.0f, 0.0f, hkReal(i / 8) * 3.0f),
                        i % 2 ? static_cast<const hkpShape*>(box) : sphere, hkpMotion::MOTION_FIXED);
            hkpKdTreeWorldManager* manager = world->getKdTreeManager();
            KdWorldFailingMemory failing(m_pool);
            bool failed;
            {
                ThreadMemoryScope scope(&failing);
                WorkerThreadPool pool(m_pool, 2);
                // Armed only after the scope and the pool exist and disarmed right after the
                // update, so just the requests made by the update are counted. The pool itself is
                // given m_pool, not the failing memory.
                failing.arm(failAt);
                world->updateKdTree(jobs ? queue.get() : nullptr, &pool);
                failing.disarm();
                failed = failing.failures > 0;
            }
            hkThreadMemory::replaceInstance(m_threadMemory);
            if (failed) {
                ++failurePoints;
                EXPECT_TRUE(manager->isDirty());
                EXPECT_EQ(manager->getTree(), nullptr);
                // Body 19 stands at x = (19 % 8) * 3 = 9 and z = (19 / 8) * 3 = 6. The world has
                // to find it through the broad phase here; after the next update the same place is
                // asked of the tree directly.
                EXPECT_EQ(hitBelow(9.0f, 6.0f), m_bodies[19]->getCollidable());
            }
            world->updateKdTree(jobs ? queue.get() : nullptr, nullptr);
            ASSERT_FALSE(manager->isDirty());
            EXPECT_EQ(treeHitBelow(9.0f, 6.0f), m_bodies[19]->getCollidable());
            resetWorlds();
            m_threadMemory->releaseCachedMemory();
            // The build that was cut short must have given back whatever it had obtained before
            // the refusal, or the count would stay above the baseline.
            EXPECT_EQ(poolBytesInUse(), poolBytesBefore);
            // Left only after the rebuild, clean-up and byte check, so the round without a refusal
            // is checked like the others. With three requests, failAt runs 0, 1, 2 with failures
            // and ends at 3.
            if (!failed)
                break;
        }
        // The tree and its two arrays, and for the jobs the counter, two blocks and the semaphore.
        EXPECT_EQ(failurePoints, jobs ? 7 : 3);
    }
}

} // namespace
