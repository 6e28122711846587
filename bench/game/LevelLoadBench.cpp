// What loading the race's level costs: Game::GameScene::loadLevel on an offscreen game window, reading the level the
// build wrote into the data folder. The first load of the process compiles the shaders and reads every texture and
// mesh; later loads find them in the managers and rebuild only the objects, their meshes and physics bodies.
#include "framework/Graphics/Display.h"
#include "framework/Settings/SettingsStore.h"
#include "framework/Timing/TimingSystem.h"
#include "framework/Window/Window.h"
#include "game/Core/GameCore.h"
#include "game/Scene/GameScene.h"
#include "support/Headless.h"
#include "support/TemporaryFolder.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <memory>

#include <sys/resource.h>

namespace {

// The game as the test context starts it, in the build's data folder; torn down by main before the process ends.
struct LevelLoadBenchGame {
    LevelLoadBenchGame() {
        testing_support::useHeadlessDrivers();
        std::filesystem::current_path(KORVALDE_DATA_DIR);
        Game::SettingsStore::create();
        Game::TimingSystem::start();
        window = new Game::Window("Korvalde", {640, 480}, false);
        if (window->getDisplay()->getDevice())
            core = new Game::GameCore(window);
    }
    ~LevelLoadBenchGame() {
        Game::releaseReference(core);
        delete window;
        Game::TimingSystem::stop();
        Game::SettingsStore::destroy();
    }
    testing_support::TemporaryConfigHome configHome; // the lap timer's registry key lands here
    Game::Window* window = nullptr;
    Game::GameCore* core = nullptr;
};

std::unique_ptr<LevelLoadBenchGame> levelLoadGame;

LevelLoadBenchGame& levelLoadBenchGame() {
    if (!levelLoadGame)
        levelLoadGame = std::make_unique<LevelLoadBenchGame>();
    return *levelLoadGame;
}

long levelLoadPageFaults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt + usage.ru_majflt;
}

// Registered first, so it runs first: the one load of the process that finds nothing cached. Its page faults are
// counted too: on a virtual machine where a fresh page costs tens of microseconds they decide much of the time.
void BM_LevelLoadFirst(benchmark::State& state) {
    Game::GameCore* core = levelLoadBenchGame().core;
    if (!core) {
        state.SkipWithError("no Direct3D device: no OpenGL context can be made");
        return;
    }
    for (auto _ : state) {
        const long faultsBefore = levelLoadPageFaults();
        const auto start = std::chrono::steady_clock::now();
        const bool loaded = core->scene->loadLevel();
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        state.counters["page_faults"] = static_cast<double>(levelLoadPageFaults() - faultsBefore);
        if (!loaded)
            state.SkipWithError("the level did not load");
    }
}
BENCHMARK(BM_LevelLoadFirst)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_LevelLoadAgain(benchmark::State& state) {
    Game::GameCore* core = levelLoadBenchGame().core;
    if (!core) {
        state.SkipWithError("no Direct3D device: no OpenGL context can be made");
        return;
    }
    for (auto _ : state)
        if (!core->scene->loadLevel())
            state.SkipWithError("the level did not load");
}
BENCHMARK(BM_LevelLoadAgain)->Unit(benchmark::kMillisecond);

} // namespace

// The game goes before static destruction takes the platform's windows and SDL with it.
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    levelLoadGame.reset();
    benchmark::Shutdown();
    return 0;
}
