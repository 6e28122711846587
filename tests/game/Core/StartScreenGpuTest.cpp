#include "framework/Fonts/BitmapText.h"
#include "framework/Window/Window.h"
#include "game/Core/GameCore.h"
#include "game/Core/GameGraphicsResources.h"
#include "game/Core/StartScreen.h"
#include "game/Scene/GameScene.h"
#include "game/Scene/LapTimer.h"
#include "platform/testhooks/input_script.h"
#include "platform/testhooks/tick_count.h"
#include "platform/testhooks/virtual_pad.h"
#include "platform/win32.h"
#include "platform/win32/keyboard_state.h"
#include "platform/xinput.h"
#include "support/RecordedMessages.h"
#include "tests/game/GameTestContext.h"

#include <gtest/gtest.h>
#include <stb_image.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

// A picture read back from its PNG file, RGBA.
struct Picture {
    explicit Picture(const std::string& file) : pixels(stbi_load(file.c_str(), &width, &height, &channels, 4)) {}
    ~Picture() { stbi_image_free(pixels); }
    Picture(const Picture&) = delete;
    Picture& operator=(const Picture&) = delete;

    int brightness(int x, int y) const {
        const unsigned char* p = pixels + (static_cast<std::size_t>(y) * width + x) * 4;
        return p[0] + p[1] + p[2];
    }
    // The mean brightness of the columns [x0, x1) over the rows [y0, y1).
    double meanBrightness(int x0, int x1, int y0, int y1) const {
        double sum = 0.0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                sum += brightness(x, y);
        return sum / ((x1 - x0) * (y1 - y0));
    }

    int width = 0, height = 0, channels = 0;
    unsigned char* pixels;
};

class StartScreenGpuTest : public Game::Testing::GameTestContext {
protected:
    explicit StartScreenGpuTest(Game::WindowSize size = {640, 480})
        : GameTestContext(size), shotFolder(std::filesystem::current_path().string()) {}

    void TearDown() override {
        platform::setDeviceKey(VK_RETURN, false);
        platform::testhooks::setInputEventSource({});
        platform::testhooks::virtualPad().disconnect();
        platform::testhooks::unpinTickCount();
        GameTestContext::TearDown();
    }

    // Where the pictures are kept for looking at: the test's working folder, which outlives the data folder.
    std::string shot(const std::string& name) const { return shotFolder + "/" + name; }

    // Whatever the action presents, as a PNG file.
    bool presentToPng(const std::string& file, const std::function<void()>& action) {
        std::filesystem::remove(file);
        MSG message;
        PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE);
        setenv("KORVALDE_SCREENSHOT", (std::to_string(platform::testhooks::currentFrame()) + ":" + file).c_str(), 1);
        action();
        unsetenv("KORVALDE_SCREENSHOT");
        return std::filesystem::exists(file);
    }

    std::string shotFolder;
};

TEST_F(StartScreenGpuTest, EnterInTheForegroundStartsOnceEvenWhenHeld) {
    HWND other = CreateWindowExA(0, "FrameworkWindowClass", "other", WS_VISIBLE, 0, 0, 50, 50, nullptr, nullptr,
                                 GetModuleHandleA(nullptr), nullptr);
    ASSERT_EQ(GetForegroundWindow(), other);
    platform::setDeviceKey(VK_RETURN, true);
    runUpdates(3);
    EXPECT_EQ(core->mode, 1) << "Enter belongs to the window in front";
    DestroyWindow(other);
    window->bringToForeground();

    writeLevel("<Level/>");
    platform::testhooks::pinTickCount(5000);
    runUpdates(1);
    EXPECT_EQ(core->mode, 0);
    EXPECT_EQ(Game::LapTimer::instance->startTick, 5000u);
    platform::testhooks::pinTickCount(6000);
    runUpdates(4);
    EXPECT_EQ(Game::LapTimer::instance->startTick, 5000u) << "held down, Enter loaded the level again";
    EXPECT_EQ(Game::LapTimer::instance->currentTime, 66u) << "four updates of game time, whatever the tick count";
}

