/*
 * Checks texture loading by writing small DDS and BMP files, loading them through
 * D3DXCreateTextureFromFileExA and reading sizes, formats and texels back. The content writers
 * make the bytes, textureExBytes turns them into the string that the scratch folder stores, and
 * load opens the file under the same name. Every test gets its own window, Direct3D object and
 * device. Source bytes follow simple patterns, so an expected texel can be worked out from its
 * position.
 */
#include "content/tools/BmpWriter.h"
#include "content/tools/DdsWriter.h"
#include "platform/d3dx9.h"
#include "platform/win32.h"
#include "support/OpenGlAvailable.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

LRESULT textureExWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcA(window, message, wParam, lParam);
}

std::string textureExBytes(const std::vector<std::uint8_t>& bytes) {
    // Building the string from a range keeps zero bytes, at which a conversion from a C string
    // would stop.
    return std::string(bytes.begin(), bytes.end());
}

// A level of width x height texels whose bytes count up from 1, so that every byte tells where it came from.
content::DdsLevel countingLevel(unsigned width, unsigned height) {
    content::DdsLevel level{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 4)};
    // Values wrap to 0 after 255, so bytes are unique only in levels of up to 256 bytes, or 64
    // texels. The very wide level goes beyond that, but is checked only for its size.
    for (std::size_t i = 0; i < level.texels.size(); ++i)
        level.texels[i] = static_cast<std::uint8_t>(i + 1);
    return level;
}

class TextureFileExTest : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_OPENGL();
        // Registered once and kept for the whole process, since a second registration of the same
        // name fails while SetUp runs for each test.
        static const ATOM atom = [] {
            WNDCLASSEXA windowClass{};
            windowClass.cbSize = sizeof windowClass;
            windowClass.lpfnWndProc = &textureExWindowProc;
            windowClass.lpszClassName = "TextureFileExTestClass";
            return RegisterClassExA(&windowClass);
        }();
        ASSERT_NE(atom, 0);
        window = CreateWindowExA(0, "TextureFileExTestClass", "", WS_VISIBLE, 0, 0, 64, 64, nullptr, nullptr, nullptr,
                                 nullptr);
        ASSERT_NE(window, nullptr);
        direct3D = Direct3DCreate9(D3D_SDK_VERSION);
        ASSERT_NE(direct3D, nullptr);
        D3DPRESENT_PARAMETERS parameters{};
        parameters.BackBufferFormat = D3DFMT_X8R8G8B8;
        parameters.SwapEffect = D3DSWAPEFFECT_DISCARD;
        parameters.hDeviceWindow = window;
        parameters.Windowed = TRUE;
        ASSERT_EQ(direct3D->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window,
                                         D3DCREATE_HARDWARE_VERTEXPROCESSING, &parameters, &device),
                  D3D_OK);
    }
    void TearDown() override {
        // A skip or a failed assertion in SetUp can leave any of these null, so each is checked.
        // The device is released before the objects it was made from.
        if (device)
            device->Release();
        if (direct3D)
            direct3D->Release();
        if (window)
            DestroyWindow(window);
    }
    // The call as the terrain makes it: source size, no filter, no colour key, the source's description.
    HRESULT load(const char* file, IDirect3DTexture9** texture, D3DXIMAGE_INFO* info, UINT width = D3DX_DEFAULT) {
        // Always asks for X8R8G8B8, so when info names another format, that format came from the
        // file and not from the texture. Only the width can be varied; height and level count keep
        // their defaults.
        return D3DXCreateTextureFromFileExA(device, file, width, D3DX_DEFAULT, D3DX_DEFAULT, 0, D3DFMT_X8R8G8B8,
                                            D3DPOOL_MANAGED, D3DX_FILTER_NONE, D3DX_FILTER_NONE, 0, info, nullptr,
                                            texture);
    }

    Game::Testing::ScratchFolder scratch;
    HWND window = nullptr;
    IDirect3D9* direct3D = nullptr;
    IDirect3DDevice9* device = nullptr;
};

