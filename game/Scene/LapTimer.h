#pragma once
// Lap times over the level's chain of checkpoints: the running lap, the last and the best, in milliseconds of game
// time (1/60 s per game update), so a race that runs slower than real time is timed as it was driven; the best
// is kept in the registry between runs.
#include "framework/Core/ReferencedObject.h"

#include <cstdint>
#include <string>

namespace Game {

class CheckpointTrigger;
class GameObjectManager;

class LapTimer final : public ReferencedObject {
public:
    static constexpr std::uint32_t noTime = 0xFFFFFFFFu;
    // Before the first report; never the highest checkpoint, which is at least 0.
    static constexpr std::int32_t noCheckpoint = -1;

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
    // Ends the running lap now and starts the next; a new best is stored at once. A lap that took no game time
    // is no lap: nothing changes.
    void completeLap();
    // Sets the clock to the tick count, starts a lap now (after a level load) and finds the highest checkpoint of
    // the level.
    void restart();
    // One game update has passed: the clock moves on by 1/60 s.
    void advanceClock() { ++clockSteps; }
    // Game time (ms): the tick count when the clock was last set, then 1/60 s per game update. Set to the first
    // 1/60 s step at or after the tick, so a race in which every frame makes one update reads the times the tick
    // count would.
    std::uint32_t now() const;
    void findHighestCheckpoint();
    // "hh:mm:ss:mmm"; from 24 hours on, and for noTime, "--:--:--:---".
    static std::string formatTime(std::uint32_t milliseconds);
    // The stored best: a decimal text within 32 bits, not 0; anything else (a sign included) gives noTime. No lap
    // takes no time, and a stored 0 could never be beaten.
    void loadBest();
    // Failures to store are not reported: the best time then lasts only for this run.
    void saveBest() const;

    static inline LapTimer* instance = nullptr;

    std::uint32_t bestTime = noTime;    // (ms)
    std::uint32_t currentTime = noTime; // (ms) since startTick, refreshed every game update
    std::uint32_t lastLapTime = noTime; // (ms)
    std::uint32_t startTick = 0;        // now() when the running lap began
    // None reported yet: the first pass of a lone checkpoint 0 completes no lap, as the first pass of the finish
    // completes none on a longer chain.
    std::int32_t lastCheckpoint = noCheckpoint;
    std::int32_t highestCheckpoint = 0; // 0 when the level has no checkpoints
    std::int32_t expectedCheckpoint = 0;

private:
    const GameObjectManager* objects;
    std::uint64_t clockSteps = 0; // (1/60 s) game time since the tick count's zero
};

} // namespace Game
