/*
 * Checks that buffers and render targets survive the loss and Reset of the device, and that
 * drawing through them gives the right pixels. An environment variable makes the device report
 * itself lost, display->reset() brings it back, and the bytes held by OpenGL are then compared
 * with those given before. The later tests run on an adapter that claims a smaller texture limit,
 * to see sizes clamped and a multisampled target resolved. Whatever is bound or held during a
 * Reset matters, so the order of releases in these tests is part of what they check.
 */
#include "support/GpuFixture.h"
#include "framework/Graphics/DepthBuffer.h"
#include "framework/Graphics/IndexBuffer.h"
#include "framework/Graphics/PrimitivesRenderer.h"
#include "framework/Graphics/RenderTargetBase.h"
#include "framework/Graphics/VertexBuffer.h"
#include "platform/d3d9/buffers.h"
#include "platform/ref_counted.h"
#include "platform/testhooks/frame_counter.h"
#include "platform/win32.h"

#include <cstdlib>
#include <string>

namespace {

using Game::Testing::GpuFixture;
using Game::Testing::Pixel;

// The bytes that OpenGL holds for a vertex buffer of this layer.
std::vector<std::uint8_t> storedBytes(IDirect3DVertexBuffer9* buffer) {
    // Works only for a buffer created by this layer: for another kind the cast gives null, which
    // the next line would follow.
    auto* ours = dynamic_cast<platform::d3d9::VertexBuffer*>(buffer);
    std::vector<std::uint8_t> bytes(ours->storage().size());
    // Leaves the buffer bound to GL_ARRAY_BUFFER.
    glBindBuffer(GL_ARRAY_BUFFER, ours->storage().name());
    glGetBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(bytes.size()), bytes.data());
    return bytes;
}

std::vector<std::uint8_t> countingBytes(std::size_t count) {
    std::vector<std::uint8_t> bytes(count);
    // The bytes run 1, 4, 7 and so on, up to 190 for 64 of them. No two are equal and none is
    // zero, so a shifted, cleared or partly restored buffer shows up.
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 3 + 1);
    return bytes;
}

class BuffersTest : public GpuFixture {
protected:
    void TearDown() override {
        // The environment belongs to the whole process. Left set, the variable would still be
        // there for the tests that follow.
        unsetenv("KORVALDE_DEVICE_LOST");
        GpuFixture::TearDown();
    }

    // The device reports itself lost from the next turn of the message loop on.
    void loseDevice() {
        MSG message;
        PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE);
        // The loss is set for the turn after the current one, and the second peek makes that turn.
        // PM_NOREMOVE leaves waiting messages in the queue.
        setenv("KORVALDE_DEVICE_LOST", std::to_string(platform::testhooks::currentFrame() + 1).c_str(), 1);
        PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE);
        // A failure here returns only from this helper, and the calling test carries on.
        ASSERT_TRUE(display->isDeviceLost());
    }
};

TEST_F(BuffersTest, AVertexBufferKeepsItsBytesThroughAForcedDeviceReset) {
    auto* buffer = new Game::VertexBuffer(display, 64);
    ASSERT_TRUE(buffer->valid);
    const std::vector<std::uint8_t> data = countingBytes(64);
    buffer->setData(data.data(), 64);
    // Never given any data, so after the Reset it must be valid again and still ask to be filled.
    auto* empty = new Game::IndexBuffer(display, 6);

    loseDevice();
    display->reset();
    EXPECT_FALSE(display->isDeviceLost());

    ASSERT_TRUE(buffer->valid);
    // The test doesn't call setData again, so the contents can only have come back with the Reset
    // itself.
    EXPECT_EQ(storedBytes(buffer->buffer), data);
    EXPECT_TRUE(empty->valid);
    EXPECT_TRUE(empty->needsData);
    Game::releaseReference(buffer);
    Game::releaseReference(empty);
}

