/*
 * Drives a real game core in a 320 x 240 window with headless drivers and a fake Direct3D that
 * records device calls. The tests call the core's pacing, update, render, paint and key entry
 * points directly, then judge them by the returned bits, the recorded calls, whether the window
 * still exists and the parts' instance pointers. Pacing is given elapsed seconds as an argument,
 * so those tests need no waiting. The core is reference counted and shared between the test and
 * the window, so it dies only when both have let go. The pad, the tick count, the creation
 * observer and the instance pointers are process-wide, so a test that changes one puts it back.
 */
#include "game/Core/GameCore.h"
#include "framework/Input/GamePad.h"
#include "framework/Settings/SettingsStore.h"
#include "framework/Timing/TimingSystem.h"
#include "framework/Window/Window.h"
#include "game/Core/GameAudioResources.h"
#include "game/Core/GameGraphicsResources.h"
#include "game/Scene/GameObjectBase.h"
#include "game/Scene/GameObjectManager.h"
#include "game/Scene/GameScene.h"
#include "game/Hud/HeadsUpDisplay.h"
#include "game/Scene/LapTimer.h"
#include "game/Render/SceneRenderer.h"
#include "platform/testhooks/tick_count.h"
#include "platform/testhooks/virtual_pad.h"
#include "platform/win32.h"
#include "platform/xinput.h"
#include "support/FakeDirect3D.h"
#include "support/Headless.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using testing_support::fakeGpu;
// In seconds, the unit paceElapsed takes: the time one game update stands for.
constexpr float frame = 1.0f / 60.0f;
constexpr int nothing = 0;
constexpr int updateOnly = Game::GameCore::updateBit;
constexpr int updateAndRender = Game::GameCore::updateBit | Game::GameCore::renderBit;

class GameCoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        testing_support::useHeadlessDrivers();
        Game::SettingsStore::create();
        Game::TimingSystem::start();
        window = std::make_unique<Game::Window>("Korvalde", Game::WindowSize{320, 240}, false);
        core = new Game::GameCore(window.get());
    }
    // Releasing the test's reference does not end the core while the window still holds it as
    // listener. It goes with the window, before the timing system and the settings store are taken
    // down.
    void TearDown() override {
        Game::releaseReference(core);
        window.reset();
        Game::TimingSystem::stop();
        Game::SettingsStore::destroy();
    }

    // Declared before the window, so it is constructed before SetUp runs and destroyed after the
    // window member.
    testing_support::FakeDirect3DScope direct3D;
    std::unique_ptr<Game::Window> window;
    Game::GameCore* core = nullptr;
};

// The count of 2 is one reference from new, held by the test, and one taken by the window for its
// listener.
TEST_F(GameCoreTest, RegistersAsTheWindowsListenerWithItsOwnReference) {
    EXPECT_EQ(window->getListener(), core);
    EXPECT_EQ(core->referenceCount, 2);
    EXPECT_STREQ(core->getTypeName(), "GameCore");
}

TEST_F(GameCoreTest, FirstPaintUpdatesAndRendersAtOnceThenWaitsForTheNextSixtieth) {
    EXPECT_EQ(core->paceElapsed(0.0f), updateAndRender);
    // 1 ms is well short of the 16.7 ms step, so nothing is due; the next call brings the total
    // past it.
    EXPECT_EQ(core->paceElapsed(0.001f), nothing);
    EXPECT_EQ(core->paceElapsed(frame), updateAndRender);
}

// While behind, every other paint renders; the backlog is cut so the game slows down instead of spiralling.
TEST_F(GameCoreTest, BehindItAlternatesRenderingAndKeepsAtMostFourFramesOfBacklog) {
    core->paceElapsed(0.0f); // an on-time frame leaves the toggle set: catching up starts with an update only
    EXPECT_EQ(core->paceElapsed(10 * frame), updateOnly);
    EXPECT_EQ(core->paceElapsed(frame), updateAndRender);
    // These calls each add one frame of time and use one, so the backlog neither grows nor shrinks
    // while the render bit alternates.
    EXPECT_EQ(core->paceElapsed(frame), updateOnly);
    EXPECT_EQ(core->paceElapsed(frame), updateAndRender);
    int updates = 0;
    // Zero elapsed time adds nothing, so the loop counts only the updates still stored, and ends
    // because each one uses up a step.
    while (core->paceElapsed(0.0f) != nothing)
        ++updates;
    EXPECT_GE(updates, 3);
    EXPECT_LE(updates, 4) << "without the cut, ten frames of backlog would still be there";
}

