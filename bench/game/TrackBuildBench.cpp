// What loading a level's track costs on the processor: one 64-sample road segment, and a whole circuit of
// 3,000 units (60 segments and 120 rails of 16 samples), each with its MOPP body in the physics world. No display
// is open, so no GPU buffers are made.
#include "game/Objects/GuardRail.h"
#include "game/Objects/SplinePoint.h"
#include "game/Objects/TrackSegment.h"
#include "game/Scene/GameObjectManager.h"
#include "game/Scene/PhysicsScene.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

constexpr int circuitPoints = 60;
constexpr float circuitLength = 3000.0f; // (units), along the centre line

// Two closed chains, "L" outside and "R" inside a 12-unit road on a circle of the circuit's length.
void addCircuitChains(Game::GameObjectManager& manager) {
    const float radius = circuitLength / 6.28318530718f;
    for (const char* edge : {"L", "R"})
        for (int k = 0; k < circuitPoints; ++k) {
            auto* point = new Game::SplinePoint();
            const float angle = 6.28318530718f * static_cast<float>(k) / circuitPoints;
            const float r = radius + (edge[0] == 'L' ? 6.0f : -6.0f);
            point->name = edge + std::to_string(k);
            point->prev = edge + std::to_string((k + circuitPoints - 1) % circuitPoints);
            point->next = edge + std::to_string((k + 1) % circuitPoints);
            point->position = Game::Vector3(r * std::cos(angle), 0.0f, r * std::sin(angle));
            manager.add(point);
            Game::releaseReference(point);
        }
}

// The world the track's bodies are built into; without one the objects build their meshes only. It is made
// before the level and released after it, as the game does.
struct TrackBenchLevel {
    TrackBenchLevel() { addCircuitChains(*manager); }
    ~TrackBenchLevel() {
        manager->clear();
        Game::releaseReference(manager);
        Game::releaseReference(physics);
    }
    TrackBenchLevel(const TrackBenchLevel&) = delete;
    TrackBenchLevel& operator=(const TrackBenchLevel&) = delete;

    Game::PhysicsScene* physics = new Game::PhysicsScene();
    Game::GameObjectManager* manager = new Game::GameObjectManager();
};

template <class T> T* addTrackObject(Game::GameObjectManager& manager, T* object) {
    manager.add(object);
    Game::releaseReference(object); // the manager holds it
    return object;
}

void BM_BuildSegment64(benchmark::State& state) {
    TrackBenchLevel level;
    Game::GameObjectManager* manager = level.manager;
    auto* segment = new Game::TrackSegment();
    segment->sl = "L0";
    segment->sr = "R0";
    addTrackObject(*manager, segment);
    if (!segment->body) {
        state.SkipWithError("the segment built no body");
        return;
    }
    for (auto _ : state) {
        segment->rebuild();
        benchmark::DoNotOptimize(segment->body);
    }
}
BENCHMARK(BM_BuildSegment64)->Unit(benchmark::kMicrosecond);

void BM_BuildCircuit(benchmark::State& state) {
    TrackBenchLevel level;
    Game::GameObjectManager* manager = level.manager;
    for (auto _ : state) {
        for (int k = 0; k < circuitPoints; ++k) {
            auto* segment = new Game::TrackSegment();
            segment->sl = "L" + std::to_string(k);
            segment->sr = "R" + std::to_string(k);
            segment->numSamples = 16;
            addTrackObject(*manager, segment);
            for (const char* edge : {"L", "R"}) {
                auto* rail = new Game::GuardRail();
                rail->spline = edge + std::to_string(k);
                rail->numSamples = 16;
                addTrackObject(*manager, rail);
            }
        }
        state.PauseTiming();
        for (const char* type : {"TrackSegment", "GuardRail"}) {
            std::vector<Game::GameObjectBase*> built; // the listing replaces the vector's contents
            manager->listByType(type, built);
            for (Game::GameObjectBase* object : built)
                manager->remove(object);
        }
        state.ResumeTiming();
    }
}
BENCHMARK(BM_BuildCircuit)->Unit(benchmark::kMillisecond);

} // namespace
