/*
 * Draws one listing of the scene's objects twice, so both passes visit the same objects in the
 * same order.
 */
#include "game/Scene/SceneRenderer.h"

#include "game/Scene/GameObjectBase.h"
#include "game/Scene/GameObjectManager.h"
#include "game/Scene/GameScene.h"

#include <vector>

namespace Game {

SceneRenderer::SceneRenderer(GameScene* scene) : scene(scene) {
    instance = this;
}

SceneRenderer::~SceneRenderer() {
    // Leaves the pointer alone when a later renderer has replaced this one.
    if (instance == this)
        instance = nullptr;
}

void SceneRenderer::render() {
    std::vector<GameObjectBase*> listed;
    scene->objects->listAll(listed);
    for (GameObjectBase* object : listed)
        object->render(scene->camera);
    for (GameObjectBase* object : listed)
        object->renderTransparent(scene->camera);
}

} // namespace Game
