/*
 * Checks the platform layer's window calls: class registration, frame and client sizes, focus,
 * destruction and the extra bytes. recordingProc turns four kinds of message into short strings in
 * the file-wide list received, and tests compare that list with the exact sequence they expect.
 * The class is registered once for the whole suite, while the list is emptied before each test, so
 * no test sees another's messages.
 */
#include "support/Headless.h"
#include "platform/win32.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> received;

LRESULT recordingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Messages other than these four leave no entry, so the exact comparisons in the tests are not
    // disturbed by them. Recorded or not, every message still goes on to DefWindowProcA.
    if (message == WM_DESTROY)
        received.push_back("destroy");
    else if (message == WM_SIZE)
        received.push_back("size " + std::to_string(LOWORD(static_cast<std::uintptr_t>(lParam))) + "x" +
                           std::to_string(HIWORD(static_cast<std::uintptr_t>(lParam))));
    else if (message == WM_SETFOCUS)
        received.push_back("setfocus");
    else if (message == WM_KILLFOCUS)
        received.push_back("killfocus");
    return DefWindowProcA(window, message, wParam, lParam);
}

class WindowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        testing_support::useHeadlessDrivers();
        WNDCLASSEXA windowClass{};
        windowClass.cbSize = sizeof windowClass;
        windowClass.lpfnWndProc = &recordingProc;
        // Room for two pointers: where LONG_PTR has 8 bytes, offsets 0 and 8 are whole slots and
        // 16 is the first offset past the end. The extra-bytes test depends on this size.
        windowClass.cbWndExtra = 2 * sizeof(LONG_PTR);
        windowClass.hInstance = GetModuleHandleA(nullptr);
        windowClass.lpszClassName = "WindowTestClass";
        ASSERT_NE(RegisterClassExA(&windowClass), 0);
    }
    void SetUp() override { received.clear(); }

    static HWND makeWindow(DWORD style, int width, int height) {
        // The name is in lower case although the class was registered in mixed case, so each
        // window made here also needs class names to match regardless of case.
        return CreateWindowExA(0, "windowtestclass", "Test", style, 10, 20, width, height, nullptr, nullptr,
                               GetModuleHandleA(nullptr), nullptr);
    }
};

TEST_F(WindowTest, ClassesRegisterOnceAndWindowsNeedAKnownClass) {
    WNDCLASSEXA again{};
    again.cbSize = sizeof again;
    again.lpfnWndProc = &recordingProc;
    again.lpszClassName = "WINDOWTESTCLASS";
    EXPECT_EQ(RegisterClassExA(&again), 0);
    EXPECT_EQ(GetLastError(), ERROR_CLASS_ALREADY_EXISTS);
    EXPECT_EQ(CreateWindowExA(0, "NoSuchClass", "", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_CANNOT_FIND_WND_CLASS);
}

TEST_F(WindowTest, FrameAddsWhatAdjustWindowRectExSays) {
    constexpr DWORD style = WS_CAPTION | WS_SYSMENU;
    HWND window = makeWindow(style, 300, 200);
    ASSERT_NE(window, nullptr);
    RECT frame{};
    RECT client{};
    ASSERT_TRUE(GetWindowRect(window, &frame));
    ASSERT_TRUE(GetClientRect(window, &client));
    EXPECT_EQ(frame.left, 10);
    EXPECT_EQ(frame.right - frame.left, 300);
    // Starts from the client size and lets the call add the frame back, which must give the 300 x
    // 200 asked for at creation. The check therefore holds for any frame thickness.
    RECT adjusted{0, 0, client.right, client.bottom};
    AdjustWindowRectEx(&adjusted, style, FALSE, 0);
    EXPECT_EQ(adjusted.right - adjusted.left, 300);
    EXPECT_EQ(adjusted.bottom - adjusted.top, 200);
    EXPECT_LT(client.right, 300) << "a captioned window has a frame";
    DestroyWindow(window);
}

TEST_F(WindowTest, ResizingSendsTheNewClientSize) {
    HWND window = makeWindow(0, 100, 50);
    SetWindowPos(window, nullptr, 0, 0, 120, 60, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    SetWindowPos(window, nullptr, 5, 5, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    // One entry shows that neither creation nor the pure move sent a WM_SIZE. The flags also keep
    // both calls from activating the window, which would have added focus entries.
    EXPECT_EQ(received, std::vector<std::string>{"size 120x60"});
    DestroyWindow(window);
}

TEST_F(WindowTest, ShowingActivatesAndDestroyingTakesTheFocusAway) {
    HWND first = makeWindow(0, 50, 50);
    HWND second = makeWindow(0, 50, 50);
    SetWindowPos(first, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_SHOWWINDOW);
    EXPECT_EQ(GetForegroundWindow(), first);
    SetWindowPos(second, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_SHOWWINDOW | SWP_NOACTIVATE);
    EXPECT_EQ(GetForegroundWindow(), first) << "SWP_NOACTIVATE";
    EXPECT_TRUE(SetForegroundWindow(second));
    EXPECT_EQ(GetForegroundWindow(), second);
    DestroyWindow(second);
    EXPECT_EQ(GetForegroundWindow(), nullptr);
    // Showing the first window gives "setfocus"; bringing the second forward takes the focus from
    // the first and gives it to the second; destroying the second takes the focus away before
    // WM_DESTROY arrives. The first window is destroyed after this comparison so that its own
    // messages stay out.
    EXPECT_EQ(received, (std::vector<std::string>{"setfocus", "killfocus", "setfocus", "killfocus", "destroy"}));
    DestroyWindow(first);
}

TEST_F(WindowTest, ADestroyedWindowRefusesEveryCall) {
    HWND window = makeWindow(0, 50, 50);
    HDC context = GetDC(window);
    EXPECT_EQ(ReleaseDC(window, context), 1);
    ASSERT_TRUE(DestroyWindow(window));
    EXPECT_FALSE(IsWindow(window));
    EXPECT_FALSE(DestroyWindow(window));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    EXPECT_EQ(ReleaseDC(window, context), 0);
    EXPECT_FALSE(PostMessageA(window, WM_CLOSE, 0, 0));
    EXPECT_EQ(received, std::vector<std::string>{"destroy"}) << "WM_DESTROY once";
}

TEST_F(WindowTest, ExtraBytesHoldWholePointersWithinTheClassSize) {
    HWND window = makeWindow(0, 50, 50);
    const LONG_PTR pointer = reinterpret_cast<LONG_PTR>(&received);
    SetWindowLongPtrA(window, sizeof(LONG_PTR), pointer);
    EXPECT_EQ(GetWindowLongPtrA(window, sizeof(LONG_PTR)), pointer);
    // With 8-byte pointers these are 16, just past the end; 3, which would fit (3 + 8 = 11) but is
    // not on a pointer boundary; and -4, a negative index. A return of 0 can also be an old value,
    // so the error code is checked too.
    for (int index : {2 * static_cast<int>(sizeof(LONG_PTR)), 3, -4}) {
        EXPECT_EQ(SetWindowLongPtrA(window, index, 1), 0) << index;
        EXPECT_EQ(GetLastError(), ERROR_INVALID_INDEX) << index;
    }
    DestroyWindow(window);
}

TEST_F(WindowTest, DesktopHasASizeAndCannotBeDestroyed) {
    RECT desktop{};
    ASSERT_TRUE(GetWindowRect(GetDesktopWindow(), &desktop));
    EXPECT_GT(desktop.right - desktop.left, 0);
    EXPECT_TRUE(IsWindow(GetDesktopWindow()));
    EXPECT_FALSE(DestroyWindow(GetDesktopWindow()));
}

} // namespace
