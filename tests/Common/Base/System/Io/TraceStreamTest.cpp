/*
 * Sends messages through a trace stream and compares its counter and the text that comes out.
 * Messages pass the title filter first, then are counted, and are formatted into an hkOstream that
 * appends to an array. The cases share one trace and one array, so they depend on their order:
 * each expected counter builds on the messages before it.
 */
#include "Common/Base/System/Io/OStream/hkOStream.h"
#include "Common/Base/System/Io/TraceStream/hkTraceStream.h"
#include "support/BaseTestContext.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

class TraceStreamTest : public BaseTestContext {};

TEST_F(TraceStreamTest, TitlesFilterCountAndNumberTheMessages) {
    hkTraceStream* trace = static_cast<hkTraceStream*>(hkTraceStream::create());
    hkTraceStream::Title disabled = {"solver"};
    trace->m_titles.pushBack(disabled);

    // Without a stream the message is counted and goes nowhere.
    trace->printf("broadphase", "pairs %d\n", 3);
    EXPECT_EQ(trace->m_counter, 1);

    hkArray<char> text;
    hkOstream* stream = new hkOstream(text);
    trace->m_stream = stream;
    // Longer than the 1024 bytes a message may have, so the cut shows in the output.
    const std::string longMessage(2000, 'x');
    const wchar_t euro[] = {0x20AC, 0};
    struct Case {
        const char* name;
        std::function<void()> print;
        int counter;
        std::string written;
    };
    // In the numbered case the # is replaced by the counter, already raised for this message,
    // right-aligned in four columns.
    const Case cases[] = {
        {"a disabled title is dropped uncounted", [&] { trace->printf("solver", "iterations %d\n", 4); }, 1, ""},
        {"a null title passes", [&] { trace->printf(nullptr, "plain\n"); }, 2, "plain\n"},
        {"a format starting with # is numbered", [&] { trace->printf("broadphase", "#pairs %d\n", 7); }, 3,
         "   3\t\tpairs 7\n"},
        {"a message is cut at 1024 bytes", [&] { trace->printf("long", "%s", longMessage.c_str()); }, 4,
         std::string(1024, 'x')},
        // The C locale cannot write the euro sign: the formatting fails part-way, and what it did not write is
        // not sent on.
        {"a message that fails to format writes only what was formatted",
         [&] { trace->printf("wide", "abc%ls", euro); }, 5, "abc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The array keeps the text of earlier cases, so just the part added after this point is
        // compared.
        const int before = text.getSize();
        c.print();
        EXPECT_EQ(trace->m_counter, c.counter);
        EXPECT_EQ(std::string(text.begin() + before, text.end()), c.written);
    }
    stream->removeReference();
    trace->removeReference();
}

} // namespace