TEST_F(StartScreenGpuTest, PadStartStartsOnlyFromAConnectedPad) {
    using platform::testhooks::virtualPad;
    writeLevel("<Level/>");
    window->bringToForeground();
    virtualPad().connect();
    virtualPad().setButton(XINPUT_GAMEPAD_START, true);
    virtualPad().disconnect(); // the last state still says Start is down
    runUpdates(2);
    EXPECT_EQ(core->mode, 1);
    virtualPad().connect();
    virtualPad().setButton(XINPUT_GAMEPAD_START, true);
    runUpdates(1);
    EXPECT_EQ(core->mode, 0);
}

// A press of Enter that comes and goes between two updates still starts: a quick tap is not lost.
TEST_F(StartScreenGpuTest, AnEnterTapBetweenTwoUpdatesStarts) {
    writeLevel("<Level/>");
    window->bringToForeground();
    runUpdates(1);
    ASSERT_EQ(core->mode, 1);
    platform::testhooks::setInputEventSource([](unsigned long) {
        platform::testhooks::setInputEventSource({});
        return platform::testhooks::parseInputScript("1 key down RETURN\n1 key up RETURN\n").events;
    });
    // Only the key messages are taken: a paint would run the core's own update.
    MSG message;
    for (int turn = 0; turn < 4; ++turn)
        while (PeekMessageA(&message, nullptr, WM_KEYDOWN, WM_KEYUP, PM_REMOVE))
            DispatchMessageA(&message);
    ASSERT_EQ(GetAsyncKeyState(VK_RETURN) & 0x8000, 0) << "up again before the update";
    runUpdates(1);
    EXPECT_EQ(core->mode, 0);
}

// A level that cannot be loaded keeps the start screen, with one message box that names the file, even while
// Enter is held; the next press tries again.
TEST_F(StartScreenGpuTest, ALevelThatCannotBeLoadedKeepsTheStartScreenWithOneMessageNamingIt) {
    const struct {
        const char* name;
        const char* level; // null: no level file
        const char* reason;
    } cases[] = {
        {"missing", nullptr, "the file is missing"},
        {"cut short", "<Level><Car name=\"PlayerCar\"", "it is not a well-formed level file"},
        {"not XML", "\x01\x02 level", "it is not a well-formed level file"},
    };
    window->bringToForeground();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(dataFile("Levels/Level.xml"));
        if (c.level)
            writeLevel(c.level);
        const testing_support::RecordedMessages messages;
        platform::setDeviceKey(VK_RETURN, true);
        runUpdates(3);
        EXPECT_EQ(core->mode, 1);
        const std::string box = "Korvalde\nThe level Levels\\Level.xml cannot be loaded: " + std::string(c.reason);
        const std::string log = messages.text();
        EXPECT_EQ(log, "0x10\n" + box + ".\n");
        platform::setDeviceKey(VK_RETURN, false);
        runUpdates(1);
        platform::setDeviceKey(VK_RETURN, true);
        runUpdates(1);
        EXPECT_EQ(core->mode, 1);
        EXPECT_EQ(messages.text(), log + log) << "pressed again, it tries again";
        platform::setDeviceKey(VK_RETURN, false);
        runUpdates(1);
    }
    writeLevel("<Level/>");
    platform::setDeviceKey(VK_RETURN, true);
    runUpdates(1);
    EXPECT_EQ(core->mode, 0) << "a level that loads starts the race";
}

TEST_F(StartScreenGpuTest, LoadingScreenCentresItsTextAtMidHeight) {
    const std::string file = shot("loading_screen.png");
    ASSERT_TRUE(presentToPng(file, [this] { core->scene->drawLoadingScreen(); }));
    const Picture picture(file);
    ASSERT_NE(picture.pixels, nullptr);
    int left = picture.width, right = -1, top = picture.height, bottom = -1;
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x)
            if (picture.brightness(x, y) > 300) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    ASSERT_GE(right, left) << "nothing drawn";
    EXPECT_NEAR((left + right) / 2.0, picture.width / 2.0, 6.0);
    EXPECT_GT(right - left, picture.width / 4) << "the whole text";
    // The text hangs from the middle line: 48 units high, 0.8 pixels a unit.
    EXPECT_GE(top, picture.height / 2 - 2);
    EXPECT_LE(bottom, picture.height / 2 + 48);
}

