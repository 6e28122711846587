/*
 * Runs game windows on headless SDL drivers and a fake Direct3D device, and checks what the
 * listener and the device get to see. Mouse and close events enter as SDL events, come out of the
 * Win32 message queue and end as lines that the RecordingListener adds to the log, while device
 * calls collect in fakeGpu(). Creating a window leaves its own traces, so tests that compare the
 * whole log or count device calls clear the record first. Drivers and settings store are set up
 * before a test creates its window.
 */
#include "framework/Window/Window.h"
#include "framework/Graphics/Display.h"
#include "support/FakeDirect3D.h"
#include "framework/Settings/SettingsStore.h"
#include "support/RecordingListener.h"
#include "support/Headless.h"
#include "platform/win32.h"
#include "platform/win32/window_record.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace {

using testing_support::fakeGpu;
using testing_support::RecordingListener;

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        testing_support::useHeadlessDrivers();
        Game::SettingsStore::create();
    }
    void TearDown() override { Game::SettingsStore::destroy(); }

    // A window whose listener reference is the only one left, as the game core's is during the loop.
    std::unique_ptr<Game::Window> windowWithListener() {
        auto window = std::make_unique<Game::Window>("Test", Game::WindowSize{320, 200}, false);
        auto* listener = new RecordingListener(log);
        // The order matters: the window takes its own reference before the one from creation is
        // given up. The other way round, the listener would be deleted before the window got it.
        window->setListener(listener);
        Game::releaseReference(listener);
        return window;
    }
    // Dispatches messages until the queue is empty, the window is gone or a WM_PAINT turns up.
    // WM_PAINT comes after other queued messages and returns as long as the window needs painting,
    // so it marks the end here and is not dispatched. A message can destroy the window, which is
    // why exists() is asked before its handle is used again.
    void pumpAll(Game::Window& window) {
        MSG message;
        while (window.exists() && PeekMessageA(&message, window.getHandle(), 0, 0, PM_REMOVE) &&
               message.message != WM_PAINT)
            DispatchMessageA(&message);
    }
    void push(Game::Window& window, SDL_Event event) {
        // SDL events name their window by this number. The tests build their events before the
        // window exists, so it is filled in here, in the union member that belongs to the event's
        // type.
        const unsigned id = SDL_GetWindowID(platform::liveWindow(window.getHandle())->sdlWindow);
        if (event.type == SDL_MOUSEMOTION)
            event.motion.windowID = id;
        else if (event.type == SDL_MOUSEWHEEL)
            event.wheel.windowID = id;
        else if (event.type == SDL_MOUSEBUTTONDOWN || event.type == SDL_MOUSEBUTTONUP)
            event.button.windowID = id;
        else if (event.type == SDL_WINDOWEVENT)
            event.window.windowID = id;
        SDL_PushEvent(&event);
    }

    // As a member it is constructed before SetUp and destroyed after TearDown, so the fake
    // outlives the windows, which are locals of the test bodies.
    testing_support::FakeDirect3DScope direct3D;
    // The listener writes here even while it is being deleted, so the log has to outlive the
    // window that holds the listener.
    std::vector<std::string> log;
};

TEST_F(WindowTest, ClientAreaIsExactlyTheRequestedSizeWhateverTheFrame) {
    Game::Window window("Korvalde", {640, 480}, false);
    ASSERT_TRUE(window.isValid());
    EXPECT_EQ(window.getClientSize().width, 640);
    EXPECT_EQ(window.getClientSize().height, 480);
    EXPECT_GT(window.getOuterSize().height, 480) << "the caption is outside the client area";
    EXPECT_TRUE(window.isForeground()) << "shown and activated";
    char title[32];
    GetWindowTextA(window.getHandle(), title, sizeof title);
    EXPECT_STREQ(title, "Korvalde");
    // The first entry comes from creating the device: the back buffer follows the client area, not
    // the larger outer size.
    EXPECT_EQ(fakeGpu().presentations.at(0).BackBufferWidth, 640u);
}

TEST_F(WindowTest, WindowLargerThanTheDesktopIsCentredAtANegativePosition) {
    const Game::WindowSize desktop = Game::getDesktopSize();
    ASSERT_GT(desktop.width, 0);
    // The outer width is at least the desktop's plus 200, so half the difference is -100 or less.
    // With a desktop of 1024 and no side borders it is (1024 - 1224) / 2 = -100.
    Game::Window window("Wide", {desktop.width + 200, 100}, false);
    const Game::WindowSize outer = window.getOuterSize();
    EXPECT_EQ(window.getPosition().x, (desktop.width - outer.width) / 2);
    EXPECT_LT(window.getPosition().x, 0);
}

// An SDL event and the one log line it must produce.
struct InputCase {
    const char* name;
    SDL_Event event;
    const char* expected;
};

SDL_Event motion(int x, int y) {
    SDL_Event event{};
    event.type = SDL_MOUSEMOTION;
    event.motion.x = x;
    event.motion.y = y;
    return event;
}

