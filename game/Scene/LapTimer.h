#pragma once
// Lap times over the level's chain of checkpoints: the running lap, the last and the best, in milliseconds of
// GetTickCount; the best is kept in the registry between runs.
#include "framework/Core/ReferencedObject.h"

#include <cstdint>
#include <string>

namespace Game {

class CheckpointTrigger;
class GameObjectManager;

class LapTimer final : public ReferencedObject {
public:
    static constexpr std::uint32_t noTime = 0xFFFFFFFFu;

    // Reads the stored best time and starts the first lap. The checkpoints are the objects of type
    // "CheckpointTrigger" in the manager (the scene's, which outlives the timer); null means none.
    explicit LapTimer(const GameObjectManager* objects);
    ~LapTimer() override;
    LapTimer(const LapTimer&) = delete;
    LapTimer& operator=(const LapTimer&) = delete;

    // A lap runs over the checkpoints 0, 1, 2, ... up to the highest, in order, starting once the highest has
    // been passed; reporting the highest of a correct sequence completes it. Reports out of order only become
    // the last checkpoint, so the sequence starts again after the next pass of the highest.
    void onCheckpoint(const CheckpointTrigger* trigger);
    // Ends the running lap now and starts the next; a new best is stored at once.
    void completeLap();
    // Starts a lap now (after a level load) and finds the highest checkpoint of the level.
    void restart();
    void findHighestCheckpoint();
    // "hh:mm:ss:mmm"; from 24 hours on, and for noTime, "--:--:--:---".
    static std::string formatTime(std::uint32_t milliseconds);
    // The stored best: a decimal text within 32 bits; anything else (a sign included) gives noTime.
    void loadBest();
    // Failures to store are not reported: the best time then lasts only for this run.
    void saveBest() const;

    static inline LapTimer* instance = nullptr;

    std::uint32_t bestTime = noTime;    // (ms)
    std::uint32_t currentTime = noTime; // (ms) since startTick, refreshed every game update
    std::uint32_t lastLapTime = noTime; // (ms)
    std::uint32_t startTick = 0;        // GetTickCount() when the running lap began
    std::int32_t lastCheckpoint = 0;
    std::int32_t highestCheckpoint = 0; // 0 when the level has no checkpoints
    std::int32_t expectedCheckpoint = 0;

private:
    const GameObjectManager* objects;
};

} // namespace Game
