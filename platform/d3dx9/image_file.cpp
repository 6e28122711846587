#include "platform/d3dx9/image_file.h"

#include <stb_image.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <utility>
#include <vector>

namespace platform::d3dx9 {
namespace {

// What a header promises, read before the decoder sees the file. The decoder reads many more kinds than the
// game uses, some of them slow or unsafe on hostile input, so only these three reach it.
struct ImageHeader {
    std::uint64_t width;
    std::uint64_t height;
    std::uint64_t pngRowsSize = 0; // PNG: the bytes of filtered rows its image data must inflate to exactly
};

std::uint32_t littleEndian16(const unsigned char* bytes) {
    return bytes[0] | static_cast<std::uint32_t>(bytes[1]) << 8;
}

std::uint32_t littleEndian32(const unsigned char* bytes) {
    return littleEndian16(bytes) | littleEndian16(bytes + 2) << 16;
}

std::uint32_t bigEndian32(const unsigned char* bytes) {
    return static_cast<std::uint32_t>(bytes[0]) << 24 | static_cast<std::uint32_t>(bytes[1]) << 16 |
           static_cast<std::uint32_t>(bytes[2]) << 8 | bytes[3];
}

// PNG's texels are deflated; deflate cannot shrink data by more than this factor, so a file of n bytes holds
// at most this many times n bytes of filtered rows.
constexpr std::uint64_t deflateLargestRatio = 1032;

std::optional<ImageHeader> pngHeader(const unsigned char* data, std::size_t size) {
    static constexpr unsigned char signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // Signature, then the header chunk: length 13, "IHDR", width, height, depth, colour type, three methods.
    if (size < 33 || std::memcmp(data, signature, 8) != 0 || bigEndian32(data + 8) != 13 ||
        std::memcmp(data + 12, "IHDR", 4) != 0)
        return std::nullopt;
    const std::uint64_t width = bigEndian32(data + 16), height = bigEndian32(data + 20);
    const unsigned depth = data[24], colourType = data[25];
    // Samples per texel by colour type: grey, -, colour, palette index, grey and alpha, -, colour and alpha.
    static constexpr unsigned channelsOfType[7] = {1, 0, 3, 1, 2, 0, 4};
    const unsigned channels = colourType < 7 ? channelsOfType[colourType] : 0;
    if (channels == 0)
        return std::nullopt;
    if (depth != 1 && depth != 2 && depth != 4 && depth != 8 && depth != 16)
        return std::nullopt;
    const unsigned compression = data[26], filter = data[27], interlace = data[28];
    if (width == 0 || height == 0 || width > INT_MAX || height > INT_MAX || compression != 0 || filter != 0 ||
        interlace > 1)
        return std::nullopt;
    // One filter byte per row, then the row's bits. Interlaced rows come in seven passes over 8 x 8 blocks
    // (first column, first row, column step, row step), each pass's rows of its own width; a pass that
    // holds no texel has no rows.
    static constexpr unsigned adam7Passes[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                                   {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
    static constexpr unsigned wholeImage[1][4] = {{0, 0, 1, 1}};
    std::uint64_t rowsSize = 0;
    for (const auto& pass : interlace ? std::span<const unsigned[4]>(adam7Passes) : std::span(wholeImage)) {
        if (width <= pass[0] || height <= pass[1])
            continue;
        const std::uint64_t passWidth = (width - pass[0] + pass[2] - 1) / pass[2];
        const std::uint64_t passHeight = (height - pass[1] + pass[3] - 1) / pass[3];
        rowsSize += passHeight * (1 + (passWidth * channels * depth + 7) / 8);
    }
    if (rowsSize > deflateLargestRatio * size || rowsSize >= INT_MAX)
        return std::nullopt;
    return ImageHeader{width, height, rowsSize};
}

// The decoder allocates the length an image data chunk claims before it reads the chunk (gigabytes, from a
// file of a few bytes), then inflates all image data into a buffer it grows for as long as the stream
// yields output, and takes rows beyond the image's. So the chunks are walked inside the file here, and the
// data inflated into a buffer one byte larger than the rows, which the inflater never grows.
bool pngDataInflatesToRows(const unsigned char* data, std::size_t size, std::uint64_t rowsSize) {
    std::vector<char> deflated;
    // Chunks: length, type, data, checksum. The end chunk's data and checksum are never read.
    for (std::size_t at = 33;;) {
        if (size - at < 8)
            return false;
        const std::uint64_t length = bigEndian32(data + at);
        const unsigned char* type = data + at + 4;
        if (std::memcmp(type, "IEND", 4) == 0)
            break;
        if (length + 12 > size - at)
            return false;
        if (std::memcmp(type, "IDAT", 4) == 0)
            deflated.insert(deflated.end(), data + at + 8, data + at + 8 + length);
        at += static_cast<std::size_t>(length) + 12;
    }
    std::vector<char> rows(static_cast<std::size_t>(rowsSize) + 1);
    const int inflated = stbi_zlib_decode_buffer(rows.data(), static_cast<int>(rows.size()), deflated.data(),
                                                 static_cast<int>(deflated.size()));
    return inflated >= 0 && static_cast<std::uint64_t>(inflated) == rowsSize;
}

std::optional<ImageHeader> bmpHeader(const unsigned char* data, std::size_t size) {
    // File header (14 bytes: "BM", size, two reserved words, texel offset), then the information header.
    if (size < 26 || data[0] != 'B' || data[1] != 'M')
        return std::nullopt;
    const std::uint64_t offset = littleEndian32(data + 10), headerSize = littleEndian32(data + 14);
    std::uint64_t width = 0, height = 0;
    unsigned bits = 0, compression = 0;
    if (headerSize == 12) {
        width = littleEndian16(data + 18);
        height = littleEndian16(data + 20);
        bits = littleEndian16(data + 24);
    } else if (headerSize == 40 || headerSize == 56 || headerSize == 108 || headerSize == 124) {
        if (size < 14 + headerSize)
            return std::nullopt;
        const auto signedWidth = static_cast<std::int32_t>(littleEndian32(data + 18));
        const auto signedHeight = static_cast<std::int32_t>(littleEndian32(data + 22));
        if (signedWidth <= 0 || signedHeight == 0 || signedHeight == INT32_MIN)
            return std::nullopt;
        width = static_cast<std::uint64_t>(signedWidth);
        height = static_cast<std::uint64_t>(signedHeight < 0 ? -signedHeight : signedHeight); // negative: top row first
        bits = littleEndian16(data + 28);
        compression = littleEndian32(data + 30);
    } else {
        return std::nullopt;
    }
    // Uncompressed rows, or 16- and 32-bit rows with their own channel masks; no run-length coding.
    const bool bitsKnown = bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
    if (width == 0 || height == 0 || !bitsKnown || (compression != 0 && !(compression == 3 && bits >= 16)))
        return std::nullopt;
    // Rows are padded to four bytes; every row must lie inside the file.
    const std::uint64_t rowBytes = (width * bits + 31) / 32 * 4;
    if (offset < 14 + headerSize || offset > size || rowBytes * height > size - offset)
        return std::nullopt;
    return ImageHeader{width, height};
}

// TGA has no signature: the kinds the decoder takes are recognised by their fields, and none of the
// decoder's other kinds has 0 or 1 as its second byte.
std::optional<ImageHeader> tgaHeader(const unsigned char* data, std::size_t size) {
    constexpr std::size_t headerSize = 18;
    if (size < headerSize)
        return std::nullopt;
    const unsigned idLength = data[0], mapType = data[1], imageType = data[2];
    const std::uint64_t mapLength = littleEndian16(data + 5);
    const unsigned mapBits = data[7];
    const std::uint64_t width = littleEndian16(data + 12), height = littleEndian16(data + 14);
    const unsigned bits = data[16];
    const bool bitsKnown = bits == 8 || bits == 15 || bits == 16 || bits == 24 || bits == 32;
    if (mapType > 1 || width == 0 || height == 0 || !bitsKnown)
        return std::nullopt;
    std::uint64_t mapBytes = 0;
    if (mapType == 1) {
        const bool mapBitsKnown = mapBits == 8 || mapBits == 15 || mapBits == 16 || mapBits == 24 || mapBits == 32;
        if ((imageType != 1 && imageType != 9) || !mapBitsKnown || (bits != 8 && bits != 16))
            return std::nullopt;
        // The decoder skips one byte per first-entry index before it reads the map.
        mapBytes = littleEndian16(data + 3) + mapLength * ((mapBits + 7) / 8);
    } else if (imageType != 2 && imageType != 3 && imageType != 10 && imageType != 11) {
        return std::nullopt;
    }
    const std::uint64_t texelBytes = (bits + 7) / 8, texels = width * height;
    std::uint64_t at = headerSize + idLength + mapBytes;
    if (at > size)
        return std::nullopt;
    if (imageType < 8)
        return texels * texelBytes <= size - at ? std::optional<ImageHeader>{{width, height}} : std::nullopt;
    // Run-length packets: a count byte, then one texel repeated or that many literal texels. The packets
    // must cover every texel inside the file; the decoder would make up the missing ones.
    std::uint64_t covered = 0;
    while (covered < texels) {
        if (at >= size)
            return std::nullopt;
        const unsigned count = (data[at] & 0x7F) + 1u;
        at += 1 + ((data[at] & 0x80) ? texelBytes : count * texelBytes);
        covered += count;
    }
    if (at > size)
        return std::nullopt;
    return ImageHeader{width, height};
}

std::optional<ImageHeader> imageHeader(const unsigned char* data, std::size_t size) {
    if (auto header = pngHeader(data, size))
        return header;
    if (auto header = bmpHeader(data, size))
        return header;
    return tgaHeader(data, size);
}

} // namespace

std::optional<DecodedImage> decodeImageFile(const unsigned char* data, std::size_t size, unsigned largest) {
    if (!data || size == 0 || size > INT_MAX)
        return std::nullopt;
    // The size is checked before decoding, so that a header claiming a huge image allocates nothing.
    const std::optional<ImageHeader> header = imageHeader(data, size);
    if (!header || header->width > largest || header->height > largest)
        return std::nullopt;
    if (header->pngRowsSize != 0 && !pngDataInflatesToRows(data, size, header->pngRowsSize))
        return std::nullopt;
    const auto length = static_cast<int>(size);
    int width = 0, height = 0, channels = 0;
    std::unique_ptr<stbi_uc, void (*)(void*)> pixels(stbi_load_from_memory(data, length, &width, &height, &channels, 4),
                                                     stbi_image_free);
    if (!pixels || static_cast<std::uint64_t>(width) != header->width ||
        static_cast<std::uint64_t>(height) != header->height)
        return std::nullopt;
    DecodedImage image{
        static_cast<unsigned>(width), static_cast<unsigned>(height), channels == 2 || channels == 4,
        std::vector<unsigned char>(pixels.get(), pixels.get() + static_cast<std::size_t>(width) * height * 4)};
    for (std::size_t i = 0; i < image.texels.size(); i += 4)
        std::swap(image.texels[i], image.texels[i + 2]); // R, G, B, A to B, G, R, A
    return image;
}

} // namespace platform::d3dx9
