#include "tests/pilot/RaceController.h"
#include "game/Car/Car.h"
#include "game/Car/CarDynamics.h"
#include "game/Objects/SplinePoint.h"
#include "game/Objects/TrackSegment.h"
#include "game/Scene/GameObjectManager.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <string>

namespace pilot {
namespace {

using Game::Vector3;

constexpr int raceControllerSamplesPerSpan = 8;
constexpr float raceControllerCurvatureBase = 12.0f;   // (units) chord over which a heading change is measured
constexpr float raceControllerLateralGrip = 75.0f;     // (units/s^2) cornering the car holds with margin
constexpr float raceControllerBraking = 70.0f;         // (units/s^2) slowing the brake gives with margin
constexpr float raceControllerTopSpeed = 400.0f;       // (units/s)
constexpr std::int16_t raceControllerDeadZone = 7849;  // the first stick value the game reads as steering
constexpr float raceControllerSteerLimit = 0.6283185f; // (rad) full lock
constexpr float raceControllerShiftUpRpm = 3900.0f;
constexpr float raceControllerShiftDownRpm = 2000.0f;

Vector3 raceControllerMid(const Vector3& a, const Vector3& b) {
    return Vector3(0.5f * (a.x + b.x), 0.5f * (a.y + b.y), 0.5f * (a.z + b.z));
}

float raceControllerFlatDistance(const Vector3& a, const Vector3& b) {
    return std::hypot(a.x - b.x, a.z - b.z);
}

// The segments in the order of their left chain, from the first segment the manager lists. A chain that breaks
// or meets itself ends the list there.
std::vector<const Game::TrackSegment*> raceControllerSegmentsInOrder(const Game::GameObjectManager& level) {
    std::vector<Game::GameObjectBase*> all;
    level.listByType("TrackSegment", all);
    std::map<const Game::SplinePoint*, const Game::TrackSegment*> byLeftStart;
    for (Game::GameObjectBase* object : all)
        if (const auto* segment = dynamic_cast<const Game::TrackSegment*>(object))
            if (const Game::SplinePoint* left = Game::SplinePoint::resolve(*segment, segment->sl))
                byLeftStart.emplace(left, segment);
    std::vector<const Game::TrackSegment*> ordered;
    if (byLeftStart.empty())
        return ordered;
    std::set<const Game::TrackSegment*> seen;
    const Game::TrackSegment* segment = nullptr;
    for (Game::GameObjectBase* object : all)
        if ((segment = dynamic_cast<const Game::TrackSegment*>(object)) &&
            Game::SplinePoint::resolve(*segment, segment->sl))
            break;
    while (segment && seen.insert(segment).second) {
        ordered.push_back(segment);
        const Game::SplinePoint* next = Game::SplinePoint::resolve(*segment, segment->sl)->findNext();
        const auto found = byLeftStart.find(next);
        segment = found == byLeftStart.end() ? nullptr : found->second;
    }
    return ordered;
}

} // namespace

RaceController::RaceController(const Game::GameObjectManager& level) {
    for (const Game::TrackSegment* segment : raceControllerSegmentsInOrder(level)) {
        const Game::SplinePoint* left = Game::SplinePoint::resolve(*segment, segment->sl);
        const Game::SplinePoint* right = Game::SplinePoint::resolve(*segment, segment->sr);
        if (!right)
            continue;
        for (int i = 0; i < raceControllerSamplesPerSpan; ++i) {
            const float t = static_cast<float>(i) / raceControllerSamplesPerSpan;
            centre.push_back({raceControllerMid(left->evaluate(t), right->evaluate(t))});
        }
    }
    const std::size_t n = centre.size();
    if (n < 3) {
        centre.clear();
        return;
    }
    for (std::size_t i = 0; i < n; ++i) {
        centre[i].s = length;
        length += raceControllerFlatDistance(centre[i].position, centre[(i + 1) % n].position);
    }
    // Curvature from the heading change between the chords a little behind and a little ahead of each point.
    const float spacing = length / static_cast<float>(n);
    const std::size_t k = std::max<std::size_t>(1, static_cast<std::size_t>(raceControllerCurvatureBase / spacing));
    for (std::size_t i = 0; i < n; ++i) {
        const Vector3& a = centre[(i + n - k) % n].position;
        const Vector3& b = centre[i].position;
        const Vector3& c = centre[(i + k) % n].position;
        const float h1 = std::atan2(b.x - a.x, b.z - a.z), h2 = std::atan2(c.x - b.x, c.z - b.z);
        float turn = std::fabs(h2 - h1);
        if (turn > 3.14159265f)
            turn = 6.2831853f - turn;
        const float span = raceControllerFlatDistance(a, b) + raceControllerFlatDistance(b, c);
        centre[i].curvature = span > 0.0f ? 2.0f * turn / span : 0.0f;
    }
}

std::size_t RaceController::findNearest(const Vector3& position) {
    const std::size_t n = centre.size();
    auto distance = [&](std::size_t i) { return raceControllerFlatDistance(centre[i].position, position); };
    std::size_t best = nearest;
    if (!located) {
        for (std::size_t i = 0; i < n; ++i)
            if (distance(i) < distance(best))
                best = i;
        located = true;
    } else {
        // The car moves a few units an update: a window around the last point is enough and keeps the search
        // from jumping to another part of the circuit that passes close by.
        const std::size_t window = std::min<std::size_t>(n / 2, 64);
        for (std::size_t step = 0; step <= 2 * window; ++step) {
            const std::size_t i = (nearest + n - window + step) % n;
            if (distance(i) < distance(best))
                best = i;
        }
    }
    return nearest = best;
}

Vector3 RaceController::pointAhead(std::size_t from, float distance) const {
    const std::size_t n = centre.size();
    std::size_t i = from;
    float covered = 0.0f;
    for (std::size_t step = 0; step < n; ++step) {
        const std::size_t j = (i + 1) % n;
        const float piece = raceControllerFlatDistance(centre[i].position, centre[j].position);
        if (covered + piece >= distance) {
            const float f = piece > 0.0f ? (distance - covered) / piece : 0.0f;
            const Vector3& a = centre[i].position;
            const Vector3& b = centre[j].position;
            return Vector3(a.x + f * (b.x - a.x), a.y + f * (b.y - a.y), a.z + f * (b.z - a.z));
        }
        covered += piece;
        i = j;
    }
    return centre[from].position;
}

float RaceController::allowedSpeed(std::size_t from, float speed) const {
    const std::size_t n = centre.size();
    const float reach = speed * speed / (2.0f * raceControllerBraking) + 60.0f;
    float allowed = raceControllerTopSpeed;
    float covered = 0.0f;
    for (std::size_t step = 0; step < n && covered <= reach; ++step) {
        const std::size_t i = (from + step) % n;
        const float corner = std::sqrt(raceControllerLateralGrip / std::max(centre[i].curvature, 1e-5f));
        allowed = std::min(allowed, std::sqrt(corner * corner + 2.0f * raceControllerBraking * covered));
        covered += raceControllerFlatDistance(centre[i].position, centre[(i + 1) % n].position);
    }
    return allowed;
}

// The game turns the stick into a steering angle slowly and reads nothing inside the dead zone: the stick is
// set from the angle wanted and the angle reached, and small requests are given as pulses at the dead zone's
// edge whose average is the request.
std::int16_t RaceController::steerStick(float wanted, float current) {
    float stick = 1.6f * wanted / raceControllerSteerLimit + 2.5f * (wanted - current) / raceControllerSteerLimit;
    stick = std::clamp(stick, -1.0f, 1.0f);
    const float deadZone = static_cast<float>(raceControllerDeadZone) / 32767.0f;
    if (std::fabs(stick) >= deadZone) {
        steerRemainder = 0.0f;
        return static_cast<std::int16_t>(std::lrint(stick * 32767.0f));
    }
    steerRemainder += stick;
    if (std::fabs(steerRemainder) < deadZone)
        return 0;
    const float pulse = steerRemainder > 0.0f ? deadZone : -deadZone;
    steerRemainder -= pulse;
    return static_cast<std::int16_t>(pulse > 0.0f ? raceControllerDeadZone : -raceControllerDeadZone);
}

void RaceController::chooseGear(const Game::Car& car, PadInput& input) {
    if (shiftWait > 0) {
        --shiftWait;
        return;
    }
    const float rpm = car.dynamics->engineRpm;
    const std::int32_t gear = car.dynamics->gear;
    // The game shifts on a press: the button goes down for one update, then up; the engine needs a moment to
    // settle at the new ratio before the next decision.
    if (rpm >= raceControllerShiftUpRpm && gear < 4)
        input.x = true;
    else if (rpm < raceControllerShiftDownRpm && gear > 0)
        input.a = true;
    else
        return;
    shiftWait = 20;
}

PadInput RaceController::drive(const Game::Car& car) {
    PadInput input;
    if (centre.empty() || !car.dynamics)
        return input;
    const Vector3& position = car.position;
    const float* r = car.rotation.m;
    const Vector3 side(r[0], r[1], r[2]);
    const Vector3 forward(r[6], r[7], r[8]);
    const Vector3& velocity = car.dynamics->startVelocity;
    const float speed = std::max(0.0f, velocity.x * forward.x + velocity.y * forward.y + velocity.z * forward.z);

    const std::size_t at = findNearest(position);
    const float lookAhead = std::clamp(25.0f + 0.45f * speed, 30.0f, 110.0f);
    const Vector3 target = pointAhead(at, lookAhead);
    const float dx = target.x - position.x, dy = target.y - position.y, dz = target.z - position.z;
    const float lateral = dx * side.x + dy * side.y + dz * side.z;
    const float ahead = dx * forward.x + dy * forward.y + dz * forward.z;
    const float wheelBase = std::fabs(car.wheelOffsets[0].z - car.wheelOffsets[2].z) * car.scale.z;
    const float curvature = 2.0f * lateral / std::max(lateral * lateral + ahead * ahead, 1.0f);
    // A positive steering angle turns towards the car's -x side.
    const float wanted =
        std::clamp(-std::atan(wheelBase * curvature), -raceControllerSteerLimit, raceControllerSteerLimit);
    input.leftStickX = steerStick(wanted, car.dynamics->steerAngle);

    const float allowed = allowedSpeed(at, speed);
    if (speed > allowed + 4.0f) {
        input.b = true;
    } else if (speed < allowed - 2.0f) {
        input.rightTrigger = 255;
    } else {
        input.rightTrigger = static_cast<std::uint8_t>(std::clamp(128.0f + 30.0f * (allowed - speed), 40.0f, 255.0f));
    }
    chooseGear(car, input);
    return input;
}

} // namespace pilot
