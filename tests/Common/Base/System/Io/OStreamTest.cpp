/*
 * Checks the text hkOstream produces for each kind of value, its line ends and flushing, and its
 * behaviour over writers, fixed memory, arrays and memory tracks. Most value checks pass through
 * written(), which runs an output function on a short-lived stream and returns the recorded bytes.
 * The stream shares ownership of its writer by reference count, and the last test follows those
 * counts when the writer is replaced.
 */
#include "support/BaseTestContext.h"
#include "Common/Base/Container/String/hkGrowableString.h"
#include "Common/Base/System/Io/OStream/hkOStream.h"
#include "support/RecordingStreamWriter.h"
#include "Common/Base/System/Io/Util/hkMemoryTrack.h"

#include <climits>
#include <cstdint>
#include <functional>
#include <string>

namespace {

class OStreamTest : public BaseTestContext {
protected:
    std::string written(const std::function<void(hkOstream&)>& output) {
        auto* sink = new RecordingStreamWriter();
        {
            hkOstream out(sink);
            output(out);
        }
        // The bytes are copied out before the release, since dropping the last reference ends the
        // sink's life.
        std::string bytes = sink->m_bytes;
        sink->removeReference();
        return bytes;
    }
};

TEST_F(OStreamTest, ValuesAreFormattedAsTheRuntimeDoes) {
    struct Case {
        std::function<void(hkOstream&)> output;
        std::string expected;
    };
    // The extreme values show that width and sign are kept: UINT_MAX sent through a signed type
    // would print as -1. A null string prints as "(null)", while an empty hkGrowableString prints
    // nothing.
    const Case cases[] = {
        {[](hkOstream& o) { o << static_cast<const char*>(nullptr); }, "(null)"},
        {[](hkOstream& o) { o << hkGrowableString(); }, ""},
        {[](hkOstream& o) { o << hkGrowableString("text"); }, "text"},
        {[](hkOstream& o) { o << 'c' << true << false; }, "ctruefalse"},
        {[](hkOstream& o) { o << hkInt16(-5) << ' ' << hkUint16(65535); }, "-5 65535"},
        {[](hkOstream& o) { o << hkInt32(INT_MIN) << ' ' << hkUint32(UINT_MAX); }, "-2147483648 4294967295"},
        {[](hkOstream& o) { o << hkInt64(INT64_MIN) << ' ' << hkUint64(UINT64_MAX); },
         "-9223372036854775808 18446744073709551615"},
        {[](hkOstream& o) { o << 1.5f; }, "1.500000"},
        {[](hkOstream& o) { o << reinterpret_cast<const void*>(0x1234); }, "0x1234"},
        {[](hkOstream& o) { o.printf("%d-%s", 3, "x"); }, "3-x"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(written(c.output), c.expected);
}

TEST_F(OStreamTest, EndOfLineIsCarriageReturnLineFeedAndFlushes) {
    auto* sink = new RecordingStreamWriter();
    {
        hkOstream out(sink);
        out << "a" << hkendl;
        // Flushes are counted while the stream is still alive, so nothing its destruction does can
        // affect the numbers. hkendl flushes once by itself; hkflush adds a flush but no bytes.
        EXPECT_EQ(sink->m_flushes, 1);
        out << hkflush;
        EXPECT_EQ(sink->m_flushes, 2);
    }
    EXPECT_EQ(sink->m_bytes, "a\r\n");
    sink->removeReference();
}

TEST_F(OStreamTest, LongFormattedTextIsCutAtTheFormatBuffer) {
    const std::string text(20000, 'z');
    const std::string out = written([&](hkOstream& o) { o.printf("%s", text.c_str()); });
    // printf drops the rest silently: 10023 of the 20000 characters arrive, with no mark of the
    // cut.
    EXPECT_EQ(out, std::string(10023, 'z'));
}

TEST_F(OStreamTest, StreamsOverMemoryArraysAndTracks) {
    char memory[6];
    {
        // With the last argument true, one of the 6 bytes is kept for the terminator: "abcde"
        // fits, the other three characters are dropped and the stream stops being ok.
        hkOstream out(memory, sizeof(memory), true);
        out << "abcdefgh";
        EXPECT_FALSE(out.isOk());
    }
    EXPECT_STREQ(memory, "abcde");

    hkArray<char> array;
    {
        hkOstream out(array);
        out << "x=" << 42;
    }
    // The array can be read as a C string, so a terminator follows the text.
    EXPECT_STREQ(array.begin(), "x=42");

    hkMemoryTrack track(4);
    {
        hkOstream out(&track);
        out << "0123456789";
    }
    // getSize() gives the bytes written, not a multiple of the 4 passed to the constructor.
    EXPECT_EQ(track.getSize(), 10);

    // The cast picks the constructor that takes a writer. Without a writer, output is discarded
    // and isOk() is false.
    hkOstream none(static_cast<hkStreamWriter*>(nullptr));
    none << "ignored";
    EXPECT_FALSE(none.isOk());
}

TEST_F(OStreamTest, WriterCanBeReplaced) {
    auto* first = new RecordingStreamWriter();
    auto* second = new RecordingStreamWriter();
    {
        hkOstream out(first);
        out << "1";
        out.setStreamWriter(second);
        out << "2";
        // Replacing the writer drops the stream's reference to the first, leaving the test's own,
        // and adds one to the second.
        EXPECT_EQ(first->getReferenceCount(), 1);
        EXPECT_EQ(second->getReferenceCount(), 2);
    }
    EXPECT_EQ(first->m_bytes, "1");
    EXPECT_EQ(second->m_bytes, "2");
    first->removeReference();
    second->removeReference();
}

} // namespace
