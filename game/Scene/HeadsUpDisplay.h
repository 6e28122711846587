#pragma once
// The race information drawn over the scene. It shows nothing yet.
namespace Game {

class GameScene;

// Owned outright by its scene, which outlives it.
class HeadsUpDisplay {
public:
    explicit HeadsUpDisplay(GameScene* scene);
    ~HeadsUpDisplay();
    HeadsUpDisplay(const HeadsUpDisplay&) = delete;
    HeadsUpDisplay& operator=(const HeadsUpDisplay&) = delete;

    void render() {}

    static inline HeadsUpDisplay* instance = nullptr;

    GameScene* scene;
};

} // namespace Game
