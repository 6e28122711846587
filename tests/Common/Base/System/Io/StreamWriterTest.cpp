/*
 * Compares what the writers accept and report with what arrives at their target. A buffered writer
 * runs over memory the caller owns or in front of a recording sink, an array writer grows an
 * hkArray, and a CRC writer yields a checksum. Buffered bytes reach the sink when the buffer
 * fills, on flush or when the writer is destroyed. The sink is therefore read again after the
 * writer's scope closes, under the reference the test still holds.
 */
#include "support/BaseTestContext.h"
#include "support/RecordingStreamWriter.h"
#include "Common/Base/System/Io/Writer/Array/hkArrayStreamWriter.h"
#include "Common/Base/System/Io/Writer/Buffered/hkBufferedStreamWriter.h"
#include "Common/Base/System/Io/Writer/Crc/hkCrc32StreamWriter.h"

#include <cstring>
#include <string>

namespace {

using StreamWriterTest = BaseTestContext;

TEST_F(StreamWriterTest, TextBufferKeepsWhatFitsZeroTerminated) {
    char memory[8];
    // The filler makes the terminator visible: the string comparison needs a zero that the writer
    // stored itself, which takes one of the 8 bytes and leaves 7 for text.
    std::memset(memory, '#', sizeof(memory));
    hkBufferedStreamWriter writer(memory, sizeof(memory), true);
    EXPECT_TRUE(writer.isOk());
    EXPECT_EQ(writer.write("abcdefghij", 10), 7);
    EXPECT_STREQ(memory, "abcdefg");
    EXPECT_FALSE(writer.isOk());
    EXPECT_EQ(writer.tell(), 7);
}

TEST_F(StreamWriterTest, SeekingInCallerMemoryStaysInsideIt) {
    // HK_STREAM_END counts back from the used bytes, not from the capacity: 4 - 3 = 1. A target
    // outside the memory fails yet still moves to the nearer end: 4 + 9 = 13 stops at 6, and 4 - 5
    // = -1 stops at 0.
    struct Case {
        int offset;
        hkSeekWhence whence;
        hkResult result;
        int used;
    };
    // Each case starts with 4 of 6 bytes used.
    const Case cases[] = {
        {2, HK_STREAM_SET, HK_SUCCESS, 2}, {-1, HK_STREAM_SET, HK_FAILURE, 0}, {1, HK_STREAM_CUR, HK_SUCCESS, 5},
        {9, HK_STREAM_CUR, HK_FAILURE, 6}, {3, HK_STREAM_END, HK_SUCCESS, 1},  {5, HK_STREAM_END, HK_FAILURE, 0},
    };
    for (const Case& c : cases) {
        char memory[6];
        hkBufferedStreamWriter writer(memory, sizeof(memory), false);
        writer.write("abcd", 4);
        EXPECT_EQ(writer.seek(c.offset, c.whence), c.result) << c.offset << " " << c.whence;
        EXPECT_EQ(writer.getNumBytesUsed(), c.used) << c.offset << " " << c.whence;
    }
}

TEST_F(StreamWriterTest, BufferedWritesArriveOnceAndInOrder) {
    auto* sink = new RecordingStreamWriter();
    {
        hkBufferedStreamWriter writer(sink, 8);
        EXPECT_EQ(writer.write("abc", 3), 3);
        EXPECT_TRUE(sink->m_bytes.empty());
        // 3 + 18 = 21 bytes: two full buffers of 8 go to the sink and the last 5 wait.
        EXPECT_EQ(writer.write("defghijklmnopqrstu", 18), 18);
        EXPECT_EQ(sink->m_bytes, "abcdefghijklmnop");
        EXPECT_EQ(writer.tell(), -1);
        writer.flush();
        EXPECT_EQ(sink->m_bytes, "abcdefghijklmnopqrstu");
        EXPECT_EQ(sink->m_flushes, 1);
        // Still in the buffer when the scope ends, so it is the writer's destructor that delivers
        // it.
        writer.write("v", 1);
    }
    EXPECT_EQ(sink->m_bytes, "abcdefghijklmnopqrstuv");
    sink->removeReference();
}

// A flush that gets only part of the buffer out keeps just the rest: nothing is sent twice.
TEST_F(StreamWriterTest, PartialFlushDropsWhatWasWritten) {
    auto* sink = new RecordingStreamWriter();
    sink->m_maxPerWrite = 3;
    sink->m_failingCall = 1;
    {
        hkBufferedStreamWriter writer(sink, 8);
        // The sink takes abc and then fails, so defgh stays buffered and the caller has to offer
        // ij again.
        EXPECT_EQ(writer.write("abcdefghij", 10), 8);
        EXPECT_EQ(sink->m_bytes, "abc");
        EXPECT_EQ(writer.getNumBytesUsed(), 5);
        EXPECT_EQ(writer.write("ij", 2), 2);
    }
    EXPECT_EQ(sink->m_bytes, "abcdefghij");
    sink->removeReference();
}

TEST_F(StreamWriterTest, ArrayWriterAppendsAndKeepsAZeroAfterTheText) {
    hkArray<char> array;
    array.pushBack('a');
    array.pushBack('b');
    auto* writer = new hkArrayStreamWriter(&array, hkArrayStreamWriter::ARRAY_BORROW);
    EXPECT_EQ(writer->tell(), 2);
    EXPECT_EQ(writer->write("cd", 2), 2);
    EXPECT_EQ(array.getSize(), 4);
    EXPECT_STREQ(array.begin(), "abcd");
    EXPECT_EQ(writer->seek(1, HK_STREAM_SET), HK_SUCCESS);
    writer->write("X", 1);
    EXPECT_STREQ(array.begin(), "aXcd");
    EXPECT_EQ(writer->seek(-1, HK_STREAM_SET), HK_FAILURE);
    EXPECT_EQ(writer->tell(), 2);
    EXPECT_EQ(writer->seek(7, HK_STREAM_SET), HK_SUCCESS);
    EXPECT_EQ(array.getSize(), 7);
    // Eight bytes are read from an array of size 7: the last is the zero kept past its size.
    EXPECT_EQ(std::string(array.begin(), 8), std::string("aXcd\0\0\0\0", 8));
    EXPECT_EQ(writer->seek(2, HK_STREAM_END), HK_SUCCESS);
    EXPECT_EQ(writer->tell(), 5);
    writer->clear();
    EXPECT_EQ(array.getSize(), 0);
    EXPECT_STREQ(array.begin(), "");
    writer->removeReference();
}

TEST_F(StreamWriterTest, CrcOfTheCheckTextAndOfPieces) {
    hkCrc32StreamWriter empty;
    EXPECT_EQ(empty.getCrc(), 0u);
    hkCrc32StreamWriter whole;
    whole.write("123456789", 9);
    EXPECT_EQ(whole.getCrc(), 0xCBF43926u);
    hkCrc32StreamWriter pieces;
    pieces.write("1234", 4);
    pieces.write("56789", 5);
    EXPECT_EQ(pieces.getCrc(), 0xCBF43926u);
    hkCrc32StreamWriter first;
    first.write("12345", 5);
    // The constructor takes a finished CRC, so a checksum can be carried from one writer to the
    // next.
    hkCrc32StreamWriter continued(first.getCrc());
    continued.write("6789", 4);
    EXPECT_EQ(continued.getCrc(), 0xCBF43926u);
    EXPECT_EQ(whole.tell(), -1);
    EXPECT_EQ(whole.seek(0, HK_STREAM_SET), HK_FAILURE);
}

} // namespace
