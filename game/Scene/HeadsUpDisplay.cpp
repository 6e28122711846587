/*
 * Publishes the newest display through instance and clears that only if still its own.
 */
#include "game/Scene/HeadsUpDisplay.h"

namespace Game {

HeadsUpDisplay::HeadsUpDisplay(GameScene* scene) : scene(scene) {
    instance = this;
}

HeadsUpDisplay::~HeadsUpDisplay() {
    if (instance == this)
        instance = nullptr;
}

} // namespace Game
