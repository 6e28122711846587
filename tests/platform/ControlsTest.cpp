/*
 * Drives push buttons and drop-down lists through a headless parent window and checks the
 * notifications, pixels and window lifetimes that follow. The parent's procedure writes what it
 * receives into variables at namespace scope, and the tests compare those records with what they
 * expect. Simulated mouse and key input goes in through the platform's deliver functions and is
 * followed by a pump of the message queue, so its effects can be read as soon as a helper returns.
 * The records outlive a test, which is why the fixture empties them before each one.
 */
#include "platform/win32.h"
#include "platform/win32/control_metrics.h"
#include "platform/win32/input_messages.h"
#include "platform/win32/window_record.h"
#include "support/Headless.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One WM_COMMAND as the parent received it: the control's id from the low word of wParam, the
// notification code from the high word and the control's handle from lParam.
struct ControlsTestCommand {
    int id;
    int code;
    HWND from;
};

// These records stand at namespace scope because a window procedure is a plain function and has no
// fixture object to write to.
std::vector<ControlsTestCommand> commands;
std::vector<std::string> controlsTestEvents;
// Made once for the suite, before a window exists, so that it is ready when a control first asks
// its parent for colours.
HFONT fontForControls = nullptr;
// The DC passed with the latest colour message. The paint test compares it with the list's own DC.
HDC lastColorDc = nullptr;
// Set by a test to close the window from inside a control's notification, as a launcher's Quit button does.
bool destroyParentOnCommand = false;

LRESULT controlsTestParentProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_COMMAND:
        commands.push_back({LOWORD(wParam), HIWORD(wParam), reinterpret_cast<HWND>(lParam)});
        // The command is recorded first, so a test can still see it after the window has gone.
        // Nothing below touches the window again.
        if (destroyParentOnCommand)
            DestroyWindow(window);
        return 0;
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORLISTBOX:
        lastColorDc = reinterpret_cast<HDC>(wParam);
        // The font is left selected when the message returns. That is how the parent chooses the
        // font the control then writes its text in.
        SelectObject(lastColorDc, fontForControls);
        controlsTestEvents.push_back(message == WM_CTLCOLORBTN ? "color button" : "color list");
        return DefWindowProcA(window, message, wParam, lParam);
    case WM_PAINT:
        controlsTestEvents.push_back("paint parent");
        // On Win32 the default handling validates the window. A WM_PAINT that leaves the window
        // invalid comes back from the queue again and again, and pump would not end.
        return DefWindowProcA(window, message, wParam, lParam);
    case WM_DESTROY:
        controlsTestEvents.push_back("destroy parent");
        // No quit message is posted here, so the queue stays usable for the next test's window.
        return 0;
    default:
        return DefWindowProcA(window, message, wParam, lParam);
    }
}

// Writes the id of each dying child into the shared event list, so the order of destruction can be
// read from the text: a window made with id 2 leaves "destroy child 2". The id comes from the
// window's record, which must therefore still be there during WM_DESTROY.
LRESULT controlsTestChildProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_DESTROY)
        controlsTestEvents.push_back("destroy child " + std::to_string(window->id));
    return DefWindowProcA(window, message, wParam, lParam);
}

// The launcher's window: a 610 x 460 client area without a frame.
class ControlsTest : public ::testing::Test {
protected:
    // Runs once for the suite, since a Win32 class name can be registered a single time while it
    // exists. The headless drivers are chosen first, before a window is made.
    static void SetUpTestSuite() {
        testing_support::useHeadlessDrivers();
        for (auto [name, procedure] : {std::pair{"ControlsTestParent", &controlsTestParentProc},
                                       std::pair{"ControlsTestChild", &controlsTestChildProc}}) {
            WNDCLASSEXA windowClass{};
            windowClass.cbSize = sizeof windowClass;
            windowClass.lpfnWndProc = procedure;
            windowClass.lpszClassName = name;
            ASSERT_NE(RegisterClassExA(&windowClass), 0);
        }
        LOGFONTA font{};
        font.lfHeight = 16;
        font.lfWidth = 12;
        font.lfWeight = FW_NORMAL;
        fontForControls = CreateFontIndirectA(&font);
    }
    // Makes a new visible parent, lets it handle the messages its creation caused and clears the
    // records last, so those messages don't count in a test. The notification test also calls this
    // directly to replace a parent that an earlier case destroyed.
    void SetUp() override {
        window = CreateWindowExA(0, "ControlsTestParent", "", WS_VISIBLE, 0, 0, 610, 460, nullptr, nullptr, nullptr,
                                 nullptr);
        ASSERT_NE(window, nullptr);
        pump();
        commands.clear();
        controlsTestEvents.clear();
    }
    // A test may have destroyed the parent itself, hence the check. The last pump empties the
    // queue so that no message is left for the next test.
    void TearDown() override {
        if (IsWindow(window))
            DestroyWindow(window);
        pump();
    }

