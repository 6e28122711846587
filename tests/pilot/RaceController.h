#pragma once
// A driver for the race level, shared by the pilot and the benchmarks: each game update it reads the car and
// answers with the pad input a player would give. It steers by pure pursuit along the road's centre line, holds a
// speed that the curvature ahead allows (right trigger, B to brake) and shifts up at 3,900 rpm and down below
// 2,000 (X, A).
#include "framework/Math/Vector3.h"

#include <cstdint>
#include <vector>

namespace Game {
class Car;
class GameObjectManager;
} // namespace Game

namespace pilot {

// The pad as XInput reports it.
struct PadInput {
    std::int16_t leftStickX = 0; // -32768..32767, positive to the right
    std::uint8_t rightTrigger = 0;
    bool b = false; // brake
    bool x = false; // gear up
    bool a = false; // gear down

    bool operator==(const PadInput&) const = default;
};

class RaceController {
public:
    // The centre line comes from the level's track segments: midpoints of their left and right edges, evaluated
    // on the spline points, in the order of the left chain. An empty centre line (no usable segment) leaves
    // the pad at rest.
    explicit RaceController(const Game::GameObjectManager& level);

    // One update's input for the car's current state.
    PadInput drive(const Game::Car& car);

    struct CentrePoint {
        Game::Vector3 position;
        float s = 0.0f;         // (units) arc length from the first point
        float curvature = 0.0f; // (1/units) horizontal, unsigned
    };
    const std::vector<CentrePoint>& centreLine() const { return centre; }
    float lapLength() const { return length; } // (units)
    // Index of the centre point nearest the car at the last drive().
    std::size_t nearestPoint() const { return nearest; }

private:
    std::size_t findNearest(const Game::Vector3& position);
    // The centre point at arc length s ahead of point from (wrapping round the lap).
    Game::Vector3 pointAhead(std::size_t from, float distance) const;
    // The highest speed (units/s) that lets the car slow in time for every corner within reach.
    float allowedSpeed(std::size_t from, float speed) const;
    std::int16_t steerStick(float wanted, float current);
    void chooseGear(const Game::Car& car, PadInput& input);

    std::vector<CentrePoint> centre;
    float length = 0.0f;
    std::size_t nearest = 0;
    bool located = false;
    float steerRemainder = 0.0f; // stick travel owed below the dead zone, given as pulses
    int shiftWait = 0;           // updates before another shift may start
};

} // namespace pilot
