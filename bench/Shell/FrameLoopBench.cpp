// The frame loop's own cost per turn, with the least game core as the window's listener and a recording
// stand-in for the device, so Present costs nothing: what is left is the message pump, the paint dispatch, the
// timing handshake, the pacing and, when due, the pad and keyboard poll.
#include "framework/Settings/SettingsStore.h"
#include "framework/Shell/FrameLoop.h"
#include "framework/Timing/TimingSystem.h"
#include "framework/Window/Window.h"
#include "game/Core/GameCore.h"
#include "support/FakeDirect3D.h"
#include "support/Headless.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

class LoopFixture {
public:
    LoopFixture() {
        testing_support::useHeadlessDrivers();
        Game::SettingsStore::create();
        Game::TimingSystem::start();
        window = std::make_unique<Game::Window>("Korvalde", Game::WindowSize{640, 480}, false);
        core = new Game::GameCore(window.get());
    }
    ~LoopFixture() {
        Game::releaseReference(core);
        window.reset();
        Game::TimingSystem::stop();
        Game::SettingsStore::destroy();
    }

    testing_support::FakeDirect3DScope direct3D;
    std::unique_ptr<Game::Window> window;
    Game::GameCore* core = nullptr;
};

// Mostly turns with nothing due (measure, Sleep(0)); one in every sixtieth of a second updates and renders.
void frameLoopTurn(benchmark::State& state) {
    LoopFixture loop;
    for (auto _ : state)
        Game::runFrameLoopTurn(*loop.window);
}
BENCHMARK(frameLoopTurn);

// The part of a turn that runs when an update is due: pad 0 and the keyboard.
void gameCoreUpdate(benchmark::State& state) {
    LoopFixture loop;
    for (auto _ : state)
        loop.core->update();
}
BENCHMARK(gameCoreUpdate);

// One hand-over to the timing thread and back: the price of every turn's measurement.
void frameTimeMeasurement(benchmark::State& state) {
    Game::TimingSystem::start();
    for (auto _ : state)
        Game::TimingSystem::measureFrameTime();
    Game::TimingSystem::stop();
}
BENCHMARK(frameTimeMeasurement);

} // namespace
