// The cache's rules, with a resource kind of the test's own whose load records every file it tries.
#include "framework/Resources/ResourceManager.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

struct TestResource {
    std::string name;
};

} // namespace

// An explicit specialisation has to be declared before a use that would instantiate the template,
// so these stand ahead of the handles and the bodies follow after the fixture. The unnamed
// namespace is closed around them because they belong to Game.
template <> void Game::ResourceEntry<TestResource*>::load();
template <> void Game::ResourceEntry<TestResource*>::unload();

namespace {

// Every name that load was called for, found or not, in order.
std::vector<std::string> loadAttempts;
std::set<std::string> existingFiles;

// Counts its living instances, so a test can see that the manager was deleted without touching it.
class TestManager : public Game::ResourceManager<TestResource*> {
public:
    static int alive;
    TestManager() { ++alive; }
    ~TestManager() override { --alive; }
};
int TestManager::alive = 0;

using Handle = Game::ResourceHandle<TestResource*>;

class ResourceManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // These are globals, so each test clears what the one before it left.
        loadAttempts.clear();
        // Written in lower case, as load looks names up in their normalised spelling.
        existingFiles = {"textures\\menu\\bg.dds", "textures/menu/bg.dds"};
        // The new manager starts with one reference, the fixture's own, and handles add theirs to
        // it.
        manager = new TestManager;
    }
    void TearDown() override { Game::releaseReference(manager); }
    int useCount(const std::string& name) const {
        const auto found = manager->names.find(name);
        // The map's value is a pair whose first part is the use count. A name that is not in the
        // map counts as 0.
        return found == manager->names.end() ? 0 : found->second.first;
    }
    TestManager* manager = nullptr;
};

} // namespace

template <> void Game::ResourceEntry<TestResource*>::load() {
    // Frees earlier data, so loading an entry again does not leak it.
    unload();
    // Recorded before the file check, so that failed tries count too.
    loadAttempts.push_back(name);
    if (existingFiles.count(name)) {
        data = new TestResource{name};
        loaded = true;
    }
}

template <> void Game::ResourceEntry<TestResource*>::unload() {
    // Deleting null is allowed, so this also works on an entry that holds no data.
    delete data;
    data = nullptr;
    loaded = false;
}

namespace {

TEST_F(ResourceManagerTest, LetterCaseSpellsOneNameAndSlashesAnother) {
    const Handle a(manager, "Textures\\Menu\\Bg.dds");
    const Handle b(manager, "TEXTURES\\MENU\\BG.DDS");
    const Handle c(manager, "textures/menu/bg.dds");
    EXPECT_EQ(a.getEntry(), b.getEntry());
    EXPECT_NE(a.getEntry(), c.getEntry());
    EXPECT_EQ(a.getName(), "textures\\menu\\bg.dds");
    // Three handles with two distinct names make two loads, in the order of first request.
    EXPECT_EQ(loadAttempts, (std::vector<std::string>{"textures\\menu\\bg.dds", "textures/menu/bg.dds"}));
    EXPECT_TRUE(a.isLoaded() && c.isLoaded());
}

TEST_F(ResourceManagerTest, AMissingFileIsCachedAsNotLoadedAndNotTriedAgain) {
    const Handle first(manager, "Models\\Missing.x");
    const Handle second(manager, "models\\missing.x");
    EXPECT_FALSE(first.isLoaded());
    EXPECT_FALSE(second.isLoaded());
    EXPECT_EQ(first.getEntry(), second.getEntry());
    // The failed entry stays as long as a handle holds it, so the second handle finds it there.
    EXPECT_EQ(loadAttempts.size(), 1u);
}

TEST_F(ResourceManagerTest, TheEntryLivesFromTheFirstHandleToTheLast) {
    // Held by pointers so that each handle can be ended at a chosen point.
    auto first = std::make_unique<Handle>(manager, "Textures\\Menu\\Bg.dds");
    auto second = std::make_unique<Handle>(manager, "Textures\\Menu\\Bg.dds");
    EXPECT_EQ(useCount("textures\\menu\\bg.dds"), 2);
    first.reset();
    EXPECT_TRUE(second->isLoaded());
    EXPECT_EQ(second->getData()->name, "textures\\menu\\bg.dds");
    second.reset();
    EXPECT_EQ(useCount("textures\\menu\\bg.dds"), 0);
    const Handle third(manager, "Textures\\Menu\\Bg.dds");
    EXPECT_TRUE(third.isLoaded());
    // One load served the first two handles. The third needed another, because the entry went with
    // the second.
    EXPECT_EQ(loadAttempts.size(), 2u);
}

TEST_F(ResourceManagerTest, AssigningTheSameNameNeverReloads) {
    Handle a(manager, "Textures\\Menu\\Bg.dds");
    Handle b(manager, "textures\\menu\\bg.dds");
    Handle& self = a;
    // This is self-assignment by way of a reference, and the count must stay at 2.
    a = self;
    EXPECT_EQ(useCount("textures\\menu\\bg.dds"), 2);
    a = b;
    EXPECT_EQ(useCount("textures\\menu\\bg.dds"), 2);
    EXPECT_EQ(loadAttempts.size(), 1u);
    Handle copy(a);
    EXPECT_EQ(useCount("textures\\menu\\bg.dds"), 3);
    // Assigning an empty handle gives up the old entry: 3 uses become 2, those of b and copy.
    a = Handle();
    EXPECT_EQ(a.getName(), "");
    EXPECT_FALSE(a.isLoaded());
    EXPECT_EQ(useCount("textures\\menu\\bg.dds"), 2);
}

TEST_F(ResourceManagerTest, HandlesKeepTheManagerAliveAndTheLastOneDeletesIt) {
    {
        const Handle handle(manager, "Textures\\Menu\\Bg.dds");
        EXPECT_EQ(manager->referenceCount, 2);
        // The handle's reference is now the last. TearDown passes the same member again after the
        // manager is gone, so it relies on this call leaving the pointer null.
        Game::releaseReference(manager); // the creator lets go
        EXPECT_EQ(TestManager::alive, 1);
    }
    EXPECT_EQ(TestManager::alive, 0);
}

TEST_F(ResourceManagerTest, ReleasingANameNotInTheMapIsIgnored) {
    const Handle handle(manager, "Textures\\Menu\\Bg.dds");
    // No handle was made for this name, and the count of the one that is held must not change.
    manager->release("Textures\\Other.dds");
    EXPECT_EQ(useCount("textures\\menu\\bg.dds"), 1);
}

TEST(ResourceNamesTest, OnlyAsciiCapitalsAreLowered) {
    // @ and [ stand just outside A to Z in ASCII, and ` and { just outside a to z, so a range that
    // is off by one shows. The byte C4 is outside ASCII and stays as it is.
    EXPECT_EQ(Game::normaliseResourceName("Ab\\Z/\xC4@[`{"), "ab\\z/\xC4@[`{");
}

} // namespace
