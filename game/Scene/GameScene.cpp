/*
 * Builds, runs and tears down the level. An update lets the objects act and then steps physics, so
 * what they change in the world counts in the same update; drawing first gives the camera the
 * current window size. Loading empties the manager, reads the file, adds the objects and only then
 * tells them that the level is complete. Both update and loadLevel hold temporary references while
 * they call into object code.
 */
#include "game/Scene/GameScene.h"

#include "Dynamics/World/hkpWorld.h"
#include "framework/Fonts/BitmapText.h"
#include "framework/Graphics/Camera2D.h"
#include "framework/Graphics/Camera3D.h"
#include "framework/Graphics/Display.h"
#include "framework/Window/Window.h"
#include "framework/Xml/LevelLoader.h"
#include "game/Core/GameGraphicsResources.h"
#include "game/Render/SceneRenderer.h"
#include "game/Scene/GameObjectBase.h"
#include "game/Scene/GameObjectManager.h"
#include "game/Hud/HeadsUpDisplay.h"
#include "game/Scene/LapTimer.h"
#include "game/Scene/PhysicsScene.h"

#include <vector>

namespace Game {
namespace {

constexpr float sceneUpdateStep = 1.0f / 60.0f; // (s)
// The step length is set in PhysicsScene, so changing this count alone would let physics time
// drift from the 1/60 s the objects are given.
constexpr int physicsStepsPerUpdate = 4;

RenderTargetSize clientSizeOf(const Window* window) {
    const WindowSize size = window->getClientSize();
    return {static_cast<std::uint32_t>(size.width), static_cast<std::uint32_t>(size.height)};
}

} // namespace

GameScene::GameScene(Window* window) : lightColor(1.0f, 1.0f, 1.0f, 1.0f), window(window) {
    instance = this;
    physics = new PhysicsScene();
    camera = new Camera3D(clientSizeOf(window), Vector3(0.0f, 0.0f, 0.0f));
    objects = new GameObjectManager();
    lightPosition = Vector3(0.0f, 5000.0f, 0.0f);
    lightColor = Color(1.0f, 1.0f, 1.0f, 1.0f);
    sceneAmbient = Color(1.0f, 1.0f, 1.0f, 1.0f);
    shadowIntensity = 0.5f;
    renderer = new SceneRenderer(this);
    hud = new HeadsUpDisplay(this);
}

GameScene::~GameScene() {
    delete hud;
    hud = nullptr;
    delete renderer;
    renderer = nullptr;
    // Releasing the manager alone would not destroy it: each managed object holds a reference to
    // it, and only removal breaks that cycle.
    objects->clear();
    releaseReference(objects);
    releaseReference(camera);
    releaseReference(physics);
    if (instance == this)
        instance = nullptr;
}

void GameScene::update() {
    // The pass runs over a copy of the list, so objects may add or remove others: an added one
    // waits for the next update, while a removed one not yet reached is still updated, with id -1
    // and no manager.
    std::vector<GameObjectBase*> listed;
    objects->listAll(listed);
    // Every listed object stays alive to the end of the pass, even one that an earlier object removes.
    for (GameObjectBase* object : listed)
        addReference(object);
    for (GameObjectBase* object : listed)
        object->update(sceneUpdateStep);
    for (GameObjectBase* object : listed)
        releaseReference(object);
    for (int step = 0; step < physicsStepsPerUpdate; ++step)
        physics->world->stepDeltaTime(PhysicsScene::stepDeltaTime);
}

void GameScene::render() {
    const RenderTargetSize size = clientSizeOf(window);
    camera->width = size.width;
    camera->height = size.height;
    renderer->render();
    hud->render();
}

bool GameScene::loadLevel() {
    drawLoadingScreen();
    objects->clear();
    isLoading = true;
    std::vector<XmlSerializeable*> loaded;
    if (!loadLevelFile(loaded)) {
        isLoading = false;
        return false;
    }
    // In file order: an object that looks others up while it is added finds those before it.
    for (XmlSerializeable* object : loaded)
        if (auto* levelObject = dynamic_cast<GameObjectBase*>(object))
            objects->add(levelObject);
    isLoading = false;
    // A second pass, so that onLevelLoaded can also find objects that stand later in the file.
    for (XmlSerializeable* object : loaded) {
        if (auto* levelObject = dynamic_cast<GameObjectBase*>(object))
            levelObject->onLevelLoaded();
        // Gives up the loader's reference; an object the manager did not take in is destroyed here
        // unless something else holds it.
        releaseReference(object);
    }
    // The first lap starts now, so it counts no loading time.
    if (LapTimer::instance)
        LapTimer::instance->restart();
    return true;
}

void GameScene::drawLoadingScreen() const {
    Display* display = window->getDisplay();
    IDirect3DDevice9* device = display->getDevice();
    if (device) {
        display->clear(Color(0.0f, 0.0f, 0.0f, 1.0f));
        display->beginScene();
    }
    setOverlayRenderStates(device);
    auto* loadingCamera = new Camera2D(Vector2(800.0f, 600.0f), Vector2(0.0f, 0.0f), window);
    if (GameGraphicsResources* graphics = GameGraphicsResources::instance) {
        const char* const text = "Now loading...";
        const float width = measureBitmapText(graphics->game48, text).x;
        // The camera's x is 0 at mid-screen: a text 300 wide starts at -150 and ends at 150.
        drawFontText(graphics->game48, loadingCamera->getViewProjection(), text, Vector3(-width / 2.0f, 0.0f, -50.0f));
    }
    restoreSceneRenderStates(device);
    if (device) {
        display->endScene();
        display->present();
    }
    releaseReference(loadingCamera);
}

} // namespace Game
