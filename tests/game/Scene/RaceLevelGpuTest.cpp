// The race's level as the level tool wrote it into the data folder, loaded by the game: every object in place and
// working, and the circuit's shape as the tool promises it (length, width, corners, crests, ground below the road).
#include "Collide/Shape/hkpShape.h"
#include "Dynamics/Entity/hkpRigidBody.h"
#include "game/Car/Car.h"
#include "game/Car/CarDynamics.h"
#include "game/Objects/DecorObject.h"
#include "game/Objects/GuardRail.h"
#include "game/Objects/LightMap.h"
#include "game/Objects/RotatingDecorObject.h"
#include "game/Objects/Skybox.h"
#include "game/Objects/SplinePoint.h"
#include "game/Objects/Terrain.h"
#include "game/Objects/TrackSegment.h"
#include "game/Objects/WaterBlock.h"
#include "game/Scene/CheckpointTrigger.h"
#include "game/Scene/GameObjectManager.h"
#include "game/Scene/GameScene.h"
#include "game/Scene/LapTimer.h"
#include "support/TemporaryFolder.h"
#include "tests/game/GameTestContext.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <vector>

namespace {

using Game::GameObjectBase;
using Game::Vector3;

// The point in a checkpoint's own frame (the game's row-vector rotation: world = local x R + position).
Vector3 raceLevelLocal(const GameObjectBase& object, const Vector3& world) {
    const Vector3 d(world.x - object.position.x, world.y - object.position.y, world.z - object.position.z);
    const float* r = object.rotation.m;
    return Vector3(d.x * r[0] + d.y * r[1] + d.z * r[2], d.x * r[3] + d.y * r[4] + d.z * r[5],
                   d.x * r[6] + d.y * r[7] + d.z * r[8]);
}

bool raceLevelInside(const GameObjectBase& box, const Vector3& world) {
    const Vector3 p = raceLevelLocal(box, world);
    return std::fabs(p.x) <= box.scale.x && std::fabs(p.y) <= box.scale.y && std::fabs(p.z) <= box.scale.z;
}

class RaceLevelGpuTest : public Game::Testing::GameTestContext {
protected:
    void SetUp() override {
        GameTestContext::SetUp();
        if (HasFatalFailure() || IsSkipped())
            return;
        writeLevel(testing_support::readFile(KORVALDE_DATA_DIR "/Levels/Level.xml"));
        ASSERT_TRUE(core->scene->loadLevel());
        core->mode = 0;
        manager = core->scene->objects;
        for (GameObjectBase* object : objectsOf("TrackSegment")) {
            auto* segment = dynamic_cast<Game::TrackSegment*>(object);
            ASSERT_FALSE(segment->positions.empty()) << segment->name;
            segments.push_back(segment);
        }
        // The centre line, one point per sample, in lap order: the midpoints of the segments' edges, each
        // segment's last sample left out as the next one's first.
        for (const Game::TrackSegment* segment : segments)
            for (std::size_t i = 0; i + 2 < segment->positions.size(); i += 2) {
                const Vector3& l = segment->positions[i];
                const Vector3& r = segment->positions[i + 1];
                centre.push_back(Vector3((l.x + r.x) / 2, (l.y + r.y) / 2, (l.z + r.z) / 2));
                widths.push_back(
                    std::sqrt((l.x - r.x) * (l.x - r.x) + (l.y - r.y) * (l.y - r.y) + (l.z - r.z) * (l.z - r.z)));
                lefts.push_back(l);
                rights.push_back(r);
            }
    }

    std::vector<GameObjectBase*> objectsOf(const char* type) const {
        std::vector<GameObjectBase*> found;
        manager->listByType(type, found);
        return found;
    }

