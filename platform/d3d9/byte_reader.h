#pragma once
// Internal: bounds-checked reading of little-endian binary files held in memory.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace platform::d3d9 {

class ByteReader {
public:
    ByteReader(const unsigned char* data, std::size_t size) : data(data), size(size) {}

    bool readU32(std::uint32_t& value) {
        if (remaining() < 4)
            return false;
        value = static_cast<std::uint32_t>(data[position]) | static_cast<std::uint32_t>(data[position + 1]) << 8 |
                static_cast<std::uint32_t>(data[position + 2]) << 16 |
                static_cast<std::uint32_t>(data[position + 3]) << 24;
        position += 4;
        return true;
    }

    // A view of the next count bytes, which stay owned by the caller's buffer.
    bool readBytes(std::size_t count, std::string_view& bytes) {
        if (remaining() < count)
            return false;
        bytes = std::string_view(reinterpret_cast<const char*>(data + position), count);
        position += count;
        return true;
    }

    bool skip(std::size_t count) {
        if (remaining() < count)
            return false;
        position += count;
        return true;
    }

    std::size_t remaining() const { return size - position; }
    std::size_t offset() const { return position; }

private:
    const unsigned char* data;
    std::size_t size;
    std::size_t position = 0;
};

} // namespace platform::d3d9
