/*
 * Drives the window message queue through the Win32 calls and checks what PeekMessageA hands back.
 * Messages enter in three ways: posted by the test, posted from another thread, or pushed as SDL
 * events that carry the window's SDL id. The fixture registers one window class for the suite and
 * gives each test a fresh window whose queue has been drained, so the expected sequences hold just
 * what the test itself caused.
 */
#include "support/Headless.h"
#include "platform/win32.h"
#include "platform/win32/window_record.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

LRESULT defaultProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcA(window, message, wParam, lParam);
}

class MessageQueueTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        testing_support::useHeadlessDrivers();
        WNDCLASSEXA windowClass{};
        windowClass.cbSize = sizeof windowClass;
        windowClass.lpfnWndProc = &defaultProc;
        windowClass.lpszClassName = "MessageQueueTestClass";
        ASSERT_NE(RegisterClassExA(&windowClass), 0);
    }
    void SetUp() override {
        window = CreateWindowExA(0, "MessageQueueTestClass", "", WS_VISIBLE, 0, 0, 100, 100, nullptr, nullptr, nullptr,
                                 nullptr);
        ASSERT_NE(window, nullptr);
        // Showing a new window can queue messages of its own, painting among them; they would
        // otherwise turn up in the sequences the tests compare.
        drain();
    }
    void TearDown() override { DestroyWindow(window); }

    // Takes every waiting message, painting included, and lets the default procedure handle it.
    void drain() {
        MSG message;
        // Dispatching is what ends this loop: a WM_PAINT comes back on every look until the
        // default procedure validates the window.
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageA(&message);
    }
    // Removes up to count messages for the test window and returns their codes, stopping early
    // once nothing waits. Nothing is dispatched, so a pending WM_PAINT is reported again for each
    // remaining turn.
    std::vector<UINT> take(int count) {
        std::vector<UINT> messages;
        for (int i = 0; i < count; ++i) {
            MSG message{};
            if (!PeekMessageA(&message, window, 0, 0, PM_REMOVE))
                break;
            messages.push_back(message.message);
        }
        return messages;
    }
    // SDL events name their window by this id, so an event built without it would not be tied to
    // the test window.
    unsigned sdlId() const { return SDL_GetWindowID(platform::liveWindow(window)->sdlWindow); }

    HWND window = nullptr;
};

TEST_F(MessageQueueTest, PaintComesOnlyWhenNothingElseWaitsAndStaysUntilValidated) {
    // Invalidated before the keys are posted, yet the paint must come after both.
    InvalidateRect(window, nullptr, FALSE);
    PostMessageA(window, WM_KEYDOWN, VK_LEFT, 0);
    PostMessageA(window, WM_KEYUP, VK_LEFT, 0);
    // Four takes yield the two keys and then WM_PAINT twice, because removing a paint message does
    // not validate the window.
    EXPECT_EQ(take(4), (std::vector<UINT>{WM_KEYDOWN, WM_KEYUP, WM_PAINT, WM_PAINT}));
    MSG paint{};
    ASSERT_TRUE(PeekMessageA(&paint, window, 0, 0, PM_REMOVE));
    DispatchMessageA(&paint); // the default procedure validates
    EXPECT_TRUE(take(1).empty());
}

