#include "platform/d3dx9/image_file.h"

#include <gtest/gtest.h>
#include <stb_image_write.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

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

enum class ImageKind { png, bmp, tga, tgaRle };

Bytes imageFileOf(ImageKind kind) {
    Bytes bytes;
    const unsigned char* texels = imageFileTexels().data();
    stbi_write_tga_with_rle = kind == ImageKind::tgaRle ? 1 : 0;
    switch (kind) {
    case ImageKind::png:
        stbi_write_png_to_func(appendImageBytes, &bytes, 4, 3, 4, texels, 16);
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
    for (const ImageKind kind : {ImageKind::png, ImageKind::bmp, ImageKind::tga, ImageKind::tgaRle}) {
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
    for (const ImageKind kind : {ImageKind::png, ImageKind::bmp, ImageKind::tga, ImageKind::tgaRle}) {
        const Bytes whole = imageFileOf(kind);
        // A PNG's last chunk has no texels; the others end in texels.
        const std::size_t lastTexel = kind == ImageKind::png ? whole.size() - 12 : whole.size();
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

TEST(ImageFileTest, EdgesAboveTheLargestAreRefused) {
    const Bytes png = imageFileOf(ImageKind::png);
    EXPECT_TRUE(decodeImageFile(png.data(), png.size(), 4));
    EXPECT_FALSE(decodeImageFile(png.data(), png.size(), 3));
}

} // namespace
