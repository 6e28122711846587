#pragma once
// The race information over the rendered scene: a rev counter and a speedometer with turning needles in the
// lower left corner, the gear beside them, and the best, last and current lap times in the upper right. Drawn in
// an 800 x 600 view widened to the window's aspect ratio, so the corners keep their distances on any window.
#include "framework/Fonts/BitmapFontManager.h"
#include "framework/Math/Vector3.h"
#include "framework/Resources/TextureManager.h"

#include <array>
#include <cstdint>
#include <string>

namespace Game {

class Camera2D;
class GameObjectBase;
class GameScene;
class LapTimer;

// What the dials and the gear text show.
struct HudReading {
    float rpm = 0.0f;      // engine (1/min)
    float speed = 0.0f;    // along the car's forward axis, without sign (world units/s)
    std::int32_t gear = 0; // -1 reverse, 0 first ... 4 fifth
};

// Owned outright by its scene, which outlives it.
class HeadsUpDisplay {
public:
    // The car's vehicle model as the display reads it: false when the car has no model or no chassis body.
    // The car's class installs it; until one does, the dials rest at zero as without a car.
    using VehicleReader = bool (*)(const GameObjectBase& car, float& engineRpm, std::int32_t& gear,
                                   Vector3& chassisVelocity);

    static constexpr float maxRpm = 9000.0f;  // the rev counter's full scale, 270 degrees
    static constexpr float maxSpeed = 360.0f; // the speedometer's full scale, 270 degrees

    // Loads the three dial textures and takes the two fonts; ready only when all five loaded, for the whole run.
    explicit HeadsUpDisplay(GameScene* scene);
    ~HeadsUpDisplay();
    HeadsUpDisplay(const HeadsUpDisplay&) = delete;
    HeadsUpDisplay& operator=(const HeadsUpDisplay&) = delete;

    // Between BeginScene and EndScene, after the scene. Draws without depth, blended, from both sides, with the
    // samplers clamped so the dials' edges do not bleed; leaves the scene's states and wrapping samplers.
    void render();
    // The car with the lowest id, or null.
    GameObjectBase* findCar() const;
    // The car's reading, or zeros without a car or a readable vehicle model.
    HudReading readCar() const;

    // rpm into [0, maxRpm], speed into [0, maxSpeed]; NaN to 0.
    static HudReading clampReading(HudReading reading);
    // "REV", "1ST" ... "5TH" for -1 to 4; the empty text for any other gear.
    static const char* gearText(std::int32_t gear);
    // "Best:\t", "Last:\t" and "Current:\t", each followed by the timer's time; no times without a timer.
    static std::array<std::string, 3> lapTimeLines(const LapTimer* timer);
    // The width of the widest lap-time line any time can give, in the style the lines are drawn in (units).
    float lapTimesWidth(const BitmapFontDescription& style) const;

    static inline HeadsUpDisplay* instance = nullptr;
    static inline VehicleReader vehicleReader = nullptr;

    GameScene* scene;
    bool ready = false;
    BitmapFontHandle font;
    BitmapFontHandle shadowFont;
    TextureHandle speedDial;
    TextureHandle rpmDial;
    TextureHandle needle;
    Camera2D* camera = nullptr; // one reference
};

} // namespace Game