    // The terrain's surface on the triangles the game draws over its grid.
    float terrainHeight(const Game::Terrain& terrain, float x, float z) const {
        const float gx = (x - terrain.position.x) / terrain.scale.x, gz = (z - terrain.position.z) / terrain.scale.z;
        const auto k = static_cast<std::uint32_t>(std::clamp(gx, 0.0f, static_cast<float>(terrain.width - 2)));
        const auto r = static_cast<std::uint32_t>(std::clamp(gz, 0.0f, static_cast<float>(terrain.height - 2)));
        const float fx = gx - static_cast<float>(k), fz = gz - static_cast<float>(r);
        const auto at = [&](std::uint32_t row, std::uint32_t column) {
            return terrain.vertices[column + terrain.width * row].position.y;
        };
        if (fx + fz <= 1.0f)
            return at(r, k) + fx * (at(r, k + 1) - at(r, k)) + fz * (at(r + 1, k) - at(r, k));
        return at(r + 1, k + 1) + (1 - fx) * (at(r + 1, k) - at(r + 1, k + 1)) +
               (1 - fz) * (at(r, k + 1) - at(r + 1, k + 1));
    }

    float horizontalDistance(const Vector3& a, const Vector3& b) const {
        return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.z - b.z) * (a.z - b.z));
    }

    Game::GameObjectManager* manager = nullptr;
    std::vector<Game::TrackSegment*> segments;
    std::vector<Vector3> centre, lefts, rights;
    std::vector<float> widths;
};

TEST_F(RaceLevelGpuTest, EveryClassIsPresentEveryDrawnObjectReadyAndEverySplineNameResolvesInOrder) {
    for (const char* type :
         {"Camera", "Car", "CheckpointTrigger", "DecorObject", "GuardRail", "LightMap", "LightMarker",
          "RotatingDecorObject", "Skybox", "SplinePoint", "Terrain", "TrackSegment", "WaterBlock"})
        EXPECT_FALSE(objectsOf(type).empty()) << type;
    std::vector<GameObjectBase*> all;
    manager->listAll(all);
    int drawn = 0;
    for (GameObjectBase* object : all) {
        bool ready = true;
        if (auto* track = dynamic_cast<Game::TrackMeshObject*>(object)) {
            ready = track->ready;
            EXPECT_NE(track->body, nullptr) << object->getTypeName() << " " << object->name << " has no body";
        } else if (auto* decor = dynamic_cast<Game::DecorObject*>(object))
            ready = decor->ready;
        else if (auto* terrain = dynamic_cast<Game::Terrain*>(object))
            ready = terrain->ready;
        else if (auto* water = dynamic_cast<Game::WaterBlock*>(object))
            ready = water->ready;
        else if (auto* sky = dynamic_cast<Game::Skybox*>(object))
            ready = sky->ready;
        else if (auto* lightMap = dynamic_cast<Game::LightMap*>(object))
            ready = lightMap->texture.isLoaded();
        else
            continue;
        ++drawn;
        EXPECT_TRUE(ready) << object->getTypeName() << " " << object->name << " is not ready";
    }
    // The road and rails, the decor, and the terrain, water, sky box and light map.
    EXPECT_EQ(drawn, static_cast<int>(segments.size() + objectsOf("GuardRail").size() +
                                      objectsOf("DecorObject").size() + objectsOf("RotatingDecorObject").size() + 4));

    const auto resolved = [&](const GameObjectBase& owner, const std::string& name) {
        Game::SplinePoint* point = Game::SplinePoint::resolve(owner, name);
        EXPECT_NE(point, nullptr) << owner.name << " names \"" << name << "\"";
        return point;
    };
    for (GameObjectBase* object : objectsOf("SplinePoint")) {
        auto* point = dynamic_cast<Game::SplinePoint*>(object);
        resolved(*point, point->next);
        resolved(*point, point->prev);
    }
    // A segment or rail evaluates its start point, that point's prev and next, and next's next, as it is added.
    const auto checkOrder = [&](const GameObjectBase& user, const std::string& start) {
        Game::SplinePoint* first = resolved(user, start);
        if (!first)
            return;
        Game::SplinePoint* next = resolved(*first, first->next);
        std::vector<const Game::SplinePoint*> evaluated{first, resolved(*first, first->prev), next};
        if (next)
            evaluated.push_back(resolved(*next, next->next));
        for (const Game::SplinePoint* point : evaluated)
            if (point) {
                EXPECT_LT(point->id, user.id) << user.name << " evaluates " << point->name << ", listed after it";
            }
    };
    for (const Game::TrackSegment* segment : segments) {
        checkOrder(*segment, segment->sl);
        checkOrder(*segment, segment->sr);
    }
    for (GameObjectBase* object : objectsOf("GuardRail"))
        checkOrder(*object, dynamic_cast<Game::GuardRail*>(object)->spline);
}

