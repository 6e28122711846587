/*
 * Reads values from a byte span by moving one position forward, checking the bytes left before
 * each move. The numeric reads go through little, and the first failure sets a flag that makes
 * later reads return empty values without moving.
 */
#include "platform/byte_reader.h"

#include <bit>
#include <cstring>

namespace platform {

float ByteReader::f32() {
    return std::bit_cast<float>(u32());
}

void ByteReader::skip(std::uint64_t count) {
    // The position never passes the end, so this subtraction cannot wrap, whereas adding a huge
    // count to the position could.
    if (broken || count > bytes.size() - at) {
        broken = true;
        return;
    }
    at += static_cast<std::size_t>(count);
}

std::string_view ByteReader::view(std::size_t count) {
    const std::size_t start = at;
    skip(count);
    if (broken)
        return {};
    return {reinterpret_cast<const char*>(bytes.data() + start), count};
}

std::string ByteReader::text() {
    if (broken || at == bytes.size()) {
        broken = true;
        return {};
    }
    const void* zero = std::memchr(bytes.data() + at, 0, bytes.size() - at);
    if (!zero) {
        broken = true;
        return {};
    }
    const auto length = static_cast<std::size_t>(static_cast<const std::uint8_t*>(zero) - (bytes.data() + at));
    std::string value(reinterpret_cast<const char*>(bytes.data() + at), length);
    // Steps over the zero as well, so the next read starts right behind it.
    at += length + 1;
    return value;
}

std::string ByteReader::fixedName(std::size_t width) {
    if (broken || width > bytes.size() - at) {
        broken = true;
        return {};
    }
    const void* zero = std::memchr(bytes.data() + at, 0, width);
    if (!zero) {
        broken = true;
        return {};
    }
    std::string value(reinterpret_cast<const char*>(bytes.data() + at));
    // Moves by the whole field: "ab" in a field of 8 still advances 8.
    at += width;
    return value;
}

bool ByteReader::expect(bool condition) {
    if (!condition)
        broken = true;
    return condition;
}

void ByteReader::expectMagic(std::string_view magic) {
    const std::size_t start = at;
    skip(magic.size());
    // A failed skip stops the comparison before it can read past the end.
    expect(!broken && std::memcmp(bytes.data() + start, magic.data(), magic.size()) == 0);
}

std::uint64_t ByteReader::little(int count) {
    if (broken || static_cast<std::size_t>(count) > bytes.size() - at) {
        broken = true;
        return 0;
    }
    std::uint64_t value = 0;
    // The lowest byte comes first: 0x34, 0x12 gives 0x34 | 0x12 << 8 = 0x1234.
    for (int i = 0; i < count; ++i)
        value |= static_cast<std::uint64_t>(bytes[at + static_cast<std::size_t>(i)]) << (8 * i);
    at += static_cast<std::size_t>(count);
    return value;
}

} // namespace platform
