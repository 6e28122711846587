// The opaque pass draws the road and rails before the ground they cover, for early depth rejection; on the race's
// level, where nothing that blends lies over the road, what a player sees must stay the picture of the scene drawn
// in its own order. Checked from the start and from above points along the circuit, against a frame drawn object
// by object in the scene's order.
#include "framework/Graphics/Camera3D.h"
#include "framework/Graphics/Display.h"
#include "framework/Math/Color.h"
#include "framework/Settings/SettingsStore.h"
#include "game/Hud/HeadsUpDisplay.h"
#include "game/Objects/TrackSegment.h"
#include "game/Render/SceneRenderer.h"
#include "game/Scene/GameObjectBase.h"
#include "game/Scene/GameObjectManager.h"
#include "game/Scene/GameScene.h"
#include "support/TemporaryFolder.h"
#include "tests/game/GameTestContext.h"

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

class SceneRendererDrawOrderGpuTest : public Game::Testing::GameTestContext {
protected:
    void SetUp() override {
        GameTestContext::SetUp();
        if (HasFatalFailure() || IsSkipped())
            return;
        writeLevel(testing_support::readFile(KORVALDE_DATA_DIR "/Levels/Level.xml"));
        ASSERT_TRUE(core->scene->loadLevel());
        core->mode = 0;
        core->scene->hud->ready = false;
        // The effects redraw what the opaque pass left; the order is seen plainest without them.
        for (const char* effect : {"ShadowMappingEnabled", "EdgeShaderEnabled", "DepthOfFieldEnabled"})
            Game::SettingsStore::setBool(effect, false);
        delete core->scene->renderer;
        core->scene->renderer = new Game::SceneRenderer(core->scene);
        runUpdates(30); // the follow camera settles behind the car
    }

    // The back buffer after the scene is drawn: by the renderer, or object by object in the scene's order.
    std::vector<std::uint8_t> drawOrderPicture(bool byRenderer) {
        Game::Display& display = *window->getDisplay();
        display.setRenderTarget(nullptr);
        display.beginScene();
        display.clear(Game::Color{0.0f, 0.0f, 0.0f, 1.0f});
        if (byRenderer) {
            core->scene->renderer->render();
        } else {
            std::vector<Game::GameObjectBase*> objects;
            core->scene->objects->listAll(objects);
            for (Game::GameObjectBase* object : objects)
                object->render(core->scene->camera);
            for (Game::GameObjectBase* object : objects)
                object->renderTransparent(core->scene->camera);
        }
        display.endScene();
        std::vector<std::uint8_t> pixels(static_cast<std::size_t>(windowSize.width) * windowSize.height * 4);
        glReadPixels(0, 0, windowSize.width, windowSize.height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        return pixels;
    }
};

TEST_F(SceneRendererDrawOrderGpuTest, RoadAndRailsFirstLeaveThePictureOfTheScenesOrder) {
    std::vector<Game::GameObjectBase*> segments;
    core->scene->objects->listByType("TrackSegment", segments);
    ASSERT_GE(segments.size(), 4u);
    Game::Camera3D& camera = *core->scene->camera;
    std::vector<std::pair<std::string, Game::Vector3>> views = {{"start", camera.position}};
    for (std::size_t i = 0; i < segments.size(); i += segments.size() / 4) {
        const auto& positions = dynamic_cast<Game::TrackSegment&>(*segments[i]).positions;
        ASSERT_FALSE(positions.empty());
        const Game::Vector3& p = positions.front();
        views.push_back({segments[i]->name, Game::Vector3(p.x, p.y + 25.0f, p.z)});
    }
    for (const auto& [view, position] : views) {
        SCOPED_TRACE(view);
        camera.position = position;
        const std::vector<std::uint8_t> reference = drawOrderPicture(false);
        const std::vector<std::uint8_t> drawn = drawOrderPicture(true);
        std::size_t lit = 0, differing = 0;
        for (std::size_t i = 0; i < drawn.size(); i += 4) {
            int most = 0;
            for (std::size_t c = 0; c < 3; ++c)
                most = std::max(most, std::abs(int{drawn[i + c]} - int{reference[i + c]}));
            differing += most > 4 ? 1 : 0;
            lit += reference[i] + reference[i + 1] + reference[i + 2] > 30 ? 1 : 0;
        }
        const std::size_t pixels = drawn.size() / 4;
        EXPECT_GT(lit, pixels / 2) << "the scene fills the frame";
        // A few levels of 255 are invisible (the car's paint moves by three); beyond that, only where road and ground
        // meet at one depth may the first drawn win: a few edge pixels at most.
        EXPECT_LE(differing, pixels / 1000) << differing << " of " << pixels << " pixels differ";
    }
}

} // namespace
