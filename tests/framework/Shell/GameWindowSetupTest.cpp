/*
 * Opens the game window from stored settings and checks its size, its title and the mode passed to
 * the device, then checks the message shown when no display can be set up. Each case writes its
 * texts into a new settings store before the window opens, since the size and mode are taken from
 * there.
 */
#include "framework/Shell/GameWindowSetup.h"
#include "support/FakeDirect3D.h"
#include "framework/Settings/SettingsStore.h"
#include "framework/Shell/DisplayError.h"
#include "framework/Window/Window.h"
#include "support/Headless.h"
#include "support/RecordedMessages.h"
#include "platform/win32.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using testing_support::fakeGpu;

// An empty optional leaves the setting unset, which is a different case from a stored text that is
// not a number.
struct SettingsCase {
    std::optional<std::string> resolutionX;
    std::optional<std::string> resolutionY;
    std::optional<std::string> fullscreen;
    int width;
    int height;
    BOOL windowed;
};

class GameWindowSetupTest : public ::testing::TestWithParam<SettingsCase> {
protected:
    void SetUp() override {
        testing_support::useHeadlessDrivers();
        Game::SettingsStore::create();
    }
    void TearDown() override { Game::SettingsStore::destroy(); }

    testing_support::FakeDirect3DScope direct3D;
};

TEST_P(GameWindowSetupTest, OpensKorvaldeAtTheSettingsSizeOr640By480) {
    const SettingsCase& settings = GetParam();
    if (settings.resolutionX)
        Game::SettingsStore::setString("ResolutionX", *settings.resolutionX);
    if (settings.resolutionY)
        Game::SettingsStore::setString("ResolutionY", *settings.resolutionY);
    if (settings.fullscreen)
        Game::SettingsStore::setString("Fullscreen", *settings.fullscreen);
    Game::Window* window = Game::openGameWindow();
    EXPECT_EQ(window->getClientSize().width, settings.width);
    EXPECT_EQ(window->getClientSize().height, settings.height);
    char title[32] = {};
    GetWindowTextA(window->getHandle(), title, sizeof title);
    EXPECT_STREQ(title, "Korvalde");
    // Reads the first presentation recorded by the fake GPU; at throws if there was none, which
    // fails the test.
    const D3DPRESENT_PARAMETERS& presented = fakeGpu().presentations.at(0);
    EXPECT_EQ(presented.Windowed, settings.windowed);
    EXPECT_EQ(presented.BackBufferWidth, static_cast<UINT>(settings.width));
    // The caller owns the window, and it has to go before TearDown destroys the store.
    delete window;
}

// Without a Fullscreen setting the window is full screen. Width and height fall back separately:
// "800" with "4x3" gives 800 x 480.
INSTANTIATE_TEST_SUITE_P(Settings, GameWindowSetupTest,
                         ::testing::Values(SettingsCase{std::nullopt, std::nullopt, std::nullopt, 640, 480, FALSE},
                                           SettingsCase{"abc", "abc", "false", 640, 480, TRUE},
                                           SettingsCase{"800", "600", "FALSE", 800, 600, TRUE},
                                           SettingsCase{"800", "4x3", "1", 800, 480, FALSE}));

TEST(DisplayErrorTest, ShowsOneWarningBoxThatDoesNotEndTheProgram) {
    const testing_support::RecordedMessages messages;
    // The call returns, so the recorded text can be checked in the same process, without a death
    // test.
    Game::showDisplayError();
    EXPECT_EQ(messages.text(), "0x2030\nA problem has occured\nCould not setup a DirectX9 display. Now exiting.\n");
}

} // namespace