// Resources made after a failed Reset, while the others wait released for the next one: the next Reset must
// succeed, create each of them once, and leave nothing behind that would make a later Reset fail.
TEST_F(BuffersTest, ResourcesMadeBetweenAFailedAndASuccessfulResetComeBackWithTheOthers) {
    const std::vector<std::uint8_t> data = countingBytes(64);
    auto* before = new Game::VertexBuffer(display, 64);
    before->setData(data.data(), 64);
    loseDevice();
    // The device refuses a Reset while anyone still holds its back buffer.
    IDirect3DSurface9* heldBackBuffer = nullptr;
    // GetRenderTarget adds a reference to the surface. It makes the next Reset fail, and it is
    // given back before the later ones, which must succeed.
    ASSERT_EQ(device->GetRenderTarget(0, &heldBackBuffer), D3D_OK);
    display->reset();
    ASSERT_TRUE(display->isDeviceLost()) << "the Reset was meant to fail";
    // A Reset releases the resources before it is tried, so after a failed one they stay invalid
    // until one succeeds.
    EXPECT_FALSE(before->valid);
    heldBackBuffer->Release();

    auto* vertices = new Game::VertexBuffer(display, 64);
    // Data can be given while the buffer has no device object behind it; it is checked after the
    // Reset below.
    vertices->setData(data.data(), 64);
    auto* indices = new Game::IndexBuffer(display, 6);
    auto* target = new Game::RenderTarget(display, {16, 16});
    auto* multiSampled = new Game::MultiSampledRenderTarget(display, {16, 16}, D3DFMT_X8R8G8B8);
    auto* depth = new Game::DepthBuffer(display, {16, 16});
    // One of each kind, seen through their common base, so that the loops below treat them alike.
    const std::initializer_list<Game::DisplayEvictable*> made = {vertices, indices, target, multiSampled, depth};
    for (const Game::DisplayEvictable* evictable : made)
        EXPECT_FALSE(evictable->valid) << evictable->getTypeName() << " waits for the Reset like the others";

    // The first round brings everything back. The second loses the device again and shows that
    // nothing created in between is still held, since that would make this Reset fail.
    for (int round = 0; round < 2; ++round) {
        display->reset();
        ASSERT_FALSE(display->isDeviceLost()) << "round " << round;
        for (const Game::DisplayEvictable* evictable : made)
            EXPECT_TRUE(evictable->valid) << evictable->getTypeName() << ", round " << round;
        ASSERT_TRUE(before->valid);
        EXPECT_EQ(storedBytes(before->buffer), data);
        EXPECT_EQ(storedBytes(vertices->buffer), data) << "the data given while released arrives with the Reset";
        if (round == 0)
            loseDevice();
    }
    Game::releaseReference(before);
    // The loop variable is a copy, because the list's elements are const and a release clears the
    // pointer it is given.
    for (Game::DisplayEvictable* evictable : made)
        Game::releaseReference(evictable);
}

// The game leaves its last buffers current and its last target bound to a sampler between frames; the device's
// own hold on them must not keep a lost device from coming back.
TEST_F(BuffersTest, BoundResourcesDoNotHoldBackAReset) {
    auto* vertices = new Game::VertexBuffer(display, 64);
    auto* indices = new Game::IndexBuffer(display, 6);
    auto* target = new Game::RenderTarget(display, {16, 16});
    // From here the device refers to all three resources: as vertex stream, as indices and as the
    // texture of sampler 0. The Reset has to undo these bindings before it can succeed.
    display->setVertexBuffer(vertices, 16);
    indices->makeCurrent();
    target->bindToSampler(0);
    const std::initializer_list<Game::DisplayEvictable*> bound = {vertices, indices, target};
    loseDevice();
    display->reset();
    EXPECT_FALSE(display->isDeviceLost());
    for (const Game::DisplayEvictable* evictable : bound)
        EXPECT_TRUE(evictable->valid) << evictable->getTypeName();
    // The display lets go of both buffers before the test gives up its references to them.
    display->setVertexBuffer(nullptr, 0);
    display->setIndexBuffer(nullptr);
    for (Game::DisplayEvictable* evictable : bound)
        Game::releaseReference(evictable);
}

