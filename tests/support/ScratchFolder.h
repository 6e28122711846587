#pragma once
// A temporary folder that is the working directory for one test, removed afterwards.
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <unistd.h>

namespace Game::Testing {

class ScratchFolder {
public:
    ScratchFolder() : previous(std::filesystem::current_path()) {
        std::string pattern = (std::filesystem::temp_directory_path() / "korvalde-xml-XXXXXX").string();
        path = ::mkdtemp(pattern.data()) ? pattern : std::string();
        std::filesystem::current_path(path);
    }
    ~ScratchFolder() {
        std::filesystem::current_path(previous);
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    // Writes the file (a path relative to the folder, '/'-separated), creating its folders.
    void write(const std::string& relativePath, std::string_view contents) const {
        const std::filesystem::path file = path / std::filesystem::path(relativePath);
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary).write(contents.data(), static_cast<std::streamsize>(contents.size()));
    }

private:
    std::filesystem::path previous;
    std::filesystem::path path;
};

} // namespace Game::Testing