    // A button covers x 390 to 589 and 24 rows from y. One made at y 390 therefore has its middle
    // at (490, 402), the point the tests click. For a child window the menu argument carries the
    // control's id.
    HWND button(const char* caption, int y, int id) {
        return CreateWindowExA(0, "BUTTON", caption, WS_CHILD | WS_VISIBLE | WS_TABSTOP, 390, y, 200, 24, window,
                               reinterpret_cast<HMENU>(static_cast<std::intptr_t>(id)), nullptr, nullptr);
    }
    // Makes a list at x 140 to 339 with items named "Item 0", "Item 1" and so on, and none of them
    // selected. The height of 200 passed here bounds the opened list. The closed field is shorter.
    HWND dropList(int y, int id, int items) {
        HWND list = CreateWindowExA(
            0, "COMBOBOX", "title", WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_TABSTOP | CBS_DROPDOWNLIST, 140, y, 200,
            200, window, reinterpret_cast<HMENU>(static_cast<std::intptr_t>(id)), nullptr, nullptr);
        // The temporary string lives until SendMessageA has returned. That is long enough for a
        // sent message and would not be for a posted one.
        for (int i = 0; i < items; ++i)
            SendMessageA(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(("Item " + std::to_string(i)).c_str()));
        return list;
    }
    // Dispatches until the queue is empty and then returns without waiting. The null window takes
    // messages for the controls as well as for the parent.
    static void pump() {
        MSG message;
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageA(&message);
    }
    // The pointer is moved before the button changes, so the press or release happens at the given
    // point. The parent stands at 0, 0 without a frame, so these coordinates agree with the screen
    // rectangles from rectOf.
    void mouse(bool down, int x, int y) {
        platform::deliverMouseMove(window, x, y);
        platform::deliverMouseButton(window, platform::MouseButton::left, down, x, y);
        pump();
    }
    // The press is pumped through before the release is delivered, so the control has already
    // reacted to the one when the other comes.
    void click(int x, int y) {
        mouse(true, x, y);
        mouse(false, x, y);
    }
    // No window is named: the key goes to whichever window has the focus, so a test aims it with
    // SetFocus or a click beforehand.
    static void key(int virtualKey) {
        platform::deliverKey(virtualKey, true, false);
        platform::deliverKey(virtualKey, false, false);
        pump();
    }
    // The rectangle of a drop list covers its items while it is open, so the tests compare it with
    // the field's height to tell an open list from a closed one.
    static RECT rectOf(HWND control) {
        RECT rect{};
        GetWindowRect(control, &rect);
        return rect;
    }

    // Null until SetUp has made the window, so that TearDown finds no window to destroy if
    // creation failed.
    HWND window = nullptr;
};

// The button covers y 390 to 413, so (500, 440) lies below it and (300, 402) to its left. The last
// row shows that a release over the button counts for nothing when the press was elsewhere.
TEST_F(ControlsTest, AButtonClicksOnlyWhenPressedAndReleasedInside) {
    struct Case {
        POINT press;
        POINT release;
        std::size_t clicks;
    };
    const Case cases[] = {
        {{490, 402}, {490, 402}, 1}, // inside, inside
        {{490, 402}, {500, 440}, 0}, // inside, then released outside
        {{490, 402}, {300, 402}, 0}, // released over another part of the window
        {{300, 402}, {490, 402}, 0}, // pressed outside, released inside
    };
    HWND start = button("Start", 390, 1);
    ASSERT_NE(start, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << c.press.x << "," << c.press.y << " -> " << c.release.x << "," << c.release.y);
        // The rows share one button and one record, so the count must start from zero for each
        // row.
        commands.clear();
        mouse(true, c.press.x, c.press.y);
        mouse(false, c.release.x, c.release.y);
        ASSERT_EQ(commands.size(), c.clicks);
        for (const ControlsTestCommand& command : commands) {
            EXPECT_EQ(command.id, 1);
            EXPECT_EQ(command.code, BN_CLICKED);
            EXPECT_EQ(command.from, start);
        }
    }
}

