/*
 * Checks the registry helpers, from splitting a path into its pieces to creating, opening, copying
 * and closing keys and storing strings in them. The fixture gives each of its tests a temporary
 * configuration home, where the registry is kept as files, so a test starts without keys left by
 * another. Values are written through one key and often read through another, opened later or even
 * in another process, to show that they live in the store and not in the handle.
 */
#include "framework/Settings/Registry.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using testing_support::TemporaryConfigHome;

class RegistryPathTest : public ::testing::Test {
protected:
    TemporaryConfigHome home;
};

TEST(RegistrySplitTest, PiecesBetweenEitherSeparator) {
    const std::vector<std::string> expected{"software", "Korvalde", "Preferences"};
    for (const char* path :
         {"software/Korvalde/Preferences", "\\software/Korvalde/Preferences", "software//Korvalde\\\\Preferences",
          "software/Korvalde/Preferences/", "/software\\Korvalde/Preferences\\"})
        EXPECT_EQ(Game::splitRegistryPath(path), expected) << path;
    // Empty pieces are dropped, so a path made only of separators gives the same empty list as an
    // empty path.
    EXPECT_TRUE(Game::splitRegistryPath("").empty());
    EXPECT_TRUE(Game::splitRegistryPath("//\\").empty());
}

TEST_F(RegistryPathTest, CreatedPathStoresABestLapTimeThatReadsBackUnderAnyLetterCase) {
    {
        // The key closes at the end of this block, so the reads after it go through a newly opened
        // one.
        const Game::RegistryKey created = Game::createRegistryPath("\\software//Korvalde/LapTimes/");
        ASSERT_TRUE(created.isOpen());
        EXPECT_TRUE(Game::writeRegistryString(created, "Best", "83.250000"));
        EXPECT_EQ(Game::readRegistryString(created, "BEST"), "83.250000");
    }
    const Game::RegistryKey opened = Game::openRegistryPath("software/Korvalde/LapTimes");
    ASSERT_TRUE(opened.isOpen());
    EXPECT_EQ(Game::readRegistryString(opened, "best"), "83.250000");
    EXPECT_TRUE(Game::registryValueExists(opened, "Best"));
    EXPECT_FALSE(Game::registryValueExists(opened, "Worst"));
    // A missing value reads as empty text, so only registryValueExists can tell it from a stored
    // empty string.
    EXPECT_EQ(Game::readRegistryString(opened, "Worst"), "");
}

TEST_F(RegistryPathTest, DoubledAndTrailingSeparatorsOpenTheSameKey) {
    const Game::RegistryKey created = Game::createRegistryPath("software/Korvalde/Preferences");
    ASSERT_TRUE(Game::writeRegistryString(created, "ResolutionX", "1024"));
    const Game::RegistryKey opened = Game::openRegistryPath("software//Korvalde\\Preferences/");
    ASSERT_TRUE(opened.isOpen());
    EXPECT_EQ(Game::readRegistryString(opened, "resolutionx"), "1024");
}

TEST_F(RegistryPathTest, MissingLevelsAndEmptyPathsGiveNoKey) {
    EXPECT_FALSE(Game::openRegistryPath("software/Korvalde/Preferences").isOpen());
    // The returned key is closed at once, yet the level stays in the registry. Opening the deeper
    // path still fails, since opening creates nothing.
    Game::createRegistryPath("software/Korvalde");
    EXPECT_FALSE(Game::openRegistryPath("software/Korvalde/Preferences").isOpen());
    EXPECT_TRUE(Game::openRegistryPath("software/Korvalde").isOpen());
    EXPECT_FALSE(Game::openRegistryPath("").isOpen());
    EXPECT_FALSE(Game::openRegistryPath("/\\/").isOpen());
    EXPECT_FALSE(Game::createRegistryPath("").isOpen());
    // A default key is closed; writing through it reports failure, and reading gives the same
    // results as for a missing value.
    const Game::RegistryKey none;
    EXPECT_FALSE(Game::writeRegistryString(none, "Best", "1"));
    EXPECT_EQ(Game::readRegistryString(none, "Best"), "");
    EXPECT_FALSE(Game::registryValueExists(none, "Best"));
}