// Every control name ends in as many tabs as bring it to one column, where the keys start.
TEST_F(StartScreenGpuTest, ControlListsLineTheirKeysUpInOneColumn) {
    std::vector<std::string> lines(std::begin(Game::StartScreen::keyboardLines),
                                   std::end(Game::StartScreen::keyboardLines));
    lines.insert(lines.end(), std::begin(Game::StartScreen::padLines), std::end(Game::StartScreen::padLines));
    const Game::BitmapFontHandle& font = Game::GameGraphicsResources::instance->game24;
    ASSERT_TRUE(font.isLoaded());
    const float column = Game::measureBitmapText(font, "Steer:\t\t\t\t").x;
    EXPECT_GT(column, Game::measureBitmapText(font, "Gear up & down:").x);
    for (const std::string& line : lines)
        EXPECT_FLOAT_EQ(Game::measureBitmapText(font, line.substr(0, line.rfind('\t') + 1).c_str()).x, column)
            << line;
}

// The large texts have no tab columns to fill: their blanks are the font's own, narrower than a letter, so that
// "Now loading..." does not read as two words far apart.
TEST_F(StartScreenGpuTest, LargeTextBlanksAreNarrowerThanALetter) {
    const Game::BitmapFontHandle& font = Game::GameGraphicsResources::instance->game48;
    ASSERT_TRUE(font.isLoaded());
    EXPECT_LT(Game::measureBitmapText(font, " ").x, 0.75f * Game::measureBitmapText(font, "n").x);
}

class WideStartScreenGpuTest : public StartScreenGpuTest,
                               public ::testing::WithParamInterface<Game::WindowSize> {
protected:
    WideStartScreenGpuTest() : StartScreenGpuTest(GetParam()) {}
};

// The background fills the window whatever its shape; the panels are 780 units wide around the centre, which
// is 780 x (height / 600) pixels.
TEST_P(WideStartScreenGpuTest, BackgroundFillsTheWindowAndThePanelsKeepTheirWidth) {
    platform::testhooks::pinTickCount(1000); // the prompt at full strength
    const Game::WindowSize size = GetParam();
    const std::string file =
        shot("start_screen_" + std::to_string(size.width) + "x" + std::to_string(size.height) + ".png");
    ASSERT_TRUE(renderToPng(file));
    const Picture picture(file);
    ASSERT_NE(picture.pixels, nullptr);
    const double scale = picture.height / 600.0; // pixels per unit
    for (int y : {0, picture.height / 2, picture.height - 1})
        for (int x : {0, picture.width - 1})
            EXPECT_GT(picture.brightness(x, y), 30) << "background missing at " << x << ", " << y;

    // Over the keyboard panel's rows: 80 to 260 units below the top edge, here away from its heading.
    const int y0 = static_cast<int>(120 * scale), y1 = static_cast<int>(250 * scale);
    const int centre = picture.width / 2;
    const int edge = static_cast<int>(390 * scale);
    const int band = static_cast<int>(8 * scale);
    for (int side : {-1, 1}) {
        const int inside = centre + side * (edge - 2 * band);
        const int outside = centre + side * (edge + 2 * band);
        const double in = picture.meanBrightness(inside - band / 2, inside + band / 2, y0, y1);
        const double out = picture.meanBrightness(outside - band / 2, outside + band / 2, y0, y1);
        EXPECT_LT(in, 0.75 * out) << "side " << side << ": the panel darkens the background inside its edge";
    }
}

INSTANTIATE_TEST_SUITE_P(Shapes, WideStartScreenGpuTest,
                         ::testing::Values(Game::WindowSize{640, 480}, Game::WindowSize{960, 540}));

} // namespace
