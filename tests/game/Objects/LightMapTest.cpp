/*
 * Checks how a light map's transform becomes the placement values for a shader, and how light maps
 * are looked up in an object manager. The placement test uses a lone object on the stack. The
 * lookup test shares heap objects between itself and the manager, so it gives up its own
 * references at the end.
 */
#include "game/Objects/LightMap.h"

#include "game/Scene/CheckpointTrigger.h"
#include "game/Scene/GameObjectManager.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

namespace {

using Game::LightMap;

TEST(LightMapTest, PlacementIsThePositionTheFirstAndThirdRotationColumnsAndTheXAndZScale) {
    LightMap lightMap;
    lightMap.position = Game::Vector3(10.0f, 0.0f, 20.0f);
    lightMap.scale = Game::Vector3(100.0f, 1.0f, 50.0f);
    Game::LightMapPlacement placement = Game::lightMapPlacementOf(lightMap);
    // The comparison is exact, and w must be 1 for the axes as well as for the position.
    const auto expectVector = [](const Game::Vector4& v, float x, float y, float z, const char* label) {
        EXPECT_EQ(v.x, x) << label;
        EXPECT_EQ(v.y, y) << label;
        EXPECT_EQ(v.z, z) << label;
        EXPECT_EQ(v.w, 1.0f) << label;
    };
    expectVector(placement.position, 10.0f, 0.0f, 20.0f, "position");
    expectVector(placement.axisX, 1.0f, 0.0f, 0.0f, "x axis");
    expectVector(placement.axisZ, 0.0f, 0.0f, 1.0f, "z axis");
    EXPECT_EQ(placement.scaleX, 100.0f);
    EXPECT_EQ(placement.scaleZ, 50.0f);
    // Columns, not rows: a quarter turn about y has the rows (0, 0, -1), (0, 1, 0), (1, 0, 0).
    lightMap.rotation = Game::Matrix3{{0, 0, -1, 0, 1, 0, 1, 0, 0}};
    placement = Game::lightMapPlacementOf(lightMap);
    // The first column of those rows is (0, 0, 1) and the third is (-1, 0, 0); reading rows
    // instead would give (0, 0, -1) and (1, 0, 0).
    expectVector(placement.axisX, 0.0f, 0.0f, 1.0f, "turned x axis");
    expectVector(placement.axisZ, -1.0f, 0.0f, 0.0f, "turned z axis");
}

TEST(LightMapTest, ByNameOnlyALightMapCountsAndByTypeTheLowestIdWins) {
    auto* manager = new Game::GameObjectManager();
    auto* other = new Game::CheckpointTrigger();
    other->name = "shade";
    auto* first = new LightMap();
    first->name = "first";
    auto* second = new LightMap();
    second->name = "Second";
    for (Game::GameObjectBase* object :
         {static_cast<Game::GameObjectBase*>(other), static_cast<Game::GameObjectBase*>(first),
          static_cast<Game::GameObjectBase*>(second)})
        manager->add(object);
    // An object called "shade" exists, but it is a checkpoint trigger, so the lookup must check
    // the type as well as the name.
    EXPECT_EQ(Game::findLightMapByName(manager, "shade"), nullptr);
    // The stored name is "Second", so the match ignores case.
    EXPECT_EQ(Game::findLightMapByName(manager, "second"), second);
    EXPECT_EQ(Game::findLightMapByName(nullptr, "second"), nullptr);
    EXPECT_EQ(Game::findFirstLightMap(manager), first);
    // Removing the first light map makes the second the lowest id left. The test still holds its
    // own reference to the removed object and releases it with the others below.
    manager->remove(first);
    EXPECT_EQ(Game::findFirstLightMap(manager), second);
    // Without a loaded texture nothing is set; the constants are never touched, so null ones are safe here.
    EXPECT_FALSE(Game::applyLightMap(second, Game::LightMapConstants{}));
    EXPECT_FALSE(Game::applyLightMap(nullptr, Game::LightMapConstants{}));
    // The manager lets go of its objects before the test drops the references it got from creating
    // them.
    manager->clear();
    for (Game::GameObjectBase* object :
         {static_cast<Game::GameObjectBase*>(other), static_cast<Game::GameObjectBase*>(first),
          static_cast<Game::GameObjectBase*>(second)})
        Game::releaseReference(object);
    Game::releaseReference(manager);
}

} // namespace
