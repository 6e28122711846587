/*
 * Draws two dials with turning needles, the gear and three lap time lines over the picture. Each
 * render() looks the car up again, reads it through vehicleReader, clamps the reading and turns it
 * into needle angles, so no car pointer is kept between frames. Textures and fonts are fetched
 * once in the constructor, and ready tells whether all five loaded; without it nothing is drawn.
 * Positions are measured from the edges of the camera's visible area, which keeps the dials at the
 * bottom left and the times at the top right in any window shape.
 */
#include "game/Hud/HeadsUpDisplay.h"

#include "framework/Fonts/BitmapText.h"
#include "framework/Graphics/Camera2D.h"
#include "framework/Graphics/Display.h"
#include "framework/Graphics/PrimitivesRenderer.h"
#include "framework/Window/Window.h"
#include "game/Core/GameCore.h"
#include "game/Core/GameGraphicsResources.h"
#include "game/Scene/GameObjectBase.h"
#include "game/Scene/GameObjectManager.h"
#include "game/Scene/GameScene.h"
#include "game/Scene/LapTimer.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace Game {
namespace {

constexpr float hudDepth = -100.0f;
constexpr float hudPi = 3.14159265358979f;
constexpr float hudMargin = 12.0f;       // between the HUD's items and the window's edges (units)
constexpr float shadowOffset = 2.0f;     // of the lap times' shadow, right and down (units)
constexpr float gearTextSize = 24.0f;    // units
constexpr float lapTimeTextSize = 28.0f; // units

// The square from (left, bottom) to (left + 120, bottom + 120), corners from the top left clockwise, with the
// whole texture on it.
void drawHudSquare(PrimitivesRenderer& primitives, const Matrix4& transform, const TextureHandle& texture, float left,
                   float bottom) {
    const float right = left + 120.0f;
    const float top = bottom + 120.0f;
    const TexturedCorner corners[4] = {{{left, top, hudDepth}, {0.0f, 0.0f}},
                                       {{right, top, hudDepth}, {1.0f, 0.0f}},
                                       {{right, bottom, hudDepth}, {1.0f, 1.0f}},
                                       {{left, bottom, hudDepth}, {0.0f, 1.0f}}};
    primitives.drawTexturedQuad(transform, 0xFFFFFFFFu, texture, corners);
}

// Turns by angle (radians; negative is clockwise) about the centre, then the view: row vectors, so the
// translation to the origin comes first.
Matrix4 hudNeedleTransform(float angle, float centreX, float centreY, const Matrix4& view) {
    Matrix4 transform = Matrix4::identity();
    transform.m[12] = -centreX;
    transform.m[13] = -centreY;
    Matrix4 turn = Matrix4::identity();
    // With row vectors, x' = x cos - y sin and y' = x sin + y cos. At -90 degrees the point (0, 1)
    // above the centre goes to (1, 0) on its right, which is clockwise.
    turn.m[0] = std::cos(angle);
    turn.m[1] = std::sin(angle);
    turn.m[4] = -std::sin(angle);
    turn.m[5] = std::cos(angle);
    // Each product appends the next step: to the origin, turn, back, camera. Turning before the
    // move to the origin would swing the needle around the middle of the view instead of its dial.
    Matrix4::multiplyInPlace(transform, turn);
    Matrix4 back = Matrix4::identity();
    back.m[12] = centreX;
    back.m[13] = centreY;
    Matrix4::multiplyInPlace(transform, back);
    Matrix4::multiplyInPlace(transform, view);
    return transform;
}

// Sets both texture directions on each sampler the device can use at once. The device must not be
// null; render() has checked it.
void setHudAddressModes(IDirect3DDevice9* device, DWORD mode) {
    // Zeroed first, so a failed query that writes nothing gives a count of 0 and no sampler is
    // touched.
    D3DCAPS9 caps{};
    device->GetDeviceCaps(&caps);
    for (DWORD sampler = 0; sampler < caps.MaxSimultaneousTextures; ++sampler) {
        device->SetSamplerState(sampler, D3DSAMP_ADDRESSU, mode);
        device->SetSamplerState(sampler, D3DSAMP_ADDRESSV, mode);
    }
}

} // namespace