TEST_F(RegistryPathTest, LongTextsAreCutTo4095Characters) {
    const Game::RegistryKey key = Game::createRegistryPath("software/Korvalde/LapTimes");
    std::string text;
    // The repeating alphabet makes a shifted or wrongly joined text differ from the expected one,
    // which a run of one letter would not.
    for (int i = 0; i < 5000; ++i)
        text += static_cast<char>('a' + i % 26);
    ASSERT_TRUE(Game::writeRegistryString(key, "Best", text));
    EXPECT_EQ(Game::readRegistryString(key, "Best"), text.substr(0, 4095));
    // Asking with no buffer returns only the stored size, which includes the terminating zero:
    // 4095 + 1 = 4096.
    DWORD size = 0;
    EXPECT_EQ(RegQueryValueExA(key.get(), "Best", nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(size, 4096u);
}

TEST_F(RegistryPathTest, OnlyStringValuesAreRead) {
    const Game::RegistryKey key = Game::createRegistryPath("software/Korvalde/LapTimes");
    const DWORD number = 83250;
    ASSERT_EQ(RegSetValueExA(key.get(), "Best", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof number),
              ERROR_SUCCESS);
    // A number is not converted to text: it reads as empty although the value exists.
    EXPECT_EQ(Game::readRegistryString(key, "Best"), "");
    EXPECT_TRUE(Game::registryValueExists(key, "Best"));
    // A string stored without its terminating zero reads whole; one with an inner zero reads up to it.
    ASSERT_EQ(RegSetValueExA(key.get(), "Bare", 0, REG_SZ, reinterpret_cast<const BYTE*>("abc"), 3), ERROR_SUCCESS);
    EXPECT_EQ(Game::readRegistryString(key, "Bare"), "abc");
    // The six bytes are a, b, zero, c, d and the literal's own zero.
    ASSERT_EQ(RegSetValueExA(key.get(), "Inner", 0, REG_SZ, reinterpret_cast<const BYTE*>("ab\0cd"), 6), ERROR_SUCCESS);
    EXPECT_EQ(Game::readRegistryString(key, "inner"), "ab");
}

TEST_F(RegistryPathTest, AFailedWriteIsReported) {
    const Game::RegistryKey key = Game::createRegistryPath("software/Korvalde/LapTimes");
    // The key's file has a lower-case path whatever case was used to create it. Removing it while
    // the key is open makes the next write fail.
    std::filesystem::remove(home.registry() + "/software/korvalde/laptimes.reg");
    EXPECT_FALSE(Game::writeRegistryString(key, "Best", "83.250000"));
}

TEST_F(RegistryPathTest, ValuesSurviveTheProcessThatWroteThem) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const Game::RegistryKey key = Game::createRegistryPath("software/Korvalde/LapTimes");
        // _exit skips destructors, so the child's copy of home does not clean up the folder that
        // the parent still reads. The exit code carries the result, since a failed expectation in
        // the child would not reach the parent's test run.
        _exit(Game::writeRegistryString(key, "Best", "83.250000") ? 0 : 1);
    }
    int status = 0;
    // The parent waits for the child to end, so the read below cannot run before the write.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(Game::readRegistryString(Game::openRegistryPath("software/Korvalde/LapTimes"), "Best"), "83.250000");
}

TEST_F(RegistryPathTest, CopiesHoldTheirOwnHandle) {
    Game::RegistryKey original = Game::createRegistryPath("software/Korvalde");
    ASSERT_TRUE(Game::writeRegistryString(original, "Name", "value"));
    // The copy gets a handle of its own, so closing the original leaves it usable.
    Game::RegistryKey copy(original);
    ASSERT_TRUE(copy.isOpen());
    EXPECT_NE(copy.get(), original.get());
    original = Game::RegistryKey(); // closes the original's handle
    EXPECT_FALSE(original.isOpen());
    EXPECT_EQ(Game::readRegistryString(copy, "name"), "value");

    // Assigning a closed key leaves the held one in place; assigning an open one replaces it.
    Game::RegistryKey target = Game::createRegistryPath("software/Other");
    const HKEY before = target.get();
    // The cast selects copy assignment, which ignores a closed source. The uncast temporary
    // assigned to original above closed that key instead.
    target = static_cast<const Game::RegistryKey&>(Game::RegistryKey());
    EXPECT_EQ(target.get(), before);
    target = copy;
    EXPECT_NE(target.get(), before);
    EXPECT_NE(target.get(), copy.get());
    EXPECT_EQ(Game::readRegistryString(target, "Name"), "value");
    const Game::RegistryKey& self = target; // assignment to itself, spelled so the compiler does not flag it
    target = self;
    EXPECT_EQ(Game::readRegistryString(target, "Name"), "value");
}

} // namespace
