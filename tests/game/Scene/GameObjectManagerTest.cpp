/*
 * Exercises the manager that numbers level objects and finds them by name and type. Much of it is
 * written as scripts: a table lists steps that refer to objects by label, and one parameterized
 * test plays each script on a fresh manager. The test objects note their label when destroyed,
 * which makes reference counting visible from outside. Separate tests cover listing order, hooks
 * that change the manager during clear, and the references that managed objects hold on their
 * manager.
 */
#include "game/Scene/GameObjectManager.h"
#include "game/Scene/GameObjectBase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using Game::GameObjectBase;
using Game::GameObjectManager;

// A level object of any type name that notes its destruction and can run a hook when it leaves the manager.
class ManagedTestObject : public GameObjectBase {
public:
    ManagedTestObject(std::string label, std::string typeName, std::vector<std::string>& destroyed)
        : label(std::move(label)), typeName(std::move(typeName)), destroyed(destroyed) {}
    ~ManagedTestObject() override { destroyed.push_back(label); }
    // The pointer stays valid only while the object lives and typeName is unchanged.
    const char* getTypeName() const override { return typeName.c_str(); }
    void writeXml(TiXmlElement&) const override {}
    void readXml(const TiXmlElement&) override {}
    void onRemovedFromManager() override {
        EXPECT_NE(manager, nullptr) << "the hook runs while the object is still managed";
        if (onRemoved)
            onRemoved();
    }

    std::string label;
    std::string typeName;
    // Belongs to the test and must outlive the object, whose destructor appends to it.
    std::vector<std::string>& destroyed;
    // May be left empty; it may also call back into the manager, as the clear test does.
    std::function<void()> onRemoved;
};

// One step of a manager script; an object is named by its label.
struct ManagerStep {
    enum Kind { add, dropCreator, remove, clear, findName, findType, expectDestroyed } kind;
    const char* label = nullptr; // add, dropCreator, remove, expectDestroyed: the object; find*: the expected one
    const char* text = "";       // add: the object's name; find*: the query
    int id = -1;                 // add: the id it must get
    const char* type = "Thing";  // add: its type name
};

ManagerStep added(const char* label, int id, const char* name = "", const char* type = "Thing") {
    return {ManagerStep::add, label, name, id, type};
}
ManagerStep removed(const char* label) {
    return {ManagerStep::remove, label};
}
ManagerStep cleared() {
    return {ManagerStep::clear};
}
// For queries the fields change roles: the query goes into text and the expected object into
// label, where null means that nothing may be found.
ManagerStep byName(const char* query, const char* expected) {
    return {ManagerStep::findName, expected, query};
}
ManagerStep byType(const char* query, const char* expected) {
    return {ManagerStep::findType, expected, query};
}

struct ManagerCase {
    const char* label;
    std::vector<ManagerStep> steps;
};

// In the first script b frees id 1 before a frees id 0, so d gets 1, e gets 0, and f takes 3, the
// first id never used. In the second, clear also forgets the freed 1, so d gets 0. The bytes C9
// and E9 differ by 0x20 just as A and a do, so folding that bit in other bytes would wrongly match
// them.
const ManagerCase managerCases[] = {
    {"removed ids are reused oldest first",
     {added("a", 0), added("b", 1), added("c", 2), removed("b"), removed("a"), added("d", 1), added("e", 0),
      added("f", 3)}},
    {"clear starts the ids at 0 again, freed ids forgotten",
     {added("a", 0), added("b", 1), added("c", 2), removed("b"), cleared(), added("d", 0), added("e", 1)}},
    {"names differing in the case of A to Z share a key; the lower id wins",
     {added("upper", 0, "ALPHA"), added("mixed", 1, "Alpha"), byName("alpha", "upper"), byName("aLpHa", "upper"),
      removed("upper"), byName("ALPHA", "mixed")}},
    {"a byte outside A to Z is not folded",
     {added("accented", 0, "Caf\xC9"), byName("caf\xE9", nullptr), byName("CAF\xC9", "accented"),
      byName("cafe", nullptr)}},
    {"empty names are indexed under the empty key",
     {added("first", 0, ""), added("second", 1, ""), byName("", "first"), removed("first"), byName("", "second")}},
    {"type names are compared exactly",
     {added("camera", 0, "", "Camera"), byType("camera", nullptr), byType("CAMERA", nullptr),
      byType("Camera", "camera")}},
    {"removing the last object of a type leaves none of it",
     {added("car1", 0, "", "Car"), added("car2", 1, "", "Car"), added("gate", 2, "", "CheckpointTrigger"),
      byType("Car", "car1"), removed("car1"), byType("Car", "car2"), removed("car2"), byType("Car", nullptr),
      byType("CheckpointTrigger", "gate")}},
    {"remove destroys an object whose only reference was the manager's",
     {added("lone", 0), {ManagerStep::dropCreator, "lone"}, removed("lone"), {ManagerStep::expectDestroyed, "lone"}}},
};

