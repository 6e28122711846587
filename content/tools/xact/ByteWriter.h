#pragma once
// Little-endian byte output with back-patching, for the bank writers.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace Content::Xact {

class ByteWriter {
public:
    std::size_t position() const { return bytes.size(); }
    std::uint32_t offset() const { return static_cast<std::uint32_t>(bytes.size()); }

    void u8(std::uint8_t value) { bytes.push_back(value); }
    void u16(std::uint16_t value) { little(value, 2); }
    void u32(std::uint32_t value) { little(value, 4); }
    void u64(std::uint64_t value) { little(value, 8); }
    void f32(float value);
    void zeros(std::size_t count) { bytes.insert(bytes.end(), count, 0); }
    // The text and its terminating zero.
    void text(std::string_view value);
    // A name field of fixed width: the text, then zeros; the text must leave room for one zero.
    void fixedName(std::string_view value, std::size_t width);
    void pad(std::size_t alignment);
    // The start of settings and sound-bank files: magic, content version 46, the format version, a checksum
    // and a time that nobody checks (0), the platform.
    void fileStart(std::string_view magic, std::uint16_t formatVersion, std::uint8_t platform);

    void patch16(std::size_t at, std::uint16_t value) { patch(at, value, 2); }
    void patch32(std::size_t at, std::uint32_t value) { patch(at, value, 4); }

    std::vector<std::uint8_t> bytes;

private:
    void little(std::uint64_t value, int count);
    void patch(std::size_t at, std::uint64_t value, int count);
};

} // namespace Content::Xact