TEST_F(BuffersTest, IndexedDrawingFromStaticBuffers) {
    Game::PrimitivesRenderer renderer(vertexShaders, display, pixelShaders); // loads the coloured shaders
    // Three floats and a packed colour make 16 bytes, which is the stride passed to
    // setVertexBuffer and the layout given by the declaration. A change to one of them needs the
    // others changed too.
    const struct {
        float x, y, z;
        std::uint32_t color;
    } vertices[] = {
        {-1, -1, 0.5f, 0xFF0000FF}, {1, -1, 0.5f, 0xFF0000FF}, {1, 1, 0.5f, 0xFF0000FF}, {-1, 1, 0.5f, 0xFF0000FF}};
    // Two triangles that share the diagonal from corner 0 to corner 2 and together fill the
    // window.
    const std::uint32_t indices[] = {0, 1, 2, 0, 2, 3};
    auto* vertexBuffer = new Game::VertexBuffer(display, sizeof vertices);
    // The index buffer is sized and filled by the number of indices, the vertex buffer by bytes.
    auto* indexBuffer = new Game::IndexBuffer(display, 6);
    vertexBuffer->setData(vertices, sizeof vertices);
    indexBuffer->setData(indices, 6);
    // Parallel arrays: entry i of both describes element i of a vertex, in the order of the fields
    // above.
    const std::uint8_t kinds[] = {Game::VertexPosition, Game::VertexColor};
    const std::uint8_t types[] = {Game::VertexFloat3, Game::VertexD3DColor};
    const Game::VertexDeclaration declaration(display, 2, kinds, types);
    clear();
    display->setVertexBuffer(vertexBuffer, 16);
    indexBuffer->makeCurrent();
    Game::bindVertexShader(*renderer.coloredVertexShader);
    Game::bindPixelShader(*renderer.coloredPixelShader);
    renderer.coloredTransform->setMatrix(Game::Matrix4::identity());
    device->SetVertexDeclaration(declaration.declaration);
    // Opaque blue, 0xFF0000FF as alpha, red, green, blue, reads back as {0, 0, 255, 255}. The
    // later draw starts at index 3 and needs six more, up to index 8, but the buffer ends at 5, so
    // the device refuses it.
    EXPECT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2), D3D_OK);
    EXPECT_EQ(at(readPixels(), width / 2, height / 2), (Pixel{0, 0, 255, 255}));
    // Past the end of the indices.
    EXPECT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 3, 2), D3DERR_INVALIDCALL);
    display->setVertexBuffer(nullptr, 0);
    display->setIndexBuffer(nullptr);
    Game::releaseReference(vertexBuffer);
    Game::releaseReference(indexBuffer);
}

// The OpenGL adapter seen through a maximum texture size of 2048.
class SmallAdapter final : public platform::RefCounted<IDirect3D9> {
public:
    static IDirect3D9* create(UINT version) {
        // The factory is taken out while the real adapter is created, or Direct3DCreate9 would
        // call this function again without end. It is put back afterwards so that later calls get
        // the small adapter too.
        platform::setDirect3DFactory(nullptr);
        IDirect3D9* real = Direct3DCreate9(version);
        platform::setDirect3DFactory(&SmallAdapter::create);
        return real ? new SmallAdapter(real) : nullptr;
    }
    HRESULT GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS9* caps) override {
        const HRESULT result = real->GetDeviceCaps(adapter, type, caps);
        // Overwrites only the two limits after the real adapter has filled in the rest.
        caps->MaxTextureWidth = caps->MaxTextureHeight = 2048;
        return result;
    }
    HRESULT CreateDevice(UINT adapter, D3DDEVTYPE type, HWND window, DWORD flags, D3DPRESENT_PARAMETERS* parameters,
                         IDirect3DDevice9** device) override {
        // The device comes straight from the real adapter, so only the reported limit is small and
        // not what the device can do.
        return real->CreateDevice(adapter, type, window, flags, parameters, device);
    }
    HRESULT CheckDeviceMultiSampleType(UINT adapter, D3DDEVTYPE type, D3DFORMAT format, BOOL windowed,
                                       D3DMULTISAMPLE_TYPE samples, DWORD* levels) override {
        return real->CheckDeviceMultiSampleType(adapter, type, format, windowed, samples, levels);
    }

private:
    explicit SmallAdapter(IDirect3D9* real) : real(real) {}
    // Gives back the reference obtained from Direct3DCreate9 in create.
    ~SmallAdapter() override { real->Release(); }
    IDirect3D9* real;
};

class RenderTargetsTest : public GpuFixture {
protected:
    void SetUp() override {
        // Must come before the base set-up, which then finds the small adapter when it creates its
        // device. The tear-down goes the other way round, so the factory stays in place until the
        // fixture is done.
        platform::setDirect3DFactory(&SmallAdapter::create);
        GpuFixture::SetUp();
    }
    void TearDown() override {
        GpuFixture::TearDown();
        platform::setDirect3DFactory(nullptr);
    }
};

