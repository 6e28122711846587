#pragma once
// The car's sound part. This build keeps the sound off: no banks are loaded and no cue plays.
namespace Game {

class Car;

class CarSounds {
public:
    explicit CarSounds(Car* owner) : owner(owner) {}
    CarSounds(const CarSounds&) = delete;
    CarSounds& operator=(const CarSounds&) = delete;

    // Called at the end of every car update; nothing while the sound is off.
    void update() {}
    // The gear-shift cue; nothing while the sound is off.
    void playGearShift() {}

    Car* owner;
    bool soundEnabled = false;
};

} // namespace Game
