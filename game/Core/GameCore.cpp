/*
 * Runs the game one paint at a time: onPaint() gets a set of bits from pace() and calls update()
 * and render() accordingly. An accumulator carries elapsed time from paint to paint, and each
 * update takes 1/60 s off it, so a paint holds at most one update. mode decides whether the start
 * screen or the scene is updated and drawn. The constructor builds from the graphics up to the
 * start screen, and the destructor releases in exactly the reverse order.
 */
#include "game/Core/GameCore.h"

#include "framework/Audio/AudioEngine.h"
#include "framework/Audio/Cue.h"
#include "framework/Graphics/Display.h"
#include "framework/Input/GamePad.h"
#include "framework/Settings/SettingsStore.h"
#include "framework/Timing/TimingSystem.h"
#include "framework/Window/Window.h"
#include "game/Core/GameAudioResources.h"
#include "game/Core/GameGraphicsResources.h"
#include "game/Core/StartScreen.h"
#include "game/Scene/GameObjectManager.h"
#include "game/Scene/GameScene.h"
#include "game/Scene/LapTimer.h"
#include "platform/win32/kernel.h"
#include "platform/win32/keys.h"

namespace Game {
namespace {

// Single-precision pacing constants: one update per 1/60 s, catching up at 2/60 s, a backlog of at most 4/60 s.
constexpr float updateStep = 1.0f / 60.0f;
constexpr float behind = 2.0f / 60.0f;
constexpr float maximumBacklog = 4.0f / 60.0f;

void readKeyboard(std::array<BYTE, 256>& keys) {
    if (!GetKeyboardState(keys.data()))
        keys.fill(0);
}

} // namespace

GameCore::GameCore(Window* window) : window(window) {
    resetPacing();
    instance = this;
    graphics = new GameGraphicsResources(this);
    audioEngine = noteCreated(new AudioEngine(), "AudioEngine");
    if (audioEngine->isInitialised()) {
        audioEngine->setCategoryVolume("Default", 1.0f);
        audioEngine->setCategoryVolume("Music", 1.0f);
    }
    music = new GameAudioResources(this);
    // A missing setting reads true.
    if (SettingsStore::getBool("Music"))
        playSoundBankCue("Music", music->musicSoundBank);
    window->setListener(this);
    readKeyboard(keys);
    previousKeys = keys;
    // The lap timer finds its checkpoints in the scene's manager.
    scene = noteCreated(new GameScene(window));
    lapTimer = noteCreated(new LapTimer(scene->objects), "LapTimer");
    startScreen = noteCreated(new StartScreen(window), "StartScreen");
    resetPacing();
}

GameCore::~GameCore() {
    if (window->getListener() == this)
        window->setListener(nullptr);
    if (scene)
        scene->objects->clear();
    releaseReference(startScreen);
    releaseReference(lapTimer);
    releaseReference(scene);
    releaseReference(music);
    releaseReference(audioEngine);
    releaseReference(graphics);
    if (instance == this)
        instance = nullptr;
    // The scratch stacks go with the members, the second first.
}

void GameCore::resetPacing() {
    TimingSystem::reset();
    pacingAccumulator = updateStep;
    catchUpToggle = false;
}

void GameCore::onKeyUp(WPARAM virtualKey) {
    if (virtualKey == VK_ESCAPE && window->getHandle() && window->isForeground())
        window->destroy();
}

void GameCore::onPaint() {
    const int due = pace();
    if (due & updateBit)
        update();
    if (due & renderBit)
        render();
}

int GameCore::pace() {
    TimingSystem::measureFrameTime();
    return paceElapsed(TimingSystem::getFrameTime());
}

// At a steady 1/30 s per paint after a reset, in sixtieths: 1 + 2 = 3, one step leaves 2 and the
// paint renders; 2 + 2 = 4 leaves 3, update only; 3 + 2 = 5 leaves 4 and renders; 4 + 2 = 6 leaves
// 5, cut to 4.
int GameCore::paceElapsed(float elapsed) {
    pacingAccumulator += elapsed;
    if (pacingAccumulator < updateStep) {
        // Gives up the rest of the time slice to a waiting thread.
        Sleep(0);
        return 0;
    }
    const float before = pacingAccumulator;
    pacingAccumulator -= updateStep;
    if (before >= behind) {
        // While behind, every other paint skips rendering, and no more than the maximum backlog is kept: the
        // game slows down instead of spiralling.
        int result = updateBit;
        if (catchUpToggle)
            catchUpToggle = false;
        else {
            catchUpToggle = true;
            result = renderDecision();
        }
        if (pacingAccumulator >= maximumBacklog)
            pacingAccumulator = maximumBacklog;
        return result;
    }
    // An on-time paint sets the toggle, so the first late paint after it is the one that skips
    // rendering.
    catchUpToggle = true;
    return renderDecision();
}

// The update bit is in every result: a minimised window or a lost device stops the drawing, not
// the game.
int GameCore::renderDecision() const {
    if (window->getHandle() && window->isMinimised())
        return updateBit;
    IDirect3DDevice9* device = window->getDisplay()->getDevice();
    if (device && device->TestCooperativeLevel() != D3D_OK)
        return updateBit;
    return updateBit | renderBit;
}

void GameCore::update() {
    const GamePadState pad = pollGamePad();
    readKeyboard(keys);
    if (mode == 1)
        startScreen->update();
    else {
        // The race is timed in game time: a machine that cannot keep up slows the race, not its clock.
        lapTimer->advanceClock();
        scene->update();
        lapTimer->currentTime = lapTimer->now() - lapTimer->startTick;
    }
    audioEngine->doWork();
    // Copied after the screens have run, so that during their update the two arrays differ where a
    // key changed since the last one.
    previousKeys = keys;
    // The pad was read at the start, but the window goes last, so the update above still had it.
    if (pad.connected && pad.back && window->getHandle())
        window->destroy();
}

void GameCore::render() {
    if (!window->getHandle())
        return;
    if (window->isMinimised())
        return;
    Display* display = window->getDisplay();
    IDirect3DDevice9* device = display->getDevice();
    // Asked again although pace() asked: a whole update has run since, and the device can be lost
    // meanwhile.
    if (device && device->TestCooperativeLevel() != D3D_OK)
        return;
    display->clear(Color(0.0f, 0.0f, 0.0f, 1.0f));
    display->beginScene();
    if (mode == 1)
        startScreen->render();
    else
        scene->render();
    display->endScene();
    display->present();
}

} // namespace Game
