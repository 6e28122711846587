/*
 * Checks the bytes hkOArchive sends to a stream writer, to fixed memory and to an hkArray, with
 * and without byte swapping. A RecordingStreamWriter keeps both the bytes and the size of each
 * write call, so the tests can see how arrays are split as well as what they contain. The test
 * keeps its own reference to the sink, which therefore outlives the archive and can still be
 * inspected.
 */
#include "support/BaseTestContext.h"
#include "Common/Base/Container/Array/hkArray.h"
#include "Common/Base/System/Io/OArchive/hkOArchive.h"
#include "support/RecordingStreamWriter.h"

#include <functional>
#include <string>
#include <vector>

namespace {

class OArchiveTest : public BaseTestContext {
protected:
    void SetUp() override {
        BaseTestContext::SetUp();
        m_sink = new RecordingStreamWriter();
    }
    void TearDown() override {
        m_sink->removeReference();
        BaseTestContext::TearDown();
    }
    RecordingStreamWriter* m_sink = nullptr;
};

TEST_F(OArchiveTest, ValuesGoOutLittleEndianOrSwappedBigEndian) {
    struct Case {
        std::function<void(hkOArchive&)> write;
        std::string littleEndian;
    };
    // Each expectation is written unswapped. Strings with zero bytes need an explicit length, or
    // they would end at the first zero: 1.0f is 0x3F800000 and goes out as 00 00 80 3F.
    const Case cases[] = {
        {[](hkOArchive& a) { a.write8(-2); }, "\xFE"},
        {[](hkOArchive& a) { a.write16u(0x0102); }, "\x02\x01"},
        {[](hkOArchive& a) { a.write32(0x01020304); }, "\x04\x03\x02\x01"},
        {[](hkOArchive& a) { a.writeFloat32(1.0f); }, std::string("\x00\x00\x80\x3F", 4)},
        {[](hkOArchive& a) { a.write64u(0x0102030405060708ull); }, "\x08\x07\x06\x05\x04\x03\x02\x01"},
        {[](hkOArchive& a) { a.writeDouble64(2.0); }, std::string("\x00\x00\x00\x00\x00\x00\x00\x40", 8)},
    };
    for (const Case& c : cases) {
        for (const bool swap : {false, true}) {
            // Recorded bytes accumulate, so each combination gets a new sink.
            auto* sink = new RecordingStreamWriter();
            {
                hkOArchive archive(sink, swap);
                c.write(archive);
            }
            // Reversing the whole string equals swapping only because each case writes a single
            // value.
            const std::string expected =
                swap ? std::string(c.littleEndian.rbegin(), c.littleEndian.rend()) : c.littleEndian;
            EXPECT_EQ(sink->m_bytes, expected) << (swap ? "swapped" : "native");
            sink->removeReference();
        }
    }
}

TEST_F(OArchiveTest, SwappedArraysGoOutInChunksOf512Bytes) {
    std::vector<hkUint16> values(300);
    for (int i = 0; i < 300; ++i)
        values[i] = static_cast<hkUint16>(0x0100 + i);
    hkOArchive archive(m_sink, true);
    archive.writeArray16u(values.data(), 300);
    // 300 values of 2 bytes make 600 bytes, sent as 512 and then 88.
    EXPECT_EQ(m_sink->m_chunks, (std::vector<int>{512, 88}));
    ASSERT_EQ(m_sink->m_bytes.size(), 600u);
    EXPECT_EQ(static_cast<hkUint8>(m_sink->m_bytes[598]), 0x02); // 0x022B, most significant byte first
    EXPECT_EQ(static_cast<hkUint8>(m_sink->m_bytes[599]), 0x2B);

    archive.writeRaw("\x01\x02", 2); // never swapped
    EXPECT_EQ(m_sink->m_bytes.substr(600), "\x01\x02");
}

// A failed chunk fails the whole write, and nothing after it goes out to leave a gap.
TEST_F(OArchiveTest, AnyFailedChunkFailsTheWrite) {
    std::vector<hkInt16> values(600, 7);
    // Calls count from 0, so this fails the second chunk. The 1200 bytes would go out as 512, 512
    // and 176; the failed call is recorded too, and the last 176 bytes are never offered.
    m_sink->m_failingCall = 1;
    hkOArchive archive(m_sink, true);
    EXPECT_EQ(archive.writeArrayGeneric(values.data(), 2, 600), HK_FAILURE);
    EXPECT_EQ(m_sink->m_chunks, (std::vector<int>{512, 512}));
    // No call has number -1, so writes succeed again. The same archive is reused: an earlier
    // failure does not block later writes.
    m_sink->m_failingCall = -1;
    EXPECT_EQ(archive.writeArrayGeneric(values.data(), 2, 600), HK_SUCCESS);
}

TEST_F(OArchiveTest, ArchivesOverMemoryAndArrays) {
    char memory[4];
    {
        hkOArchive archive(static_cast<void*>(memory), 4);
        archive.write32u(0xA1B2C3D4u);
        // The four bytes are already full, so one more byte is refused.
        EXPECT_EQ(archive.writeArrayGeneric("x", 1, 1), HK_FAILURE);
    }
    EXPECT_EQ(static_cast<hkUint8>(memory[0]), 0xD4);
    hkArray<char> array;
    {
        hkOArchive archive(array, true);
        archive.write16(0x0A0B);
    }
    // The size is exactly the 2 bytes written, with no terminator counted.
    EXPECT_EQ(std::string(array.begin(), array.getSize()), "\x0A\x0B");
}

} // namespace
