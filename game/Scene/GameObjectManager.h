#pragma once
// The level objects of the running scene: each gets an id, and is found by id, by name (letters A to Z in any
// case) and by type name (exact). Every pass over the scene walks the objects in ascending id order.
#include "framework/Core/ObjectBase.h"

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

namespace Game {

class GameObjectBase;

// Each managed object holds one reference of the manager's, and holds one reference to the manager, so the
// manager lives as long as any of its objects.
class GameObjectManager final : public ObjectBase {
public:
    GameObjectManager() = default;
    ~GameObjectManager() override;
    GameObjectManager(const GameObjectManager&) = delete;
    GameObjectManager& operator=(const GameObjectManager&) = delete;

    const char* getTypeName() const override { return "GameObjectManager"; }

    // Ids of removed objects are reused first, oldest first; then the next new one. The object's
    // onAddedToManager runs last, so it may look up the objects added before it. An object that already
    // belongs to a manager is left as it is.
    void add(GameObjectBase* object);
    // Calls the object's onRemovedFromManager while it still has its id and manager, then lets both go; the
    // object is destroyed when the manager held its last reference. An object of another manager is left alone.
    void remove(GameObjectBase* object);
    // Removes every object, also those that removal hooks add, and starts the ids at 0 again.
    void clear();

    void listAll(std::vector<GameObjectBase*>& objects) const;
    void listByType(const std::string& typeName, std::vector<GameObjectBase*>& objects) const;
    // The lowest id among the matches, or null.
    GameObjectBase* findFirstByType(const std::string& typeName) const;
    GameObjectBase* findByName(const std::string& name) const;

    // Around a rename: the first while the object still has its old name, the second once it has the new one.
    void removeFromNameIndex(GameObjectBase* object);
    void addToNameIndex(GameObjectBase* object);

private:
    using ObjectsById = std::map<std::int32_t, GameObjectBase*>;
    using Index = std::map<std::string, ObjectsById>;

    static std::string nameKey(const std::string& name);
    static void insertInto(Index& index, const std::string& key, GameObjectBase* object);
    // Erases the key's entry once its last object is gone.
    static void eraseFrom(Index& index, const std::string& key, std::int32_t id);
    static void listOf(const ObjectsById& objects, std::vector<GameObjectBase*>& list);

    ObjectsById byId;
    Index byName; // key: the name with A to Z lower-cased
    Index byType; // key: the type name as it is
    std::deque<std::int32_t> freeIds;
    std::int32_t nextId = 0;
};

} // namespace Game
