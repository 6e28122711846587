#pragma once
// A temporary folder that is the working directory for one test, removed afterwards.
#include "support/TemporaryFolder.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace Game::Testing {

class ScratchFolder {
public:
    ScratchFolder() : previous(std::filesystem::current_path()) { std::filesystem::current_path(folder.path()); }
    ~ScratchFolder() { std::filesystem::current_path(previous); }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    // Writes the file (a path relative to the folder, '/'-separated), creating its folders.
    void write(const std::string& relativePath, std::string_view contents) const {
        const std::filesystem::path file = std::filesystem::path(folder.path()) / std::filesystem::path(relativePath);
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary).write(contents.data(), static_cast<std::streamsize>(contents.size()));
    }

private:
    // Made first and removed last: the working directory is left before the folder goes.
    testing_support::TemporaryFolder folder;
    std::filesystem::path previous;
};

} // namespace Game::Testing
