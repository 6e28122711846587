#pragma once
// Bounded little-endian reading of our binary formats held in memory (audio banks, shader containers, DDS
// images, mesh records). A read past the end gives 0 (or an empty text or view) and marks the reader failed, and
// a failed reader stays failed, so a parser reads a whole record and checks failed() once.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace platform {

class ByteReader {
public:
    explicit ByteReader(std::span<const std::uint8_t> bytes) : bytes(bytes) {}
    ByteReader(const unsigned char* data, std::size_t size) : bytes(data, size) {}

    std::uint8_t u8() { return static_cast<std::uint8_t>(little(1)); }
    std::uint16_t u16() { return static_cast<std::uint16_t>(little(2)); }
    std::uint32_t u32() { return static_cast<std::uint32_t>(little(4)); }
    std::uint64_t u64() { return little(8); }
    float f32();
    void skip(std::uint64_t count);
    // A view of the next count bytes, which stay owned by the caller's buffer.
    std::string_view view(std::size_t count);
    // A zero-terminated text; fails when no zero comes before the end.
    std::string text();
    // A text in a fixed field of the given width, which must hold its terminating zero.
    std::string fixedName(std::size_t width);

    std::size_t position() const { return at; }
    std::size_t size() const { return bytes.size(); }
    std::size_t remaining() const { return bytes.size() - at; }
    bool atEnd() const { return at == bytes.size(); }
    bool failed() const { return broken; }
    // Marks the input malformed for a reason the reader cannot see (a value out of range).
    void fail() { broken = true; }
    // Fails unless the condition holds; returns it.
    bool expect(bool condition);
    // Reads the four-character magic; fails unless it is the given one.
    void expectMagic(std::string_view magic);

private:
    std::uint64_t little(int count);

    std::span<const std::uint8_t> bytes;
    std::size_t at = 0;
    bool broken = false;
};

} // namespace platform
