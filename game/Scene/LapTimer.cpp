/*
 * Times laps by counting game updates. Checkpoint reports drive it: onCheckpoint checks their
 * order, and the highest one reported in sequence closes the lap, which yields the last time,
 * perhaps a new stored best, and the start of the next lap. The tick count is read only in
 * restart; later times follow from the updates counted since.
 */
#include "game/Scene/LapTimer.h"

#include "framework/Settings/Registry.h"
#include "game/Scene/CheckpointTrigger.h"
#include "game/Scene/GameObjectManager.h"
#include "platform/win32/kernel.h"

#include <charconv>
#include <cstdio>
#include <vector>

namespace Game {
namespace {

const char* const lapTimesKey = "software/Korvalde/LapTimes";
const char* const bestValue = "Best";
constexpr std::uint32_t millisecondsPerDay = 86400000u;
constexpr std::uint64_t updatesPerSecond = 60;

} // namespace

LapTimer::LapTimer(const GameObjectManager* objects) : objects(objects) {
    instance = this;
    loadBest();
    restart();
}

LapTimer::~LapTimer() {
    if (instance == this)
        instance = nullptr;
}

void LapTimer::onCheckpoint(const CheckpointTrigger* trigger) {
    const std::int32_t n = trigger->checkpointNum;
    // With highest checkpoint 3, the reports 3, 0, 1, 2, 3 make one lap: the first 3 only becomes
    // lastCheckpoint, 0 is accepted because it follows the highest, and the second 3 completes the
    // lap.
    if (n == expectedCheckpoint &&
        ((n == 0 && lastCheckpoint == highestCheckpoint) || (n > 0 && lastCheckpoint == n - 1))) {
        if (n == highestCheckpoint) {
            completeLap();
            lastCheckpoint = n;
            expectedCheckpoint = 0;
            return;
        }
        ++expectedCheckpoint;
    }
    lastCheckpoint = n;
}

// Converts the whole count each time, so rounding does not add up: 1, 2 and 3 steps give 16, 33
// and 50 ms, and 60 steps give exactly 1000.
std::uint32_t LapTimer::now() const {
    // Kept to 32 bits as the tick count is: unsigned differences make a wrap harmless.
    return static_cast<std::uint32_t>(clockSteps * 1000u / updatesPerSecond);
}

void LapTimer::completeLap() {
    const std::uint32_t time = now() - startTick;
    if (time == 0)
        return;
    lastLapTime = time;
    startTick = now();
    currentTime = 0;
    findHighestCheckpoint();
    // noTime is the largest 32-bit value, so without a stored best the first timed lap wins with
    // no special case.
    if (lastLapTime < bestTime) {
        bestTime = lastLapTime;
        saveBest();
    }
}

void LapTimer::restart() {
    // Rounds up, multiplying in 64 bits: tick 1001 gives 61059 / 1000 = 61 steps, which now()
    // reads as 1016.
    clockSteps = (std::uint64_t{GetTickCount()} * updatesPerSecond + 999u) / 1000u;
    startTick = now();
    currentTime = 0;
    findHighestCheckpoint();
}

void LapTimer::findHighestCheckpoint() {
    highestCheckpoint = 0;
    if (!objects)
        return;
    std::vector<GameObjectBase*> triggers;
    objects->listByType("CheckpointTrigger", triggers);
    for (GameObjectBase* object : triggers)
        if (const auto* trigger = dynamic_cast<const CheckpointTrigger*>(object))
            if (trigger->checkpointNum > highestCheckpoint)
                highestCheckpoint = trigger->checkpointNum;
}

std::string LapTimer::formatTime(std::uint32_t milliseconds) {
    // This limit, which also catches noTime, keeps the hours to two digits; 3723004 ms gives
    // "01:02:03:004".
    if (milliseconds >= millisecondsPerDay)
        return "--:--:--:---";
    char text[16];
    std::snprintf(text, sizeof text, "%02u:%02u:%02u:%03u", milliseconds / 3600000u, milliseconds / 60000u % 60u,
                  milliseconds / 1000u % 60u, milliseconds % 1000u);
    return text;
}

void LapTimer::loadBest() {
    bestTime = noTime;
    const RegistryKey key = openRegistryPath(lapTimesKey);
    if (!key.isOpen() || !registryValueExists(key, bestValue))
        return;
    // Digits only, within 32 bits: a sign or a longer number would wrap into a best time no lap could beat.
    const std::string text = readRegistryString(key, bestValue);
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
        return;
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error == std::errc() && end == text.data() + text.size() && value != 0)
        bestTime = value;
}

// Writes plain decimal digits, the form loadBest accepts, and creates the path only when it cannot
// be opened.
void LapTimer::saveBest() const {
    RegistryKey key = openRegistryPath(lapTimesKey);
    if (!key.isOpen())
        key = createRegistryPath(lapTimesKey);
    if (key.isOpen())
        writeRegistryString(key, bestValue, std::to_string(bestTime));
}

} // namespace Game
