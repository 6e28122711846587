/*
 * Keeps three maps of the same objects in step: one by id, and two by lower-cased name and by
 * type, where each key leads to a further map by id. Adding enters an object in all three and ties
 * object and manager together with mutual references; removing undoes both. Lookups and lists
 * follow id order, so among equal names or types the lowest id comes first. A managed object must
 * be renamed through the pair of name index calls, as its key is computed afresh from its current
 * name.
 */
#include "game/Scene/GameObjectManager.h"

#include "framework/Text/StringConversions.h"
#include "game/Scene/GameObjectBase.h"

#include <utility>

namespace Game {

GameObjectManager::~GameObjectManager() {
    clear();
}

std::string GameObjectManager::nameKey(const std::string& name) {
    std::string key = name;
    toLowerString(key);
    return key;
}

void GameObjectManager::insertInto(Index& index, const std::string& key, GameObjectBase* object) {
    index[key][object->id] = object;
}

void GameObjectManager::eraseFrom(Index& index, const std::string& key, std::int32_t id) {
    const auto entry = index.find(key);
    if (entry == index.end())
        return;
    entry->second.erase(id);
    // An empty inner map must not stay behind: findFirstByType and findByName dereference its
    // begin() unchecked.
    if (entry->second.empty())
        index.erase(entry);
}

void GameObjectManager::add(GameObjectBase* object) {
    if (!object || object->manager)
        return;
    // After ids 0, 1 and 2, removing 1 and then 0 queues 1, 0; the next three adds get 1, 0 and 3.
    if (freeIds.empty()) {
        object->id = nextId++;
    } else {
        object->id = freeIds.front();
        freeIds.pop_front();
    }
    byId[object->id] = object;
    insertInto(byType, object->getTypeName(), object);
    insertInto(byName, nameKey(object->name), object);
    addReference(object);
    addReference(this);
    object->manager = this;
    object->onAddedToManager();
}

void GameObjectManager::remove(GameObjectBase* object) {
    if (!object || object->manager != this)
        return;
    const std::int32_t id = object->id;
    byId.erase(id);
    eraseFrom(byType, object->getTypeName(), id);
    eraseFrom(byName, nameKey(object->name), id);
    object->onRemovedFromManager();
    // Freed only after the hook, so an object added by the hook cannot get the id this one still
    // carries.
    freeIds.push_back(id);
    object->id = -1;
    object->manager = nullptr;
    releaseReference(object);
    // Last: this may have been the object's reference that kept the manager alive.
    GameObjectManager* self = this;
    releaseReference(self);
}

void GameObjectManager::clear() {
    // A removal hook may remove, destroy or add other objects: a listed object is removed only while it still
    // stands under its id (the check never reads the object itself, which may be gone), and objects added
    // meanwhile are taken by the next round.
    while (!byId.empty()) {
        const std::vector<std::pair<std::int32_t, GameObjectBase*>> listed(byId.begin(), byId.end());
        for (const auto& [id, object] : listed) {
            // Removing 0 may remove 1 and add a new object, which reuses id 1: the pointer then
            // differs, and the new object waits for the next round.
            const auto found = byId.find(id);
            if (found != byId.end() && found->second == object)
                remove(object);
        }
    }
    freeIds.clear();
    nextId = 0;
}

// The lists hold plain pointers without references, so a caller that runs object code while
// walking one must keep the objects alive itself.
void GameObjectManager::listOf(const ObjectsById& objects, std::vector<GameObjectBase*>& list) {
    list.resize(objects.size());
    std::size_t at = 0;
    for (const auto& entry : objects)
        list[at++] = entry.second;
}

void GameObjectManager::listAll(std::vector<GameObjectBase*>& objects) const {
    listOf(byId, objects);
}

void GameObjectManager::listByType(const std::string& typeName, std::vector<GameObjectBase*>& objects) const {
    const auto entry = byType.find(typeName);
    if (entry == byType.end())
        objects.clear();
    else
        listOf(entry->second, objects);
}

GameObjectBase* GameObjectManager::findFirstByType(const std::string& typeName) const {
    const auto entry = byType.find(typeName);
    return entry == byType.end() ? nullptr : entry->second.begin()->second;
}

GameObjectBase* GameObjectManager::findByName(const std::string& name) const {
    const auto entry = byName.find(nameKey(name));
    return entry == byName.end() ? nullptr : entry->second.begin()->second;
}

void GameObjectManager::removeFromNameIndex(GameObjectBase* object) {
    eraseFrom(byName, nameKey(object->name), object->id);
}

void GameObjectManager::addToNameIndex(GameObjectBase* object) {
    insertInto(byName, nameKey(object->name), object);
}

} // namespace Game
