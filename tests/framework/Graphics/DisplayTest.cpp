/*
 * Runs a display against a fake Direct3D device and checks the calls, states and live object
 * counts which that device records. Each test opens a window, takes its display and reads the
 * results back through fakeGpu(). Evictables that write to a shared log show the order in which a
 * reset evicts and creates them. Fake results and limits that shape device creation have to be set
 * before the window opens, and recorded lists are cleared so that only the step under test
 * remains. Tear-down requires that no fake object is left, so a test must release the evictables
 * it made.
 */
#include "framework/Graphics/Display.h"
#include "support/FakeDirect3D.h"
#include "framework/Graphics/RenderTargetBase.h"
#include "framework/Graphics/VertexBuffer.h"
#include "framework/Settings/SettingsStore.h"
#include "framework/Window/Window.h"
#include "platform/gl_renderer.h"
#include "support/Headless.h"

#include <gtest/gtest.h>

#include <type_traits>

#include <memory>
#include <optional>
#include <string>

namespace {

using testing_support::fakeGpu;

// The size a recording evictable is built with; its own creation on the fake device fails unnoticed.
template <class Base>
auto smallSize() {
    // The branches return different types, so the choice has to be made at compile time; with a
    // plain if the deduced return type would conflict.
    if constexpr (std::is_same_v<Base, Game::VertexBuffer>)
        return std::uint32_t{16};
    else
        return Game::RenderTargetSize{4, 4};
}

// Evictables that log their evict and create calls; creation fails when asked to.
template <class Base> class Recording : public Base {
public:
    Recording(Game::Display* display, std::string name, std::vector<std::string>& log, bool creates = true)
        : Base(display, smallSize<Base>()), name(std::move(name)), log(log), creates(creates) {
        // Called here because a virtual call from the base constructor would not reach this
        // override yet. Each construction therefore logs one "create" line, which tests clear
        // before the step they check.
        create();
    }
    const char* getTypeName() const override { return "Recording"; }
    void evict() override {
        log.push_back("evict " + name);
        // The base depends on the template parameter, so its member is only found through this->.
        this->valid = false;
    }
    void create() override {
        log.push_back("create " + name);
        // With creates false the object stays invalid, so a later reset has nothing to evict but
        // still tries to create it.
        this->valid = creates;
    }

private:
    std::string name;
    // Shared by all evictables of a test, so their entries stand in call order. The vector must
    // outlive them.
    std::vector<std::string>& log;
    bool creates;
};
using RecordingBuffer = Recording<Game::VertexBuffer>;
using RecordingTarget = Recording<Game::RenderTarget>;

class DisplayTest : public ::testing::Test {
protected:
    void SetUp() override {
        testing_support::useHeadlessDrivers();
        Game::SettingsStore::create();
    }
    void TearDown() override {
        // The window goes first: its display must have let go of the device before the live
        // objects are counted, and the settings outlast it.
        window.reset();
        EXPECT_EQ(fakeGpu().liveObjects, 0) << "the display releases its device and Direct3D object";
        Game::SettingsStore::destroy();
    }
    Game::Display& open(bool fullScreen = false) {
        // The new window is built before the assignment destroys an old one, so tests that open
        // several in a loop reset window first. The returned display must not be used after that
        // reset.
        window = std::make_unique<Game::Window>("Test", Game::WindowSize{320, 240}, fullScreen);
        return *window->getDisplay();
    }

