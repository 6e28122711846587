#pragma once
// The running game: owner of the game's resources, audio, scene, lap timer and start screen, and the game
// window's listener, whose paint is one paced frame. Escape released in the foreground window or the pad's Back
// button quits.
#include "framework/Core/MemoryStack.h"
#include "framework/Window/WindowEventListener.h"

#include <array>
#include <functional>

namespace Game {

class AudioEngine;
class GameAudioResources;
class GameGraphicsResources;
class GameScene;
class LapTimer;
class StartScreen;
class Window;

class GameCore final : public WindowEventListener {
public:
    // Makes the resources, the audio and the music, registers itself as the window's listener (a second
    // reference), then the scene, the lap timer and the start screen. The pacing is reset last, so the time
    // spent here is not counted and the first paint updates and renders at once.
    explicit GameCore(Window* window);
    // Level objects leave the scene first, so that what they hold goes while the scene still exists; every
    // display resource is gone before the window releases the display.
    ~GameCore() override;
    GameCore(const GameCore&) = delete;
    GameCore& operator=(const GameCore&) = delete;

    const char* getTypeName() const override { return "GameCore"; }
    void onKeyUp(WPARAM virtualKey) override;
    // One frame: pace, then update and render as the pacing decides.
    void onPaint() override;

    static constexpr int updateBit = 1;
    static constexpr int renderBit = 2;
    // Measures the time since the last frame and decides: 0 nothing to do, 1 update only, 3 update and render.
    int pace();
    // The pacing decision for a measured frame time (seconds).
    int paceElapsed(float elapsed);
    void update();
    // Nothing once the window is gone (the pad's Back button destroys it during the update of the same paint).
    void render();

    static inline GameCore* instance = nullptr;
    // Tests watch the order of construction: called with the type name of each resource as it is made.
    static inline std::function<void(const char* typeName)> creationObserver;
    // Classes without a type name give one.
    template <class T> static T* noteCreated(T* made, const char* typeName = nullptr) {
        if (creationObserver) {
            if constexpr (requires { made->getTypeName(); })
                creationObserver(typeName ? typeName : made->getTypeName());
            else
                creationObserver(typeName);
        }
        return made;
    }

    static constexpr std::size_t scratchStackSize = std::size_t{1} << 20;

    GameGraphicsResources* graphics = nullptr;
    GameAudioResources* music = nullptr;
    GameScene* scene = nullptr;
    AudioEngine* audioEngine = nullptr;
    float pacingAccumulator = 0.0f; // seconds not yet consumed by updates
    bool catchUpToggle = false;     // alternates paints while the game is behind
    LapTimer* lapTimer = nullptr;
    Window* window;
    // Nothing in the game allocates from them.
    MemoryStack scratchStacks[2]{MemoryStack(scratchStackSize), MemoryStack(scratchStackSize)};
    std::array<BYTE, 256> keys{}; // this update's keyboard state by virtual-key code, bit 7 = down
    std::array<BYTE, 256> previousKeys{};
    BYTE mode = 1; // 1 start screen, 0 game
    StartScreen* startScreen = nullptr;

private:
    void resetPacing();
    // 1 when the window is minimised or the device cannot render now, else 3.
    int renderDecision() const;
};

} // namespace Game
