#include "support/BaseTestContext.h"
#include "Common/Base/System/Io/Reader/Buffered/hkBufferedStreamReader.h"
#include "Common/Base/System/Io/Reader/MemoryTrack/hkMemoryTrackStreamReader.h"
#include "Common/Base/System/Io/Writer/MemoryTrack/hkMemoryTrackStreamWriter.h"

#include <string>
#include <vector>

namespace {

// A memory track of the bytes 0, 1, 2, ... (mod 251), read through readers the tests build over it.
class StreamReaderTest : public BaseTestContext {
protected:
    void fill(int n) {
        for (int i = 0; i < n; ++i)
            m_source.push_back(static_cast<char>(i % 251));
        m_track.append(m_source.data(), n);
    }
    void TearDown() override {
        for (hkStreamReader* reader : m_readers)
            reader->removeReference();
        m_track.clear();
        BaseTestContext::TearDown();
    }
    // A buffered reader of the given capacity over a reader of the track, released with the test.
    hkBufferedStreamReader& buffered(int capacity) {
        auto* track = new hkMemoryTrackStreamReader(&m_track, hkMemoryTrackStreamReader::MEMORY_INPLACE);
        auto* reader = new hkBufferedStreamReader(track, capacity);
        track->removeReference();
        m_readers.push_back(reader);
        return *reader;
    }
    std::string expected(int from, int n) const { return std::string(m_source.data() + from, n); }
    static std::string readString(hkStreamReader& reader, int n) {
        std::string out(n, '\0');
        out.resize(reader.read(out.data(), n));
        return out;
    }

    std::vector<char> m_source;
    hkMemoryTrack m_track{64};
    std::vector<hkStreamReader*> m_readers;
};

TEST_F(StreamReaderTest, MemoryTrackReadPastTheEndLeavesTheReaderNotOk) {
    fill(10);
    hkMemoryTrackStreamReader reader(&m_track, hkMemoryTrackStreamReader::MEMORY_INPLACE);
    char buffer[10];
    EXPECT_EQ(reader.read(buffer, 4), 4);
    EXPECT_TRUE(reader.isOk());
    EXPECT_EQ(reader.read(buffer, 10), 6);
    EXPECT_EQ(std::string(buffer, 6), expected(4, 6));
    EXPECT_FALSE(reader.isOk());
    EXPECT_EQ(reader.read(buffer, 1), 0);
}

TEST_F(StreamReaderTest, MemoryTrackSpansSectorsAndMovesWhole) {
    fill(200);
    EXPECT_EQ(m_track.getSize(), 200);
    char buffer[100];
    m_track.read(buffer, 100, 50);
    EXPECT_EQ(std::string(buffer, 100), expected(50, 100));

    hkMemoryTrack other(64);
    other.append("xyz", 3);
    m_track.appendTrack(other);
    EXPECT_EQ(other.getSize(), 0);
    EXPECT_EQ(m_track.getSize(), 203);
    m_track.read(buffer, 4, 199);
    EXPECT_EQ(std::string(buffer, 4), expected(199, 1) + "xyz");

    hkMemoryTrackStreamWriter writer(&m_track, hkMemoryTrackStreamWriter::TRACK_BORROW);
    writer.write("!", 1);
    EXPECT_EQ(writer.tell(), 204);
}

TEST_F(StreamReaderTest, BufferedReadsMatchTheSourceInAnyPieces) {
    fill(3000);
    for (const int piece : {1, 7, 511, 512, 513, 2999}) {
        hkBufferedStreamReader& reader = buffered(1024);
        std::string all;
        for (std::string got; !(got = readString(reader, piece)).empty();)
            all += got;
        EXPECT_EQ(all, expected(0, 3000)) << piece;
        EXPECT_FALSE(reader.isOk());
    }
}

TEST_F(StreamReaderTest, MarkRewindsAndTellCountsBufferedBytes) {
    fill(2000);
    hkBufferedStreamReader& reader = buffered(1024);
    EXPECT_TRUE(reader.markSupported());
    EXPECT_EQ(readString(reader, 1000), expected(0, 1000));
    EXPECT_EQ(reader.tell(), 1000);
    EXPECT_EQ(reader.setMark(300), HK_SUCCESS);
    // Crosses a refill: the bytes since the mark are kept.
    EXPECT_EQ(readString(reader, 200), expected(1000, 200));
    EXPECT_EQ(reader.rewindToMark(), HK_SUCCESS);
    EXPECT_EQ(readString(reader, 250), expected(1000, 250));
    EXPECT_EQ(reader.skip(50), 50);
    EXPECT_EQ(readString(reader, 10), expected(1300, 10));
}

// A mark is set exactly when setMark says so, and a rewind reports success exactly when the next byte read is the
// marked one: a reader without a buffer cannot keep a mark at all, and a limit beyond the buffer is refused
// without leaving a mark behind.
TEST_F(StreamReaderTest, RefusedMarkLeavesNoMarkAndRewindSaysWhatItDid) {
    struct Case {
        int capacity;
        int limit;
        bool marked;
    };
    const Case cases[] = {{0, 0, false},  {0, 3, false},   {16, 0, true},     {16, 3, true},
                          {16, 16, true}, {16, 17, false}, {1024, 300, true}, {1024, 2048, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.capacity) + " " + std::to_string(c.limit));
        m_track.clear();
        m_source.clear();
        fill(100);
        hkBufferedStreamReader& reader = buffered(c.capacity);
        EXPECT_EQ(readString(reader, 2), expected(0, 2));
        EXPECT_EQ(reader.setMark(c.limit), c.marked ? HK_SUCCESS : HK_FAILURE);
        EXPECT_EQ(readString(reader, 3), expected(2, 3));
        EXPECT_EQ(reader.rewindToMark(), c.marked ? HK_SUCCESS : HK_FAILURE);
        EXPECT_EQ(readString(reader, 1), expected(c.marked ? 2 : 5, 1));
    }
}

