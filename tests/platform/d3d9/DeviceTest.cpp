/*
 * Checks the Direct3D 9 device on a window with OpenGL behind it: creation, clears, surface
 * copies, resets, buffer locks, device loss and the call observer. The fixture makes the window
 * and the Direct3D object; a test that needs a device first adjusts the shared parameters and then
 * calls createDevice. Drawn results are judged by pixels, which presentAndShoot gets by asking for
 * a screenshot of the current frame and loading the file. A test that destroys the window or
 * releases the device itself sets the pointer to null, so that TearDown does not do it again.
 */
#include "platform/d3d9.h"
#include "platform/d3d9/call_observer.h"
#include "support/OpenGlAvailable.h"
#include "platform/testhooks/frame_counter.h"
#include "platform/win32.h"
#include "platform/win32/window_record.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <stb_image.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>
#include <unistd.h>

namespace {

LRESULT defaultProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcA(window, message, wParam, lParam);
}

// Each message-queue call is one frame for the test hooks.
void nextFrame() {
    // PM_NOREMOVE leaves any waiting message in the queue. The call is made for its effect on the
    // frame count, so its result is ignored.
    MSG message;
    PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE);
}

struct Image {
    int width = 0;
    int height = 0;
    // stb_image allocates the pixels, so its own function must free them. The pointer stays null
    // when a file cannot be loaded.
    std::unique_ptr<unsigned char, void (*)(void*)> pixels{nullptr, stbi_image_free};
    // Four bytes per pixel, rows from the top. In a 320 x 240 image, at(319, 239) is (239 * 320 +
    // 319) * 4 = 307196, the last pixel of 307200 bytes. Nothing checks the range, so tests assert
    // the image's size before they read pixels.
    const unsigned char* at(int x, int y) const { return pixels.get() + (y * width + x) * 4; }
};

Image loadPng(const std::string& file) {
    Image image;
    int channels = 0;
    // The final 4 makes stb_image deliver RGBA whatever the file holds, which Image::at relies on;
    // channels receives the file's own count.
    image.pixels.reset(stbi_load(file.c_str(), &image.width, &image.height, &channels, 4));
    return image;
}

class DeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_OPENGL();
        // SetUp runs before every test, but a class name can be registered only once in a process.
        // The static's initializer runs the first time and later tests reuse the atom.
        static const ATOM atom = [] {
            WNDCLASSEXA windowClass{};
            windowClass.cbSize = sizeof windowClass;
            windowClass.lpfnWndProc = &defaultProc;
            windowClass.lpszClassName = "DeviceTestClass";
            return RegisterClassExA(&windowClass);
        }();
        ASSERT_NE(atom, 0);
        window =
            CreateWindowExA(0, "DeviceTestClass", "", WS_VISIBLE, 0, 0, 320, 240, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(window, nullptr);
        direct3D = Direct3DCreate9(D3D_SDK_VERSION);
        ASSERT_NE(direct3D, nullptr);
        // The back buffer's width and height stay zero here, which asks for the size of the
        // window's client area. Tests that want another size set it themselves.
        parameters.BackBufferFormat = D3DFMT_X8R8G8B8;
        parameters.SwapEffect = D3DSWAPEFFECT_DISCARD;
        parameters.hDeviceWindow = window;
        parameters.Windowed = TRUE;
        parameters.EnableAutoDepthStencil = TRUE;
        parameters.AutoDepthStencilFormat = D3DFMT_D24S8;
        parameters.PresentationInterval = D3DPRESENT_INTERVAL_ONE;
    }
    void TearDown() override {
        // SetUp can stop early, by a skip or a failed assertion, and tests may have given up the
        // window or device, so each pointer is checked. The device goes before the Direct3D object
        // and the window that it was made from.
        if (device)
            device->Release();
        if (direct3D)
            direct3D->Release();
        if (window)
            DestroyWindow(window);
        // Environment variables outlive the test that sets them; left in place, they could trigger
        // a screenshot or a lost device in a later test of the same process.
        unsetenv("KORVALDE_SCREENSHOT");
        unsetenv("KORVALDE_DEVICE_LOST");
    }

    HRESULT createDevice() {
        // The parameters are passed by address and creation writes to them: a back buffer size of
        // zero comes back as the size chosen.
        return direct3D->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window, D3DCREATE_HARDWARE_VERTEXPROCESSING,
                                      &parameters, &device);
    }
    // Presents with a screenshot due now and reads it back.
    Image presentAndShoot() {
        // Moves to a new frame before the frame number is read below; the other way round, the
        // request would name a frame already past when Present runs.
        nextFrame();
        // The process id keeps test processes that run side by side in one folder from overwriting
        // each other's file.
        const std::string file = "device-test-" + std::to_string(getpid()) + ".png";
        // The value has the form frame:file, such as 7:device-test-123.png.
        setenv("KORVALDE_SCREENSHOT", (std::to_string(platform::testhooks::currentFrame()) + ":" + file).c_str(), 1);
        EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
        Image image = loadPng(file);
        std::remove(file.c_str());
        return image;
    }
    D3DSURFACE_DESC backBufferDesc() {
        IDirect3DSurface9* surface = nullptr;
        EXPECT_EQ(device->GetRenderTarget(0, &surface), D3D_OK);
        D3DSURFACE_DESC desc{};
        surface->GetDesc(&desc);
        // GetRenderTarget added a reference. Kept, it would count as holding the back buffer and
        // make a later Reset fail.
        surface->Release();
        return desc;
    }

    HWND window = nullptr;
    IDirect3D9* direct3D = nullptr;
    IDirect3DDevice9* device = nullptr;
    D3DPRESENT_PARAMETERS parameters{};
};

