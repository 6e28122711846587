/*
 * Checks ByteReader against one constant seven-byte buffer. The first test walks it front to back
 * with reads that all fit, so position, byte order and end detection are checked as one chain. The
 * second gives each oversized request a new reader and then probes the state it leaves.
 */
#include "platform/byte_reader.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

namespace {

// Seven bytes leave a request for eight exactly one short, which the overrun cases rely on.
constexpr std::array<std::uint8_t, 7> byteReaderBytes{0x01, 0x02, 0x03, 0x04, 'a', 'b', 0x00};

TEST(ByteReaderTest, ReadsLittleEndianFieldsAndViewsIntoTheCallersBuffer) {
    platform::ByteReader reader(byteReaderBytes);
    // The low byte comes first: 0x01 + (0x02 << 8) = 0x0201.
    EXPECT_EQ(reader.u16(), 0x0201u);
    EXPECT_EQ(reader.u8(), 0x03u);
    EXPECT_EQ(reader.u8(), 0x04u);
    const std::string_view letters = reader.view(2);
    EXPECT_EQ(letters, "ab");
    // Equal text could be a copy; equal addresses prove a view, at offset 2 + 1 + 1 = 4.
    EXPECT_EQ(static_cast<const void*>(letters.data()), static_cast<const void*>(byteReaderBytes.data() + 4));
    EXPECT_EQ(reader.remaining(), 1u);
    reader.skip(1);
    EXPECT_TRUE(reader.atEnd());
    EXPECT_FALSE(reader.failed());
}

// A read that does not fit gives nothing, moves nothing, and leaves the reader failed for every later read,
// even one that would fit: a parser checks failed() once after a whole record.
TEST(ByteReaderTest, AReadPastTheEndFailsForGood) {
    struct Case {
        const char* name;
        void (*overrun)(platform::ByteReader&);
    };
    const Case cases[] = {
        {"u64", [](platform::ByteReader& reader) { EXPECT_EQ(reader.u64(), 0u); }},
        {"view", [](platform::ByteReader& reader) { EXPECT_TRUE(reader.view(8).empty()); }},
        {"skip", [](platform::ByteReader& reader) { reader.skip(8); }},
        {"fixedName", [](platform::ByteReader& reader) { EXPECT_EQ(reader.fixedName(8), ""); }},
        {"view of the largest size", [](platform::ByteReader& reader) { EXPECT_TRUE(reader.view(SIZE_MAX).empty()); }},
        {"skip of the largest size", [](platform::ByteReader& reader) { reader.skip(UINT64_MAX); }},
        {"fixedName of the largest size",
         [](platform::ByteReader& reader) { EXPECT_EQ(reader.fixedName(SIZE_MAX), ""); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Failure sticks, so a shared reader would carry it into the next case.
        platform::ByteReader reader(byteReaderBytes);
        c.overrun(reader);
        EXPECT_TRUE(reader.failed());
        EXPECT_EQ(reader.position(), 0u);
        // The byte here is 0x01, so 0 shows a refused read.
        EXPECT_EQ(reader.u8(), 0u);
        EXPECT_TRUE(reader.view(0).empty());
        EXPECT_EQ(reader.position(), 0u);
        EXPECT_TRUE(reader.failed());
    }
}

} // namespace
