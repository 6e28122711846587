#pragma once
// What the game window shows until the player starts: a tiled background, the title, the keyboard and pad
// controls in two panels, and a blinking prompt. Enter, or Start on a connected pad, loads the level and
// switches the game to its game mode; a level that cannot be loaded keeps this screen, with a message box naming it.
#include "framework/Core/ReferencedObject.h"
#include "framework/Fonts/BitmapFontManager.h"
#include "framework/Math/Vector2.h"
#include "framework/Math/Vector3.h"
#include "framework/Resources/TextureManager.h"

namespace Game {

class Camera2D;
class Window;

class StartScreen final : public ReferencedObject {
public:
    // The texture and fonts come from the game's graphics resources, which outlive the screen.
    explicit StartScreen(Window* window);
    ~StartScreen() override;
    StartScreen(const StartScreen&) = delete;
    StartScreen& operator=(const StartScreen&) = delete;

    // Only while the game window is in the foreground.
    void update();
    // Between BeginScene and EndScene.
    void render();
    // The prompt's alpha over a 2-second cycle of GetTickCount: 0.25 rising to 1 by 750 ms, full until 1250 ms,
    // back towards 0.25 by the end.
    static float blinkAlpha();
    // The text with the shadow font at position + offset, then with the main font at position, each in its
    // own style.
    void drawShadowedText(const Vector2& offset, const Vector3& position, const char* text,
                          const BitmapFontHandle& mainFont, const BitmapFontHandle& shadowFont) const;

    // The panels' rows, 20 units apart from 30 below their heading; the tabs put the keys in a second column.
    static const char* const keyboardLines[7];
    static const char* const padLines[5];

    Camera2D* camera; // 800 x 600 units around the origin, widened to the window's shape
    TextureHandle background;

private:
    // Loads the level and enters the game mode; a level that does not load keeps the start screen and says so.
    void start();
    // Whether Enter went down since the last call, even when it is up again by now.
    bool enterPressedSinceLastUpdate();

    Window* window;
    bool enterToggle = false;    // the toggle bit of Enter as last seen
    bool waitForRelease = false; // a start failed: nothing starts again until Enter and Start are up
};

} // namespace Game
