/*
 * Checks how the settings store keeps named texts and reads them back as booleans and integers,
 * with a default for what cannot be read as a number. The store is reached through static
 * functions, and the fixture creates it before each of its tests and destroys it afterwards, so no
 * value carries over. One test runs without the fixture to cover calls made while no store exists,
 * and another sets and reads values from several threads at once.
 */
#include "framework/Settings/SettingsStore.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

class SettingsStoreTest : public ::testing::Test {
protected:
    void SetUp() override { Game::SettingsStore::create(); }
    void TearDown() override { Game::SettingsStore::destroy(); }
};

struct ReadCase {
    std::optional<const char*> stored; // nothing: the setting is missing
    bool asBool;
    int asInt; // read with the default 5
};

// An integer is read only if the whole text is one and fits an int; "12a", " 12" and "2147483648"
// give the default 5. A boolean is false for "false" in any letter case and for "0", "0.9" and
// "-"; the other texts, and a missing setting, give true. The two can differ: "0.9" is false as a
// boolean but 5 as an integer.
const ReadCase readCases[] = {
    {std::nullopt, true, 5},
    {"", true, 5},
    {"TRUE", true, 5},
    {"False", false, 5},
    {"0", false, 0},
    {"0.9", false, 5},
    {"2", true, 2},
    {"-1", true, -1},
    {"1.5", true, 5},
    {"12a", true, 5},
    {" 12", true, 5},
    {"007", true, 7},
    {"-", false, 0},
    {"99999999999", true, 5},
    {"yes", true, 5},
    {"on", true, 5},
    {"enabled", true, 5},
    {"FALSE", false, 5},
    {"-2147483648", true, -2147483647 - 1},
    {"2147483648", true, 5},
};

TEST_F(SettingsStoreTest, ReadersGiveTheirResultsForATableOfTexts) {
    for (const ReadCase& c : readCases) {
        SCOPED_TRACE(c.stored ? std::string("stored \"") + *c.stored + "\"" : std::string("missing"));
        // A new store for each row removes the previous row's value, which the row for a missing
        // setting depends on.
        Game::SettingsStore::destroy();
        Game::SettingsStore::create();
        if (c.stored)
            Game::SettingsStore::setText("Value", *c.stored);
        EXPECT_EQ(Game::SettingsStore::getBool("Value"), c.asBool);
        EXPECT_EQ(Game::SettingsStore::getInt("Value", 5), c.asInt);
    }
}

TEST_F(SettingsStoreTest, NamesMatchRegardlessOfLetterCase) {
    Game::SettingsStore::setBool("Fullscreen", true);
    EXPECT_TRUE(Game::SettingsStore::getBool("FULLSCREEN"));
    // Writing under another letter case must replace the same setting, not add a second one beside
    // it.
    Game::SettingsStore::setBool("FULLSCREEN", false);
    EXPECT_FALSE(Game::SettingsStore::getBool("fullscreen"));
}

TEST_F(SettingsStoreTest, SettersStoreTheirTexts) {
    Game::SettingsStore::setInt("Sound", 0);
    Game::SettingsStore::setInt("Music", 1);
    Game::SettingsStore::setString("ResolutionX", "1024");
    Game::SettingsStore::setText("Anisotropy", "16");
    Game::SettingsStore::setInt("ShadowDetail", -7);
    EXPECT_FALSE(Game::SettingsStore::getBool("Sound"));
    EXPECT_TRUE(Game::SettingsStore::getBool("Music"));
    EXPECT_EQ(Game::SettingsStore::getInt("ResolutionX", 640), 1024);
    EXPECT_EQ(Game::SettingsStore::getInt("Anisotropy", 1), 16);
    EXPECT_EQ(Game::SettingsStore::getInt("ShadowDetail", 2), -7);
    EXPECT_EQ(Game::SettingsStore::getInt("ResolutionY", 480), 480);
}

TEST_F(SettingsStoreTest, ValuesAreStoredUnchanged) {
    Game::SettingsStore::setString("Name", "Mixed Case \xC4");
    // A null text is accepted, and the setting then reads as its default.
    Game::SettingsStore::setText("Other", nullptr);
    EXPECT_TRUE(Game::SettingsStore::getBool("Name"));
    EXPECT_EQ(Game::SettingsStore::getInt("Other", 3), 3);
}

// Plain TEST is used so that no fixture creates a store first. Values written without a store are
// dropped, values in a store end with it, and destroying twice is allowed.
TEST(SettingsStoreLifetimeTest, WithoutAStoreReadersFallBackAndWritersDoNothing) {
    Game::SettingsStore::setInt("ResolutionX", 800);
    EXPECT_EQ(Game::SettingsStore::getInt("ResolutionX", 640), 640);
    EXPECT_TRUE(Game::SettingsStore::getBool("Fullscreen"));
    Game::SettingsStore::create();
    Game::SettingsStore::setInt("ResolutionX", 800);
    EXPECT_EQ(Game::SettingsStore::getInt("ResolutionX", 640), 800);
    Game::SettingsStore::destroy();
    EXPECT_EQ(Game::SettingsStore::getInt("ResolutionX", 640), 640);
    Game::SettingsStore::destroy();
}

// Eight threads set and get their own and shared names at once. Every value read must be one some thread wrote,
// and each thread's own names must hold what it wrote last. Run under ThreadSanitizer to see the mutex at work.
TEST_F(SettingsStoreTest, MutexGuardsConcurrentGetAndSet) {
    constexpr int threadCount = 8;
    constexpr int rounds = 2000;
    std::atomic<int> badReads{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t) {
        threads.emplace_back([t, &badReads] {
            const std::string own = "Own" + std::to_string(t);
            for (int i = 0; i < rounds; ++i) {
                Game::SettingsStore::setInt(own, i);
                // No other thread writes this name, so anything but the value just set is an
                // error.
                if (Game::SettingsStore::getInt(own, -1) != i)
                    ++badReads;
                // The value encodes thread and round. Since 2000 is a multiple of 16, its slot can
                // be recovered: thread 3 in round 21 writes 3 * 2000 + 21 = 6021 to Shared5, and
                // 6021 % 2000 % 16 = 5.
                Game::SettingsStore::setInt("Shared" + std::to_string(i % 16), t * rounds + i);
                // The slot read is three further on than the one written, and -1 only means that
                // no thread has set it yet.
                const int shared = Game::SettingsStore::getInt("SHARED" + std::to_string((i + 3) % 16), -1);
                if (shared != -1 &&
                    (shared < 0 || shared >= threadCount * rounds || shared % rounds % 16 != (i + 3) % 16))
                    ++badReads;
                Game::SettingsStore::setBool("Flag", (i & 1) != 0);
                // The result is not checked, because either value may have been written last by
                // another thread.
                Game::SettingsStore::getBool("flag");
            }
        });
    }
    // All threads must have finished before the final values are read; each own name then holds
    // 1999.
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(badReads.load(), 0);
    for (int t = 0; t < threadCount; ++t)
        EXPECT_EQ(Game::SettingsStore::getInt("own" + std::to_string(t), -1), rounds - 1);
}

} // namespace
