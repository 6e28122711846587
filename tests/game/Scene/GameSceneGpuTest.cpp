/*
 * Loads small levels through the game scene and checks how one update runs the objects, drops the
 * removed ones and steps the physics world, and what a load does to the object list and the lap
 * timer. The levels are made of a probe object, which the loader creates through the object
 * factory and which records its updates in a static list and counts its living instances. Each
 * test writes a level, loads it, drives the scene and compares those records with what it expects.
 * Because they are static, the fixture clears the list before a test and checks the count once the
 * scene has been torn down.
 */
#include "Dynamics/World/Listener/hkpWorldPostSimulationListener.h"
#include "Dynamics/World/hkpWorld.h"
#include "framework/Input/GamePad.h"
#include "framework/Window/Window.h"
#include "framework/Xml/ObjectFactory.h"
#include "framework/Xml/XmlAttributes.h"
#include "game/Core/GameCore.h"
#include "game/Scene/GameObjectBase.h"
#include "game/Scene/GameObjectManager.h"
#include "game/Scene/GameScene.h"
#include "game/Scene/LapTimer.h"
#include "game/Scene/PhysicsScene.h"
#include "platform/testhooks/tick_count.h"
#include "tests/game/GameTestContext.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Game::GameObjectBase;

// A level object that notes its updates and lifetime, and on its update removes itself and another object by
// name, as a level object may.
class SceneProbe : public GameObjectBase {
public:
    static Game::XmlSerializeable* create() { return new SceneProbe(); }
    SceneProbe() { ++alive; }
    ~SceneProbe() override { --alive; }

    const char* getTypeName() const override { return "SceneProbe"; }
    void writeXml(TiXmlElement& element) const override { writeCommonXml(element); }
    void readXml(const TiXmlElement& element) override {
        readCommonXml(element);
        Game::readStringAttribute(element, "removeOther", removeOther);
        Game::readBoolAttribute(element, "removeSelf", removeSelf);
        Game::readBoolAttribute(element, "slowToLoad", slowToLoad);
    }
    // The name is recorded before the manager is looked at, so an object removed earlier in the
    // pass still shows up in the list.
    void update(float timeStep) override {
        updates.push_back(name);
        EXPECT_FLOAT_EQ(timeStep, 1.0f / 60.0f);
        if (!manager)
            return; // removed earlier in this pass
        if (GameObjectBase* other = manager->findByName(removeOther))
            manager->remove(other);
        // Self-removal comes last: removal leaves manager null, and the lookup and removal above
        // still need it.
        if (removeSelf)
            manager->remove(this);
    }
    // Loading takes 400 ms of tick count.
    void onLevelLoaded() override {
        // The pinned count is dereferenced, so a level with slowToLoad may only be loaded while
        // the tick count is pinned; a count of 10000 becomes 10400.
        if (slowToLoad)
            platform::testhooks::pinTickCount(*platform::testhooks::pinnedTickCount() + 400);
    }

    // Raised by the constructor and lowered by the destructor, so it tells when an object is
    // really destroyed, not just unlisted.
    static inline int alive = 0;
    static inline std::vector<std::string> updates;

    std::string removeOther;
    bool removeSelf = false;
    bool slowToLoad = false;
};

// Runs during static initialisation, so the element name is known to the factory before a test
// loads a level.
const Game::ObjectFactory::Registration sceneProbeRegistration("SceneProbe", &SceneProbe::create);

class GameSceneGpuTest : public Game::Testing::GameTestContext {
protected:
    void SetUp() override {
        GameTestContext::SetUp();
        SceneProbe::updates.clear();
    }
    void TearDown() override {
        // The base goes first because its teardown has to destroy the scene's objects before the
        // count of living probes can be expected to be 0.
        GameTestContext::TearDown();
        platform::testhooks::unpinTickCount();
        EXPECT_EQ(SceneProbe::alive, 0);
    }

    Game::GameScene& scene() const { return *core->scene; }
    // Names are copied in the order listAll gives, so comparisons against this check the order as
    // well as the contents.
    std::vector<std::string> objectNames() const {
        std::vector<GameObjectBase*> listed;
        scene().objects->listAll(listed);
        std::vector<std::string> names;
        for (const GameObjectBase* object : listed)
            names.push_back(object->name);
        return names;
    }
};

using Names = std::vector<std::string>;