SDL_Event wheel(int notches) {
    SDL_Event event{};
    event.type = SDL_MOUSEWHEEL;
    event.wheel.y = notches;
    return event;
}

SDL_Event button(Uint32 type, Uint8 which, int x, int y) {
    SDL_Event event{};
    event.type = type;
    event.button.button = which;
    event.button.x = x;
    event.button.y = y;
    return event;
}

TEST_F(WindowTest, MouseInputReachesTheListenerInWindowsTerms) {
    // Mouse positions travel as 16-bit halves of one message parameter and arrive unsigned, so -1
    // becomes 65535 and -2 becomes 65534. Buttons arrive as the bits 1, 2 and 4 for left, right
    // and middle, whereas SDL numbers them 1, 3 and 2.
    const InputCase cases[] = {
        {"left of the client area", motion(-1, 5), "move 65535 5"},
        {"above it", motion(3, -2), "move 3 65534"},
        {"wheel up", wheel(1), "wheel 1.000000"},
        {"wheel down", wheel(-1), "wheel -1.000000"},
        {"left button", button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 1, 2), "down 1 at 1 2"},
        {"right button", button(SDL_MOUSEBUTTONUP, SDL_BUTTON_RIGHT, 1, 2), "up 2 at 1 2"},
        {"middle button", button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_MIDDLE, 1, 2), "down 4 at 1 2"},
    };
    auto window = windowWithListener();
    // Delivers the messages left from creating the window, which would otherwise mix with those of
    // the first case.
    pumpAll(*window);
    for (const InputCase& input : cases) {
        log.clear();
        push(*window, input.event);
        pumpAll(*window);
        EXPECT_EQ(log, std::vector<std::string>{input.expected}) << input.name;
    }
}

TEST_F(WindowTest, PaintResetsALostDeviceBeforeTheListenerPaints) {
    auto window = windowWithListener();
    // The fake now reports a device that was lost and can be reset, the state in which Direct3D
    // wants a Reset before drawing goes on.
    fakeGpu().cooperativeLevel = D3DERR_DEVICENOTRESET;
    fakeGpu().calls.clear();
    window->invalidate();
    window->pumpOneMessage();
    EXPECT_EQ(log.back(), "paint");
    EXPECT_EQ(fakeGpu().count("Reset"), 1);
    window->pumpOneMessage();
    EXPECT_EQ(fakeGpu().count("Reset"), 1) << "the device is back";
}

TEST_F(WindowTest, PaintWithoutAListenerIsValidatedAndStopsRepeating) {
    Game::Window window("Test", {100, 100}, false);
    MSG message{};
    ASSERT_TRUE(PeekMessageA(&message, window.getHandle(), 0, 0, PM_REMOVE));
    EXPECT_EQ(message.message, WM_PAINT);
    // Windows repeats WM_PAINT until the area is validated. With no listener to paint, the window
    // has to validate it itself, or a message loop would never come to rest.
    DispatchMessageA(&message);
    EXPECT_FALSE(PeekMessageA(&message, window.getHandle(), 0, 0, PM_REMOVE));
}

TEST_F(WindowTest, DestroyingDeliversOnDestroyAndTheDestructorReleasesTheListenerLater) {
    auto window = windowWithListener();
    // Only the window goes here. The Window object still holds its listener, so the listener is
    // not deleted while it is being told.
    window->destroy();
    EXPECT_EQ(log.back(), "destroy");
    EXPECT_FALSE(window->exists());
    EXPECT_FALSE(window->isValid());
    window->destroy(); // a second destroy reaches no window
    EXPECT_EQ(std::count(log.begin(), log.end(), "destroy"), 1);
    window.reset();
    EXPECT_EQ(log.back(), "listener deleted");
}

TEST_F(WindowTest, CloseButtonClosesThenDestroys) {
    auto window = windowWithListener();
    SDL_Event close{};
    close.type = SDL_WINDOWEVENT;
    close.window.event = SDL_WINDOWEVENT_CLOSE;
    push(*window, close);
    // Drops what creating the window logged. The close event is only queued so far, so none of its
    // entries are lost.
    log.clear();
    pumpAll(*window);
    // The focus goes while the window is being destroyed, so its loss is reported between the
    // other two.
    EXPECT_EQ(log, (std::vector<std::string>{"close", "focus lost", "destroy"}));
    EXPECT_FALSE(window->exists());
}

TEST_F(WindowTest, ResizingTellsTheListenerAndResetsTheDisplay) {
    auto window = windowWithListener();
    fakeGpu().calls.clear();
    log.clear();
    // Nothing is pumped afterwards: listener and device must have been told by the time the call
    // returns.
    window->setClientSize({500, 400});
    EXPECT_EQ(log, std::vector<std::string>{"size"});
    EXPECT_EQ(fakeGpu().count("Reset"), 1);
    EXPECT_EQ(fakeGpu().presentations.back().BackBufferWidth, 500u);
}

} // namespace