TEST_F(GameCoreTest, MinimisedOrLostDeviceStillUpdatesButDoesNotRender) {
    // Uses up the immediate first frame, so the results below come from the device and window
    // state alone.
    core->paceElapsed(0.0f);
    fakeGpu().cooperativeLevel = D3DERR_DEVICELOST;
    EXPECT_EQ(core->paceElapsed(frame), updateOnly);
    // The device is well again before the window is minimised, so each condition is shown to stop
    // rendering by itself.
    fakeGpu().cooperativeLevel = D3D_OK;
    ShowWindow(window->getHandle(), SW_MINIMIZE);
    EXPECT_EQ(core->paceElapsed(frame), updateOnly);
    ShowWindow(window->getHandle(), SW_RESTORE);
    EXPECT_EQ(core->paceElapsed(frame), updateAndRender);
}

TEST_F(GameCoreTest, RenderClearsToOpaqueBlackInsideAScene) {
    // Drops whatever construction recorded, so the comparison covers exactly one render, in order.
    fakeGpu().calls.clear();
    core->render();
    EXPECT_EQ(fakeGpu().calls, (std::vector<std::string>{"Clear", "BeginScene", "EndScene", "Present"}));
    fakeGpu().calls.clear();
    // A device waiting for its reset gets no recorded call at all, not even a Clear or a Present.
    fakeGpu().cooperativeLevel = D3DERR_DEVICENOTRESET;
    core->render();
    EXPECT_TRUE(fakeGpu().calls.empty());
}

TEST_F(GameCoreTest, EscapeQuitsOnKeyUpOnlyInTheForegroundWindow) {
    HWND other = CreateWindowExA(0, "FrameworkWindowClass", "other", WS_VISIBLE, 0, 0, 50, 50, nullptr, nullptr,
                                 GetModuleHandleA(nullptr), nullptr);
    ASSERT_EQ(GetForegroundWindow(), other);
    // The handler is called directly, past the system's focus routing, so the core itself has to
    // check which window is in front.
    core->onKeyUp(VK_ESCAPE);
    EXPECT_TRUE(window->exists()) << "another window has the focus";
    DestroyWindow(other);
    window->bringToForeground();
    // Neither pressing Escape nor releasing another key may quit, even in the foreground.
    core->onKeyDown(VK_ESCAPE);
    core->onKeyUp(VK_SPACE);
    EXPECT_TRUE(window->exists());
    core->onKeyUp(VK_ESCAPE);
    EXPECT_FALSE(window->exists());
}

TEST_F(GameCoreTest, PadBackQuitsButNotFromAnUnpluggedPad) {
    using platform::testhooks::virtualPad;
    virtualPad().connect();
    virtualPad().setButton(XINPUT_GAMEPAD_BACK, true);
    // Polling while connected makes sure that Back was really read as down before the pad goes
    // away.
    ASSERT_TRUE(Game::pollGamePad().back);
    virtualPad().disconnect(); // the last state says Back is down, but the pad is gone
    core->update();
    EXPECT_TRUE(window->exists());
    virtualPad().connect();
    virtualPad().setButton(XINPUT_GAMEPAD_BACK, true);
    core->update();
    EXPECT_FALSE(window->exists());
    virtualPad().disconnect();
}

// Back is seen in the update of a paint that has already decided to render: the window is gone by then.
TEST_F(GameCoreTest, PadBackDuringAPaintDrawsNothingIntoTheDestroyedWindow) {
    using platform::testhooks::virtualPad;
    virtualPad().connect();
    virtualPad().setButton(XINPUT_GAMEPAD_BACK, true);
    fakeGpu().calls.clear();
    core->onPaint(); // the first paint after construction updates and renders
    virtualPad().disconnect();
    EXPECT_FALSE(window->exists());
    EXPECT_EQ(fakeGpu().count("Clear"), 0);
    EXPECT_EQ(fakeGpu().count("BeginScene"), 0);
    EXPECT_EQ(fakeGpu().count("Present"), 0);
}

// A machine that paints every 50 ms gets one 1/60 s update a paint: the race slows down, and its clock with it.
// Timed by the tick count, 30 paints of such a race read 1.5 s where 0.5 s of it was driven.
TEST_F(GameCoreTest, TheRaceIsTimedInGameUpdatesWhenPaintsComeEvery50Milliseconds) {
    // Mode 0 is the race; setting it directly skips the start screen and the loading of a level.
    core->mode = 0;
    std::uint32_t ticks = 40000;
    platform::testhooks::pinTickCount(ticks);
    core->lapTimer->restart();
    int updates = 0;
    for (int paint = 0; paint < 30; ++paint) {
        ticks += 50;
        platform::testhooks::pinTickCount(ticks);
        // 50 ms is three steps of time, yet one call grants at most one update. The render bit
        // comes and goes while behind, so only the update bit is tested.
        if (core->paceElapsed(0.05f) & Game::GameCore::updateBit) {
            core->update();
            ++updates;
        }
    }
    // The pinned count is process-wide and would otherwise stay frozen for later tests.
    platform::testhooks::unpinTickCount();
    EXPECT_EQ(updates, 30);
    EXPECT_EQ(core->lapTimer->currentTime, 500u) << "30 updates of 1/60 s";
}