TEST_F(StreamReaderTest, MarkPastItsLimitIsDroppedAtTheNextRefill) {
    fill(3000);
    hkBufferedStreamReader& reader = buffered(512);
    readString(reader, 400);
    reader.setMark(100);
    EXPECT_EQ(readString(reader, 300), expected(400, 300));
    EXPECT_EQ(reader.rewindToMark(), HK_FAILURE);
}

// A mark whose kept bytes fill the whole buffer gives way instead of leaving no room to read into.
TEST_F(StreamReaderTest, MarkThatFillsTheBufferDoesNotStallReading) {
    fill(3000);
    hkBufferedStreamReader& reader = buffered(512);
    EXPECT_EQ(reader.setMark(512), HK_SUCCESS);
    EXPECT_EQ(readString(reader, 1000), expected(0, 1000));
    EXPECT_EQ(reader.rewindToMark(), HK_FAILURE);
}

// Kept bytes that would end on a 512-byte boundary beyond a buffer of another size start at its front instead.
TEST_F(StreamReaderTest, KeptBytesStayInsideABufferOfAnySize) {
    fill(3000);
    hkBufferedStreamReader& reader = buffered(600);
    readString(reader, 10);
    EXPECT_EQ(reader.setMark(590), HK_SUCCESS);
    EXPECT_EQ(readString(reader, 595), expected(10, 595));
    EXPECT_EQ(reader.rewindToMark(), HK_SUCCESS);
    EXPECT_EQ(readString(reader, 600), expected(10, 600));
}

// Kept bytes whose 512-byte boundary is the buffer's end would leave no room to read into; they move to the front.
TEST_F(StreamReaderTest, KeptBytesEndingAtTheBufferEndLeaveRoomToRead) {
    fill(5000);
    struct Case {
        int capacity;
        int before; // bytes read before the mark is set
        int limit;  // the mark's limit: the bytes from the mark to the buffer's end
    };
    const Case cases[] = {{1024, 24, 1000}, {512, 12, 500}, {1536, 400, 1136}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "capacity " << c.capacity << ", mark after " << c.before);
        hkBufferedStreamReader& reader = buffered(c.capacity);
        // Lengths first, so that a short read says so instead of printing kilobytes.
        auto expectRead = [&](int n, int from, int available) {
            const std::string got = readString(reader, n);
            ASSERT_EQ(int(got.size()), available) << "reading " << n << " from " << from;
            EXPECT_TRUE(got == expected(from, available)) << "reading " << n << " from " << from;
        };
        expectRead(c.before, 0, c.before);
        EXPECT_EQ(reader.setMark(c.limit), HK_SUCCESS);
        expectRead(c.limit + 1, c.before, c.limit + 1);
        EXPECT_EQ(reader.rewindToMark(), HK_SUCCESS);
        expectRead(c.limit, c.before, c.limit);
        const int rest = 5000 - c.before - c.limit;
        expectRead(rest + 1, c.before + c.limit, rest);
        EXPECT_FALSE(reader.isOk());
    }
}

TEST_F(StreamReaderTest, ReaderWithoutABufferReadsStraightThrough) {
    fill(3000);
    hkBufferedStreamReader& reader = buffered(0);
    EXPECT_FALSE(reader.markSupported());
    EXPECT_EQ(readString(reader, 100), expected(0, 100));
    EXPECT_EQ(reader.skip(100), 100);
    EXPECT_EQ(readString(reader, 2801).size(), 2800u);
    EXPECT_FALSE(reader.isOk());
}

TEST_F(StreamReaderTest, SeekDropsTheBufferAndTheMark) {
    fill(100);
    hkBufferedStreamReader& reader = buffered(64);
    readString(reader, 10);
    reader.setMark(10);
    EXPECT_FALSE(reader.seekTellSupported());
    EXPECT_EQ(reader.seek(0, HK_STREAM_SET), HK_FAILURE);
    EXPECT_EQ(reader.rewindToMark(), HK_FAILURE);
}

TEST_F(StreamReaderTest, SkipAndReadByteOfTheBaseReader) {
    fill(600);
    hkMemoryTrackStreamReader reader(&m_track, hkMemoryTrackStreamReader::MEMORY_INPLACE);
    EXPECT_EQ(reader.hkStreamReader::skip(550), 550);
    EXPECT_EQ(reader.readByte(), 550 % 251);
    EXPECT_EQ(reader.hkStreamReader::skip(100), 49);
    EXPECT_EQ(reader.readByte(), -1);
}

} // namespace