TEST_F(DeviceTest, AdapterCapsStayWithinDirect3DLimits) {
    D3DCAPS9 caps{};
    ASSERT_EQ(direct3D->GetDeviceCaps(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, &caps), D3D_OK);
    EXPECT_GE(caps.MaxAnisotropy, 1u);
    EXPECT_GE(caps.MaxSimultaneousTextures, 1u);
    EXPECT_LE(caps.MaxSimultaneousTextures, 8u);
    EXPECT_GE(caps.MaxTextureWidth, 2048u);
    // A different SDK version is answered with null, so there is no object to release here.
    EXPECT_EQ(Direct3DCreate9(D3D_SDK_VERSION - 1), nullptr);
}

TEST_F(DeviceTest, ZeroBackBufferSizeTakesTheClientArea) {
    ASSERT_EQ(createDevice(), D3D_OK);
    EXPECT_EQ(parameters.BackBufferWidth, 320u);
    EXPECT_EQ(parameters.BackBufferHeight, 240u);
    const D3DSURFACE_DESC desc = backBufferDesc();
    EXPECT_EQ(desc.Width, 320u);
    EXPECT_EQ(desc.Height, 240u);
    EXPECT_EQ(desc.Format, D3DFMT_X8R8G8B8);
    EXPECT_EQ(SDL_GL_GetSwapInterval(), 1) << "presentation interval ONE";
}

TEST_F(DeviceTest, ImmediatePresentationSwitchesSwapWaitingOff) {
    // The interval is read when the device is created, so it has to be changed before
    // createDevice.
    parameters.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    ASSERT_EQ(createDevice(), D3D_OK);
    EXPECT_EQ(SDL_GL_GetSwapInterval(), 0);
}

