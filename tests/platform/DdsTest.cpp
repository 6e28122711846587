/*
 * Checks the DDS reader against files made by the content tools' writer, and the DXT decoder
 * against blocks written out by hand. Valid files must come back with their format, size and
 * levels. The same kind of file is then damaged, one header word or one cut at a time, and must be
 * refused.
 */
#include "platform/d3dx9/dds.h"
#include "content/tools/DdsWriter.h"
#include "platform/d3dx9/dxt.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using platform::d3dx9::parseDds;

// Makes a file from a flat image whose bytes are all 0x80, either with its top level alone or with
// the whole chain of smaller ones.
std::vector<std::uint8_t> ddsOf(content::DdsFormat format, unsigned width, unsigned height, bool levels) {
    content::DdsLevel top{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 4, 0x80)};
    return content::writeDds(format, levels ? content::withLevels(top) : std::vector<content::DdsLevel>{top});
}

// Offsets count from the start of the file, its four-byte magic included. The caller keeps offset
// + 4 within the bytes.
void setWord(std::vector<std::uint8_t>& bytes, std::size_t offset, std::uint32_t value) {
    std::memcpy(bytes.data() + offset, &value, 4);
}

TEST(DdsTest, FormatsSizesAndLevelsReadAsWritten) {
    struct Case {
        content::DdsFormat format;
        D3DFORMAT expected;
        std::size_t topBytes;
    };
    // The DXT formats store blocks of 4 x 4 texels, so 6 rows need two rows of blocks. An 8 x 6
    // level is 2 x 2 blocks: 32 bytes at 8 to a block for DXT1 and 64 at 16 for DXT5, against 192
    // uncompressed.
    for (const Case c : {Case{content::DdsFormat::argb, D3DFMT_A8R8G8B8, 8 * 6 * 4},
                         Case{content::DdsFormat::xrgb, D3DFMT_X8R8G8B8, 8 * 6 * 4},
                         Case{content::DdsFormat::dxt1, D3DFMT_DXT1, 2 * 2 * 8},
                         Case{content::DdsFormat::dxt5, D3DFMT_DXT5, 2 * 2 * 16}}) {
        const auto bytes = ddsOf(c.format, 8, 6, true);
        const auto image = parseDds(bytes.data(), bytes.size());
        ASSERT_TRUE(image);
        EXPECT_EQ(image->format, c.expected);
        EXPECT_EQ(image->width, 8u);
        EXPECT_EQ(image->height, 6u);
        EXPECT_EQ(image->levels, 4u); // 8x6, 4x3, 2x1, 1x1
        EXPECT_EQ(image->surfaces[0].size(), c.topBytes);
        EXPECT_FALSE(image->cube);
    }
}

TEST(DdsTest, MalformedFilesAreRefused) {
    const auto valid = ddsOf(content::DdsFormat::dxt5, 8, 8, true);
    ASSERT_TRUE(parseDds(valid.data(), valid.size()));
    // Each call patches a fresh copy of the valid file, so a refusal has that one word as its
    // cause.
    const auto refusedWith = [&](std::size_t offset, std::uint32_t value) {
        auto bytes = valid;
        setWord(bytes, offset, value);
        return !parseDds(bytes.data(), bytes.size());
    };
    EXPECT_TRUE(refusedWith(4, 100));         // header size
    EXPECT_TRUE(refusedWith(12, 0));          // height
    EXPECT_TRUE(refusedWith(16, 20000));      // width
    // An 8 x 8 image has four levels, 8, 4, 2 and 1, so five is one too many.
    EXPECT_TRUE(refusedWith(28, 5));          // more levels than the chain has
    EXPECT_TRUE(refusedWith(84, 0x32545844)); // DXT2
    EXPECT_TRUE(refusedWith(112, 0x200));     // a cube map without its faces
    EXPECT_TRUE(refusedWith(112, 0x200000));  // a volume
    // Cuts the file at each length from nothing up to one byte short, so the last level must be
    // complete too.
    for (std::size_t length = 0; length < valid.size(); ++length) {
        const std::vector<std::uint8_t> cut(valid.begin(), valid.begin() + static_cast<std::ptrdiff_t>(length));
        EXPECT_FALSE(parseDds(cut.data(), cut.size())) << length;
    }
}

TEST(DxtTest, BlocksDecodeToTheirPaletteAndEdgeLevelsKeepTheirSize) {
    // DXT1: colour 0 pure red, colour 1 pure blue, indices 0, 1, 2, 3 along the first row.
    const unsigned char dxt1[8] = {0x00, 0xF8, 0x1F, 0x00, 0xE4, 0, 0, 0};
    // Indices are read from the low bits up: 0xE4 gives 0, 1, 2, 3. Texels come out as blue,
    // green, red, alpha. Index 2 is two thirds red and one third blue, hence 85, 0, 170.
    const auto texels =
        platform::d3dx9::decodeDxt(D3DFMT_DXT1, std::string_view(reinterpret_cast<const char*>(dxt1), 8), 4, 4);
    ASSERT_EQ(texels.size(), 64u);
    EXPECT_EQ((std::vector<std::uint8_t>(texels.begin(), texels.begin() + 16)),
              (std::vector<std::uint8_t>{0, 0, 255, 255, 255, 0, 0, 255, 85, 0, 170, 255, 170, 0, 85, 255}));
    // Colour 0 below colour 1: three colours and transparent black.
    const unsigned char threeColour[8] = {0x1F, 0x00, 0x00, 0xF8, 0x03, 0, 0, 0};
    // The first texel has index 3, the transparent entry. At 1 x 1 the decoder returns that texel
    // and drops the rest of the block.
    const auto transparent =
        platform::d3dx9::decodeDxt(D3DFMT_DXT1, std::string_view(reinterpret_cast<const char*>(threeColour), 8), 1, 1);
    EXPECT_EQ(transparent, (std::vector<std::uint8_t>{0, 0, 0, 0}));
    // DXT5 alpha: 255 and 0 with six steps between, the first texel at index 2 (6/7 x 255 + 1/7 x 0).
    unsigned char dxt5[16] = {255, 0, 2, 0, 0, 0, 0, 0};
    std::memcpy(dxt5 + 8, dxt1, 8);
    const auto alpha =
        platform::d3dx9::decodeDxt(D3DFMT_DXT5, std::string_view(reinterpret_cast<const char*>(dxt5), 16), 2, 2);
    ASSERT_EQ(alpha.size(), 16u);
    // Six sevenths of 255 is 218.57, which is cut to 218. The second texel has index 0 and so
    // keeps the full 255.
    EXPECT_EQ(alpha[3], 218);
    EXPECT_EQ(alpha[7], 255);
}

} // namespace
