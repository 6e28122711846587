#pragma once
// The car's sound part. With the preference "Sound" on it loads the car's wave and sound banks, keeps three loops
// playing (engine, tyre slip along and across the wheels) and drives their variables from the vehicle model every
// update, and fires a one-shot impact when the car loses speed abruptly. With it off nothing is loaded or played.
// Missing banks, cues and variables are skipped silently.
#include "framework/Audio/SoundBankManager.h"
#include "framework/Audio/WaveBankManager.h"

#include <cstdint>

namespace Game {

class Car;
class Cue;

class CarSounds {
public:
    // Loses less than this much forward speed in one update and nothing is heard (units/s).
    static constexpr float impactThreshold = 4.5f;
    // Updates after an impact during which drops are ignored: a quarter of a second.
    static constexpr std::int32_t impactCooldownUpdates = 15;

    // Reads "Sound" once; with it on, loads the banks and starts the loops.
    explicit CarSounds(Car* owner);
    // The four cues, then the sound bank, then the wave bank.
    ~CarSounds();
    CarSounds(const CarSounds&) = delete;
    CarSounds& operator=(const CarSounds&) = delete;

    // Prepares "engine", "tyre_slip_linear" and "tyre_slip_angular" by index, then plays each that was prepared.
    void loadAndStart();
    // Called at the end of every car update: engine, tyre slip, impact, then the speed is remembered. Nothing
    // while the sound is off or the car has no chassis.
    void update();
    // "gearshift" from the car's sound bank while the sound is on.
    void playGearShift();

    // |v . forward| of the chassis (units/s).
    float forwardSpeed() const;

    Car* owner;
    WaveBankHandle waveBank;
    SoundBankHandle soundBank;
    Cue* engineCue = nullptr;
    Cue* linearSlipCue = nullptr;
    Cue* angularSlipCue = nullptr;
    Cue* impactCue = nullptr;
    float enginePitch = 1000.0f; // (1/min) the engine speed, smoothed
    float linearSlipLevel = 0.0f;
    float angularSlipLevel = 0.0f;
    std::int32_t impactCooldown = 0; // updates
    bool soundEnabled = false;
    float previousForwardSpeed = 0.0f; // (units/s)

private:
    void updateEngine();
    void updateTyreSlip(float speed);
    void updateImpact(float speed);
};

} // namespace Game
