/*
 * Drives cameras inside a running game context and checks how held keys, the foreground window and
 * the order of cameras shape the result. Each test adds its objects to the scene's manager, sets
 * keys as device keys, as key messages or in the core's key array, runs updates, and reads back
 * the offset, the view mode or the pose. Device keys and key messages live in the platform layer,
 * not in the fixture, so TearDown lets them go before the context ends.
 */
#include "game/Objects/Camera.h"

#include "framework/Graphics/Camera3D.h"
#include "game/Scene/GameObjectManager.h"
#include "game/Scene/GameScene.h"
#include "platform/win32/keyboard_state.h"
#include "tests/game/GameTestContext.h"

#include <cmath>

namespace {

using Game::Camera;
using Game::Vector3;

class CameraChaseTarget : public Game::GameObjectBase {
public:
    const char* getTypeName() const override { return "CameraChaseTarget"; }
    void writeXml(TiXmlElement&) const override {}
    void readXml(const TiXmlElement&) override {}
};

// Cameras in the running scene, where the keys, the game window and the scene camera are real.
class CameraGpuTest : public Game::Testing::GameTestContext {
protected:
    void TearDown() override {
        for (int key : std::initializer_list<int>{'I', 'K', 'J', 'L', 'U', 'O', VK_HOME})
            platform::setDeviceKey(key, false);
        for (int key : std::initializer_list<int>{VK_F1 + 1, VK_F1 + 4})
            takeKeyMessage(key, false);
        GameTestContext::TearDown();
    }
    // The returned pointer is borrowed and stays good only while the scene's manager keeps the
    // camera. The release goes through a second pointer so that this one can still be returned,
    // whatever the call does to its argument.
    Camera* addCamera(const Vector3& position, const std::string& follow) const {
        auto* camera = new Camera();
        camera->position = position;
        camera->followObject = follow;
        camera->name = "camera";
        core->scene->objects->add(camera);
        Camera* creatorsReference = camera;
        Game::releaseReference(creatorsReference); // the manager holds it
        return camera;
    }
    CameraChaseTarget* addTarget() const {
        auto* target = new CameraChaseTarget();
        target->name = "car";
        core->scene->objects->add(target);
        CameraChaseTarget* creatorsReference = target;
        Game::releaseReference(creatorsReference); // the manager holds it
        return target;
    }
    static void takeKeyMessage(int virtualKey, bool down) {
        MSG message{};
        message.message = down ? WM_KEYDOWN : WM_KEYUP;
        message.wParam = static_cast<WPARAM>(virtualKey);
        platform::noteInputMessageTaken(message);
    }
    static constexpr float dt = 1.0f / 60.0f;
};

TEST_F(CameraGpuTest, OffsetKeysMoveTheOffsetOnlyWhileTheGameWindowIsInFrontAndHomeRestoresIt) {
    addTarget();
    Camera* camera = addCamera(Vector3(), "car");
    camera->followOffset = camera->offset = Vector3(0.0f, 30.0f, -80.0f);
    // The new visible window has to take the foreground; if it did not, the first expectation
    // would say nothing about focus, so the assertion below stops the test.
    HWND other = CreateWindowExA(0, "FrameworkWindowClass", "other", WS_VISIBLE, 0, 0, 50, 50, nullptr, nullptr,
                                 GetModuleHandleA(nullptr), nullptr);
    ASSERT_EQ(GetForegroundWindow(), other);
    platform::setDeviceKey('I', true);
    platform::setDeviceKey('U', true);
    camera->update(dt);
    EXPECT_EQ(camera->offset.z, -80.0f) << "another window is in front";
    DestroyWindow(other);
    window->bringToForeground();
    camera->update(dt);
    EXPECT_FLOAT_EQ(camera->offset.z, -80.0f + 205.0f * dt);
    EXPECT_FLOAT_EQ(camera->offset.y, 30.0f + 205.0f * dt);
    platform::setDeviceKey(VK_HOME, true);
    camera->update(dt);
    EXPECT_EQ(camera->offset.z, -80.0f);
    EXPECT_EQ(camera->offset.y, 30.0f);
}

TEST_F(CameraGpuTest, OfSeveralHeldFunctionKeysTheLaterWinsFromTheNextUpdate) {
    addTarget();
    Camera* camera = addCamera(Vector3(), "car");
    takeKeyMessage(VK_F1 + 1, true);
    takeKeyMessage(VK_F1 + 4, true);
    camera->update(dt);
    EXPECT_EQ(camera->viewMode, 4);
}

TEST_F(CameraGpuTest, FreeFlightApproachesItsSpeedAlongTheViewAndEndLevelsTheCamera) {
    Camera* camera = addCamera(Vector3(), "nobody");
    core->keys['W'] = 0x80;
    core->keys[VK_LEFT] = 0x80;
    // Four seconds of updates let the speed settle, while the left key turns the view so that End
    // has a rotation to undo.
    for (int update = 0; update < 240; ++update)
        camera->update(dt);
    core->keys[VK_LEFT] = 0;
    core->keys[VK_END] = 0x80;
    const Vector3 before = camera->position;
    for (int update = 0; update < 60; ++update)
        camera->update(dt);
    // Levelled at once, then W moves along -z for the last second.
    EXPECT_EQ(camera->rotation.m[0], 1.0f);
    // A rotation matrix with both m[0] and m[8] equal to 1 can only be the identity, so two
    // entries are enough.
    EXPECT_EQ(camera->rotation.m[8], 1.0f);
    const float distance = before.z - camera->position.z;
    EXPECT_NEAR(distance, 205.0f, 205.0f * 0.01f);
    EXPECT_TRUE(camera->isFreeCamera());
    core->keys.fill(0);
    // The scene camera carries the pose.
    EXPECT_EQ(core->scene->camera->position.z, camera->position.z);
    EXPECT_EQ(core->scene->camera->orientation.m[15], 1.0f);
    EXPECT_EQ(core->scene->camera->orientation.m[3], 0.0f);
}

TEST_F(CameraGpuTest, OfTwoCamerasTheHigherIdWritesTheSceneCameraLast) {
    addCamera(Vector3(1.0f, 0.0f, 0.0f), "nobody");
    Camera* second = addCamera(Vector3(2.0f, 0.0f, 0.0f), "nobody");
    ASSERT_GT(second->id, 0);
    // No key is held, so both cameras stay where they were put and x tells which wrote last: 1 for
    // the first, 2 for the second.
    core->scene->update();
    EXPECT_EQ(core->scene->camera->position.x, 2.0f);
}

} // namespace
