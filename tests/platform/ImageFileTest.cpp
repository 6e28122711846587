#include "platform/d3dx9/image_file.h"

#include <gtest/gtest.h>
#include <stb_image_write.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

// The image writer's deflater; its header declares it only with the implementation.
extern "C" unsigned char* stbi_zlib_compress(unsigned char* data, int dataLength, int* outLength, int quality);

namespace {

using platform::d3dx9::decodeImageFile;
using Bytes = std::vector<unsigned char>;

constexpr unsigned imageFileLargestEdge = 16384;

void appendImageBytes(void* context, void* data, int size) {
    auto* bytes = static_cast<Bytes*>(context);
    const auto* begin = static_cast<const unsigned char*>(data);
    bytes->insert(bytes->end(), begin, begin + size);
}

// A 4 x 3 RGBA picture whose texels all differ, in each of the three kinds the reader takes.
const Bytes& imageFileTexels() {
    static const Bytes texels = [] {
        Bytes rgba(4 * 3 * 4);
        for (std::size_t i = 0; i < rgba.size(); ++i)
            rgba[i] = static_cast<unsigned char>(i * 7 + 3);
        return rgba;
    }();
    return texels;
}

void appendPngChunk(Bytes& file, const char* type, const Bytes& data) {
    const auto appendBigEndian32 = [&file](std::uint32_t value) {
        for (int shift = 24; shift >= 0; shift -= 8)
            file.push_back(static_cast<unsigned char>(value >> shift));
    };
    appendBigEndian32(static_cast<std::uint32_t>(data.size()));
    const std::size_t typeAt = file.size();
    file.insert(file.end(), type, type + 4);
    file.insert(file.end(), data.begin(), data.end());
    std::uint32_t crc = 0xFFFFFFFF; // over type and data
    for (std::size_t i = typeAt; i < file.size(); ++i) {
        crc ^= file[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    appendBigEndian32(~crc);
}

// A PNG of 8-bit texels of the given colour type whose image data deflates the given filtered rows as they
// are, so that the rows may disagree with the header.
Bytes pngFileOf(std::uint32_t width, std::uint32_t height, unsigned char colourType, bool interlaced, Bytes rows) {
    Bytes file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes header(13, 0);
    for (int i = 0; i < 4; ++i) {
        header[i] = static_cast<unsigned char>(width >> (24 - 8 * i));
        header[4 + i] = static_cast<unsigned char>(height >> (24 - 8 * i));
    }
    header[8] = 8;
    header[9] = colourType;
    header[12] = interlaced ? 1 : 0;
    appendPngChunk(file, "IHDR", header);
    int deflatedSize = 0;
    unsigned char* deflated = stbi_zlib_compress(rows.data(), static_cast<int>(rows.size()), &deflatedSize, 8);
    appendPngChunk(file, "IDAT", Bytes(deflated, deflated + deflatedSize));
    std::free(deflated);
    appendPngChunk(file, "IEND", {});
    return file;
}

// Adam7's seven passes over 8 x 8 blocks: first column, first row, column step, row step.
struct ImageAdam7Pass {
    unsigned x, y, dx, dy;
};
constexpr ImageAdam7Pass imageAdam7Passes[7] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                                {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};

// Rows of RGBA texels, unfiltered, in the order of the seven passes; an empty pass has no rows at all.
Bytes adam7RowsOf(const Bytes& rgba, unsigned width, unsigned height) {
    Bytes rows;
    for (const ImageAdam7Pass& pass : imageAdam7Passes)
        for (unsigned y = pass.y; y < height && pass.x < width; y += pass.dy) {
            rows.push_back(0);
            for (unsigned x = pass.x; x < width; x += pass.dx)
                rows.insert(rows.end(), rgba.begin() + (y * width + x) * 4, rgba.begin() + (y * width + x + 1) * 4);
        }
    return rows;
}

enum class ImageKind { png, pngInterlaced, bmp, tga, tgaRle };

Bytes imageFileOf(ImageKind kind) {
    Bytes bytes;
    const unsigned char* texels = imageFileTexels().data();
    stbi_write_tga_with_rle = kind == ImageKind::tgaRle ? 1 : 0;
    switch (kind) {
    case ImageKind::png:
        stbi_write_png_to_func(appendImageBytes, &bytes, 4, 3, 4, texels, 16);
        break;
    case ImageKind::pngInterlaced: // 4 x 3 leaves the second and third passes empty
        bytes = pngFileOf(4, 3, 6, true, adam7RowsOf(imageFileTexels(), 4, 3));
        break;
    case ImageKind::bmp: // 32 bits with an alpha mask
        stbi_write_bmp_to_func(appendImageBytes, &bytes, 4, 3, 4, texels);
        break;
    case ImageKind::tga:
    case ImageKind::tgaRle:
        stbi_write_tga_to_func(appendImageBytes, &bytes, 4, 3, 4, texels);
        break;
    }
    return bytes;
}

Bytes imageFileText(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

void setImageWord16(Bytes& bytes, std::size_t offset, std::uint16_t value) {
    std::memcpy(bytes.data() + offset, &value, 2);
}

void setImageWord32(Bytes& bytes, std::size_t offset, std::uint32_t value) {
    std::memcpy(bytes.data() + offset, &value, 4);
}

void setImageBigEndian32(Bytes& bytes, std::size_t offset, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes[offset + i] = static_cast<unsigned char>(value >> (24 - 8 * i));
}

// A TGA header of the given image type, edges and bits per texel, followed by the bytes.
Bytes tgaFileOf(unsigned char type, std::uint16_t width, std::uint16_t height, unsigned char bits,
                std::initializer_list<unsigned char> bytes) {
    Bytes tga(18, 0);
    tga[2] = type;
    setImageWord16(tga, 12, width);
    setImageWord16(tga, 14, height);
    tga[16] = bits;
    tga.insert(tga.end(), bytes);
    return tga;
}

std::optional<platform::d3dx9::DecodedImage> decodeImageBytes(const Bytes& bytes) {
    return decodeImageFile(bytes.data(), bytes.size(), imageFileLargestEdge);
}

TEST(ImageFileTest, PngBmpAndTgaDecodeToTheirTexels) {
    for (const ImageKind kind :
         {ImageKind::png, ImageKind::pngInterlaced, ImageKind::bmp, ImageKind::tga, ImageKind::tgaRle}) {
        SCOPED_TRACE(static_cast<int>(kind));
        const auto image = decodeImageBytes(imageFileOf(kind));
        ASSERT_TRUE(image);
        EXPECT_EQ(image->width, 4u);
        EXPECT_EQ(image->height, 3u);
        EXPECT_TRUE(image->hasAlpha);
        const Bytes& rgba = imageFileTexels();
        for (std::size_t i = 0; i < rgba.size(); i += 4) {
            EXPECT_EQ(image->texels[i], rgba[i + 2]);
            EXPECT_EQ(image->texels[i + 1], rgba[i + 1]);
            EXPECT_EQ(image->texels[i + 2], rgba[i]);
        }
    }
}

// Kinds a general image library reads but the game's data never holds; each is refused on its header.
TEST(ImageFileTest, OtherKindsAreRefused) {
    const Bytes gif = {'G',  'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0, 0,    0, 255, 255, 255,
                       0x2c, 0,   0,   0,   0,   1,   0, 1, 0, 1, 0,    0, 2, 2, 0x44, 1, 0,   0x3b};
    Bytes hdr = imageFileText("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 1 +X 1\n");
    hdr.insert(hdr.end(), {128, 64, 32, 128});
    Bytes pnm = imageFileText("P6\n1 1\n255\n");
    pnm.insert(pnm.end(), {10, 20, 30});
    Bytes psd = imageFileText("8BPS");
    psd.resize(40, 0);
    for (const Bytes& file : {gif, hdr, pnm, psd, imageFileText("not an image at all")})
        EXPECT_FALSE(decodeImageBytes(file)) << std::string(file.begin(), file.begin() + 4);
}

// Headers that claim more than their file holds: a picture is never padded with invented texels, and a
// large claim costs nothing before it is refused.
TEST(ImageFileTest, FilesShorterThanTheirHeaderClaimsAreRefused) {
    for (const ImageKind kind :
         {ImageKind::png, ImageKind::pngInterlaced, ImageKind::bmp, ImageKind::tga, ImageKind::tgaRle}) {
        const Bytes whole = imageFileOf(kind);
        // A PNG's last chunk has no texels; the others end in texels.
        const bool png = kind == ImageKind::png || kind == ImageKind::pngInterlaced;
        const std::size_t lastTexel = png ? whole.size() - 12 : whole.size();
        for (std::size_t length : {std::size_t{0}, std::size_t{10}, std::size_t{20}, lastTexel - 1}) {
            const Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length));
            EXPECT_FALSE(decodeImageBytes(cut)) << static_cast<int>(kind) << " cut to " << length;
        }
    }
    // Uncompressed, 32 bits, 4 x 4, with one texel of sixteen.
    EXPECT_FALSE(decodeImageBytes(tgaFileOf(2, 4, 4, 32, {1, 2, 3, 4})));
    // Run-length coded, 24 bits, 4000 x 4000, from a single three-texel run.
    EXPECT_FALSE(decodeImageBytes(tgaFileOf(10, 4000, 4000, 24, {0x82, 9, 9, 9})));
    // Colour-mapped, 4 x 1, 8-bit indexes into two 24-bit entries. The decoder skips one byte per first-entry
    // index before the map, so the same file with a first entry of 3 lacks three texels.
    Bytes mapped = tgaFileOf(1, 4, 1, 8, {10, 20, 30, 40, 50, 60, 0, 1, 1, 0});
    mapped[1] = 1;
    setImageWord16(mapped, 5, 2);
    mapped[7] = 24;
    EXPECT_TRUE(decodeImageBytes(mapped));
    setImageWord16(mapped, 3, 3);
    EXPECT_FALSE(decodeImageBytes(mapped));

    Bytes bmp = imageFileOf(ImageKind::bmp); // 4000 x 4000 claimed by a 4 x 3 file
    setImageWord32(bmp, 18, 4000);
    setImageWord32(bmp, 22, 4000);
    EXPECT_FALSE(decodeImageBytes(bmp));

    Bytes png = imageFileOf(ImageKind::png); // 8000 x 8000 claimed by a 4 x 3 file
    setImageBigEndian32(png, 16, 8000);
    setImageBigEndian32(png, 20, 8000);
    EXPECT_FALSE(decodeImageBytes(png));
}

// A PNG's chunks must lie inside the file, and its image data must inflate to exactly the filtered rows its
// header implies. The decoder allocates what a chunk length claims before it reads the chunk, and takes
// surplus rows.
TEST(ImageFileTest, PngWhoseDataIsNotItsRowsIsRefused) {
    // 4 x 3 grey, 73 bytes, whose image data chunk claims 1.2 GB.
    const Bytes lengthBeyondTheFile = {0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49,
                                       0x48, 0x44, 0x52, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x03, 0x08, 0x00,
                                       0x00, 0x00, 0x00, 0x91, 0x9f, 0xf1, 0x1a, 0x49, 0x00, 0x00, 0x10, 0x49, 0x44,
                                       0x41, 0x54, 0x78, 0x5e, 0x63, 0x64, 0x5f, 0x67, 0x67, 0x67, 0x91, 0x81, 0x11,
                                       0x00, 0x03, 0xa9, 0x00, 0x84, 0x65, 0xe9, 0x53, 0x51, 0x00, 0x00, 0x00, 0x00,
                                       0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x3f, 0x82};
    const Bytes greyRows(3 * (1 + 4), 0); // 4 x 3 grey: a filter byte and four texels per row
    Bytes shortRows = greyRows, longRows = greyRows;
    shortRows.pop_back();
    longRows.push_back(0);
    const Bytes interlacedRgba = adam7RowsOf(imageFileTexels(), 4, 3);
    Bytes rgbaRows;
    for (std::size_t i = 0; i < imageFileTexels().size(); i += 16) {
        rgbaRows.push_back(0);
        rgbaRows.insert(rgbaRows.end(), imageFileTexels().begin() + i, imageFileTexels().begin() + i + 16);
    }
    ASSERT_TRUE(decodeImageBytes(pngFileOf(4, 3, 0, false, greyRows)));
    ASSERT_TRUE(decodeImageBytes(pngFileOf(4, 3, 6, false, rgbaRows)));
    const struct {
        const char* name;
        Bytes file;
    } cases[] = {
        {"chunk length beyond the file", lengthBeyondTheFile},
        {"a byte short", pngFileOf(4, 3, 0, false, shortRows)},
        {"a byte too many", pngFileOf(4, 3, 0, false, longRows)},
        {"interlaced rows, not interlaced", pngFileOf(4, 3, 6, false, interlacedRgba)},
        {"plain rows, interlaced", pngFileOf(4, 3, 6, true, rgbaRows)},
    };
    for (const auto& test : cases)
        EXPECT_FALSE(decodeImageBytes(test.file)) << test.name;
}

TEST(ImageFileTest, EdgesAboveTheLargestAreRefused) {
    const Bytes png = imageFileOf(ImageKind::png);
    EXPECT_TRUE(decodeImageFile(png.data(), png.size(), 4));
    EXPECT_FALSE(decodeImageFile(png.data(), png.size(), 3));
}

} // namespace
