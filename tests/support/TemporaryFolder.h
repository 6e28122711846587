#pragma once
// Test helpers: temporary folders, and the registry pointed at one.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

namespace testing_support {

// A fresh folder under $TMPDIR (or /tmp), removed with everything in it at the end.
class TemporaryFolder {
public:
    TemporaryFolder() {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/korvalde-test-XXXXXX";
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("cannot make a temporary folder");
        folder = pattern;
    }
    ~TemporaryFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    const std::string& path() const { return folder; }

private:
    std::string folder;
};

// Points XDG_CONFIG_HOME at a temporary folder for its lifetime, so the registry lives there.
class TemporaryConfigHome : public TemporaryFolder {
public:
    TemporaryConfigHome() {
        if (const char* previous = std::getenv("XDG_CONFIG_HOME")) {
            saved = previous;
            hadPrevious = true;
        }
        setenv("XDG_CONFIG_HOME", path().c_str(), 1);
    }
    ~TemporaryConfigHome() {
        if (hadPrevious)
            setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
        else
            unsetenv("XDG_CONFIG_HOME");
    }

    // The folder of the current user's registry keys.
    std::string registry() const { return path() + "/korvalde"; }

private:
    std::string saved;
    bool hadPrevious = false;
};

inline std::string readFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream contents;
    contents << file.rdbuf();
    return contents.str();
}

inline void writeFile(const std::string& path, const std::string& contents) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << contents;
}

} // namespace testing_support