class ManagerScriptTest : public ::testing::TestWithParam<ManagerCase> {};

TEST_P(ManagerScriptTest, FollowsTheScript) {
    SCOPED_TRACE(GetParam().label);
    std::vector<std::string> destroyed;
    auto* manager = new GameObjectManager();
    std::map<std::string, ManagedTestObject*> objects;
    std::set<std::string> creatorDropped;
    // Compares addresses without reading the objects. Labels whose creator reference was dropped
    // are skipped, since such an object may be gone and its address used again.
    const auto labelOf = [&](GameObjectBase* found) -> std::string {
        for (const auto& [label, object] : objects)
            if (object == found && !creatorDropped.count(label))
                return label;
        return found ? "an unknown object" : "none";
    };

    for (const ManagerStep& step : GetParam().steps) {
        switch (step.kind) {
        case ManagerStep::add: {
            auto* object = new ManagedTestObject(step.label, step.type, destroyed);
            // Assigned before add, which indexes the object under the name it has at that moment.
            object->name = step.text;
            objects[step.label] = object;
            manager->add(object);
            EXPECT_EQ(object->id, step.id) << step.label;
            EXPECT_EQ(object->manager, manager);
            break;
        }
        case ManagerStep::dropCreator:
            creatorDropped.insert(step.label);
            // From here on the manager alone keeps the object, so later steps consult
            // creatorDropped before they use the map's entry.
            Game::releaseReference(objects[step.label]);
            break;
        case ManagerStep::remove:
            if (!creatorDropped.count(step.label)) {
                manager->remove(objects[step.label]);
                // The creator's reference keeps the object readable after it has left the manager.
                EXPECT_EQ(objects[step.label]->id, -1);
                EXPECT_EQ(objects[step.label]->manager, nullptr);
            } else {
                // The pointer is the manager's last reference; the object must not be read afterwards.
                std::vector<GameObjectBase*> all;
                manager->listAll(all);
                // The object is recognised by being the only one managed, so a script can remove a
                // dropped object only when no other is left.
                ASSERT_EQ(all.size(), 1u);
                manager->remove(all[0]);
            }
            break;
        case ManagerStep::clear:
            manager->clear();
            break;
        case ManagerStep::findName:
            EXPECT_EQ(labelOf(manager->findByName(step.text)), step.label ? step.label : "none") << step.text;
            break;
        case ManagerStep::findType: {
            EXPECT_EQ(labelOf(manager->findFirstByType(step.text)), step.label ? step.label : "none") << step.text;
            // Starts with two nulls to show that listByType replaces the contents: for an absent
            // type the list must come back empty.
            std::vector<GameObjectBase*> ofType{nullptr, nullptr};
            manager->listByType(step.text, ofType);
            EXPECT_EQ(ofType.empty(), step.label == nullptr) << step.text;
            break;
        }
        case ManagerStep::expectDestroyed:
            EXPECT_NE(std::find(destroyed.begin(), destroyed.end(), step.label), destroyed.end()) << step.label;
            break;
        }
    }

    // Each managed object holds the manager, so the objects must leave it before the releases
    // below can free everything.
    manager->clear();
    for (auto& [label, object] : objects)
        if (!creatorDropped.count(label))
            Game::releaseReference(object);
    Game::releaseReference(manager);
    // Each object must have been destroyed exactly once. This counts on labels being unique within
    // a script, because the map keeps one object per label.
    EXPECT_EQ(destroyed.size(), objects.size());
}

INSTANTIATE_TEST_SUITE_P(GameObjectManagerTest, ManagerScriptTest, ::testing::ValuesIn(managerCases),
                         [](const auto& info) { return "Case" + std::to_string(info.index); });