TEST_F(RaceLevelGpuTest, CheckpointsSpanTheRoadAndTheCarStartsBehindTheFinish) {
    std::set<int> numbers;
    for (GameObjectBase* object : objectsOf("CheckpointTrigger")) {
        const auto* trigger = dynamic_cast<Game::CheckpointTrigger*>(object);
        EXPECT_TRUE(numbers.insert(trigger->checkpointNum).second) << "twice: " << trigger->checkpointNum;
        // The nearest sample of the centre line: the road there, edge to edge, from below the surface (where a
        // wheel's ray starts) to above the car's roof, lies inside the box.
        std::size_t nearest = 0;
        for (std::size_t i = 0; i < centre.size(); ++i)
            if (horizontalDistance(centre[i], trigger->position) <
                horizontalDistance(centre[nearest], trigger->position))
                nearest = i;
        EXPECT_LT(horizontalDistance(centre[nearest], trigger->position), 2.0f) << trigger->name;
        for (const Vector3& edge : {lefts[nearest], centre[nearest], rights[nearest]})
            for (float above : {-2.0f, 0.5f, 12.0f})
                EXPECT_TRUE(raceLevelInside(*trigger, Vector3(edge.x, edge.y + above, edge.z)))
                    << trigger->name << " misses (" << edge.x << ", " << edge.y + above << ", " << edge.z << ")";
    }
    EXPECT_EQ(numbers, (std::set<int>{0, 1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(core->lapTimer->highestCheckpoint, 7);

    auto* car = dynamic_cast<Game::Car*>(manager->findByName("PlayerCar"));
    ASSERT_NE(car, nullptr);
    const GameObjectBase* finish = manager->findByName("Checkpoint7");
    ASSERT_NE(finish, nullptr);
    // Behind the finish line along the road (the box's -z side) and between its ends, without touching it.
    const Vector3 local = raceLevelLocal(*finish, car->position);
    EXPECT_LT(local.z, -finish->scale.z - 15.0f);
    EXPECT_GT(local.z, -100.0f);
    EXPECT_LT(std::fabs(local.x), 2.0f);
    const GameObjectBase* camera = manager->findByName("Camera");
    ASSERT_NE(camera, nullptr);
    EXPECT_GT(camera->id, car->id) << "the camera must follow this update's pose of the car";
}

TEST_F(RaceLevelGpuTest, CarRestsOnTheGridWithAllFourWheelsOnTheRoad) {
    auto* car = dynamic_cast<Game::Car*>(manager->findByName("PlayerCar"));
    ASSERT_NE(car, nullptr);
    ASSERT_NE(car->dynamics, nullptr);
    const Vector3 start = car->position;
    runUpdates(120);
    for (std::size_t i = 0; i < car->dynamics->wheelContacts.size(); ++i) {
        const hkpShape* shape = car->dynamics->wheelContacts[i].shape;
        ASSERT_NE(shape, nullptr) << "wheel " << i << " has no contact";
        EXPECT_NE(dynamic_cast<Game::TrackSegment*>(reinterpret_cast<GameObjectBase*>(shape->userData)), nullptr)
            << "wheel " << i << " stands on something other than the road";
    }
    const hkVector4& p = car->dynamics->chassis->getTransform().getTranslation();
    EXPECT_LT(horizontalDistance(Vector3(p(0), p(1), p(2)), start), 1.0f) << "the car rolled away";
}

TEST_F(RaceLevelGpuTest, RoadStandsAboveTheGroundAndTheWaterAndKeepsItsShape) {
    auto* terrain = dynamic_cast<Game::Terrain*>(manager->findFirstByType("Terrain"));
    ASSERT_NE(terrain, nullptr);
    ASSERT_TRUE(terrain->vertices);
    const auto* water = manager->findFirstByType("WaterBlock");
    ASSERT_NE(water, nullptr);
    float lowestClearance = 1e9f;
    for (std::size_t i = 0; i < centre.size(); ++i)
        for (const Vector3& p : {lefts[i], centre[i], rights[i]}) {
            lowestClearance = std::min(lowestClearance, p.y - terrainHeight(*terrain, p.x, p.z));
            // The water is an unrotated rectangle from its position, scale.x along x and scale.z along z.
            if (p.x >= water->position.x && p.x <= water->position.x + water->scale.x && p.z >= water->position.z &&
                p.z <= water->position.z + water->scale.z) {
                EXPECT_GE(p.y - water->position.y, 2.0f) << "road over the water at " << p.x << ", " << p.z;
            }
        }
    EXPECT_GE(lowestClearance, 2.0f);

    ASSERT_GT(centre.size(), 100u);
    const std::size_t n = centre.size();
    double length = 0.0;
    for (std::size_t i = 0; i < n; ++i)
        length += horizontalDistance(centre[i], centre[(i + 1) % n]);
    EXPECT_NEAR(length, 3000.0, 150.0);
    const auto [narrowest, widest] = std::minmax_element(widths.begin(), widths.end());
    EXPECT_GT(*narrowest, 39.0f);
    EXPECT_LT(*widest, 41.0f);

    // Corners: the radius of the circle through three points about 15 units apart on either side, and how many
    // separate stretches of road bend tighter than 180.
    constexpr std::size_t k = 8;
    float tightest = 1e9f, sharpestCrest = 0.0f, sharpestSag = 0.0f;
    int tightStretches = 0;
    bool inTightStretch = false;
    for (std::size_t i = 0; i < n; ++i) {
        const Vector3& a = centre[(i + n - k) % n];
        const Vector3& b = centre[i];
        const Vector3& c = centre[(i + k) % n];
        const float ab = horizontalDistance(a, b), bc = horizontalDistance(b, c), ca = horizontalDistance(c, a);
        const float cross = std::fabs((b.x - a.x) * (c.z - a.z) - (b.z - a.z) * (c.x - a.x));
        const float radius = cross > 1e-3f ? ab * bc * ca / (2.0f * cross) : 1e9f;
        tightest = std::min(tightest, radius);
        if (radius < 180.0f && !inTightStretch && i > 0)
            ++tightStretches;
        inTightStretch = radius < 180.0f;
        // Crests: how fast the gradient turns downwards along the road (per unit).
        const float bend = ((c.y - b.y) / bc - (b.y - a.y) / ab) / (0.5f * (ab + bc));
        sharpestCrest = std::max(sharpestCrest, -bend);
        sharpestSag = std::max(sharpestSag, bend);
    }
    // The hairpin, radius 150, is the tightest corner (the spline through the edge points tightens its entry and
    // exit by a few percent), and no other corner comes within a fifth of it.
    EXPECT_GT(tightest, 140.0f);
    EXPECT_LT(tightest, 155.0f);
    EXPECT_EQ(tightStretches, 1);
    // The crest the car is tuned to take at speed: 2 high over 40 units either side, pi^2 / 1600 per unit.
    const float tunedCrest = 3.14159265f * 3.14159265f / 1600.0f;
    EXPECT_LT(sharpestCrest, tunedCrest);
    EXPECT_GT(sharpestCrest, 0.0f) << "the road has no crest at all";
    EXPECT_GT(sharpestSag, 0.0f) << "the road never falls and rises again";
}

} // namespace
