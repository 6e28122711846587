#pragma once
// Draws the scene's level objects through the scene camera: every object's opaque part, then every object's
// transparent part, each pass in ascending id order.
namespace Game {

class GameScene;

// Owned outright by its scene, which outlives it.
class SceneRenderer {
public:
    explicit SceneRenderer(GameScene* scene);
    ~SceneRenderer();
    SceneRenderer(const SceneRenderer&) = delete;
    SceneRenderer& operator=(const SceneRenderer&) = delete;

    void render();

    static inline SceneRenderer* instance = nullptr;

private:
    GameScene* scene;
};

} // namespace Game