// Clear rectangles count from the top like the screenshot's rows: a rectangle at the top left shows there.
TEST_F(DeviceTest, ClearFillsTheBackBufferAndScreenshotsShowIt) {
    ASSERT_EQ(createDevice(), D3D_OK);
    device->SetRenderState(D3DRS_ZWRITEENABLE, FALSE); // Clear ignores write masks
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0xFF000000, 1, 0),
              D3D_OK);
    const D3DRECT corner{0, 0, 10, 10};
    // Direct3D colours are written as ARGB, so 0xFFFF0000 is opaque red and appears in the RGBA
    // screenshot as 255, 0, 0, 255. The rest keeps the opaque black of the first clear, which the
    // bottom right pixel confirms.
    ASSERT_EQ(device->Clear(1, &corner, D3DCLEAR_TARGET, 0xFFFF0000, 1, 0), D3D_OK);
    const Image image = presentAndShoot();
    ASSERT_EQ(image.width, 320);
    ASSERT_EQ(image.height, 240);
    const unsigned char* topLeft = image.at(0, 0);
    const unsigned char* bottomRight = image.at(319, 239);
    EXPECT_EQ((std::vector<int>{topLeft[0], topLeft[1], topLeft[2], topLeft[3]}), (std::vector<int>{255, 0, 0, 255}));
    EXPECT_EQ((std::vector<int>{bottomRight[0], bottomRight[1], bottomRight[2], bottomRight[3]}),
              (std::vector<int>{0, 0, 0, 255}));
}

// A rectangle's rows are counted from the top on every kind of surface, so a band cleared near the top of a
// texture target or an offscreen target and copied across must stay near the top of the back buffer.
TEST_F(DeviceTest, CopiesBetweenSurfaceKindsKeepRowsInPlace) {
    ASSERT_EQ(createDevice(), D3D_OK);
    // This reference is kept so that the back buffer can be made the render target again after the
    // loop has pointed the device at the two sources.
    IDirect3DSurface9* backBuffer = nullptr;
    ASSERT_EQ(device->GetRenderTarget(0, &backBuffer), D3D_OK);
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(device->CreateTexture(64, 64, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &texture,
                                    nullptr),
              D3D_OK);
    IDirect3DSurface9* level = nullptr;
    ASSERT_EQ(texture->GetSurfaceLevel(0, &level), D3D_OK);
    IDirect3DSurface9* offscreen = nullptr;
    ASSERT_EQ(device->CreateRenderTarget(64, 64, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &offscreen, nullptr),
              D3D_OK);
    // Rows 0 to 7 of 64, deliberately off centre: if a copy counted rows from the bottom, the top
    // quarter it takes would not hold the band where the test looks for it.
    const D3DRECT band{0, 0, 64, 8};
    for (IDirect3DSurface9* source : {level, offscreen}) {
        device->SetRenderTarget(0, source);
        ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1, 0), D3D_OK);
        ASSERT_EQ(device->Clear(1, &band, D3DCLEAR_TARGET, 0xFF00FF00, 1, 0), D3D_OK);
    }
    // The texture's top quarter lands in the back buffer's left half, the offscreen target's in its right half.
    const RECT sourceTop{0, 0, 64, 16};
    // 16 source rows are stretched over 60, a factor of 3.75, so the 8 green rows cover rows 0 to
    // 29 of the back buffer and black covers rows 30 to 59. The test's rows 5, 50 and 200 fall in
    // the band, below it and outside the copy.
    const RECT leftTop{0, 0, 160, 60};
    const RECT rightTop{160, 0, 320, 60};
    device->SetRenderTarget(0, backBuffer);
    // Blue occurs in neither source, so a blue pixel afterwards proves that the copy did not reach
    // it.
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FF, 1, 0), D3D_OK);
    EXPECT_EQ(device->StretchRect(level, &sourceTop, backBuffer, &leftTop, D3DTEXF_NONE), D3D_OK);
    EXPECT_EQ(device->StretchRect(offscreen, &sourceTop, backBuffer, &rightTop, D3DTEXF_NONE), D3D_OK);
    level->Release();
    texture->Release();
    offscreen->Release();
    backBuffer->Release();

    const Image image = presentAndShoot();
    ASSERT_EQ(image.width, 320);
    ASSERT_EQ(image.height, 240);
    const auto rgb = [&](int x, int y) {
        const unsigned char* p = image.at(x, y);
        return std::vector<int>{p[0], p[1], p[2]};
    };
    // Column 40 lies in the half copied from the texture and column 280 in the half copied from
    // the offscreen target, so both kinds of source go through the same checks.
    for (const int x : {40, 280}) {
        EXPECT_EQ(rgb(x, 5), (std::vector<int>{0, 255, 0})) << "band, column " << x;
        EXPECT_EQ(rgb(x, 50), (std::vector<int>{0, 0, 0})) << "below the band, column " << x;
        EXPECT_EQ(rgb(x, 200), (std::vector<int>{0, 0, 255})) << "outside the copy, column " << x;
    }
}