TEST_F(GameSceneGpuTest, UpdatesInIdOrderAndKeepsObjectsRemovedDuringThePassAliveToItsEnd) {
    writeLevel(R"(<Level>
        <SceneProbe name="a"/>
        <SceneProbe name="b" removeSelf="true" removeOther="c"/>
        <SceneProbe name="c" removeOther="a"/>
        <SceneProbe name="d"/>
    </Level>)");
    ASSERT_TRUE(scene().loadLevel());
    EXPECT_EQ(objectNames(), (Names{"a", "b", "c", "d"}));
    scene().update();
    // c was listed before b removed it: it still gets this pass's update, but no longer acts on the manager.
    EXPECT_EQ(SceneProbe::updates, (Names{"a", "b", "c", "d"}));
    // b removes c and then itself. c would remove a, but has lost its manager by its turn, so a
    // stays listed.
    EXPECT_EQ(objectNames(), (Names{"a", "d"}));
    EXPECT_EQ(SceneProbe::alive, 2) << "the removed objects go at the end of the pass";
    SceneProbe::updates.clear();
    scene().update();
    EXPECT_EQ(SceneProbe::updates, (Names{"a", "d"}));
}

// Both probes are updated before the first world step, so each of the four callbacks sees a list
// of size 2; stepping between object updates would show a 1 or a 0.
TEST_F(GameSceneGpuTest, StepsTheWorldFourTimesAfterTheObjectsOfAnUpdate) {
    // Notes, at each end of a world step, how many object updates came before it.
    struct StepProbe : hkpWorldPostSimulationListener {
        void postSimulationCallback(hkpWorld*) override { objectUpdatesAtStep.push_back(SceneProbe::updates.size()); }
        std::vector<std::size_t> objectUpdatesAtStep;
    } probe;
    writeLevel(R"(<Level><SceneProbe name="a"/><SceneProbe name="b"/></Level>)");
    ASSERT_TRUE(scene().loadLevel());
    ASSERT_EQ(scene().physics, Game::PhysicsScene::instance);
    hkpWorld* world = scene().physics->world;
    world->addWorldPostSimulationListener(&probe);
    scene().update();
    // The probe is a local of this test while the world lives on until teardown, so it must be
    // unregistered before it goes out of scope.
    world->removeWorldPostSimulationListener(&probe);
    EXPECT_EQ(probe.objectUpdatesAtStep, (std::vector<std::size_t>{2, 2, 2, 2}));
}

TEST_F(GameSceneGpuTest, LoadsTheKnownObjectsOfALevelAndRestartsTheLapTimerWhenTheLoadEnds) {
    struct Case {
        const char* level; // null: no file
        bool loads;
        Names objects;
    };
    // The only case with objects is also the slow one, which lets the expected start tick below be
    // chosen by whether the object list is empty. The Unknown element has no registered class here
    // and is skipped without failing the load, while a missing file, an unclosed root and plain
    // text fail it.
    const Case cases[] = {
        {R"(<Level><SceneProbe name="x" slowToLoad="true"/><Unknown name="u"/><SceneProbe name="y"/></Level>)",
         true,
         {"x", "y"}},
        {"<Level></Level>", true, {}},
        {"<AnyRoot/>", true, {}},
        {nullptr, false, {}},
        {"<Level><SceneProbe name=\"x\"/>", false, {}},
        {"not xml at all", false, {}},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.level ? each.level : "no file");
        // A level in place first: every load starts from a full scene.
        writeLevel(R"(<Level><SceneProbe name="old"/></Level>)");
        ASSERT_TRUE(scene().loadLevel());
        // Without this the null case would find the level written just above and load it.
        std::filesystem::remove(dataFile("Levels/Level.xml"));
        if (each.level)
            writeLevel(each.level);
        Game::LapTimer& lapTimer = *Game::LapTimer::instance;
        // Pinned anew for each case, since the slow load moves the count on. The two odd timer
        // values are set after the first load, so that they survive only if the load under test
        // leaves the timer alone.
        platform::testhooks::pinTickCount(10000);
        lapTimer.startTick = 1;
        lapTimer.currentTime = 77;
        EXPECT_EQ(scene().loadLevel(), each.loads);
        // A failed load expects an empty list too: the object named old is gone even when nothing
        // replaces it.
        EXPECT_EQ(objectNames(), each.objects);
        EXPECT_FALSE(scene().isLoading);
        if (each.loads) {
            EXPECT_EQ(lapTimer.startTick, each.objects.empty() ? 10000u : 10400u) << "the lap starts as loading ends";
            EXPECT_EQ(lapTimer.currentTime, 0u);
        } else {
            EXPECT_EQ(lapTimer.startTick, 1u) << "a failed load leaves the lap timer alone";
            EXPECT_EQ(lapTimer.currentTime, 77u);
        }
    }
}

} // namespace