TEST_F(RenderTargetsTest, AreClampedToTheAdaptersLargestTexture) {
    auto* target = new Game::RenderTarget(display, {4096, 4096});
    // Each side is clamped by itself: 4096 becomes 2048 while 1000 stays, so the proportions may
    // change.
    auto* depth = new Game::DepthBuffer(display, {4096, 1000});
    ASSERT_TRUE(target->valid);
    ASSERT_TRUE(depth->valid);
    D3DSURFACE_DESC desc{};
    target->getSurface()->GetDesc(&desc);
    EXPECT_EQ(desc.Width, 2048u);
    EXPECT_EQ(desc.Height, 2048u);
    EXPECT_EQ(desc.Format, D3DFMT_G32R32F);
    depth->getSurface()->GetDesc(&desc);
    EXPECT_EQ(desc.Width, 2048u);
    EXPECT_EQ(desc.Height, 1000u);
    Game::releaseReference(target);
    Game::releaseReference(depth);
}

TEST_F(RenderTargetsTest, AMultiSampledTargetIsCreatedWithTheCheckedQualityAndResolvesTheRightWayUp) {
    // The quality level 0xFFFFFFFF (no levels minus one) is refused by the device.
    IDirect3DSurface9* refused = nullptr;
    EXPECT_EQ(
        device->CreateRenderTarget(16, 16, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, 0xFFFFFFFFu, FALSE, &refused, nullptr),
        D3DERR_INVALIDCALL);
    auto* target = new Game::MultiSampledRenderTarget(display, {width, height}, D3DFMT_X8R8G8B8);
    ASSERT_TRUE(target->valid);
    Game::PrimitivesRenderer renderer(vertexShaders, display, pixelShaders);
    ASSERT_TRUE(renderer.isReady());
    // Green over the target's top half, resolved, then the texture drawn over the back buffer.
    display->setRenderTarget(target);
    display->clear(Game::Color(0, 0, 0, 1));
    const Game::Vector3 topHalf[4] = {{-1, 1, 0.5f}, {1, 1, 0.5f}, {-1, 0, 0.5f}, {1, 0, 0.5f}};
    renderer.drawColoredQuad(Game::Matrix4::identity(), 0xFF00FF00, topHalf);
    // The texture is a separate surface from the multisampled one, and it gets the green half only
    // through this step.
    target->resolve();
    display->setRenderTarget(nullptr);
    // Red appears in neither expected pixel, so a quad that isn't drawn can't pass for a right
    // result.
    clear(Game::Color(1, 0, 0, 1));
    IDirect3DTexture9* texture = target->getTexture();
    Game::bindVertexShader(*renderer.texturedVertexShader);
    Game::bindPixelShader(*renderer.texturedPixelShader);
    renderer.texturedTransform->setMatrix(Game::Matrix4::identity());
    device->SetVertexDeclaration(renderer.texturedDeclaration->declaration);
    target->bindToSampler(0);
    // A triangle strip over the whole window, with v = 0 along its top edge, so that the first row
    // of the texture belongs at the top.
    const Game::TexturedVertex quad[4] = {{-1, 1, 0.5f, 1, 0xFFFFFFFF, 0, 0},
                                          {-1, -1, 0.5f, 1, 0xFFFFFFFF, 0, 1},
                                          {1, 1, 0.5f, 1, 0xFFFFFFFF, 1, 0},
                                          {1, -1, 0.5f, 1, 0xFFFFFFFF, 1, 1}};
    ASSERT_NE(texture, nullptr);
    device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(Game::TexturedVertex));
    const auto pixels = readPixels();
    // Green above and black below. If resolving turned the picture upside down, the two colours
    // would change places.
    EXPECT_EQ(at(pixels, width / 2, height / 4), (Pixel{0, 255, 0, 255}));
    EXPECT_EQ(at(pixels, width / 2, height * 3 / 4), (Pixel{0, 0, 0, 255}));
    // The sampler lets go of the texture before the target is released.
    target->unbindFromAllSamplers();
    EXPECT_EQ(target->bound[0], 0);
    Game::releaseReference(target);
}

} // namespace
