#pragma once
// Test fixture: SDL's dummy audio driver and a scratch working folder into which tests put the game's audio
// files, or broken ones.
#include "support/ScratchFolder.h"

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
    HeadlessAudio() { setenv("SDL_AUDIODRIVER", "dummy", 1); }

    // Copies the named files of the game's data folder into the scratch folder's "Audio" folder.
    void installShippedAudio(std::initializer_list<const char*> names) const {
        for (const char* name : names)
            writeAudioFile(name, shippedAudioFile(name));
    }

    void writeAudioFile(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
        folder.write("Audio/" + name, std::string(bytes.begin(), bytes.end()));
    }

    ScratchFolder folder;
};

} // namespace Game::Testing
