/*
 * Appends numbers, text and padding to one growing byte vector, low byte first, and overwrites
 * fields already written. A caller reserves zeros, notes the position, and patches the value in
 * once it is known.
 */
#include "content/tools/xact/ByteWriter.h"

#include <bit>
#include <stdexcept>

namespace Content::Xact {

void ByteWriter::f32(float value) {
    u32(std::bit_cast<std::uint32_t>(value));
}

void ByteWriter::text(std::string_view value) {
    bytes.insert(bytes.end(), value.begin(), value.end());
    u8(0);
}

void ByteWriter::fixedName(std::string_view value, std::size_t width) {
    if (value.size() >= width)
        throw std::length_error("name too long for its field: " + std::string(value));
    bytes.insert(bytes.end(), value.begin(), value.end());
    zeros(width - value.size());
}

// The outer remainder turns a full step into none: with alignment 4, size 10 gains 2 zeros and
// size 8 gains 0.
void ByteWriter::pad(std::size_t alignment) {
    zeros((alignment - bytes.size() % alignment) % alignment);
}

void ByteWriter::fileStart(std::string_view magic, std::uint16_t formatVersion, std::uint8_t platform) {
    bytes.insert(bytes.end(), magic.begin(), magic.end());
    u16(46);
    u16(formatVersion);
    u16(0);
    u64(0);
    u8(platform);
}

void ByteWriter::little(std::uint64_t value, int count) {
    for (int i = 0; i < count; ++i)
        bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// at() throws if a field runs past the end, so patching cannot grow the output.
void ByteWriter::patch(std::size_t at, std::uint64_t value, int count) {
    for (int i = 0; i < count; ++i)
        bytes.at(at + static_cast<std::size_t>(i)) = static_cast<std::uint8_t>(value >> (8 * i));
}

} // namespace Content::Xact
