#pragma once
// The running level: the level objects in their manager, the scene camera, the renderer and the heads-up
// display, and the scene's lighting. The start screen loads the level into it once per run.
#include "framework/Core/ObjectBase.h"
#include "framework/Math/Color.h"
#include "framework/Math/Vector3.h"

namespace Game {

class Camera3D;
class GameObjectManager;
class HeadsUpDisplay;
class PhysicsScene;
class SceneRenderer;
class Window;

class GameScene final : public ObjectBase {
public:
    // The scene draws into the window and sizes its camera by the window's client area.
    explicit GameScene(Window* window);
    // The renderer and the display go first, then the objects, while the camera they may use still exists; the
    // physics engine shuts down last, once no object holds a body or phantom in its world.
    ~GameScene() override;
    GameScene(const GameScene&) = delete;
    GameScene& operator=(const GameScene&) = delete;

    const char* getTypeName() const override { return "GameScene"; }

    // One game update (1/60 s) of every object, in ascending id order, on the state the previous update left;
    // then the world advances by the same 1/60 s in four steps.
    void update();
    // Between BeginScene and EndScene.
    void render();
    // Shows the loading screen, replaces the scene's objects with those of "Levels\Level.xml" and restarts the
    // lap timer. False, with the scene left empty and the timer untouched, when the file cannot be read.
    bool loadLevel();
    // One frame with "Now loading..." centred at mid-height, presented at once, outside the paced frame.
    void drawLoadingScreen() const;

    static inline GameScene* instance = nullptr;

    GameObjectManager* objects = nullptr;
    PhysicsScene* physics = nullptr;   // one reference; the first thing made, the last released
    SceneRenderer* renderer = nullptr; // owned outright
    HeadsUpDisplay* hud = nullptr;     // owned outright
    Camera3D* camera = nullptr;
    bool isLoading = false; // while the loaded objects are added to the manager
    Vector3 lightPosition;
    Color lightColor{1.0f, 1.0f, 1.0f, 1.0f};
    Color sceneAmbient{1.0f, 1.0f, 1.0f, 1.0f};
    float shadowIntensity = 0.5f; // of the level's light marker

private:
    Window* window;
};

} // namespace Game
