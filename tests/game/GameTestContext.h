#pragma once
// The game inside a test process: a data folder of the test's own whose subfolders link to the built data folder,
// except Levels/, which holds the test's level; the registry in a temporary folder; an offscreen game window with
// the game core on it. It needs OpenGL: tests that use it go in files named *GpuTest.cpp (labelled gpu).
#include "framework/Graphics/Display.h"
#include "framework/Settings/SettingsStore.h"
#include "framework/Timing/TimingSystem.h"
#include "framework/Window/Window.h"
#include "game/Core/GameCore.h"
#include "platform/testhooks/frame_counter.h"
#include "platform/win32.h"
#include "platform/win32/registry_file.h"
#include "support/OpenGlAvailable.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace Game::Testing {

// The text of a string value in one key file of the current user's registry, read straight from the file
// ("software/korvalde/laptimes.reg": key names lower-cased, as the registry stores them); the value name matches
// regardless of letter case. Nullopt when the file or the value is missing.
inline std::optional<std::string> readRegistryFileValue(const std::string& keyFile, const std::string& valueName) {
    std::vector<platform::registry::Value> values;
    const std::string folder = platform::registry::currentUserFolder();
    if (folder.empty() ||
        platform::registry::readKeyFile(folder + "/" + keyFile, values) != platform::registry::ReadResult::ok)
        return std::nullopt;
    const auto sameName = [](const std::string& a, const std::string& b) {
        if (a.size() != b.size())
            return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
                return false;
        return true;
    };
    for (const platform::registry::Value& value : values)
        if (sameName(value.name, valueName))
            return value.data.substr(0, value.data.find('\0')); // a string's data ends in its zero
    return std::nullopt;
}

class GameTestContext : public ::testing::Test {
protected:
    explicit GameTestContext(WindowSize windowSize = {640, 480}) : windowSize(windowSize) {}

    void SetUp() override {
        REQUIRE_OPENGL();
        linkDataFolder();
        prepareDataFolder();
        previousFolder = std::filesystem::current_path();
        std::filesystem::current_path(data.path());
        SettingsStore::create();
        TimingSystem::start();
        started = true;
        window = new Window("Korvalde", windowSize, false);
        ASSERT_NE(window->getDisplay()->getDevice(), nullptr);
        core = new GameCore(window);
    }

    void TearDown() override {
        // As the game ends: the window holds the core as its listener, so the core goes with the window, before
        // the display's device.
        releaseReference(core);
        delete window;
        window = nullptr;
        if (started) {
            TimingSystem::stop();
            SettingsStore::destroy();
        }
        if (!previousFolder.empty())
            std::filesystem::current_path(previousFolder);
    }

    // Runs once the data folder is linked and before the game starts, for tests that change its files.
    virtual void prepareDataFolder() {}

    // Writes the level file the game reads ("Levels\Level.xml").
    void writeLevel(const std::string& text) const {
        testing_support::writeFile(data.path() + "/Levels/Level.xml", text);
    }

    void runUpdates(int count) {
        for (int update = 0; update < count; ++update)
            core->update();
    }

    // Renders one frame through the core and writes what it presented to the PNG file; false when no picture
    // was written (nothing presented).
    bool renderToPng(const std::string& file) {
        std::filesystem::remove(file);
        // A screenshot is due at a frame of the message loop: asking for a message begins one.
        MSG message;
        PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE);
        setenv("KORVALDE_SCREENSHOT", (std::to_string(platform::testhooks::currentFrame()) + ":" + file).c_str(), 1);
        core->render();
        unsetenv("KORVALDE_SCREENSHOT");
        return std::filesystem::exists(file);
    }

    // A path in the test's data folder (the working directory while the test runs).
    std::string dataFile(const std::string& relativePath) const { return data.path() + "/" + relativePath; }

    testing_support::TemporaryConfigHome configHome;
    testing_support::TemporaryFolder data;
    WindowSize windowSize;
    Window* window = nullptr;
    GameCore* core = nullptr;

private:
    void linkDataFolder() const {
        for (const auto& entry : std::filesystem::directory_iterator(KORVALDE_DATA_DIR))
            if (entry.path().filename() != "Levels")
                std::filesystem::create_symlink(entry.path(),
                                                std::filesystem::path(data.path()) / entry.path().filename());
        std::filesystem::create_directory(data.path() + "/Levels");
    }

    std::filesystem::path previousFolder;
    bool started = false;
};

} // namespace Game::Testing