TEST_F(TextureFileExTest, ArgbDdsGivesItsTexelsAndFormatThroughAReadOnlyLock) {
    const content::DdsLevel level = countingLevel(2, 2);
    scratch.write("argb.dds", textureExBytes(content::writeDds(content::DdsFormat::argb, {level})));
    IDirect3DTexture9* texture = nullptr;
    D3DXIMAGE_INFO info{};
    ASSERT_EQ(load("argb.dds", &texture, &info), D3D_OK);
    EXPECT_EQ(info.Width, 2u);
    EXPECT_EQ(info.Height, 2u);
    EXPECT_EQ(info.Format, D3DFMT_A8R8G8B8);
    EXPECT_EQ(info.ImageFileFormat, D3DXIFF_DDS);
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(texture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    for (unsigned row = 0; row < 2; ++row) {
        // Rows are found by the lock's pitch, which may be larger than the 8 bytes that two texels
        // fill; only those 8 are compared with the source row.
        const auto* bytes = static_cast<const unsigned char*>(locked.pBits) + row * locked.Pitch;
        EXPECT_EQ(std::vector<unsigned char>(bytes, bytes + 8),
                  std::vector<unsigned char>(level.texels.begin() + row * 8, level.texels.begin() + row * 8 + 8));
    }
    EXPECT_EQ(texture->UnlockRect(0), D3D_OK);
    texture->Release();
}

TEST_F(TextureFileExTest, SourceFormatIsReportedForEveryKind) {
    const content::DdsLevel level = countingLevel(4, 4);
    scratch.write("xrgb.dds", textureExBytes(content::writeDds(content::DdsFormat::xrgb, {level})));
    scratch.write("dxt1.dds", textureExBytes(content::writeDds(content::DdsFormat::dxt1, {level})));
    // The BMP source has three bytes per pixel: 4 * 4 * 3 = 48.
    scratch.write("rgb.bmp", textureExBytes(content::writeBmp(content::RgbImage{4, 4, std::vector<std::uint8_t>(48, 90)})));
    const struct {
        const char* file;
        D3DFORMAT format;
    } cases[] = {{"xrgb.dds", D3DFMT_X8R8G8B8}, {"dxt1.dds", D3DFMT_DXT1}, {"rgb.bmp", D3DFMT_R8G8B8}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        IDirect3DTexture9* texture = nullptr;
        D3DXIMAGE_INFO info{};
        ASSERT_EQ(load(c.file, &texture, &info), D3D_OK);
        EXPECT_EQ(info.Format, c.format);
        EXPECT_EQ(info.Width, 4u);
        texture->Release();
    }
    // Starts as a non-null address that is never followed, so finding null afterwards proves that
    // the failed load wrote to it.
    IDirect3DTexture9* texture = reinterpret_cast<IDirect3DTexture9*>(this);
    EXPECT_EQ(load("missing.dds", &texture, nullptr), D3DERR_NOTFOUND);
    EXPECT_EQ(texture, nullptr);
    // The text begins with the four characters that mark a DDS file, so the kind is recognised and
    // the load has to fail on the header that should follow.
    scratch.write("garbage.dds", "DDS not really");
    EXPECT_EQ(load("garbage.dds", &texture, nullptr), D3DXERR_INVALIDDATA);
    EXPECT_EQ(texture, nullptr);
}

TEST_F(TextureFileExTest, TextureSmallerThanItsSourceKeepsTheSourceSizeInTheInfo) {
    scratch.write("four.dds", textureExBytes(content::writeDds(content::DdsFormat::argb, {countingLevel(4, 2)})));
    IDirect3DTexture9* narrow = nullptr;
    D3DXIMAGE_INFO info{};
    ASSERT_EQ(load("four.dds", &narrow, &info, 2), D3D_OK);
    EXPECT_EQ(info.Width, 4u);
    D3DSURFACE_DESC desc{};
    ASSERT_EQ(narrow->GetLevelDesc(0, &desc), D3D_OK);
    EXPECT_EQ(desc.Width, 2u);
    narrow->Release();
    // A file wider than the device takes is clamped (its info still the file's) or refused, never larger.
    D3DCAPS9 caps{};
    ASSERT_EQ(device->GetDeviceCaps(&caps), D3D_OK);
    // One texel more than the device takes, worked out from its caps so that the file is too wide
    // on any machine.
    const unsigned wide = caps.MaxTextureWidth + 1;
    scratch.write("wide.dds", textureExBytes(content::writeDds(content::DdsFormat::argb, {countingLevel(wide, 1)})));
    IDirect3DTexture9* clamped = nullptr;
    const HRESULT result = load("wide.dds", &clamped, &info);
    if (result == D3D_OK) {
        EXPECT_EQ(info.Width, wide);
        ASSERT_EQ(clamped->GetLevelDesc(0, &desc), D3D_OK);
        EXPECT_EQ(desc.Width, caps.MaxTextureWidth);
        clamped->Release();
    } else {
        EXPECT_EQ(result, D3DXERR_INVALIDDATA);
    }
    // Without a filter the narrower texture holds the source's left columns.
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(load("four.dds", &texture, nullptr, 2), D3D_OK);
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(texture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    // The second row shows how the source was read: stepping by the texture's width of 2 texels
    // instead of the file's 4 would start at source byte 8 and give 9.
    const auto* secondRow = static_cast<const unsigned char*>(locked.pBits) + locked.Pitch;
    EXPECT_EQ(secondRow[0], 17); // texel (0, 1) of a 4-wide source starts at byte 16
    texture->UnlockRect(0);
    texture->Release();
}

// Lower levels: without a mip filter nothing is scaled, so each holds level 0's top-left corner; a box filter
// averages each 2 x 2 block.
TEST_F(TextureFileExTest, LowerLevelsFollowTheMipFilter) {
    content::DdsLevel level{4, 4, std::vector<std::uint8_t>(64)};
    // All four bytes of texel n hold n * 8, so the order of the colour channels cannot affect the
    // result and one byte per texel is enough to check.
    for (std::size_t texel = 0; texel < 16; ++texel)
        for (std::size_t byte = 0; byte < 4; ++byte)
            level.texels[texel * 4 + byte] = static_cast<std::uint8_t>(texel * 8);
    scratch.write("mips.dds", textureExBytes(content::writeDds(content::DdsFormat::argb, {level})));
    // Unfiltered, level 1 is texels 0, 1, 4 and 5 of level 0: 0, 8, 32 and 40. The box filter
    // averages those four to 80 / 4 = 20 and the block beside them, 16, 24, 48 and 56, to 36.
    // Level 2 averages level 1: (20 + 36 + 84 + 100) / 4 = 60.
    const struct {
        DWORD mipFilter;
        std::vector<std::uint8_t> level1; // first byte of each texel
        std::uint8_t level2;
    } cases[] = {{D3DX_FILTER_NONE, {0, 8, 32, 40}, 0}, {D3DX_DEFAULT, {20, 36, 84, 100}, 60}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mipFilter);
        IDirect3DTexture9* texture = nullptr;
        ASSERT_EQ(D3DXCreateTextureFromFileExA(device, "mips.dds", D3DX_DEFAULT, D3DX_DEFAULT, D3DX_DEFAULT, 0,
                                               D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, D3DX_FILTER_NONE, c.mipFilter, 0,
                                               nullptr, nullptr, &texture),
                  D3D_OK);
        // 4 x 4, 2 x 2 and 1 x 1: the default level count builds the full chain, although the file
        // holds only level 0.
        ASSERT_EQ(texture->GetLevelCount(), 3u);
        D3DLOCKED_RECT locked{};
        ASSERT_EQ(texture->LockRect(1, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
        std::vector<std::uint8_t> level1;
        for (int row = 0; row < 2; ++row)
            for (int column = 0; column < 2; ++column)
                level1.push_back(static_cast<const std::uint8_t*>(locked.pBits)[row * locked.Pitch + column * 4]);
        EXPECT_EQ(level1, c.level1);
        texture->UnlockRect(1);
        ASSERT_EQ(texture->LockRect(2, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
        EXPECT_EQ(static_cast<const std::uint8_t*>(locked.pBits)[0], c.level2);
        texture->UnlockRect(2);
        texture->Release();
    }
}

TEST_F(TextureFileExTest, CutAndHostileFilesAreRefusedWithoutReadingPastThem) {
    const content::DdsLevel level = countingLevel(4, 4);
    const std::string whole[] = {
        textureExBytes(content::writeDds(content::DdsFormat::argb, {level})),
        textureExBytes(content::writeDds(content::DdsFormat::dxt1, {level})),
        textureExBytes(content::writeBmp(content::RgbImage{4, 4, std::vector<std::uint8_t>(48, 90)}))};
    for (const std::string& file : whole)
        for (std::size_t length = 0; length < file.size(); ++length) {
            SCOPED_TRACE(length);
            scratch.write("cut.img", file.substr(0, length));
            IDirect3DTexture9* texture = nullptr;
            EXPECT_NE(load("cut.img", &texture, nullptr), D3D_OK);
            EXPECT_EQ(texture, nullptr);
        }
    // Declared sizes far beyond the bytes, and zero sizes: refused, not allocated or read.
    for (const std::uint32_t size : {0u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
        std::string dds = whole[0];
        // Byte 12 of a DDS file is the height, after the 4-byte signature and the header's size
        // and flags. Byte 18 of a BMP file is the width, after the 14-byte file header and the
        // 4-byte header size. The other bytes stay valid, so the size alone must cause the
        // refusal.
        std::memcpy(dds.data() + 12, &size, 4);
        std::string bmp = whole[2];
        std::memcpy(bmp.data() + 18, &size, 4);
        for (const std::string& file : {dds, bmp}) {
            SCOPED_TRACE(size);
            scratch.write("big.img", file);
            IDirect3DTexture9* texture = nullptr;
            EXPECT_NE(load("big.img", &texture, nullptr), D3D_OK);
            EXPECT_EQ(texture, nullptr);
        }
    }
}

} // namespace