TEST_F(DeviceTest, ClearingDepthWithoutADepthBufferIsRefused) {
    parameters.EnableAutoDepthStencil = FALSE;
    ASSERT_EQ(createDevice(), D3D_OK);
    IDirect3DSurface9* depth = nullptr;
    EXPECT_EQ(device->GetDepthStencilSurface(&depth), D3DERR_NOTFOUND);
    EXPECT_EQ(device->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1, 0), D3DERR_INVALIDCALL);
    // The missing depth buffer must not get in the way of a clear that asks only for colour.
    EXPECT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1, 0), D3D_OK);
}

TEST_F(DeviceTest, ResetRefusesWhileTheBackBufferIsHeldThenResizesAndRestoresDefaults) {
    ASSERT_EQ(createDevice(), D3D_OK);
    IDirect3DSurface9* held = nullptr;
    // The reference taken here is what makes the first Reset fail; once it is released, the same
    // call with the same parameters succeeds.
    device->GetRenderTarget(0, &held);
    // Any value other than the default would do: it makes the return to D3DCMP_LESSEQUAL after the
    // successful Reset visible.
    device->SetRenderState(D3DRS_ZFUNC, D3DCMP_GREATER);
    parameters.BackBufferWidth = 400;
    parameters.BackBufferHeight = 300;
    EXPECT_EQ(device->Reset(&parameters), D3DERR_INVALIDCALL);
    held->Release();
    ASSERT_EQ(device->Reset(&parameters), D3D_OK);
    EXPECT_EQ(backBufferDesc().Width, 400u);
    DWORD zfunc = 0;
    device->GetRenderState(D3DRS_ZFUNC, &zfunc);
    EXPECT_EQ(zfunc, static_cast<DWORD>(D3DCMP_LESSEQUAL));
    EXPECT_EQ(presentAndShoot().width, 400);
}

// Going full screen covers the display from its origin and going back puts the window where it was; a Reset in
// the same mode, as every WM_SIZE brings, leaves the window where the window manager moved it.
TEST_F(DeviceTest, OnlyAChangeOfModeMovesTheWindow) {
    // The window was created at 0, 0. Moving it first gives it a position of its own, so that
    // going back to it can be told from staying at the window's starting place.
    ASSERT_TRUE(SetWindowPos(window, nullptr, 40, 30, 0, 0, SWP_NOSIZE));
    ASSERT_EQ(createDevice(), D3D_OK);
    SDL_Window* sdlWindow = platform::liveWindow(window)->sdlWindow;
    ASSERT_NE(sdlWindow, nullptr);
    SDL_Rect display{};
    ASSERT_EQ(SDL_GetDisplayBounds(SDL_GetWindowDisplayIndex(sdlWindow), &display), 0);
    // Asks SDL for the real position rather than the window's record, which does not learn of the
    // direct SDL move made near the end of the test.
    const auto position = [&] {
        std::array<int, 2> xy{};
        SDL_GetWindowPosition(sdlWindow, &xy[0], &xy[1]);
        return xy;
    };
    ASSERT_EQ(position(), (std::array<int, 2>{40, 30}));

    parameters.Windowed = FALSE;
    parameters.BackBufferWidth = 640;
    parameters.BackBufferHeight = 480;
    // The first pass changes the mode and the second resets while already full screen. The second
    // must not take the full-screen origin for the position to return to, or the later check for
    // 40, 30 would fail.
    for (int reset = 0; reset < 2; ++reset) {
        ASSERT_EQ(device->Reset(&parameters), D3D_OK);
        EXPECT_EQ(position(), (std::array<int, 2>{display.x, display.y})) << "full-screen reset " << reset;
    }
    parameters.Windowed = TRUE;
    parameters.BackBufferWidth = 0;
    parameters.BackBufferHeight = 0;
    ASSERT_EQ(device->Reset(&parameters), D3D_OK);
    EXPECT_EQ(position(), (std::array<int, 2>{40, 30}));

    SDL_SetWindowPosition(sdlWindow, 300, 200); // as a window manager moves it, unknown to the window's record
    // The device is windowed before and after this Reset, so there is no change of mode and 300,
    // 200 must stay, not the recorded 40, 30.
    ASSERT_EQ(device->Reset(&parameters), D3D_OK);
    EXPECT_EQ(position(), (std::array<int, 2>{300, 200}));
}

