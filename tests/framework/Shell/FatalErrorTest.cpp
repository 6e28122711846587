#include "framework/Shell/FatalError.h"
#include "support/RecordedMessages.h"

#include <gtest/gtest.h>

namespace {

TEST(FatalErrorTest, ShowsTheWarningBoxThenExitsWithCodeOne) {
    // Forked without re-running the test body, so the child writes to this test's log.
    GTEST_FLAG_SET(death_test_style, "fast");
    const testing_support::RecordedMessages messages;
    EXPECT_EXIT(Game::showFatalError("Unable to create multi-threaded synchronisation mutex."),
                ::testing::ExitedWithCode(1), "");
    EXPECT_EQ(messages.text(),
              "0x2030\nA fatal error has occured\nUnable to create multi-threaded synchronisation mutex.\n");
}

} // namespace