class GameObjectManagerTest : public ::testing::Test {
protected:
    // The caller gets the creator's reference and has to release it, even after handing the object
    // to a manager.
    ManagedTestObject* make(const char* label) { return new ManagedTestObject(label, "Thing", destroyed); }

    std::vector<std::string> destroyed;
};

TEST_F(GameObjectManagerTest, ListsInAscendingIdOrderAndKeepsTheIndicesInStepOnRename) {
    auto* manager = new GameObjectManager();
    std::vector<ManagedTestObject*> made;
    for (const char* label : {"a", "b", "c", "d"}) {
        made.push_back(make(label));
        manager->add(made.back());
    }
    manager->remove(made[1]);
    manager->add(made[1]); // takes id 1 again, so it lists second
    // Until now the object was indexed under the empty name, so the rename has to move it to
    // another key.
    made[2]->setName("Renamed");
    // The null must disappear, as listAll replaces what the vector held.
    std::vector<GameObjectBase*> all{nullptr};
    manager->listAll(all);
    EXPECT_EQ(all, (std::vector<GameObjectBase*>{made[0], made[1], made[2], made[3]}));
    EXPECT_EQ(manager->findByName("RENAMED"), made[2]);
    // Three objects still share the empty name; the one with the lowest id, 0, is found.
    EXPECT_EQ(manager->findByName(""), made[0]);
    manager->remove(made[2]);
    EXPECT_EQ(manager->findByName("renamed"), nullptr) << "removal unindexes the object under its current name";

    manager->clear();
    for (ManagedTestObject* object : made)
        Game::releaseReference(object);
    Game::releaseReference(manager);
}

// A removal hook that removes (and so destroys) an object further on in the clear's list, or adds a new one,
// leaves clear with no stale pointer to follow and an empty manager that counts from 0.
TEST_F(GameObjectManagerTest, ClearCopesWithHooksThatRemoveOrAddObjects) {
    auto* manager = new GameObjectManager();
    auto* first = make("first");
    auto* second = make("second");
    auto* third = make("third");
    for (ManagedTestObject* object : {first, second, third}) {
        manager->add(object);
        Game::releaseReference(object); // the manager holds the only references
    }
    // The hook holds a plain pointer to third, which is valid because this runs before clear
    // reaches third.
    first->onRemoved = [manager, third] { manager->remove(third); };
    // The hook below captures this and the manager variable by reference; both outlive the clear
    // call that runs it.
    bool addedOne = false;
    second->onRemoved = [&] {
        // Limits the hook to one new object, so that it cannot keep refilling the manager.
        if (addedOne)
            return;
        addedOne = true;
        auto* late = make("late");
        manager->add(late);
        Game::releaseReference(late);
    };

    manager->clear();
    // first's hook destroys third while first is still being removed, so third comes before first.
    // Then second goes, having added late, which clear must also remove before it returns.
    EXPECT_EQ(destroyed, (std::vector<std::string>{"third", "first", "second", "late"}));
    std::vector<GameObjectBase*> all;
    manager->listAll(all);
    EXPECT_TRUE(all.empty());
    auto* next = make("next");
    manager->add(next);
    // Id 0 shows that neither the late addition nor the nested removal left a used or freed id
    // behind.
    EXPECT_EQ(next->id, 0);

    manager->remove(next);
    Game::releaseReference(next);
    Game::releaseReference(manager);
}

// Each managed object holds the manager: the manager outlives its creator's reference until its last object goes.
TEST_F(GameObjectManagerTest, ObjectsKeepTheirManagerAlive) {
    auto* manager = new GameObjectManager();
    auto* object = make("keeper");
    manager->add(object);
    // One reference is the creator's, the other is held by the managed object.
    EXPECT_EQ(manager->referenceCount, 2);
    // The release is given a copy, so manager can still be used below whatever happens to the
    // variable passed.
    GameObjectManager* creatorsReference = manager;
    Game::releaseReference(creatorsReference);
    EXPECT_EQ(manager->referenceCount, 1);
    EXPECT_EQ(manager->findByName(""), object);
    manager->remove(object); // drops the last reference to the manager, which goes
    EXPECT_EQ(object->manager, nullptr);
    // The manager's reference to the object is gone as well, leaving the creator's to release.
    EXPECT_EQ(object->referenceCount, 1);
    Game::releaseReference(object);
}

} // namespace