// Space goes to the focus, which this test places in two ways: by SetFocus on the second button
// and by a mouse click on the first.
TEST_F(ControlsTest, SpaceClicksTheButtonWithTheFocus) {
    HWND start = button("Start", 390, 1);
    HWND quit = button("Quit", 420, 2);
    key(VK_SPACE); // the parent has the focus
    EXPECT_TRUE(commands.empty());
    SetFocus(quit);
    key(VK_SPACE);
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0].from, quit);
    // A click moves the focus to the button clicked.
    click(490, 402);
    // The click has itself recorded a command. Clearing it leaves the one that Space causes as the
    // single entry.
    commands.clear();
    key(VK_SPACE);
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0].from, start);
}

// Sends the steps to one list in order, each building on the state the last one left. A row holds
// the message, its expected result and the selection expected afterwards.
TEST_F(ControlsTest, DropListMessages) {
    HWND list = dropList(180, 3, 0);
    struct Step {
        UINT message;
        WPARAM wParam;
        const char* text;
        LRESULT result;
        LRESULT selectionAfter;
    };
    // The order matters: index 1 can be selected only after the strings are in, and index 2 is
    // selected just before index 3 is tried so that the clearing can be seen. Selecting -1 clears
    // the list as asked and still returns CB_ERR.
    const Step steps[] = {
        {CB_GETCURSEL, 0, nullptr, CB_ERR, CB_ERR},
        {CB_SETCURSEL, 0, nullptr, CB_ERR, CB_ERR}, // nothing to select in an empty list
        {CB_ADDSTRING, 0, "Yes", 0, CB_ERR},        // adding selects nothing
        {CB_ADDSTRING, 0, "No", 1, CB_ERR},
        {CB_ADDSTRING, 0, "Maybe", 2, CB_ERR},
        {CB_SETCURSEL, 1, nullptr, 1, 1},
        {CB_SETCURSEL, static_cast<WPARAM>(-1), nullptr, CB_ERR, CB_ERR},
        {CB_SETCURSEL, 2, nullptr, 2, 2},
        {CB_SETCURSEL, 3, nullptr, CB_ERR, CB_ERR}, // past the end: fails and clears, as on Windows
        {CB_GETCOUNT, 0, nullptr, 3, CB_ERR},
        {CB_GETLBTEXTLEN, 2, nullptr, 5, CB_ERR},
        {CB_GETLBTEXTLEN, 3, nullptr, CB_ERR, CB_ERR},
        {CB_GETLBTEXTLEN, static_cast<WPARAM>(-1), nullptr, CB_ERR, CB_ERR},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(::testing::Message()
                     << std::hex << step.message << std::dec << " " << static_cast<int>(step.wParam));
        EXPECT_EQ(SendMessageA(list, step.message, step.wParam, reinterpret_cast<LPARAM>(step.text)), step.result);
        // The selection is read back by a separate message, so a step that reports the right
        // result but changes the selection wrongly is noticed too.
        EXPECT_EQ(SendMessageA(list, CB_GETCURSEL, 0, 0), step.selectionAfter);
    }
    // The filling shows whether a terminator is written: without one, the text would read "No"
    // followed by x's.
    char text[16] = "xxxxxxxxxxxxxxx";
    EXPECT_EQ(SendMessageA(list, CB_GETLBTEXT, 1, reinterpret_cast<LPARAM>(text)), 2);
    EXPECT_STREQ(text, "No");
    EXPECT_EQ(SendMessageA(list, CB_GETLBTEXT, 3, reinterpret_cast<LPARAM>(text)), CB_ERR);
    // A null buffer for an item that exists gives CB_ERR.
    EXPECT_EQ(SendMessageA(list, CB_GETLBTEXT, 0, 0), CB_ERR);
    // Changes made by messages are not the user's: no notification.
    EXPECT_TRUE(commands.empty());
}