HeadsUpDisplay::HeadsUpDisplay(GameScene* scene) : scene(scene) {
    Window* window = GameCore::instance ? GameCore::instance->window : nullptr;
    camera = new Camera2D(Vector2(800.0f, 600.0f), Vector2(0.0f, 0.0f), window);
    // The clip range has to keep hudDepth in view, as everything here is drawn at -100.
    camera->near = 1.0f;
    camera->far = 1000.0f;
    if (GameGraphicsResources* graphics = GameGraphicsResources::instance) {
        speedDial = graphics->textures->getTexture("Textures/hud/kmh.dds");
        rpmDial = graphics->textures->getTexture("Textures/hud/rpm.dds");
        needle = graphics->textures->getTexture("Textures/hud/needle.dds");
        font = graphics->game48;
        shadowFont = graphics->game48Shadow;
    }
    // One missing asset turns the whole display off. That is why render() can use the fonts' data
    // without checking each handle.
    ready = font.isLoaded() && shadowFont.isLoaded() && speedDial.isLoaded() && rpmDial.isLoaded() && needle.isLoaded();
    instance = this;
}

HeadsUpDisplay::~HeadsUpDisplay() {
    releaseReference(camera);
    needle = TextureHandle();
    rpmDial = TextureHandle();
    speedDial = TextureHandle();
    font = BitmapFontHandle();
    shadowFont = BitmapFontHandle();
    if (instance == this)
        instance = nullptr;
}

// Null when there is no scene, no object manager or no car yet; with several cars the first one
// found is shown.
GameObjectBase* HeadsUpDisplay::findCar() const {
    return scene && scene->objects ? scene->objects->findFirstByType("Car") : nullptr;
}

// The reader fills local variables, which are copied only after it succeeds: if it fails halfway,
// the caller still gets an untouched default reading.
HudReading HeadsUpDisplay::readCar() const {
    HudReading reading;
    const GameObjectBase* car = findCar();
    float rpm = 0.0f;
    std::int32_t gear = 0;
    Vector3 velocity;
    if (!car || !vehicleReader || !vehicleReader(*car, rpm, gear, velocity))
        return reading;
    // Row 2 of the rotation is the car's forward axis; reversing shows as a positive speed.
    const float* forward = &car->rotation.m[6];
    reading.rpm = rpm;
    reading.gear = gear;
    // The dot product keeps only the motion along the car's axis, so sideways sliding does not
    // count: velocity (3, 0, -20) with forward (0, 0, 1) reads 20.
    reading.speed = std::fabs(velocity.x * forward[0] + velocity.y * forward[1] + velocity.z * forward[2]);
    return reading;
}

HudReading HeadsUpDisplay::clampReading(HudReading reading) {
    // A reading that is not a number rests its needle; clamping would pass it through.
    if (std::isnan(reading.rpm))
        reading.rpm = 0.0f;
    if (std::isnan(reading.speed))
        reading.speed = 0.0f;
    // Negative values rest at zero and infinities stop at full scale. The gear passes unchanged,
    // since gearText() accepts any number.
    reading.rpm = std::clamp(reading.rpm, 0.0f, maxRpm);
    reading.speed = std::clamp(reading.speed, 0.0f, maxSpeed);
    return reading;
}

const char* HeadsUpDisplay::gearText(std::int32_t gear) {
    static const char* const texts[6] = {"REV", "1ST", "2ND", "3RD", "4TH", "5TH"};
    // Gear -1 is reverse and 0 is first, hence the shift by one: 4 picks texts[5], "5TH". Anything
    // else gives an empty text, and the range is tested before the array is indexed.
    return gear >= -1 && gear <= 4 ? texts[gear + 1] : "";
}

float HeadsUpDisplay::lapTimesWidth(const BitmapFontDescription& style) const {
    // The widest any time can be, so that the block keeps its place while the digits change.
    std::vector<std::string> times{"--:--:--:---"};
    // One time per digit, such as 88:88:88:888, because digits may differ in width: a time of
    // mixed digits is no wider than the same pattern made of the widest digit.
    for (char digit = '0'; digit <= '9'; ++digit)
        times.push_back(std::string(2, digit) + ':' + std::string(2, digit) + ':' + std::string(2, digit) + ':' +
                        std::string(3, digit));
    float widest = 0.0f;
    // Measured together with the label, so that the tab counts too. These labels must stay the
    // same as those in lapTimeLines(), or the width no longer fits the drawn lines.
    for (const char* label : {"Best:\t", "Last:\t", "Current:\t"})
        for (const std::string& time : times)
            widest = std::max(widest, measureBitmapText(style, font, (label + time).c_str()).x);
    return widest;
}

