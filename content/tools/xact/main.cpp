// Writes the game's audio files into the folder named on the command line.
#include "content/tools/xact/GameAudio.h"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>

// Exits with 2 for a wrong argument count, 1 for a failed write or an exception, and 0 once the
// loop has written each file. The catch covers errors from creating the folder as well as those
// from building the audio files.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    try {
        const std::filesystem::path folder = argv[1];
        std::filesystem::create_directories(folder);
        for (const Content::Xact::AudioFile& file : Content::Xact::gameAudioFiles()) {
            std::ofstream out(folder / file.name, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(file.bytes.data()),
                      static_cast<std::streamsize>(file.bytes.size()));
            // A failed open, write or flush shows up here. Files written before the failure stay
            // in the folder.
            if (!out.flush()) {
                std::fprintf(stderr, "cannot write %s\n", (folder / file.name).c_str());
                return 1;
            }
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