TEST_F(ControlsTest, ALowListOpensUpwardsInsideTheWindowAndTakesAClickOnAnItem) {
    using platform::controls::comboFieldHeight;
    using platform::controls::comboItemHeight;
    // The window is 460 high, so just 40 pixels lie between the field's top and the bottom edge.
    // That is why the list has to open upwards.
    HWND list = dropList(420, 11, 5);
    SendMessageA(list, CB_SETCURSEL, 0, 0);
    EXPECT_EQ(rectOf(list).top, 420);
    EXPECT_EQ(rectOf(list).bottom, 420 + comboFieldHeight);

    click(200, 430);
    const RECT opened = rectOf(list);
    EXPECT_LT(opened.top, 420);
    EXPECT_GE(opened.top, 0);
    // The bottom edge stays that of the field while the top moves up, so the whole height gained
    // is above the field.
    EXPECT_EQ(opened.bottom, 420 + comboFieldHeight);
    EXPECT_GE(opened.bottom - opened.top - comboFieldHeight, 5 * comboItemHeight);
    // Opening the list is no change of selection and must not notify the parent.
    EXPECT_TRUE(commands.empty());

    // Skips one pixel at the top edge, then two whole items and half of the next, which is the
    // middle of the item with index 2.
    click(200, opened.top + 1 + 2 * comboItemHeight + comboItemHeight / 2);
    EXPECT_EQ(SendMessageA(list, CB_GETCURSEL, 0, 0), 2);
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0].id, 11);
    EXPECT_EQ(commands[0].code, CBN_SELCHANGE);
    EXPECT_EQ(commands[0].from, list);
    EXPECT_EQ(rectOf(list).top, 420); // closed again
}

// With 40 items the creation height of 200 is what limits the opened list. The lower bound of 150
// makes sure that it uses most of that height instead of opening a short one.
TEST_F(ControlsTest, AHighListOpensDownwardsNoTallerThanItsCreationHeightAndAClickOutsideClosesIt) {
    HWND list = dropList(180, 4, 40);
    HWND start = button("Start", 390, 1);
    click(200, 190);
    const RECT opened = rectOf(list);
    EXPECT_EQ(opened.top, 180);
    EXPECT_LE(opened.bottom - opened.top, 200);
    EXPECT_GT(opened.bottom - opened.top, 150);
    // The open list has the mouse: a press outside only closes it, even over a button.
    click(490, 402);
    EXPECT_EQ(rectOf(list).bottom, 180 + platform::controls::comboFieldHeight);
    EXPECT_TRUE(commands.empty());
    // The same point is clicked again. Now that the list is closed, the press reaches the button.
    click(490, 402);
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0].from, start);
}

// The notification counts add up over the steps because the record isn't cleared between them.
// Starting from index 1, the first Down goes to 2 and notifies once. The second Down is already at
// the end, so both numbers stay. Up behaves the same way at index 0.
TEST_F(ControlsTest, UpAndDownMoveTheSelectionOfTheListWithTheFocus) {
    HWND list = dropList(300, 7, 3);
    SendMessageA(list, CB_SETCURSEL, 1, 0);
    SetFocus(list);
    const struct {
        int key;
        LRESULT selection;
        std::size_t notifications;
    } steps[] = {{VK_DOWN, 2, 1}, {VK_DOWN, 2, 1}, {VK_UP, 1, 2}, {VK_UP, 0, 3}, {VK_UP, 0, 3}};
    for (const auto& step : steps) {
        key(step.key);
        EXPECT_EQ(SendMessageA(list, CB_GETCURSEL, 0, 0), step.selection);
        EXPECT_EQ(commands.size(), step.notifications);
    }
}

TEST_F(ControlsTest, ChildrenPaintAfterTheParentWithTheFontTheParentSelects) {
    HWND start = button("Start", 390, 1);
    HWND list = dropList(180, 3, 2);
    pump();
    // The controls' first paints have been pumped through and are dropped here, leaving just the
    // repaint that the next call causes.
    controlsTestEvents.clear();
    InvalidateRect(window, nullptr, TRUE);
    pump();
    EXPECT_EQ(controlsTestEvents, (std::vector<std::string>{"paint parent", "color button", "color list"}));
    // The list is painted last, so the DC kept from the last colour message must be the list's.
    // This also needs GetDC to return the same handle for a window each time.
    EXPECT_EQ(lastColorDc, GetDC(list));
    // SelectObject returns what was selected before. Getting the same font back shows that the
    // parent's choice is still in the button's DC.
    EXPECT_EQ(SelectObject(GetDC(start), fontForControls), fontForControls);
    // The button's face shows in the window's pixels: its light top edge and its grey face.
    EXPECT_EQ(window->canvas[static_cast<std::size_t>(390 * 610 + 400)], 0xFFFFFFu);
    // The canvas is stored row by row, 610 pixels to a row, and belongs to the parent. This is row
    // 393, column 395: three rows below the button's top edge and five columns in from its left
    // edge.
    EXPECT_EQ(window->canvas[static_cast<std::size_t>(393 * 610 + 395)], 0xF0F0F0u);
}

