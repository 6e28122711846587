#pragma once
// The pilot and the game binary as child processes of a test, headless, each in the data folder with its own
// registry; and what the pilot reports of its run.
#include "framework/Settings/Registry.h"
#include "support/ChildInGroup.h"
#include "support/EnvironmentGuard.h"
#include "support/TemporaryFolder.h"

#include <stb_image.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace pilot::testing {

// The preferences both runs start from: sound off, and the costly screen effects and anisotropic filtering off, since
// the software renderer spends most of a frame on them (the terrain alone takes seconds a frame at 4x anisotropy); a
// window, not the full screen.
inline void storeRacePreferences(const std::string& configHome,
                                 const std::map<std::string, std::string>& changes = {}) {
    EnvironmentGuard environment;
    environment.set("XDG_CONFIG_HOME", configHome);
    std::map<std::string, std::string> values{{"Fullscreen", "0"},
                                              {"Music", "0"},
                                              {"Sound", "0"},
                                              {"EdgeShaderEnabled", "0"},
                                              {"DepthOfFieldEnabled", "0"},
                                              {"ShadowMappingEnabled", "0"},
                                              {"Anisotropy", "1"}};
    for (const auto& [name, value] : changes)
        values[name] = value;
    const Game::RegistryKey key = Game::createRegistryPath("software/Korvalde/Preferences");
    for (const auto& [name, value] : values)
        Game::writeRegistryString(key, name, value);
}

struct RunResult {
    bool finished = false; // ended by itself within the limit
    int exitCode = -1;
};

// Runs the command in the data folder with these variables added (an empty value removes one), standard error
// into the file; kills its process group when the limit passes. A watcher, if given, is called with the process
// group's id at every interval while the command runs.
inline RunResult runInDataFolder(const std::vector<std::string>& command, std::map<std::string, std::string> variables,
                                 const std::string& errors, std::chrono::seconds limit,
                                 const std::function<void(pid_t)>& watcher = {},
                                 std::chrono::seconds interval = std::chrono::seconds(10)) {
    // In a sanitizer build the leak checker passes over what SDL holds at exit (the audio library never frees
    // two locks it takes from SDL for each engine), which would otherwise fail every run at its very end. Leaks
    // of our own code stay reported.
    const std::string suppressions = errors + ".leaks.supp";
    testing_support::writeFile(suppressions, "leak:libSDL2\n");
    const char* leakOptions = std::getenv("LSAN_OPTIONS");
    variables.emplace("LSAN_OPTIONS", std::string(leakOptions && *leakOptions ? leakOptions + std::string(":") : "") +
                                          "suppressions=" + suppressions);
    const pid_t child = fork();
    if (child == 0)
        execChildInGroup(command, variables, errors, KORVALDE_DATA_DIR);
    RunResult result;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    auto nextWatch = std::chrono::steady_clock::now() + interval;
    int status = 0;
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (watcher && std::chrono::steady_clock::now() >= nextWatch) {
            watcher(child);
            nextWatch += interval;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            kill(-child, SIGTERM);
            std::this_thread::sleep_for(std::chrono::seconds(2));
            kill(-child, SIGKILL);
            waitpid(child, &status, 0);
            return result;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    result.finished = WIFEXITED(status);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

struct PilotReport {
    struct Lap {
        std::uint32_t time = 0;
        std::int64_t physics = 0;
        unsigned long frame = 0;
    };
    struct Place {
        unsigned long frame = 0;
        float s = 0.0f;
        float curvature = 0.0f;
    };
    unsigned long startScreenFrame = 0, enterFrame = 0, raceFrame = 0;
    std::vector<Lap> laps;
    std::vector<Place> places;
    float length = 0.0f;
    std::uint32_t best = 0xFFFFFFFFu;
    unsigned long frames = 0;
};

inline PilotReport readPilotReport(const std::string& file) {
    PilotReport report;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string kind;
        words >> kind;
        if (kind == "start")
            words >> report.startScreenFrame >> report.enterFrame >> report.raceFrame;
        else if (kind == "lap") {
            int number = 0;
            PilotReport::Lap lap;
            words >> number >> lap.time >> lap.physics >> lap.frame;
            report.laps.push_back(lap);
        } else if (kind == "at") {
            PilotReport::Place place;
            words >> place.frame >> place.s >> place.curvature;
            report.places.push_back(place);
        } else if (kind == "length")
            words >> report.length;
        else if (kind == "best")
            words >> report.best;
        else if (kind == "frames")
            words >> report.frames;
    }
    return report;
}

// A screenshot as 0xRRGGBB pixels, row by row from the top.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<unsigned> pixels;

    explicit Picture(const std::string& png) {
        int channels = 0;
        std::unique_ptr<unsigned char, void (*)(void*)> rgba(stbi_load(png.c_str(), &width, &height, &channels, 4),
                                                             stbi_image_free);
        if (!rgba)
            width = height = 0;
        for (int i = 0; rgba && i < width * height; ++i) {
            const unsigned char* p = rgba.get() + i * 4;
            pixels.push_back((unsigned{p[0]} << 16) | (unsigned{p[1]} << 8) | p[2]);
        }
    }
    unsigned at(int x, int y) const { return pixels[static_cast<std::size_t>(y * width + x)]; }
    // Fractions of the picture's size give the rectangle [left, right) x [top, bottom).
    template <typename Test> double share(double left, double top, double right, double bottom, Test test) const {
        int n = 0, all = 0;
        for (int y = static_cast<int>(top * height); y < static_cast<int>(bottom * height); ++y)
            for (int x = static_cast<int>(left * width); x < static_cast<int>(right * width); ++x, ++all)
                n += test(at(x, y)) ? 1 : 0;
        return all ? static_cast<double>(n) / all : 0.0;
    }
    int distinctColours(double left, double top, double right, double bottom) const {
        std::map<unsigned, int> seen;
        share(left, top, right, bottom, [&](unsigned p) { return ++seen[p] > 0; });
        return static_cast<int>(seen.size());
    }
};

// The resident memory (bytes) of the process of that group running the executable at this path; 0 when there is
// none.
inline std::int64_t residentMemoryOf(pid_t group, const std::string& executable) {
    namespace fs = std::filesystem;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const pid_t pid = static_cast<pid_t>(std::stol(name));
        if (getpgid(pid) != group || fs::read_symlink(entry.path() / "exe", error) != fs::path(executable))
            continue;
        std::ifstream status(entry.path() / "status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("VmRSS:", 0) == 0)
                return std::stoll(line.substr(6)) * 1024;
    }
    return 0;
}

inline int red(unsigned p) {
    return static_cast<int>((p >> 16) & 0xFF);
}
inline int green(unsigned p) {
    return static_cast<int>((p >> 8) & 0xFF);
}
inline int blue(unsigned p) {
    return static_cast<int>(p & 0xFF);
}
inline bool isBlack(unsigned p) {
    return red(p) < 8 && green(p) < 8 && blue(p) < 8;
}

} // namespace pilot::testing
