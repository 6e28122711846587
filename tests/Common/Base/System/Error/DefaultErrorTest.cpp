/*
 * Checks how hkDefaultError formats, filters and answers reports, and what the report macros and
 * the module's own entries send out. The earlier tests call the fixture's own handler, which
 * passes each finished line through recordDefaultErrorLine into m_lines. The last two go through
 * the report sites instead and read reports() and s_debugBreaks, which come with BaseTestContext.
 * hkErrStream, which builds message text in a caller's buffer, is tested apart from both.
 */
#include "support/BaseTestContext.h"
#include "Common/Base/System/Error/hkDefaultError.h"
#include "Common/Base/System/Error/hkErrStream.h"

#include <gmock/gmock.h>

#include <optional>
#include <string>
#include <vector>

namespace {

// The handler gives its user pointer back as void*, so the cast must name the very type whose
// address SetUp passes. The text is copied into a string and stays readable after the call.
void recordDefaultErrorLine(const char* text, void* lines) {
    static_cast<std::vector<std::string>*>(lines)->push_back(text);
}

// A default error handler whose report lines the test reads; it lives while the test's memory is installed.
class DefaultErrorTest : public BaseTestContext {
protected:
    void SetUp() override {
        BaseTestContext::SetUp();
        m_storage.emplace(recordDefaultErrorLine, &m_lines);
    }
    void TearDown() override {
        m_storage.reset();
        BaseTestContext::TearDown();
    }

    std::vector<std::string> m_lines;
    hkDefaultError& handler() { return *m_storage; }

