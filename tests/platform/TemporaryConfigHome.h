/*
 * Creating the object makes the folder and then redirects the variable; destroying it restores the
 * variable and then deletes the folder. The environment belongs to the whole process, so objects
 * whose lifetimes overlap must be nested.
 */
#pragma once
// Test helper: points XDG_CONFIG_HOME at a fresh temporary folder for one test, so the registry lives there,
// and removes the folder afterwards.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

namespace testing_support {

class TemporaryConfigHome {
public:
    TemporaryConfigHome() {
        const char* base = std::getenv("TMPDIR");
        // An empty TMPDIR counts as unset. mkdtemp overwrites the X characters in place, so it
        // needs this writable string.
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/korvalde-test-XXXXXX";
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("cannot make a temporary folder");
        folder = pattern;
        // Copied, because the setenv below may invalidate the pointer from getenv.
        if (const char* previous = std::getenv("XDG_CONFIG_HOME"))
            saved = previous;
        hadPrevious = std::getenv("XDG_CONFIG_HOME") != nullptr;
        setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
    }
    ~TemporaryConfigHome() {
        // The flag tells a variable that was set but empty from one that was not set.
        if (hadPrevious)
            setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
        else
            unsetenv("XDG_CONFIG_HOME");
        // With an error code remove_all reports failure without throwing, which a destructor must
        // not do.
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    TemporaryConfigHome(const TemporaryConfigHome&) = delete;
    TemporaryConfigHome& operator=(const TemporaryConfigHome&) = delete;

    // The folder of the current user's registry keys.
    std::string registry() const { return folder + "/korvalde"; }
    const std::string& path() const { return folder; }

private:
    std::string folder;
    std::string saved;
    bool hadPrevious = false;
};

// A file that cannot be opened gives an empty string, just like an empty file.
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
