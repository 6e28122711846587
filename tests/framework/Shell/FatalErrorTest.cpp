#include "framework/Shell/FatalError.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

std::string readWhole(const std::string& path) {
    std::ifstream file(path);
    std::stringstream contents;
    contents << file.rdbuf();
    return contents.str();
}

TEST(FatalErrorTest, ShowsTheWarningBoxThenExitsWithCodeOne) {
    // Forked without re-running the test body, so the child writes to this test's log file.
    GTEST_FLAG_SET(death_test_style, "fast");
    char log[] = "/tmp/korvalde-fatal-XXXXXX";
    const int descriptor = mkstemp(log);
    ASSERT_GE(descriptor, 0);
    close(descriptor);
    setenv("KORVALDE_MESSAGE_LOG", log, 1);
    EXPECT_EXIT(Game::showFatalError("Out of memory. Unable to create requested stack."), ::testing::ExitedWithCode(1),
                "");
    unsetenv("KORVALDE_MESSAGE_LOG");
    EXPECT_EQ(readWhole(log), "0x2030\nA fatal error has occured\nOut of memory. Unable to create requested stack.\n");
    std::remove(log);
}

} // namespace