    // Declared before window and therefore destroyed after it, since members are destroyed in
    // reverse order.
    testing_support::FakeDirect3DScope direct3D;
    std::unique_ptr<Game::Window> window;
    std::vector<std::string> log;
};

TEST_F(DisplayTest, PresentationIntervalFollowsTheVsyncSetting) {
    // Only "false" and "0" turn the wait off; a missing setting and an unknown word such as
    // "sometimes" both keep it on.
    const std::pair<std::optional<std::string>, UINT> cases[] = {
        {std::nullopt, D3DPRESENT_INTERVAL_ONE}, {"false", D3DPRESENT_INTERVAL_IMMEDIATE},
        {"TRUE", D3DPRESENT_INTERVAL_ONE},       {"0", D3DPRESENT_INTERVAL_IMMEDIATE},
        {"sometimes", D3DPRESENT_INTERVAL_ONE},
    };
    for (const auto& [setting, interval] : cases) {
        // A fresh store for each round keeps a value from the previous case from leaking into this
        // one.
        Game::SettingsStore::destroy();
        Game::SettingsStore::create();
        if (setting)
            Game::SettingsStore::setString("Vsync", *setting);
        // Makes at(0) below the entry of this round's device creation.
        fakeGpu().presentations.clear();
        open();
        EXPECT_EQ(fakeGpu().presentations.at(0).PresentationInterval, interval) << setting.value_or("(missing)");
        window.reset();
    }
}

TEST_F(DisplayTest, AnisotropySettingIsLimitedByTheAdapter) {
    // With an adapter limit of 8, a setting of 4 stays 4, 16 is cut to 8, 0 is raised to 1 and -1
    // ends at the limit. The missing setting must come first, because the store is not recreated
    // between rounds.
    const std::pair<std::optional<int>, DWORD> cases[] = {
        {std::nullopt, 1}, {0, 1}, {4, 4}, {16, 8}, {-1, 8},
    };
    fakeGpu().adapterMaxAnisotropy = 8;
    fakeGpu().maxSimultaneousTextures = 3;
    for (const auto& [setting, expected] : cases) {
        if (setting)
            Game::SettingsStore::setInt("Anisotropy", *setting);
        fakeGpu().samplerStates.clear();
        open();
        for (DWORD sampler = 0; sampler < 3; ++sampler) {
            EXPECT_EQ((fakeGpu().samplerStates[{sampler, D3DSAMP_MAXANISOTROPY}]), expected) << setting.value_or(-99);
            EXPECT_EQ((fakeGpu().samplerStates[{sampler, D3DSAMP_MINFILTER}]), DWORD{D3DTEXF_ANISOTROPIC});
        }
        // Three samplers have indices 0 to 2, so 3 is the first that must stay untouched.
        EXPECT_EQ(fakeGpu().samplerStates.count({3, D3DSAMP_MINFILTER}), 0u) << "only the device's samplers";
        window.reset();
    }
}

// Trilinear filtering reads two mip levels a lookup; a renderer on the processor pays for each read, so there the
// samplers take the nearest level. Every sampler follows, and so does a device brought back by a reset.
TEST_F(DisplayTest, MipFilterIsLinearExceptOnAProcessorRenderer) {
    const std::pair<const char*, DWORD> cases[] = {
        {"llvmpipe (LLVM 15.0.6, 256 bits)", D3DTEXF_POINT},
        {"softpipe", D3DTEXF_POINT},
        {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", D3DTEXF_LINEAR},
        {"NVIDIA GeForce RTX 3060/PCIe/SSE2", D3DTEXF_LINEAR},
        {"", D3DTEXF_LINEAR},
    };
    fakeGpu().maxSimultaneousTextures = 3;
    for (const auto& [renderer, expected] : cases) {
        // Set before the window opens, because the filter is already checked on the fresh display.
        platform::testhooks::setTestRendererName(std::string(renderer));
        fakeGpu().samplerStates.clear();
        Game::Display& display = open();
        EXPECT_EQ(display.getMipFilter(), expected) << renderer;
        for (DWORD sampler = 0; sampler < 3; ++sampler)
            EXPECT_EQ((fakeGpu().samplerStates[{sampler, D3DSAMP_MIPFILTER}]), expected) << renderer << " " << sampler;
        // Without this the value written at opening would still be there and the check after the
        // reset would prove nothing.
        fakeGpu().samplerStates.clear();
        display.reset();
        EXPECT_EQ((fakeGpu().samplerStates[{0, D3DSAMP_MIPFILTER}]), expected) << renderer << " after a reset";
        window.reset();
    }
    // Takes the override away so that the last name does not carry over into later tests.
    platform::testhooks::setTestRendererName(std::nullopt);
}

TEST_F(DisplayTest, DefaultRenderStatesConfigureBlendingAndAlphaTestSwitchedOff) {
    open();
    // The whole list is compared in order, so an extra, missing or moved state fails too. With the
    // reference 48 and the greater comparison, alpha 49 would pass and 48 would not once the alpha
    // test is enabled.
    const std::vector<std::pair<D3DRENDERSTATETYPE, DWORD>> expected = {
        {D3DRS_CULLMODE, D3DCULL_CCW},
        {D3DRS_ALPHABLENDENABLE, FALSE},
        {D3DRS_ALPHAFUNC, D3DCMP_GREATER},
        {D3DRS_ALPHAREF, 48},
        {D3DRS_ALPHATESTENABLE, FALSE},
        {D3DRS_SRCBLEND, D3DBLEND_SRCALPHA},
        {D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA},
        {D3DRS_ZENABLE, D3DZB_TRUE},
        {D3DRS_ZWRITEENABLE, TRUE},
        {D3DRS_ZFUNC, D3DCMP_LESSEQUAL},
    };
    EXPECT_EQ(fakeGpu().renderStates, expected);
}

TEST_F(DisplayTest, WithoutADeviceEveryOperationIsSilent) {
    // The window still opens and hands out a display, but one whose device is null. Such a display
    // does not count as lost, and none of the calls below may reach the fake.
    fakeGpu().createDeviceResult = D3DERR_NOTAVAILABLE;
    Game::Display& display = open();
    EXPECT_EQ(display.getDevice(), nullptr);
    display.clear(Game::Color(0, 0, 0, 1));
    display.beginScene();
    display.endScene();
    display.present();
    display.reset();
    EXPECT_FALSE(display.isDeviceLost());
    EXPECT_TRUE(fakeGpu().calls.empty());
}

TEST_F(DisplayTest, ResizeEvictsEveryValidEvictableAndCreatesEveryOneNewestFirst) {
    Game::Display& display = open();
    auto* a = new RecordingBuffer(&display, "a", log);
    auto* gone = new RecordingBuffer(&display, "gone", log);
    auto* b = new RecordingBuffer(&display, "b", log, false);
    auto* c = new RecordingTarget(&display, "c", log);
    Game::releaseReference(gone); // unlinks from the middle of the list
    log.clear();
    window->setClientSize({400, 300});
    // All evictions come before the first creation, because Direct3D 9 refuses a Reset while
    // default pool resources exist. The newest, c, leads both passes; b never became valid, so it
    // is not evicted but gets another try at creation.
    EXPECT_EQ(log, (std::vector<std::string>{"evict c", "evict a", "create c", "create b", "create a"}));
    EXPECT_EQ(fakeGpu().presentations.back().BackBufferWidth, 400u);
    EXPECT_EQ(fakeGpu().presentations.back().BackBufferHeight, 300u);
    // The pointers have different types, so the list needs their common base spelled out.
    for (auto* evictable : std::initializer_list<Game::ReferencedObject*>{a, b, c})
        Game::releaseReference(evictable);
}

TEST_F(DisplayTest, FullScreenResetKeepsTheFullScreenSize) {
    window = std::make_unique<Game::Window>("Test", Game::WindowSize{1024, 768}, true);
    EXPECT_EQ(fakeGpu().presentations.at(0).Windowed, FALSE);
    // The new client size must not reach the back buffer, which keeps the 1024 x 768 chosen at
    // opening.
    window->setClientSize({400, 300});
    EXPECT_EQ(fakeGpu().presentations.back().BackBufferWidth, 1024u);
    EXPECT_EQ(fakeGpu().presentations.back().BackBufferHeight, 768u);
}

TEST_F(DisplayTest, FailedResetKeepsEvictablesReleasedUntilALaterOneSucceeds) {
    Game::Display& display = open();
    auto* buffer = new RecordingBuffer(&display, "buffer", log);
    log.clear();
    fakeGpu().cooperativeLevel = D3DERR_DEVICELOST;
    display.reset();
    EXPECT_TRUE(log.empty()) << "a lost device cannot be reset yet";
    fakeGpu().cooperativeLevel = D3DERR_DEVICENOTRESET;
    // A single queued failure: the first Reset uses it up and the next one succeeds.
    fakeGpu().resetResults = {D3DERR_INVALIDCALL};
    display.reset();
    EXPECT_EQ(log, std::vector<std::string>{"evict buffer"});
    EXPECT_TRUE(display.isDeviceLost());
    // The buffer is already invalid, so this round has no second eviction, only the creation that
    // was still owed.
    display.reset();
    EXPECT_EQ(log, (std::vector<std::string>{"evict buffer", "create buffer"}));
    EXPECT_FALSE(display.isDeviceLost());
    Game::releaseReference(buffer);
}

TEST_F(DisplayTest, RestoreLeavesEvictablesThatAreLiveAlone) {
    Game::Display& display = open();
    auto* released = new RecordingBuffer(&display, "released", log);
    fakeGpu().cooperativeLevel = D3DERR_DEVICENOTRESET;
    fakeGpu().resetResults = {D3DERR_INVALIDCALL};
    display.reset();
    // An owner that creates its device object itself while the others wait for the next Reset.
    auto* live = new RecordingBuffer(&display, "live", log);
    log.clear();
    // Only invalid evictables are created now: the failed reset left "released" evicted, while
    // "live" became valid in its own constructor.
    display.reset();
    EXPECT_EQ(log, std::vector<std::string>{"create released"}) << "creating over a live object leaks it";
    Game::releaseReference(released);
    Game::releaseReference(live);
}

// Owners may let the display go first; the evictables must then not reach into it.
TEST_F(DisplayTest, EvictablesOutlivingTheirDisplayLetGoOfItAlone) {
    Game::Display& display = open();
    auto* buffer = new RecordingBuffer(&display, "buffer", log);
    auto* target = new RecordingTarget(&display, "target", log);
    auto* newest = new RecordingBuffer(&display, "newest", log);
    Game::releaseReference(buffer); // leaves a list with a head and a tail
    // Two evictables are still linked when the display goes. Releasing them afterwards must work
    // without its list.
    window.reset();
    EXPECT_GT(fakeGpu().liveObjects, 0) << "the evictables keep the device";
    Game::releaseReference(newest);
    Game::releaseReference(target);
    EXPECT_EQ(fakeGpu().liveObjects, 0) << "the last evictable gives the device back";
}

TEST_F(DisplayTest, UnbindingATargetClearsOnlyTheSamplersItWasBoundTo) {
    fakeGpu().maxSimultaneousTextures = 4;
    Game::Display& display = open();
    auto* target = new RecordingTarget(&display, "target", log);
    target->bindToSampler(2);
    target->bindToSampler(7); // beyond the samplers: set, not remembered
    EXPECT_EQ(fakeGpu().textureStages, (std::vector<DWORD>{2, 7}));
    // Four samplers have flags 0 to 3, so binding to 2 sets the third flag and 7 has none.
    EXPECT_EQ((std::vector<unsigned char>(target->bound.get(), target->bound.get() + 4)),
              (std::vector<unsigned char>{0, 0, 1, 0}));
    fakeGpu().textureStages.clear();
    target->unbindFromAllSamplers();
    // The first call cleared the flag, so the second finds nothing to unbind and stage 2 is set
    // only once.
    target->unbindFromAllSamplers();
    EXPECT_EQ(fakeGpu().textureStages, std::vector<DWORD>{2});
    EXPECT_EQ(target->bound[2], 0);
    Game::releaseReference(target);
}

TEST_F(DisplayTest, RebindingTheCurrentBufferIsSkippedButRenderTargetsAreAlwaysSet) {
    Game::Display& display = open();
    auto* buffer = new RecordingBuffer(&display, "buffer", log);
    auto* target = new RecordingTarget(&display, "target", log);
    fakeGpu().calls.clear();
    display.setVertexBuffer(buffer, 16);
    display.setVertexBuffer(buffer, 16);
    display.setRenderTarget(target);
    display.setRenderTarget(target);
    EXPECT_EQ(fakeGpu().count("SetStreamSource"), 1);
    EXPECT_EQ(fakeGpu().count("SetRenderTarget"), 2);
    // One reference belongs to this test and one to the display. Setting the same object twice
    // must not add a third.
    EXPECT_EQ(buffer->referenceCount, 2);
    EXPECT_EQ(target->referenceCount, 2);
    // Binding null makes the display drop its reference, leaving the test's own for the releases
    // below.
    display.setVertexBuffer(nullptr, 0);
    display.setRenderTarget(nullptr);
    EXPECT_EQ(buffer->referenceCount, 1);
    EXPECT_EQ(target->referenceCount, 1);
    Game::releaseReference(buffer);
    Game::releaseReference(target);
}

} // namespace
