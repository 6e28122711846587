/*
 * Calls MessageBoxA with different button sets and default-button flags while a RecordedMessages
 * object is alive, checks each returned button, then compares the text gathered from all the
 * calls.
 */
#include "support/RecordedMessages.h"
#include "platform/win32.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(MessageBoxTest, IsRecordedAndAnsweredWithItsDefaultButton) {
    const testing_support::RecordedMessages messages;
    EXPECT_EQ(MessageBoxA(nullptr, "Could not setup a DirectX9 display. Now exiting.", "A problem has occured",
                          MB_TASKMODAL | MB_ICONWARNING),
              IDOK);
    EXPECT_EQ(MessageBoxA(nullptr, "line one\nline two\r\n", "Question", MB_YESNO | MB_DEFBUTTON2), IDNO);
    EXPECT_EQ(MessageBoxA(nullptr, nullptr, nullptr, MB_YESNOCANCEL | MB_DEFBUTTON3), IDCANCEL);
    EXPECT_EQ(MessageBoxA(nullptr, "t", "c", MB_OKCANCEL | MB_DEFBUTTON3), IDOK); // no third button: the first
    EXPECT_EQ(MessageBoxA(nullptr, "t", "c", MB_ABORTRETRYIGNORE | MB_DEFBUTTON2), IDRETRY);
    // Each call leaves three lines: flags in hex, caption, text. MB_YESNO | MB_DEFBUTTON2 is 4 +
    // 0x100, hence 0x104. Line breaks inside a text become a literal \n, and null strings become
    // empty lines.
    EXPECT_EQ(messages.text(), "0x2030\nA problem has occured\nCould not setup a DirectX9 display. Now exiting.\n"
                               "0x104\nQuestion\nline one\\nline two\\n\n"
                               "0x203\n\n\n"
                               "0x201\nc\nt\n"
                               "0x102\nc\nt\n");
}

} // namespace
