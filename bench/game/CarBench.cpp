// What the car costs per game update: the vehicle model's step (four wheel rays, 32 inner steps), a whole update
// of the car with the world's four steps, and preparing the content hull when the car is rebuilt. The car is the
// content's car on a flat straight; its models stand in by their bounding boxes, so no display is open.
#include "Dynamics/World/hkpWorld.h"
#include "framework/Resources/MeshManager.h"
#include "framework/Xml/XmlFile.h"
#include "game/Car/Car.h"
#include "game/Car/CarDynamics.h"
#include "game/Objects/SplinePoint.h"
#include "game/Objects/TrackSegment.h"
#include "game/Scene/GameObjectManager.h"
#include "game/Scene/PhysicsScene.h"
#include "support/Headless.h"

#include <benchmark/benchmark.h>
#include <tinyxml.h>

#include <string>

namespace {

// A straight road along +z, 40 wide and 4,000 long, and the content's car resting on it near the start.
class CarBenchScene {
public:
    CarBenchScene() {
        testing_support::useHeadlessDrivers();
        for (const char* edge : {"L", "R"})
            for (int k = 0; k <= 40; ++k) {
                auto* point = new Game::SplinePoint();
                point->name = edge + std::to_string(k);
                if (k > 0)
                    point->prev = edge + std::to_string(k - 1);
                if (k < 40)
                    point->next = edge + std::to_string(k + 1);
                point->position = Game::Vector3(edge[0] == 'L' ? 20.0f : -20.0f, 0.0f, -200.0f + 100.0f * k);
                manager->add(point);
                Game::releaseReference(point);
            }
        for (int k = 0; k < 40; ++k) {
            auto* segment = new Game::TrackSegment();
            segment->sl = "L" + std::to_string(k);
            segment->sr = "R" + std::to_string(k);
            manager->add(segment);
            Game::releaseReference(segment);
        }
        TiXmlDocument document;
        if (Game::loadXmlFile(KORVALDE_SOURCE_DIR "/content/Levels/Car.xml", document) && document.RootElement())
            car->readXml(*document.RootElement());
        car->bodyModel = standIn("car-bench-body", {-8.0f, -3.0f, -20.2f}, {8.0f, 5.0f, 20.2f});
        car->wheelModel = standIn("car-bench-wheel", {-0.8f, -2.1f, -2.1f}, {0.8f, 2.1f, 2.1f});
        car->bodyConvexes = KORVALDE_SOURCE_DIR "/content/Cars/CarHull.xml";
        car->loadCollisionHull();
        manager->add(car);
        for (int update = 0; update < 120; ++update)
            this->update();
    }
    ~CarBenchScene() {
        manager->clear();
        Game::releaseReference(car);
        Game::releaseReference(manager);
        Game::releaseReference(meshes);
        Game::releaseReference(physics);
    }
    CarBenchScene(const CarBenchScene&) = delete;
    CarBenchScene& operator=(const CarBenchScene&) = delete;

    // One game update of the car and the world's four steps after it.
    void update() const {
        car->update(1.0f / 60.0f);
        for (int step = 0; step < 4; ++step)
            physics->world->stepDeltaTime(Game::PhysicsScene::stepDeltaTime);
    }

    Game::PhysicsScene* physics = new Game::PhysicsScene();
    Game::MeshManager* meshes = new Game::MeshManager(nullptr, nullptr);
    Game::GameObjectManager* manager = new Game::GameObjectManager();
    Game::Car* car = new Game::Car();

private:
    // A loaded mesh entry that carries only its bounding box.
    Game::MeshHandle standIn(const char* name, const Game::Vector3& low, const Game::Vector3& high) const {
        Game::MeshHandle handle = meshes->getMesh(name);
        Game::ResourceEntry<Game::MeshResourceData*>* entry = handle.getEntry();
        entry->data = new Game::MeshResourceData;
        entry->loaded = true;
        entry->data->bounds = {0.0f, 0.0f, 0.0f, low.x, low.y, low.z, high.x, high.y, high.z, 0.0f};
        return handle;
    }
};

void BM_CarDynamicsStep(benchmark::State& state) {
    CarBenchScene scene;
    Game::CarDynamics& dynamics = *scene.car->dynamics;
    dynamics.step();
    for (const Game::CarWheelContact& contact : dynamics.wheelContacts)
        if (!contact.shape) {
            state.SkipWithError("a wheel is off the road");
            return;
        }
    for (auto _ : state) {
        dynamics.throttle = 1.0f;
        dynamics.step();
        benchmark::DoNotOptimize(dynamics.engineRpm);
    }
}
BENCHMARK(BM_CarDynamicsStep)->Unit(benchmark::kMicrosecond);

void BM_CarUpdateWithWorldSteps(benchmark::State& state) {
    CarBenchScene scene;
    if (!scene.car->dynamics->chassis) {
        state.SkipWithError("the car has no bodies");
        return;
    }
    for (auto _ : state)
        scene.update();
}
BENCHMARK(BM_CarUpdateWithWorldSteps)->Unit(benchmark::kMicrosecond);

void BM_CarHullPreparation(benchmark::State& state) {
    testing_support::useHeadlessDrivers();
    auto* car = new Game::Car();
    car->bodyConvexes = KORVALDE_SOURCE_DIR "/content/Cars/CarHull.xml";
    car->loadCollisionHull();
    Game::CarDynamics& dynamics = *car->dynamics;
    for (auto _ : state) {
        dynamics.preparePlaneLists();
        dynamics.computePieceFaces();
        benchmark::DoNotOptimize(dynamics.collectPiecePlanes());
        benchmark::DoNotOptimize(dynamics.computePieceVertices());
    }
    Game::releaseReference(car);
}
BENCHMARK(BM_CarHullPreparation)->Unit(benchmark::kMicrosecond);

} // namespace
