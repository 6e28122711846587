/*
 * Checks that a TestLocale which had to compile its locale leaves nothing behind in the temporary
 * folder once it is destroyed.
 */
#include "support/TestLocale.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace {

// Points TMPDIR at a folder of the test's own for its lifetime, so what the locale helper leaves there is seen.
class TestLocaleTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (const char* tmpdir = std::getenv("TMPDIR"))
            previousTmpdir = tmpdir;
        setenv("TMPDIR", outer.path().c_str(), 1);
    }
    void TearDown() override {
        if (previousTmpdir)
            setenv("TMPDIR", previousTmpdir->c_str(), 1);
        else
            unsetenv("TMPDIR");
    }

    // Made before SetUp redirects TMPDIR and destroyed after TearDown has restored it, so the
    // variable never names a deleted folder.
    testing_support::TemporaryFolder outer;
    std::optional<std::string> previousTmpdir;
};

TEST_F(TestLocaleTest, RemovesTheCompiledLocaleAtTheEnd) {
    bool compiledHere = false;
    {
        // The inner block ends the helper's life before the folder is checked again; what it left
        // there while alive is noted first.
        const testing_support::TestLocale german("de_DE", "UTF-8");
        if (!german.active())
            GTEST_SKIP() << "no locale with a decimal comma can be had";
        compiledHere = !std::filesystem::is_empty(outer.path());
    }
    EXPECT_TRUE(std::filesystem::is_empty(outer.path()));
    if (!compiledHere)
        GTEST_SKIP() << "the locale is installed: no folder was made";
}

} // namespace