TEST_F(MessageQueueTest, FiltersTakeOnlyTheirWindowAndRange) {
    PostMessageA(window, WM_KEYDOWN, VK_LEFT, 0);
    PostMessageA(window, WM_MOUSEMOVE, 0, 0);
    MSG message{};
    // The range skips the key message posted earlier and must leave it in the queue.
    ASSERT_TRUE(PeekMessageA(&message, window, WM_MOUSEMOVE, WM_MOUSEWHEEL, PM_REMOVE));
    EXPECT_EQ(message.message, WM_MOUSEMOVE);
    ASSERT_TRUE(PeekMessageA(&message, window, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(message.message, WM_KEYDOWN);
    // PM_NOREMOVE left the key waiting, so the first take finds it and the second finds nothing.
    EXPECT_EQ(take(2), std::vector<UINT>{WM_KEYDOWN});
}

TEST_F(MessageQueueTest, MessagesOfADestroyedWindowAreDropped) {
    HWND other = CreateWindowExA(0, "MessageQueueTestClass", "", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    PostMessageA(other, WM_KEYDOWN, VK_LEFT, 0);
    DestroyWindow(other);
    MSG message{};
    EXPECT_FALSE(PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE));
}

// Mouse positions travel as two unsigned 16-bit halves; a wheel notch as 120 in the high word.
TEST_F(MessageQueueTest, SdlMouseEventsBecomeWindowMessages) {
    SDL_Event motion{};
    motion.type = SDL_MOUSEMOTION;
    motion.motion.windowID = sdlId();
    // As an unsigned 16-bit half, -1 is 0xFFFF, which is what the low word must hold.
    motion.motion.x = -1;
    motion.motion.y = 7;
    SDL_PushEvent(&motion);
    SDL_Event wheel{};
    wheel.type = SDL_MOUSEWHEEL;
    wheel.wheel.windowID = sdlId();
    wheel.wheel.y = -1;
    SDL_PushEvent(&wheel);
    MSG message{};
    ASSERT_TRUE(PeekMessageA(&message, window, 0, 0, PM_REMOVE));
    EXPECT_EQ(message.message, WM_MOUSEMOVE);
    EXPECT_EQ(LOWORD(static_cast<std::uintptr_t>(message.lParam)), 0xFFFF);
    EXPECT_EQ(HIWORD(static_cast<std::uintptr_t>(message.lParam)), 7);
    ASSERT_TRUE(PeekMessageA(&message, window, 0, 0, PM_REMOVE));
    EXPECT_EQ(message.message, WM_MOUSEWHEEL);
    EXPECT_EQ(GET_WHEEL_DELTA_WPARAM(message.wParam), -WHEEL_DELTA);
}

// The message keyboard state moves as key messages are taken; the device state as soon as the key moves.
TEST_F(MessageQueueTest, KeyboardStateFollowsTakenMessagesAsyncStateTheDevice) {
    SDL_Event key{};
    key.type = SDL_KEYDOWN;
    key.key.windowID = sdlId();
    key.key.keysym.scancode = SDL_SCANCODE_RSHIFT;
    SDL_PushEvent(&key);
    SDL_PumpEvents();
    MSG message{};
    // This look brings the SDL event in, but its filter matches no key message, so the key press
    // stays untaken while the device state already shows it.
    ASSERT_TRUE(PeekMessageA(&message, window, WM_MOUSEMOVE, WM_MOUSEMOVE, PM_NOREMOVE) == FALSE);
    EXPECT_TRUE(GetAsyncKeyState(VK_RSHIFT) & 0x8000);
    BYTE keys[256];
    GetKeyboardState(keys);
    EXPECT_FALSE(keys[VK_RSHIFT] & 0x80) << "the message has not been taken yet";
    ASSERT_TRUE(PeekMessageA(&message, window, 0, 0, PM_REMOVE));
    EXPECT_EQ(message.message, WM_KEYDOWN);
    EXPECT_EQ(message.wParam, static_cast<WPARAM>(VK_SHIFT)) << "modifiers arrive as their shared code";
    GetKeyboardState(keys);
    EXPECT_TRUE(keys[VK_RSHIFT] & 0x80);
    EXPECT_TRUE(keys[VK_SHIFT] & 0x80);
    EXPECT_FALSE(keys[VK_LSHIFT] & 0x80);
    // The same event is reused as the release; drain takes it, which clears the message keyboard
    // state.
    key.type = SDL_KEYUP;
    SDL_PushEvent(&key);
    drain();
    GetKeyboardState(keys);
    EXPECT_FALSE(keys[VK_SHIFT] & 0x80);
}

TEST_F(MessageQueueTest, CloseButtonQueuesWmClose) {
    SDL_Event close{};
    close.type = SDL_WINDOWEVENT;
    close.window.event = SDL_WINDOWEVENT_CLOSE;
    close.window.windowID = sdlId();
    SDL_PushEvent(&close);
    EXPECT_EQ(take(1), std::vector<UINT>{WM_CLOSE});
}

} // namespace

namespace {

// Other threads may post (the socket watcher does): their messages arrive with the next look at the queue, and
// those for a window that went away in between are dropped, also when a new window took the old one's address.
TEST_F(MessageQueueTest, MessagesFromOtherThreadsArriveWithTheNextLook) {
    HWND gone = CreateWindowExA(0, "MessageQueueTestClass", "", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    std::thread poster([&] {
        // The last argument, 1 or 2, tells the two messages apart once they are taken.
        EXPECT_TRUE(PostMessageA(window, WM_KEYDOWN, VK_LEFT, 1));
        EXPECT_TRUE(PostMessageA(gone, WM_KEYDOWN, VK_LEFT, 2));
    });
    // Joined first, so that both posts happen while their windows still exist.
    poster.join();
    DestroyWindow(gone);
    // New windows, until one is given the old handle (where the allocator hands the memory out again).
    std::vector<HWND> successors;
    // Earlier successors stay alive, so each new window needs different memory; the loop gives up
    // after 32.
    for (int i = 0; i < 32 && (successors.empty() || successors.back() != gone); ++i)
        successors.push_back(
            CreateWindowExA(0, "MessageQueueTestClass", "", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr));
    MSG message{};
    // A null window looks at messages for all of this thread's windows, so a key wrongly delivered
    // to a successor would show up here or in the second look.
    ASSERT_TRUE(PeekMessageA(&message, nullptr, WM_KEYDOWN, WM_KEYDOWN, PM_REMOVE));
    EXPECT_EQ(message.hwnd, window);
    EXPECT_EQ(message.lParam, 1);
    EXPECT_FALSE(PeekMessageA(&message, nullptr, WM_KEYDOWN, WM_KEYDOWN, PM_REMOVE));
    for (HWND successor : successors)
        DestroyWindow(successor);
}

} // namespace