TEST_F(DeviceTest, DeviceLostHookNeedsAReset) {
    ASSERT_EQ(createDevice(), D3D_OK);
    // The hook is set for the next frame, so the device still reports D3D_OK now and is lost once
    // nextFrame gets there.
    setenv("KORVALDE_DEVICE_LOST", std::to_string(platform::testhooks::currentFrame() + 1).c_str(), 1);
    EXPECT_EQ(device->TestCooperativeLevel(), D3D_OK);
    nextFrame();
    EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
    // The same state gives two answers: TestCooperativeLevel says that a Reset is due, while
    // Present says that the device is lost.
    EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
    nextFrame();
    EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICENOTRESET) << "lost until reset";
    // The variable is still set at this point, so the calls after the Reset also show that the
    // hook does not take the device away again in this frame.
    ASSERT_EQ(device->Reset(&parameters), D3D_OK);
    EXPECT_EQ(device->TestCooperativeLevel(), D3D_OK);
    EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
}

TEST_F(DeviceTest, NoDeviceHookRefusesCreation) {
    setenv("KORVALDE_NO_DEVICE", "1", 1);
    EXPECT_EQ(createDevice(), D3DERR_NOTAVAILABLE);
    // Cleared here because TearDown resets only the screenshot and device-lost variables; left
    // set, it would refuse the device of every later test.
    unsetenv("KORVALDE_NO_DEVICE");
    // A refused creation must leave the pointer null, since TearDown releases whatever it finds
    // there.
    EXPECT_EQ(device, nullptr);
}

// The game releases its device only after its window is gone.
TEST_F(DeviceTest, DeviceOutlivingItsWindowFailsCallsAndReleasesCleanly) {
    ASSERT_EQ(createDevice(), D3D_OK);
    DestroyWindow(window);
    window = nullptr;
    EXPECT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1, 0), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_INVALIDCALL);
    // Zero means that this was the last reference: nothing inside the device still holds it after
    // the window has gone.
    EXPECT_EQ(device->Release(), 0u);
    device = nullptr;
}

// Level objects let their buffers go while the game ends, after the window and its context are gone: the
// release touches no OpenGL.
TEST_F(DeviceTest, BuffersOutlivingTheWindowReleaseWithoutAContext) {
    ASSERT_EQ(createDevice(), D3D_OK);
    IDirect3DVertexBuffer9* vertices = nullptr;
    IDirect3DIndexBuffer9* indices = nullptr;
    ASSERT_EQ(device->CreateVertexBuffer(56, D3DUSAGE_WRITEONLY, 0, D3DPOOL_MANAGED, &vertices, nullptr), D3D_OK);
    ASSERT_EQ(device->CreateIndexBuffer(12, D3DUSAGE_WRITEONLY, D3DFMT_INDEX32, D3DPOOL_MANAGED, &indices, nullptr),
              D3D_OK);
    DestroyWindow(window);
    window = nullptr;
    EXPECT_EQ(vertices->Release(), 0u);
    EXPECT_EQ(indices->Release(), 0u);
    // The buffers are released first. A count of zero here shows that neither of them left a
    // reference on the device behind.
    EXPECT_EQ(device->Release(), 0u);
    device = nullptr;
}

