#pragma once
// Test fixture: SDL's dummy audio driver and a scratch working folder into which tests put the game's audio
// files, or broken ones. A test leaves the environment and SDL's audio as it found them: SDL reads its driver only
// when audio starts, so audio left running (the library keeps it for an engine it left unusable) would give the
// next test the last test's driver.
#include "support/ScratchFolder.h"
#include "support/EnvironmentGuard.h"

#include <SDL.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <vector>

namespace Game::Testing {

inline std::vector<std::uint8_t> shippedAudioFile(const std::string& name) {
    std::ifstream file(std::string(KORVALDE_DATA_DIR) + "/Audio/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

class HeadlessAudio : public ::testing::Test {
protected:
    HeadlessAudio() : audioWasRunning(SDL_WasInit(SDL_INIT_AUDIO) != 0) { environment.set("SDL_AUDIODRIVER", "dummy"); }
    ~HeadlessAudio() override {
        if (audioWasRunning)
            return;
        while (SDL_WasInit(SDL_INIT_AUDIO))
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }

    // Copies the named files of the game's data folder into the scratch folder's "Audio" folder.
    void installShippedAudio(std::initializer_list<const char*> names) const {
        for (const char* name : names)
            writeAudioFile(name, shippedAudioFile(name));
    }

    void writeAudioFile(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
        folder.write("Audio/" + name, std::string(bytes.begin(), bytes.end()));
    }

    EnvironmentGuard environment;
    const bool audioWasRunning;
    ScratchFolder folder;
};

} // namespace Game::Testing
