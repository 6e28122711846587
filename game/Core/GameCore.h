#pragma once
// The running game: the game window's listener, whose paint is one paced frame. For now the frame polls the
// pad and the keyboard and draws an empty, opaque black picture; Escape released in the foreground window or
// the pad's Back button quits.
#include "framework/Window/WindowEventListener.h"

#include <array>

namespace Game {

class Window;

class GameCore final : public WindowEventListener {
public:
    // Resets the frame timer and the pacing and registers itself as the window's listener (a second
    // reference), so the first paint updates and renders at once.
    explicit GameCore(Window* window);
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
    void render();

private:
    void resetPacing();
    // 1 when the window is minimised or the device cannot render now, else 3.
    int renderDecision() const;

    float pacingAccumulator = 0.0f; // seconds not yet consumed by updates
    bool catchUpToggle = false;     // alternates paints while the game is behind
    Window* window;
    std::array<BYTE, 256> keys{}; // this update's keyboard state by virtual-key code, bit 7 = down
    std::array<BYTE, 256> previousKeys{};
    [[maybe_unused]] BYTE mode = 1; // 1 start screen, 0 game
};

} // namespace Game
