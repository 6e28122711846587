// What one game update costs with the race driver at the wheel: Game::GameScene::update (every object's update and
// the four world steps) on the race's level, loaded on an offscreen game window. After a warm-up of 600 updates
// (the car off the grid and up through the gears), 3,600 updates (a minute of game time) are timed one by one;
// the median and the 99th percentile are reported. KORVALDE_BENCH_FRAMES shortens both phases for a smoke run.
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

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <vector>

namespace {

void gameUpdateBenchPad(const pilot::PadInput& input) {
    auto& pad = platform::testhooks::virtualPad();
    pad.setStick(0, 0, input.leftStickX);
    pad.setTrigger(1, input.rightTrigger);
    pad.setButton(XINPUT_GAMEPAD_B, input.b);
    pad.setButton(XINPUT_GAMEPAD_X, input.x);
    pad.setButton(XINPUT_GAMEPAD_A, input.a);
}

void BM_GameUpdateDriven(benchmark::State& state) {
    int warmUp = 600, timed = 3600;
    if (const char* frames = std::getenv("KORVALDE_BENCH_FRAMES"); frames && std::atoi(frames) > 0)
        warmUp = timed = std::atoi(frames);
    testing_support::useHeadlessDrivers();
    testing_support::TemporaryConfigHome configHome;
    std::filesystem::current_path(KORVALDE_DATA_DIR);
    Game::SettingsStore::create();
    Game::TimingSystem::start();
    auto* window = new Game::Window("Korvalde", {640, 480}, false);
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
        for (int update = 0; update < warmUp; ++update) {
            gameUpdateBenchPad(driver.drive(*car));
            core->scene->update();
        }
        std::vector<double> times; // (ms)
        for (auto _ : state) {
            times.clear();
            for (int update = 0; update < timed; ++update) {
                gameUpdateBenchPad(driver.drive(*car));
                const auto start = std::chrono::steady_clock::now();
                core->scene->update();
                times.push_back(
                    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
            }
        }
        std::sort(times.begin(), times.end());
        state.counters["median_ms"] = times[times.size() / 2];
        state.counters["p99_ms"] = times[std::min(times.size() - 1, times.size() * 99 / 100)];
        platform::testhooks::virtualPad().disconnect();
    }
    Game::releaseReference(core);
    delete window;
    Game::TimingSystem::stop();
    Game::SettingsStore::destroy();
}
BENCHMARK(BM_GameUpdateDriven)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
