// What a race frame costs to draw: the race's first 600 frames (10 s of game time, one update per frame as under
// the fixed clock), the race driver at the wheel, on a 1280 x 1024 offscreen game window, once at the launcher's
// first-run defaults on a software renderer and once with each setting changed on its own. Each frame is timed
// from its update through its present and a finish, so what the renderer queued is paid in the frame that queued
// it. Reported per configuration: frames a second over the whole run, the slowest frame, the slowest after the
// first second (where loading's one-off costs, shader compiles and first texture uploads, are done), and the
// processor time of the whole process per frame, the renderer's threads included, which a busy machine changes
// least. KORVALDE_BENCH_FRAMES shortens the run for a smoke test.
#include "framework/Graphics/Display.h"
#include "framework/Settings/SettingsStore.h"
#include "framework/Timing/TimingSystem.h"
#include "framework/Window/Window.h"
#include "game/Car/Car.h"
#include "game/Core/GameCore.h"
#include "game/Scene/GameObjectManager.h"
#include "game/Scene/GameScene.h"
#include "platform/testhooks/virtual_pad.h"
#include "platform/xinput.h"
#include "support/Headless.h"
#include "support/TemporaryFolder.h"
#include "tests/pilot/RaceController.h"

#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace {

using RaceFrameSettings = std::map<std::string, std::string>;

// The launcher's first-run choices on a software renderer: edge outlines and shadows on, shadows at High, full
// screen, depth of field and anisotropic filtering off (a graphics card's first run has both on, at 4x).
RaceFrameSettings raceFrameDefaults() {
    return {{"EdgeShaderEnabled", "true"},
            {"DepthOfFieldEnabled", "false"},
            {"ShadowMappingEnabled", "true"},
            {"ShadowDetail", "2"},
            {"Anisotropy", "1"},
            {"Fullscreen", "true"},
            {"Vsync", "false"}};
}

double raceFrameProcessSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + 1e-6 * t.tv_usec; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

void raceFrameBenchPad(const pilot::PadInput& input) {
    auto& pad = platform::testhooks::virtualPad();
    pad.setStick(0, 0, input.leftStickX);
    pad.setTrigger(1, input.rightTrigger);
    pad.setButton(XINPUT_GAMEPAD_B, input.b);
    pad.setButton(XINPUT_GAMEPAD_X, input.x);
    pad.setButton(XINPUT_GAMEPAD_A, input.a);
}

void BM_RaceFrames(benchmark::State& state, RaceFrameSettings changes) {
    int frames = 600;
    if (const char* smoke = std::getenv("KORVALDE_BENCH_FRAMES"); smoke && std::atoi(smoke) > 0)
        frames = std::atoi(smoke);
    const int firstSecond = 60;
    testing_support::useHeadlessDrivers();
    testing_support::TemporaryConfigHome configHome;
    std::filesystem::current_path(KORVALDE_DATA_DIR);
    Game::SettingsStore::create();
    RaceFrameSettings settings = raceFrameDefaults();
    for (const auto& [name, value] : changes)
        settings[name] = value;
    for (const auto& [name, value] : settings)
        Game::SettingsStore::setText(name, value.c_str());
    Game::TimingSystem::start();
    auto* window = new Game::Window("Korvalde", {1280, 1024}, Game::SettingsStore::getBool("Fullscreen"));
    Game::GameCore* core = window->getDisplay()->getDevice() ? new Game::GameCore(window) : nullptr;
    Game::Car* car = nullptr;
    if (!core)
        state.SkipWithError("no Direct3D device: no OpenGL context can be made");
    else if (!core->scene->loadLevel())
        state.SkipWithError("the level did not load");
    else
        car = dynamic_cast<Game::Car*>(core->scene->objects->findByName("PlayerCar"));
    if (core && !car)
        state.SkipWithError("the level has no PlayerCar");
    if (car) {
        core->mode = 0;
        platform::testhooks::virtualPad().connect();
        pilot::RaceController driver(*core->scene->objects);
        std::vector<double> times; // (ms)
        double processSeconds = 0.0;
        for (auto _ : state) {
            processSeconds = -raceFrameProcessSeconds();
            times.clear();
            for (int frame = 0; frame < frames; ++frame) {
                raceFrameBenchPad(driver.drive(*car));
                const auto start = std::chrono::steady_clock::now();
                core->update();
                core->render();
                glFinish();
                times.push_back(
                    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
            }
            processSeconds += raceFrameProcessSeconds();
        }
        double total = 0.0;
        for (double time : times)
            total += time;
        state.counters["fps"] = total > 0.0 ? 1000.0 * static_cast<double>(times.size()) / total : 0.0;
        state.counters["cpu_ms_per_frame"] = 1000.0 * processSeconds / static_cast<double>(times.size());
        state.counters["slowest_ms"] = *std::max_element(times.begin(), times.end());
        if (static_cast<int>(times.size()) > firstSecond)
            state.counters["slowest_after_1s_ms"] = *std::max_element(times.begin() + firstSecond, times.end());
        platform::testhooks::virtualPad().disconnect();
    }
    Game::releaseReference(core);
    delete window;
    Game::TimingSystem::stop();
    Game::SettingsStore::destroy();
}

struct RaceFrameConfiguration {
    const char* name;
    RaceFrameSettings changes;
};

// Each configuration loads the level again; the smoke run (KORVALDE_BENCH_FRAMES set) draws the defaults only,
// which run every pass.
const bool raceFrameBenchmarksRegistered = [] {
    const RaceFrameConfiguration configurations[] = {
        {"defaults", {}},
        {"edges_off", {{"EdgeShaderEnabled", "false"}}},
        {"depth_of_field_on", {{"DepthOfFieldEnabled", "true"}}},
        {"shadows_off", {{"ShadowMappingEnabled", "false"}}},
        {"shadow_detail_low", {{"ShadowDetail", "0"}}},
        {"anisotropy_4x", {{"Anisotropy", "4"}}},
        {"windowed", {{"Fullscreen", "false"}}},
        {"effects_off",
         {{"EdgeShaderEnabled", "false"}, {"DepthOfFieldEnabled", "false"}, {"ShadowMappingEnabled", "false"}}},
    };
    const bool smoke = std::getenv("KORVALDE_BENCH_FRAMES") != nullptr;
    for (const RaceFrameConfiguration& configuration : configurations) {
        if (smoke && std::string(configuration.name) != "defaults")
            continue;
        benchmark::RegisterBenchmark((std::string("BM_RaceFrames/") + configuration.name).c_str(), BM_RaceFrames,
                                     configuration.changes)
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
    }
    return true;
}();

} // namespace