// Locks hand out the buffer's own bytes: a readable buffer shows what was written before, a partial write leaves
// the rest alone, a read-only lock changes nothing, and a second lock or a range past the end is refused.
TEST_F(DeviceTest, BufferLocksReadAndWriteTheLockedRangeOnly) {
    ASSERT_EQ(createDevice(), D3D_OK);
    IDirect3DVertexBuffer9* buffer = nullptr;
    ASSERT_EQ(device->CreateVertexBuffer(32, 0, 0, D3DPOOL_MANAGED, &buffer, nullptr), D3D_OK);
    // Expects the lock to succeed and returns its start as bytes, or null if it failed, which is
    // why callers assert the pointer before using it. Only one lock may be open, so each use needs
    // an Unlock before the next.
    const auto lockBytes = [&](UINT offset, UINT size, DWORD flags) {
        void* data = nullptr;
        EXPECT_EQ(buffer->Lock(offset, size, &data, flags), D3D_OK);
        return static_cast<std::uint8_t*>(data);
    };
    // Offset 0 with size 0 locks the whole buffer. The loop then stores i + 1 in byte i, so any
    // byte read later tells its offset: byte 8 holds 9.
    std::uint8_t* whole = lockBytes(0, 0, 0);
    ASSERT_NE(whole, nullptr);
    for (int i = 0; i < 32; ++i)
        whole[i] = static_cast<std::uint8_t>(i + 1);
    void* second = nullptr;
    EXPECT_EQ(buffer->Lock(0, 4, &second, 0), D3DERR_INVALIDCALL);
    EXPECT_EQ(buffer->Unlock(), D3D_OK);
    // Each Unlock needs a Lock of its own; the refused second Lock above did not add one.
    EXPECT_EQ(buffer->Unlock(), D3DERR_INVALIDCALL);

    std::uint8_t* middle = lockBytes(8, 4, 0);
    ASSERT_NE(middle, nullptr);
    EXPECT_EQ(std::vector<std::uint8_t>(middle, middle + 4), (std::vector<std::uint8_t>{9, 10, 11, 12}));
    // Index 0 of this lock is byte 8 of the buffer, so in the final comparison 100 replaces the 9
    // there and the other 31 bytes keep their values.
    middle[0] = 100;
    EXPECT_EQ(buffer->Unlock(), D3D_OK);
    std::uint8_t* readOnly = lockBytes(0, 32, D3DLOCK_READONLY);
    ASSERT_NE(readOnly, nullptr);
    std::vector<std::uint8_t> expected(32);
    for (int i = 0; i < 32; ++i)
        expected[i] = static_cast<std::uint8_t>(i == 8 ? 100 : i + 1);
    EXPECT_EQ(std::vector<std::uint8_t>(readOnly, readOnly + 32), expected);
    EXPECT_EQ(buffer->Unlock(), D3D_OK);

    void* past = nullptr;
    // 30 + 4 = 34 runs two bytes past the 32 of the buffer. Below, offset 33 is already outside,
    // so it is refused even with a size of 0. The failed lock leaves the pointer null.
    EXPECT_EQ(buffer->Lock(30, 4, &past, 0), D3DERR_INVALIDCALL);
    EXPECT_EQ(past, nullptr);
    EXPECT_EQ(buffer->Lock(33, 0, &past, 0), D3DERR_INVALIDCALL);
    EXPECT_EQ(buffer->Release(), 0u);
}