    // Optional because the fixture is constructed before SetUp runs: the handler can be built
    // after the base has set up and destroyed before the base tears down.
    std::optional<hkDefaultError> m_storage;
};

TEST_F(DefaultErrorTest, ReportLineNamesPlaceIdKindAndText) {
    struct Case {
        hkError::Message kind;
        const char* name;
        int answer;
    };
    // Only assert and error are answered with 1. Kind 7 matches no name, so its line has nothing
    // between the two spaces before the colon, and the answer is 0.
    const Case cases[] = {
        {hkError::MESSAGE_REPORT, "Report", 0},    {hkError::MESSAGE_WARNING, "Warning", 0},
        {hkError::MESSAGE_ASSERT, "Assert", 1},    {hkError::MESSAGE_ERROR, "Error", 1},
        {static_cast<hkError::Message>(7), "", 0},
    };
    for (const Case& c : cases) {
        m_lines.clear();
        EXPECT_EQ(handler().message(c.kind, 16, "text", "file.cpp", 12), c.answer) << c.name;
        EXPECT_EQ(m_lines, std::vector<std::string>{std::string("file.cpp(12): [0x00000010] ") + c.name + " : text\n"});
    }
    m_lines.clear();
    handler().message(hkError::MESSAGE_WARNING, 0x2BEBBA62, "t", "f", 1);
    EXPECT_EQ(m_lines[0], "f(1): [0x2BEBBA62] Warning : t\n");
}

TEST_F(DefaultErrorTest, LongTextIsCutTo2047Characters) {
    const std::string text(3000, 'x');
    // The limit covers the whole line: the prefix "f(1): [0x00000001] Warning : " takes 29
    // characters, which leaves room for 2018 of the 3000 x, and the closing newline is lost.
    handler().message(hkError::MESSAGE_WARNING, 1, text.c_str(), "f", 1);
    ASSERT_EQ(m_lines.size(), 1u);
    EXPECT_EQ(m_lines[0].size(), 2047u);
    EXPECT_EQ(m_lines[0].back(), 'x');
}

TEST_F(DefaultErrorTest, DisabledIdsAreSilentUntilEnabledAgain) {
    handler().setEnabled(5, false);
    EXPECT_FALSE(handler().isEnabled(5));
    EXPECT_TRUE(handler().isEnabled(6));
    // A disabled id is answered with 0 even for an error; the same call gives 1 once the id is
    // enabled.
    EXPECT_EQ(handler().message(hkError::MESSAGE_ERROR, 5, "t", "f", 1), 0);
    EXPECT_TRUE(m_lines.empty());
    handler().setEnabled(5, true);
    EXPECT_EQ(handler().message(hkError::MESSAGE_ERROR, 5, "t", "f", 1), 1);
    handler().setEnabled(5, false);
    handler().setEnabled(6, false);
    handler().enableAll();
    EXPECT_TRUE(handler().isEnabled(5));
    EXPECT_TRUE(handler().isEnabled(6));
}

TEST_F(DefaultErrorTest, IdMinusOneTakesTheInnermostSection) {
    handler().sectionBegin(0x100, "outer");
    handler().sectionBegin(0x200, "inner");
    handler().message(hkError::MESSAGE_WARNING, -1, "t", "f", 1);
    EXPECT_EQ(m_lines.back(), "f(1): [0x00000200] Warning : t\n");
    handler().setEnabled(0x200, false);
    // The section's id replaces -1 before the enabled check, so disabling 0x200 silences this
    // message and the count stays at the one line from before.
    handler().message(hkError::MESSAGE_WARNING, -1, "t", "f", 1);
    EXPECT_EQ(m_lines.size(), 1u);
    handler().sectionEnd();
    handler().message(hkError::MESSAGE_WARNING, -1, "t", "f", 1);
    EXPECT_EQ(m_lines.back(), "f(1): [0x00000100] Warning : t\n");
    handler().sectionEnd();
    handler().sectionEnd(); // one end too many changes nothing
    // With no section open, -1 is kept and printed as unsigned.
    handler().message(hkError::MESSAGE_WARNING, -1, "t", "f", 1);
    EXPECT_EQ(m_lines.back(), "f(1): [0xFFFFFFFF] Warning : t\n");
}

TEST_F(DefaultErrorTest, ErrStreamBuildsATerminatedTextThatStopsAtTheWriter) {
    char buffer[hkErrStream::REPORT_BUFFER_SIZE];
    {
        hkErrStream text(buffer, sizeof(buffer));
        text << "id " << 42 << " at " << 1.5f;
    }
    EXPECT_STREQ(buffer, "id 42 at 1.500000");
    {
        hkErrStream text(buffer, sizeof(buffer));
        // The 1000 characters must exceed the usable space for this case to hold. Text may fill at
        // most REPORT_BUFFER_SIZE less WRITER_FOOTPRINT; the lower bound below accepts up to 16
        // characters fewer.
        text << std::string(1000, 'w').c_str();
        EXPECT_FALSE(text.isOk());
    }
    const std::string cut(buffer);
    EXPECT_EQ(cut, std::string(cut.size(), 'w'));
    EXPECT_LE(cut.size(), size_t(hkErrStream::REPORT_BUFFER_SIZE - hkErrStream::WRITER_FOOTPRINT));
    EXPECT_GE(cut.size(), size_t(hkErrStream::REPORT_BUFFER_SIZE - hkErrStream::WRITER_FOOTPRINT - 16));
}

TEST_F(DefaultErrorTest, ReportSitesStopOnlyForErrorsTheHandlerStops) {
    HK_WARN(0x11, "warned " << 1);
    EXPECT_EQ(s_debugBreaks, 0);
    HK_ERROR(0x12, "failed " << 2);
    EXPECT_EQ(s_debugBreaks, 1);
    ASSERT_EQ(reports().size(), 2u);
    EXPECT_EQ(reports()[0].text, "warned 1");
    EXPECT_EQ(reports()[1].kind, hkError::MESSAGE_ERROR);
    EXPECT_EQ(reports()[1].id, 0x12u);
}

TEST_F(DefaultErrorTest, TheModulesOwnEntries) {
    // The fixture holds the one reference, hence the count of 1. The object's address differs
    // between runs, so the text is matched in pieces around it.
    hkReferenceCountError(&handler(), "here");
    hkErrorText("plain");
    ASSERT_EQ(reports().size(), 2u);
    EXPECT_EQ(reports()[0].id, 0x2C66F2D8u);
    EXPECT_EQ(reports()[0].line, 31);
    EXPECT_THAT(reports()[0].text, testing::StartsWith("Reference count error on object 0x"));
    EXPECT_THAT(reports()[0].text, testing::HasSubstr(" with ref count of 1 in here.\n * Are you calling delete"));
    EXPECT_THAT(reports()[0].text, testing::EndsWith(" * Do you have more than 32768 references? (unlikely)\n"));
    EXPECT_EQ(reports()[1].id, 0x2636FE25u);
    EXPECT_EQ(reports()[1].line, 38);
    EXPECT_EQ(reports()[1].text, "plain");
    EXPECT_EQ(s_debugBreaks, 2);
}

} // namespace
