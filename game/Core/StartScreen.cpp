/*
 * Draws the controls page and turns Enter or the pad's Start into a level load. GameCore calls
 * update() and render() while its mode is 1, and a successful start() ends that by setting the
 * mode to 0. Two flags carry input from one update to the next: enterToggle, the last seen toggle
 * bit, and waitForRelease, set by a failed load. render() places everything in camera units down
 * from the top edge and draws from back to front: background, panels, text, prompt.
 */
#include "game/Core/StartScreen.h"

#include "framework/Fonts/BitmapText.h"
#include "framework/Graphics/Camera2D.h"
#include "framework/Graphics/Display.h"
#include "framework/Graphics/PrimitivesRenderer.h"
#include "framework/Input/GamePad.h"
#include "framework/Math/Color.h"
#include "framework/Resources/LoadReport.h"
#include "framework/Window/Window.h"
#include "framework/Xml/LevelLoader.h"
#include "game/Core/GameCore.h"
#include "game/Core/GameGraphicsResources.h"
#include "game/Scene/GameScene.h"
#include "platform/win32.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>

namespace Game {
namespace {

// Panels and text share one depth, which works because the overlay states turn the depth test off:
// the drawing order alone puts the text on top.
constexpr float textDepth = -50.0f;
constexpr float backgroundDepth = -10.0f;
constexpr float lineX = -370.0f;
constexpr float panelHalfWidth = 390.0f;
constexpr float panelHeaderHeight = 25.0f;
// Y points up, so a negative y moves the shadow down.
const Vector2 titleShadowOffset(3.0f, -3.0f);
const Vector2 lineShadowOffset(2.0f, -2.0f);

// A rectangle of the panel colour from (left, bottom) to (right, top), as the strip the renderer draws.
void drawPanelQuad(PrimitivesRenderer& primitives, const Matrix4& transform, float bottom, float top) {
    // Top left, top right, bottom left, bottom right: the strip's two triangles share the diagonal
    // from the top right to the bottom left. Another order would leave part of the rectangle
    // uncovered.
    const Vector3 corners[4] = {{-panelHalfWidth, top, textDepth},
                                {panelHalfWidth, top, textDepth},
                                {-panelHalfWidth, bottom, textDepth},
                                {panelHalfWidth, bottom, textDepth}};
    primitives.drawColoredQuad(transform, Color(0.0f, 0.0f, 0.0f, 0.5f).toArgb(), corners);
}

// A panel of the given height whose top edge is at top, with a header band that darkens its heading.
void drawPanel(PrimitivesRenderer& primitives, const Matrix4& transform, float top, float height) {
    // The band lies on top of the full panel, so it is blended twice. With ordinary alpha blending
    // at 0.5, half of the background shows through the panel but only a quarter through the band.
    drawPanelQuad(primitives, transform, top - height, top);
    drawPanelQuad(primitives, transform, top - panelHeaderHeight, top);
}

// Gives the x at which a text starts so that it lies around x = 0: one measured at 400 units
// starts at -220.
float centredX(const BitmapFontHandle& font, const char* text) {
    return -0.55f * measureBitmapText(font, text).x;
}

} // namespace

const char* const StartScreen::keyboardLines[7] = {
    "Steer:\t\t\t\tLeft / right arrows",
    "Accelerate:\t\t\tUp arrow",
    "Brake:\t\t\t\tSpacebar",
    "Gear up & down:\t\tD & A",
    "Camera angle:\t\tF1-F6",
    "Camera adjust:\t\tI,K, J,L, U,O, and 'Home'",
    "Exit / Quit:\t\t\tEsc",
};
const char* const StartScreen::padLines[5] = {
    "Steer:\t\t\t\tLeft stick",
    "Accelerate:\t\t\tRight trigger",
    "Brake:\t\t\t\tB",
    "Gear up & down:\t\tX & A",
    "Exit / Quit:\t\t\tBack",
};

StartScreen::StartScreen(Window* window)
    : camera(new Camera2D(Vector2(800.0f, 600.0f), Vector2(0.0f, 0.0f), window)), window(window) {
    if (GameGraphicsResources* graphics = GameGraphicsResources::instance)
        background = graphics->textures->getTexture("Textures\\Menu\\Bg.dds");
    enterPressedSinceLastUpdate(); // a press from before the screen existed does not count
}

StartScreen::~StartScreen() {
    releaseReference(camera);
    background = TextureHandle();
}

// Compares the toggle bit with the one from the previous call, so an odd number of presses in
// between gives true. When the keyboard cannot be read, enterToggle keeps its value and the press
// is reported by the next call that succeeds.
bool StartScreen::enterPressedSinceLastUpdate() {
    std::array<BYTE, 256> keys{};
    if (!GetKeyboardState(keys.data()))
        return false;
    // The low bit flips on every press taken from the queue, so a press released before this update still shows.
    const bool toggle = (keys[VK_RETURN] & 1) != 0;
    const bool pressed = toggle != enterToggle;
    enterToggle = toggle;
    return pressed;
}

void StartScreen::update() {
    // Read before the foreground check, so a press made while another window is in front is used
    // up here and does not start the game later.
    const bool tapped = enterPressedSinceLastUpdate();
    if (!window->getHandle() || GetForegroundWindow() != window->getHandle())
        return;
    const bool enterHeld = isKeyDown(VK_RETURN);
    const GamePadState pad = pollGamePad();
    const bool startHeld = pad.connected && pad.start;
    // After a level that did not load, the key or button that asked for it must come up before the next try.
    if (waitForRelease && !enterHeld && !startHeld)
        waitForRelease = false;
    if (!waitForRelease && (enterHeld || tapped || startHeld))
        start();
}

void StartScreen::start() {
    if (GameScene::instance->loadLevel()) {
        // The mode changes within the update, so the render of the same paint already draws the
        // scene.
        GameCore::instance->mode = 0;
        return;
    }
    // Racing an empty scene would only hide the fault: the player stays here and is told which file failed.
    waitForRelease = true;
    // An empty result means that the file could be opened, so the message blames its contents
    // instead.
    const std::string problem = fileOpenProblem(levelFile);
    const std::string text = std::string("The level ") + levelFile + " cannot be loaded: " +
                             (problem.empty() ? "it is not a well-formed level file" : problem) + ".";
    // The box blocks this call but runs its own message loop, so paints may still arrive. It is
    // then the foreground window, and update() returns at its foreground check.
    MessageBoxA(window->getHandle(), text.c_str(), "Korvalde", MB_OK | MB_ICONERROR);
}

void StartScreen::drawShadowedText(const Vector2& offset, const Vector3& position, const char* text,
                                   const BitmapFontHandle& mainFont, const BitmapFontHandle& shadowFont) const {
    const Matrix4 transform = camera->getViewProjection();
    // The shadow goes first: without a depth test the main text has to come later to cover it.
    drawFontText(shadowFont, transform, text, Vector3(position.x + offset.x, position.y + offset.y, position.z));
    drawFontText(mainFont, transform, text, position);
}

void StartScreen::render() {
    GameGraphicsResources& graphics = *GameGraphicsResources::instance;
    IDirect3DDevice9* device = window->getDisplay()->getDevice();
    setOverlayRenderStates(device);
    const Vector2 visible = camera->getVisibleSize();
    const float w = visible.x;
    const float h = visible.y;
    // All rows hang from this edge; in a view 600 units high it is at 300.
    const float top = h / 2.0f;
    const Matrix4 transform = camera->getViewProjection();

    // One quad over the whole visible area; wrap addressing repeats the texture every tw x th units.
    const float tw = static_cast<float>(getTextureWidth(background));
    const float th = static_cast<float>(getTextureHeight(background));
    if (background.isLoaded() && tw > 0.0f && th > 0.0f) {
        // V grows downwards, so the top corners get 0. With a 256-unit texture and a view 800
        // wide, the right edge gets u = 3.125: three whole copies and an eighth of a fourth.
        const TexturedCorner corners[4] = {{{-w / 2.0f, top, backgroundDepth}, {0.0f, 0.0f}},
                                           {{w / 2.0f, top, backgroundDepth}, {w / tw, 0.0f}},
                                           {{w / 2.0f, -top, backgroundDepth}, {w / tw, h / th}},
                                           {{-w / 2.0f, -top, backgroundDepth}, {0.0f, h / th}}};
        graphics.primitives->drawTexturedQuad(transform, 0xFFFFFFFFu, background, corners);
    }

    const char* const title = "Korvalde: Controls";
    drawShadowedText(titleShadowOffset, Vector3(centredX(graphics.game48, title), top, textDepth), title,
                     graphics.game48, graphics.game48Shadow);

    // Draws the panel before its texts, which would otherwise be darkened by it. The heading
    // starts at the panel's top edge, inside the header band.
    const auto drawPanelWithLines = [&](float panelTop, float panelHeight, const char* heading,
                                        const char* const* lines, std::size_t count) {
        drawPanel(*graphics.primitives, transform, panelTop, panelHeight);
        drawShadowedText(lineShadowOffset, Vector3(centredX(graphics.game24, heading), panelTop, textDepth), heading,
                         graphics.game24, graphics.game24Shadow);
        for (std::size_t line = 0; line < count; ++line)
            drawShadowedText(lineShadowOffset,
                             Vector3(lineX, panelTop - 30.0f - 20.0f * static_cast<float>(line), textDepth),
                             lines[line], graphics.game24, graphics.game24Shadow);
    };
    // The heights are fixed to the row counts: the seventh row starts 30 + 6 * 20 = 150 below the
    // top of a 180-unit panel, and the fifth pad row 110 below the top of a 140-unit one. A
    // further row needs 20 more units, and whatever lies below must move down too.
    drawPanelWithLines(top - 80.0f, 180.0f, "Keyboard", keyboardLines, std::size(keyboardLines));
    drawPanelWithLines(top - 300.0f, 140.0f, "Xbox 360 Controller", padLines, std::size(padLines));

    // The prompt in copies of the fonts' styles with the blinking alpha.
    const char* const prompt = "Press 'enter' or 'start' to continue...";
    // Read once, so that the prompt and its shadow fade together even if the clock advances
    // between the two draws.
    const float alpha = blinkAlpha();
    const float promptX = centredX(graphics.game48, prompt);
    const auto drawPrompt = [&](const BitmapFontHandle& font, const Vector3& position) {
        // A font that is not loaded has no description to copy, so its part of the prompt is left
        // out.
        if (!font.isLoaded())
            return;
        BitmapFontDescription style = font.getData()->description;
        style.color[3] = alpha;
        drawBitmapText(style, font, prompt, position, transform);
    };
    drawPrompt(graphics.game48Shadow, Vector3(promptX + 2.0f, top - 502.0f, textDepth));
    drawPrompt(graphics.game48, Vector3(promptX, top - 500.0f, textDepth));
    restoreSceneRenderStates(device);
}

float StartScreen::blinkAlpha() {
    const float t = static_cast<float>(GetTickCount() % 2000u);
    // Both ramps run past 1 and the clamp makes the plateau: 500 ms gives 0.75, 1000 ms gives 1.25
    // cut to 1, 1500 ms gives 1 - 0.5 + 0.25 = 0.75, and 1999 ms gives 0.251, which meets the 0.25
    // of the next cycle without a visible jump.
    const float alpha = t < 1000.0f ? 0.25f + 0.001f * t : 1.0f - 0.001f * (t - 1000.0f) + 0.25f;
    return std::clamp(alpha, 0.0f, 1.0f);
}

} // namespace Game
