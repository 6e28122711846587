// The launcher window's controls through the platform's child windows: selection rules of the lists, which
// commands reach a callback, mouse clicks, and the back bitmap following the client size.
#include "launcher/LauncherWindow.h"
#include "platform/win32/control_metrics.h"
#include "platform/win32/input_messages.h"
#include "support/Headless.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// Shared by all tests of this file through countClick, so SetUp sets it back to 0.
int clicks = 0;

void countClick(Launcher::LauncherButton*) {
    ++clicks;
}

// Handles what is queued now, including messages posted meanwhile, and returns when the queue is
// empty; it does not wait for more.
void pumpLauncherMessages() {
    MSG message{};
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
}

class LauncherControlsTest : public ::testing::Test {
protected:
    // The drivers come before the window, and the window before any control: the tests create
    // buttons and lists without naming a parent, and findControl then finds them in this window.
    void SetUp() override {
        testing_support::useHeadlessDrivers();
        clicks = 0;
        window = std::make_unique<Launcher::LauncherWindow>();
        window->setClientSize(610);
        pumpLauncherMessages();
    }

    // A press and a release of the left button at client points of the launcher window.
    void click(POINT down, POINT up) {
        // The press is handled completely before the release is delivered, so a control can react
        // to it, for example by opening its list, before the button goes up.
        platform::deliverMouseButton(window->window, platform::MouseButton::left, true, down.x, down.y);
        pumpLauncherMessages();
        platform::deliverMouseButton(window->window, platform::MouseButton::left, false, up.x, up.y);
        pumpLauncherMessages();
    }

    // Sends the notification a control would send its parent: id in the low word, code in the high
    // word, control handle in lParam. No mouse is involved, so a test can pair a control with a
    // code it would not send itself.
    void sendCommand(const Launcher::LauncherComponent* control, WORD code) {
        SendMessageA(window->window, WM_COMMAND, MAKEWPARAM(control->id, code),
                     reinterpret_cast<LPARAM>(control->window));
    }

    std::unique_ptr<Launcher::LauncherWindow> window;
};

// items may be at most 5, the number of texts.
Launcher::LauncherDropList* listOf(int items) {
    static const char* const texts[] = {"one", "two", "three", "four", "five"};
    Launcher::LauncherDropList* list = Launcher::createDropList(180);
    for (int i = 0; i < items; ++i)
        list->addItem(texts[i]);
    return list;
}

TEST_F(LauncherControlsTest, SelectionRulesOfTheLists) {
    struct Case {
        const char* name;
        int items;
        std::function<void(Launcher::LauncherDropList&)> act;
        LRESULT selection; // as the control reports it
        const char* text;
    };
    const Case cases[] = {
        {"an index past the end selects the last item", 5, [](auto& list) { list.select(7); }, 4, "five"},
        {"a negative index selects the last item", 5, [](auto& list) { list.select(-1); }, 4, "five"},
        {"selecting in an empty list clears", 0, [](auto& list) { list.select(0); }, CB_ERR, ""},
        {"the first item added is selected", 1, [](auto&) {}, 0, "one"},
        {"later items leave the selection", 3, [](auto&) {}, 0, "one"},
        {"a later selection is kept as more items come", 2,
         [](auto& list) {
             // Index 1 is "two"; adding the third item must leave it selected.
             list.select(1);
             list.addItem("three");
         },
         1, "two"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Launcher::LauncherDropList* list = listOf(c.items);
        c.act(*list);
        EXPECT_EQ(SendMessageA(list->window, CB_GETCURSEL, 0, 0), c.selection);
        // With nothing selected the control answers CB_ERR, but getSelection answers 0, the same
        // as for the first item. Only the text, empty here, tells the two apart.
        EXPECT_EQ(list->getSelection(), c.selection == CB_ERR ? 0 : c.selection);
        EXPECT_EQ(list->getSelectedText(), c.text);
    }
}

TEST_F(LauncherControlsTest, OnlyAButtonClickWithACallbackCallsIt) {
    Launcher::LauncherButton* silent = Launcher::createButton("Silent", 390);
    Launcher::LauncherButton* counted = Launcher::createButton("Counted", 420);
    counted->onClick = countClick;
    Launcher::LauncherDropList* list = listOf(2);
    EXPECT_EQ(window->findControl(counted->window), counted);
    EXPECT_EQ(window->findControl(nullptr), nullptr);

    // The list sends a button's click code and, below, a button sends a list's code: neither the
    // code nor the kind of control is enough alone.
    sendCommand(list, BN_CLICKED);
    sendCommand(list, CBN_SELCHANGE);
    sendCommand(silent, BN_CLICKED);
    sendCommand(counted, CBN_SELCHANGE);
    EXPECT_EQ(clicks, 0) << "commands from a list, a button without callback, or not a click";
    sendCommand(counted, BN_CLICKED);
    EXPECT_EQ(clicks, 1);
}

TEST_F(LauncherControlsTest, ClickOnAButtonCallsItOnceAndAPressReleasedOutsideNothing) {
    Launcher::LauncherButton* button = Launcher::createButton("Start", 390);
    button->onClick = countClick;
    click({490, 402}, {490, 402});
    EXPECT_EQ(clicks, 1);
    // The press hits the button but the release lands outside it, so the count stays at 1.
    click({490, 402}, {200, 100});
    EXPECT_EQ(clicks, 1);
}

TEST_F(LauncherControlsTest, LowestListOpensUpwardsInsideTheWindowAndTakesAClickOnAnItem) {
    // The client area is 460 high, so a list at 420 has only 40 pixels below its top and must open
    // upwards.
    Launcher::LauncherDropList* list = Launcher::createDropList(420);
    for (const char* item : {"Disabled", "2x", "4x", "8x", "16x"})
        list->addItem(item);
    click({240, 431}, {240, 431});
    RECT opened{};
    ASSERT_TRUE(GetWindowRect(list->window, &opened));
    EXPECT_GE(opened.top, 0);
    EXPECT_LT(opened.top, 420) << "opened upwards";
    EXPECT_LE(opened.bottom, window->getClientHeight());

    // Skips one pixel of border and two whole items, then goes half an item further: the middle of
    // the third item, "4x". The screen position serves as a client position, so both must share
    // one origin.
    const int thirdItem =
        opened.top + 1 + 2 * platform::controls::comboItemHeight + platform::controls::comboItemHeight / 2;
    click({240, thirdItem}, {240, thirdItem});
    EXPECT_EQ(list->getSelectedText(), "4x");
    RECT closed{};
    ASSERT_TRUE(GetWindowRect(list->window, &closed));
    EXPECT_EQ(closed.top, 420);
}

TEST_F(LauncherControlsTest, BackBitmapFollowsTheClientSize) {
    BITMAP back{};
    ASSERT_TRUE(GetObjectA(window->backBitmap, sizeof(back), &back));
    EXPECT_EQ(back.bmWidth, 610);
    EXPECT_EQ(back.bmHeight, 460);

    // The frame keeps its size, so the client area changes by the same amounts: 610 + 30 = 640 and
    // 460 - 20 = 440.
    window->setOuterSize(window->getOuterWidth() + 30, window->getOuterHeight() - 20);
    ASSERT_EQ(window->getClientWidth(), 640);
    // The handle is read from the window again because a bitmap of another size may be another
    // object.
    ASSERT_TRUE(GetObjectA(window->backBitmap, sizeof(back), &back));
    EXPECT_EQ(back.bmWidth, window->getClientWidth());
    EXPECT_EQ(back.bmHeight, window->getClientHeight());
    EXPECT_EQ(back.bmHeight, 440);
}

} // namespace
