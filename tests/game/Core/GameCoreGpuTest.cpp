#include "framework/Graphics/Display.h"
#include "framework/Settings/SettingsStore.h"
#include "framework/Window/Window.h"
#include "game/Core/GameCore.h"
#include "game/Scene/GameScene.h"
#include "game/Scene/PhysicsScene.h"
#include "support/AudioCallLog.h"
#include "tests/game/GameTestContext.h"

#include <gtest/gtest.h>

namespace {

class GameCoreGpuTest : public Game::Testing::GameTestContext {
protected:
    // The fixture's core goes with the window's reference; the test makes its own.
    void dropCore() {
        Game::releaseReference(core);
        window->setListener(nullptr);
    }

    // The references held on the device now.
    ULONG deviceReferences() const {
        IDirect3DDevice9* device = window->getDisplay()->getDevice();
        device->AddRef();
        return device->Release();
    }
};

TEST_F(GameCoreGpuTest, PlaysTheMusicCueUnlessTheSettingTurnsItOff) {
    struct Case {
        const char* stored; // null: no setting
        bool played;
    };
    for (const Case& each : {Case{nullptr, true}, Case{"false", false}, Case{"true", true}}) {
        dropCore();
        if (each.stored)
            Game::SettingsStore::setText("Music", each.stored);
        Game::Testing::AudioCallLog log;
        core = new Game::GameCore(window);
        EXPECT_EQ(log.contains("FACTSoundBank_Play"), each.played) << (each.stored ? each.stored : "missing");
    }
}

// Every resource of the device holds a reference on it: once the core is gone the display's own are all that
// is left, so nothing of the game outlives the device when the display releases it.
TEST_F(GameCoreGpuTest, LeavesNoDisplayResourceBehindAtShutdown) {
    dropCore();
    const ULONG withoutGame = deviceReferences();
    core = new Game::GameCore(window);
    runUpdates(2);
    ASSERT_TRUE(renderToPng(dataFile("frame.png")));
    EXPECT_GT(deviceReferences(), withoutGame) << "the game's fonts, shaders and textures hold the device";
    dropCore();
    EXPECT_EQ(deviceReferences(), withoutGame);
}

// The level's objects leave the world before the physics engine shuts down, so nothing of it is left in use.
TEST_F(GameCoreGpuTest, LeavesNothingInThePhysicsMemoryAtShutdown) {
    writeLevel(R"(<Level>
        <CheckpointTrigger name="start" checkpointNum="0" scale_x="10" scale_y="5" scale_z="1"/>
        <CheckpointTrigger name="finish" checkpointNum="1" position_x="50" scale_x="-10"/>
    </Level>)");
    ASSERT_TRUE(core->scene->loadLevel());
    runUpdates(3);
    Game::PhysicsScene::memoryInUseAfterShutdown = -1;
    dropCore();
    EXPECT_EQ(Game::PhysicsScene::memoryInUseAfterShutdown, 0);
    EXPECT_EQ(Game::PhysicsScene::instance, nullptr);
}

} // namespace
