/*
 * Runs the frame loop on a headless window and checks the order in which messages and paints reach
 * the listener. The listener writes each event into the fixture's log, and the tests post messages
 * to the window, run turns and compare that log.
 */
#include "framework/Shell/FrameLoop.h"
#include "support/FakeDirect3D.h"
#include "framework/Settings/SettingsStore.h"
#include "support/RecordingListener.h"
#include "framework/Window/Window.h"
#include "support/Headless.h"
#include "platform/win32.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

class FrameLoopTest : public ::testing::Test {
protected:
    void SetUp() override {
        testing_support::useHeadlessDrivers();
        Game::SettingsStore::create();
        window = std::make_unique<Game::Window>("Test", Game::WindowSize{160, 120}, false);
        // The window keeps the only reference, as it does for the game core.
        auto* listener = new testing_support::RecordingListener(log);
        window->setListener(listener);
        Game::releaseReference(listener);
    }
    void TearDown() override {
        // The window must go here: log is declared after window and so is destroyed first, but the
        // listener still writes to it when the window releases it.
        window.reset();
        Game::SettingsStore::destroy();
    }
    std::vector<std::string> turns(int count) {
        // Drops what opening the window recorded, leaving only the events of these turns.
        log.clear();
        for (int i = 0; i < count; ++i)
            Game::runFrameLoopTurn(*window);
        return log;
    }

    testing_support::FakeDirect3DScope direct3D;
    std::unique_ptr<Game::Window> window;
    std::vector<std::string> log;
};

class FrameLoopBurstTest : public FrameLoopTest, public ::testing::WithParamInterface<int> {};

TEST_P(FrameLoopBurstTest, EachWaitingInputMessageDelaysTheNextPaintByOneTurn) {
    const int waiting = GetParam();
    for (int i = 0; i < waiting; ++i)
        PostMessageA(window->getHandle(), WM_KEYDOWN, 'A' + i, 0);
    std::vector<std::string> expected;
    for (int i = 0; i < waiting; ++i)
        expected.push_back("key down " + std::to_string('A' + i));
    // A turn handles one message or paints, so with 4 keys waiting, 7 turns give 4 key events and
    // then 3 paints.
    expected.insert(expected.end(), 3, "paint");
    EXPECT_EQ(turns(waiting + 3), expected);
}

INSTANTIATE_TEST_SUITE_P(Bursts, FrameLoopBurstTest, ::testing::Values(0, 1, 4));

TEST_F(FrameLoopTest, ClosingEndsTheLoopAndTheListenerGoesWithTheWindowObject) {
    PostMessageA(window->getHandle(), WM_CLOSE, 0, 0);
    log.clear();
    Game::runFrameLoop(*window);
    EXPECT_EQ(log, (std::vector<std::string>{"close", "focus lost", "destroy"}));
    window.reset();
    EXPECT_EQ(log.back(), "listener deleted") << "released after DestroyWindow, by the window's destructor";
}

} // namespace