TEST_F(ControlsTest, DestroyingTheParentDestroysItsChildrenFirst) {
    HWND first = CreateWindowExA(0, "ControlsTestChild", "", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, window,
                                 reinterpret_cast<HMENU>(1), nullptr, nullptr);
    // Made without WS_VISIBLE: a hidden child has to be destroyed with its parent like a visible
    // one.
    HWND second = CreateWindowExA(0, "ControlsTestChild", "", WS_CHILD, 20, 0, 10, 10, window,
                                  reinterpret_cast<HMENU>(2), nullptr, nullptr);
    HWND start = button("Start", 390, 3);
    ASSERT_TRUE(DestroyWindow(window));
    EXPECT_EQ(controlsTestEvents, (std::vector<std::string>{"destroy child 1", "destroy child 2", "destroy parent"}));
    for (HWND child : {first, second, start})
        EXPECT_FALSE(IsWindow(child));
    // The button has already gone with its parent, so destroying it a second time must fail.
    EXPECT_FALSE(DestroyWindow(start));
}

// In each case the parent destroys itself while the control is still in the middle of handling the
// input that caused the notification. The control must not use its window after notifying, since
// by then both windows are gone.
TEST_F(ControlsTest, AHandlerMayDestroyTheWindowFromInsideANotification) {
    struct Case {
        const char* what;
        bool list;
        int keyOrZero; // 0: a mouse click on the control
    };
    const Case cases[] = {{"button click", false, 0},
                          {"button Space", false, VK_SPACE},
                          {"list arrow key", true, VK_DOWN},
                          {"list pick", true, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The case before has destroyed the parent, so a new one is needed from the second case
        // on.
        if (!IsWindow(window))
            SetUp();
        HWND control = c.list ? dropList(180, 2, 3) : button("Quit", 390, 1);
        pump();
        destroyParentOnCommand = true;
        if (c.keyOrZero) {
            SetFocus(control);
            key(c.keyOrZero);
        } else if (c.list) {
            // The first click opens the list. The second lands 44 rows below its top, among the
            // items, and picks one.
            click(200, 190);
            click(200, 180 + 24 + 20);
        } else {
            click(490, 402);
        }
        // Switched off again at once, because the flag is shared and would make later tests close
        // their windows on a first command.
        destroyParentOnCommand = false;
        EXPECT_FALSE(IsWindow(control));
        EXPECT_FALSE(IsWindow(window));
        // A message to a destroyed window returns 0. The count shows this best, as a living list
        // here would answer 3.
        EXPECT_EQ(SendMessageA(control, WM_LBUTTONUP, 0, 0), 0);
        EXPECT_EQ(SendMessageA(control, CB_GETCOUNT, 0, 0), 0);
        pump();
    }
}

TEST_F(ControlsTest, ClassLookupAndCursors) {
    WNDCLASSEXA found{};
    EXPECT_TRUE(GetClassInfoExA(GetModuleHandleA(nullptr), "ControlsTestParent", &found));
    EXPECT_EQ(found.lpfnWndProc, &controlsTestParentProc);
    // The controls are created as "BUTTON", so finding "button" shows that class names are matched
    // without regard to case.
    EXPECT_TRUE(GetClassInfoExA(nullptr, "button", &found));
    EXPECT_FALSE(GetClassInfoExA(nullptr, "Win32LauncherWindowClass", &found));
    EXPECT_EQ(GetLastError(), ERROR_CLASS_DOES_NOT_EXIST);

    HCURSOR arrow = LoadCursorA(GetModuleHandleA(nullptr), IDC_ARROW);
    HCURSOR cross = LoadCursorA(nullptr, IDC_CROSS);
    HCURSOR icon = LoadCursorA(nullptr, IDC_ICON);
    for (HCURSOR cursor : {arrow, cross, icon})
        EXPECT_NE(cursor, nullptr);
    // The module handle and null name the same system cursor, so both loads must give one handle.
    EXPECT_EQ(LoadCursorA(nullptr, IDC_ARROW), arrow);
    SetCursor(arrow);
    // SetCursor returns the cursor it replaces, so each call checks the one before it.
    EXPECT_EQ(SetCursor(cross), arrow);
    EXPECT_EQ(SetCursor(icon), cross);
}

} // namespace