// Each of the game's process-wide objects is reachable exactly while it exists.
void expectInstancePointers(const Game::GameCore* core) {
    // A null core means that every pointer must be null too; the conditionals keep it from being
    // dereferenced.
    EXPECT_EQ(Game::GameCore::instance, core);
    EXPECT_EQ(Game::GameGraphicsResources::instance, core ? core->graphics : nullptr);
    EXPECT_EQ(Game::GameAudioResources::instance, core ? core->music : nullptr);
    EXPECT_EQ(Game::GameScene::instance, core ? core->scene : nullptr);
    EXPECT_EQ(Game::LapTimer::instance, core ? core->lapTimer : nullptr);
    // The renderer and the display belong to the scene, so they are reached through it rather than
    // through the core.
    EXPECT_EQ(Game::SceneRenderer::instance, core ? core->scene->renderer : nullptr);
    EXPECT_EQ(Game::HeadsUpDisplay::instance, core ? core->scene->hud : nullptr);
}

TEST_F(GameCoreTest, MakesItsPartsInOrderAndEachIsReachableWhileItLives) {
    expectInstancePointers(core);
    // The fixture's core goes with the window's reference.
    Game::releaseReference(core);
    // Drops the last reference, which destroys the core but leaves the window usable for the next
    // one.
    window->setListener(nullptr);
    expectInstancePointers(nullptr);

    std::vector<std::string> made;
    // Set before construction because the parts are made inside the constructor. It holds a
    // reference to the local list, so it is cleared before that list goes out of scope.
    Game::GameCore::creationObserver = [&made](const char* typeName) { made.emplace_back(typeName); };
    core = new Game::GameCore(window.get());
    Game::GameCore::creationObserver = nullptr;
    EXPECT_EQ(made, (std::vector<std::string>{"TextureManager", "CubeTextureManager", "PixelShaderManager",
                                              "VertexShaderManager", "BitmapFontManager", "MeshManager",
                                              "PrimitivesRenderer", "BufferedPointRenderer", "BufferedLineRenderer",
                                              "AudioEngine", "WaveBankManager", "SoundBankManager", "GameScene",
                                              "LapTimer", "StartScreen"}));
    expectInstancePointers(core);
    EXPECT_EQ(core->mode, 1) << "the game starts on the start screen";
    EXPECT_EQ(core->scratchStacks[0].end - core->scratchStacks[0].base, 1 << 20);
    EXPECT_EQ(core->scratchStacks[1].end - core->scratchStacks[1].base, 1 << 20);
}

// Removal hooks take physics bodies out of the world and may reach the lap timer or the display: at shutdown
// the level objects leave before any of the game's other parts goes.
class ShutdownWitness : public Game::GameObjectBase {
public:
    const char* getTypeName() const override { return "ShutdownWitness"; }
    void writeXml(TiXmlElement&) const override {}
    void readXml(const TiXmlElement&) override {}
    // Runs while the core is being torn down. A part's instance pointer is null once the part is
    // gone, so the result is true only if all of them still live; the core's pointer is tested
    // first, before the start screen is read through it.
    void onRemovedFromManager() override {
        *everythingAlive = Game::GameCore::instance && Game::GameGraphicsResources::instance &&
                           Game::GameAudioResources::instance && Game::GameScene::instance &&
                           Game::LapTimer::instance && Game::SceneRenderer::instance &&
                           Game::HeadsUpDisplay::instance && Game::GameCore::instance->startScreen;
    }
    // Points at a flag outside the witness, which is itself gone by the time the test looks. It
    // must be set before the witness is removed, as the hook writes through it unchecked.
    bool* everythingAlive = nullptr;
};

TEST_F(GameCoreTest, LevelObjectsLeaveTheSceneBeforeAnyOtherPartGoes) {
    // Starts false, so the test also fails if the removal hook never runs.
    bool everythingAlive = false;
    auto* witness = new ShutdownWitness();
    witness->everythingAlive = &everythingAlive;
    core->scene->objects->add(witness);
    // Leaves the object manager as the witness's owner, so it stays in the scene until shutdown.
    Game::releaseReference(witness);
    Game::releaseReference(core);
    window->setListener(nullptr); // the last reference
    EXPECT_TRUE(everythingAlive);
}

} // namespace