// Without a timer the labels stand alone.
std::array<std::string, 3> HeadsUpDisplay::lapTimeLines(const LapTimer* timer) {
    std::array<std::string, 3> lines{"Best:\t", "Last:\t", "Current:\t"};
    if (timer) {
        lines[0] += LapTimer::formatTime(timer->bestTime);
        lines[1] += LapTimer::formatTime(timer->lastLapTime);
        lines[2] += LapTimer::formatTime(timer->currentTime);
    }
    return lines;
}

void HeadsUpDisplay::render() {
    GameGraphicsResources* graphics = GameGraphicsResources::instance;
    IDirect3DDevice9* device = graphics ? graphics->primitives->device : nullptr;
    if (!ready || !device)
        return;
    setOverlayRenderStates(device);
    // The dial textures fill their squares to the edge; with wrapping, filtering would mix in
    // texels from the opposite side and draw a faint line there.
    setHudAddressModes(device, D3DTADDRESS_CLAMP);

    const Vector2 visible = camera->getVisibleSize();
    const float left = -visible.x / 2.0f;
    const float right = visible.x / 2.0f;
    const float bottom = -visible.y / 2.0f;
    const float top = visible.y / 2.0f;
    const Matrix4 view = camera->getViewProjection();
    PrimitivesRenderer& primitives = *graphics->primitives;
    // The dials span left + 20 to left + 140 and left + 160 to left + 280. They come before the
    // needles, which must cover them.
    drawHudSquare(primitives, view, rpmDial, left + 20.0f, bottom + 20.0f);
    drawHudSquare(primitives, view, speedDial, left + 160.0f, bottom + 20.0f);

    const HudReading reading = clampReading(readCar());
    // Full scale turns a needle by 270 degrees clockwise.
    const float rpmAngle = -reading.rpm * hudPi * 0.00016666666f;
    // The rpm factor is 1/6000, so 3000 rpm turns its needle by 90 degrees, as does a speed of 120
    // here. The minus sign makes the turn clockwise.
    const float speedAngle = -reading.speed * hudPi / 240.0f;
    // The needle's square is the dial's own, turned about its middle: 20 + 60 = 80, and 160 + 60 =
    // 220 for the speed. Moving a dial means changing its square, the needle's square and this
    // centre together.
    drawHudSquare(primitives, hudNeedleTransform(rpmAngle, left + 80.0f, bottom + 80.0f, view), needle, left + 20.0f,
                  bottom + 20.0f);
    drawHudSquare(primitives, hudNeedleTransform(speedAngle, left + 220.0f, bottom + 80.0f, view), needle,
                  left + 160.0f, bottom + 20.0f);

    // Right of the speedometer, level with the dials' centres: over the dial it would hide the top speeds.
    const char* gear = gearText(reading.gear);
    BitmapFontDescription gearStyle = font.getData()->description;
    gearStyle.size = gearTextSize;
    gearStyle.color = {0.0f, 1.0f, 0.0f, 1.0f};
    // Text hangs down from its position, so half its size is added to centre it on the dials'
    // height: bottom + 80 + 12.
    drawBitmapText(gearStyle, font, gear,
                   Vector3(left + 280.0f + hudMargin, bottom + 80.0f + gearTextSize / 2.0f, hudDepth), view);

    BitmapFontDescription shadowStyle = shadowFont.getData()->description;
    shadowStyle.size = lapTimeTextSize;
    BitmapFontDescription lineStyle = font.getData()->description;
    lineStyle.size = lapTimeTextSize;
    const std::array<std::string, 3> lines = lapTimeLines(LapTimer::instance);
    // The block ends a margin inside the right edge, shadow included, whatever the window's shape.
    const float x = right - hudMargin - shadowOffset - lapTimesWidth(lineStyle);
    // In a view 600 units high the lines start at y = 284, 260 and 236.
    for (std::size_t line = 0; line < lines.size(); ++line) {
        const float y = top - 16.0f - 24.0f * static_cast<float>(line);
        drawBitmapText(shadowStyle, shadowFont, lines[line].c_str(),
                       Vector3(x + shadowOffset, y - shadowOffset, hudDepth), view);
        drawBitmapText(lineStyle, font, lines[line].c_str(), Vector3(x, y, hudDepth), view);
    }

    // Sampler states stay on the device after this call, and the start screen's tiled background
    // relies on wrapping.
    setHudAddressModes(device, D3DTADDRESS_WRAP);
    restoreSceneRenderStates(device);
}

} // namespace Game