// The observer sees each call with the arguments that say what it did, in order, also a call the device refuses;
// after it is removed nothing more is reported.
TEST_F(DeviceTest, CallObserverSeesTargetsClearsStatesAndDraws) {
    ASSERT_EQ(createDevice(), D3D_OK);
    IDirect3DSurface9* target = nullptr;
    ASSERT_EQ(device->CreateRenderTarget(64, 64, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &target, nullptr),
              D3D_OK);
    IDirect3DSurface9* backBuffer = nullptr;
    ASSERT_EQ(device->GetRenderTarget(0, &backBuffer), D3D_OK);
    struct Seen {
        std::string method;
        const void* object;
        const void* destination;
        std::array<std::uint32_t, 3> values;
        float depth;
        std::vector<float> floats;
    };
    std::vector<Seen> seen;
    // Set only after the surfaces exist, so that their creation is not in the list. The observer
    // refers to the local list seen, so it has to be removed before the test ends; no assertion
    // that could leave early stands in between.
    platform::setDeviceCallObserver([&](const platform::DeviceCall& call) {
        // For shader constants, values[1] is the number of registers and each has four floats: 2
        // registers give 8 floats. They are copied so that the record does not depend on the
        // caller's memory. Calls without floats pass null and get an empty vector.
        seen.push_back({std::string(call.method), call.object, call.destination, call.values, call.depth,
                        call.floats ? std::vector<float>(call.floats, call.floats + 4 * call.values[1])
                                    : std::vector<float>()});
    });
    const float registers[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    const float quad[3][4] = {{-1, -1, 0, 1}, {1, -1, 0, 1}, {0, 1, 0, 1}};
    device->SetRenderTarget(0, target);
    // Takes away the depth buffer that came with the device, so the Clear that follows is refused
    // and shows that refused calls are reported too.
    device->SetDepthStencilSurface(nullptr);
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFFFFFFFF, 1.0f, 0);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetSamplerState(2, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    device->SetPixelShaderConstantF(3, registers, 2);
    device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, quad, 16);
    device->StretchRect(target, nullptr, backBuffer, nullptr, D3DTEXF_NONE);
    device->SetTexture(1, nullptr);
    // An empty function removes the observer. The SetRenderTarget after it must therefore be
    // missing from the list, which the exact count below checks.
    platform::setDeviceCallObserver({});
    device->SetRenderTarget(0, backBuffer);

    const std::vector<std::string> methods{"SetRenderTarget", "SetDepthStencilSurface", "Clear", "SetRenderState",
                                           "SetSamplerState", "SetPixelShaderConstantF", "DrawPrimitiveUP",
                                           "StretchRect", "SetTexture"};
    // Stops the test if the count differs, because the checks below read entries 0 to 8 without
    // looking at the size.
    ASSERT_EQ(seen.size(), methods.size());
    for (std::size_t i = 0; i < methods.size(); ++i)
        EXPECT_EQ(seen[i].method, methods[i]);
    EXPECT_EQ(seen[0].object, target);
    EXPECT_EQ(seen[1].object, nullptr);
    EXPECT_EQ(seen[2].values, (std::array<std::uint32_t, 3>{D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFFFFFFFF, 0}));
    EXPECT_EQ(seen[2].depth, 1.0f); // refused by the device: no depth buffer is current
    EXPECT_EQ(seen[3].values, (std::array<std::uint32_t, 3>{D3DRS_CULLMODE, D3DCULL_NONE, 0}));
    EXPECT_EQ(seen[4].values, (std::array<std::uint32_t, 3>{2, D3DSAMP_MAGFILTER, D3DTEXF_POINT}));
    EXPECT_EQ(seen[5].values, (std::array<std::uint32_t, 3>{3, 2, 0}));
    EXPECT_EQ(seen[5].floats, std::vector<float>(registers, registers + 8));
    EXPECT_EQ(seen[6].values, (std::array<std::uint32_t, 3>{D3DPT_TRIANGLELIST, 1, 16}));
    EXPECT_EQ(seen[7].object, target);
    EXPECT_EQ(seen[7].destination, backBuffer);
    EXPECT_EQ(seen[8].values[0], 1u);
    backBuffer->Release();
    target->Release();
}

// A test may stop watching from inside the observer, once it has seen the call it waited for; the observer
// being run must stay alive until it returns, and later calls go unreported.
TEST_F(DeviceTest, CallObserverMayRemoveItselfWhileReporting) {
    ASSERT_EQ(createDevice(), D3D_OK);
    std::vector<std::string> seen;
    std::string capturedTail = "captured by the observer, read after it is removed";
    // The text is captured by value, so it lives inside the observer and is read after the
    // observer has removed itself. It is longer than the usual small-string buffer, so its
    // characters sit in memory that is freed with the observer.
    platform::setDeviceCallObserver([&seen, capturedTail](const platform::DeviceCall& call) {
        platform::setDeviceCallObserver({});
        seen.push_back(std::string(call.method) + " " + capturedTail);
    });
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], "SetRenderState captured by the observer, read after it is removed");
}

} // namespace
