/*
 * Checks the text forms that drive input, screenshots and frame lists, and the way input events
 * reach the message loop. The table-driven cases feed single lines to parseInputScript and compare
 * the event or the reported line number. The InputEventSourceTest cases install a callback, run
 * loop turns with PeekMessageA and read the outcome through XInputGetState, so they cover the path
 * from event to pad state. The source and the virtual pad outlive a case and are reset after each
 * one.
 */
#include "platform/testhooks/frame_counter.h"
#include "platform/testhooks/input_script.h"
#include "platform/testhooks/schedules.h"
#include "platform/testhooks/virtual_pad.h"
#include "platform/win32.h"
#include "platform/win32/keys.h"
#include "platform/xinput.h"
#include "support/Headless.h"

#include <gtest/gtest.h>

namespace {

using platform::testhooks::parseInputScript;
using platform::testhooks::ScriptEvent;
using Kind = ScriptEvent::Kind;

// One script line and the event it must give. Fields that a form does not use are expected to be
// zero or false; for triggers, sticks and mouse buttons the code is 0 for left and 1 for right,
// and axis 1 is y.
struct GoodLine {
    const char* line;
    Kind kind;
    bool down;
    int code;
    int axis;
    int value;
};

class InputScriptLineTest : public ::testing::TestWithParam<GoodLine> {};

TEST_P(InputScriptLineTest, ReadsIntoOneEvent) {
    const GoodLine& expected = GetParam();
    const auto script = parseInputScript(expected.line);
    // The problem text is read only when the assertion fails, which is exactly when there is an
    // error to read from.
    ASSERT_FALSE(script.error) << script.error->problem;
    ASSERT_EQ(script.events.size(), 1u);
    const ScriptEvent& event = script.events.front();
    // Every line in the table starts with frame 7, so the frame needs no field of its own.
    EXPECT_EQ(event.frame, 7u);
    EXPECT_EQ(event.kind, expected.kind);
    EXPECT_EQ(event.down, expected.down);
    EXPECT_EQ(event.code, expected.code);
    EXPECT_EQ(event.axis, expected.axis);
    EXPECT_EQ(event.value, expected.value);
}

// Key names are accepted in either case, as a letter (a gives 'A'), as a hexadecimal code (0x25 is
// VK_LEFT) or as a function key (F10 is VK_F1 + 9). The trigger value 255 and the stick value
// -32768 are the outermost ones allowed.
INSTANTIATE_TEST_SUITE_P(EveryForm, InputScriptLineTest,
                         ::testing::Values(GoodLine{"7 key down RETURN", Kind::key, true, VK_RETURN, 0, 0},
                                           GoodLine{"7 key up escape", Kind::key, false, VK_ESCAPE, 0, 0},
                                           GoodLine{"7 key down a  # the letter", Kind::key, true, 'A', 0, 0},
                                           GoodLine{"7 key down 0x25", Kind::key, true, VK_LEFT, 0, 0},
                                           GoodLine{"7 key down F10", Kind::key, true, VK_F1 + 9, 0, 0},
                                           GoodLine{"7 pad connect", Kind::padConnect, true, 0, 0, 0},
                                           GoodLine{"7 pad disconnect", Kind::padConnect, false, 0, 0, 0},
                                           GoodLine{"7 pad button down BACK", Kind::padButton, true,
                                                    XINPUT_GAMEPAD_BACK, 0, 0},
                                           GoodLine{"7 pad trigger right 255", Kind::padTrigger, false, 1, 0, 255},
                                           GoodLine{"7 pad stick left y -32768", Kind::padStick, false, 0, 1, -32768},
                                           GoodLine{"7 mouse move -1 5", Kind::mouseMove, false, 0, 0, 0},
                                           GoodLine{"7 mouse up right 3 4", Kind::mouseButton, false, 1, 0, 0},
                                           GoodLine{"7 close", Kind::close, false, 0, 0, 0}));

class BadInputScriptLineTest : public ::testing::TestWithParam<const char*> {};

TEST_P(BadInputScriptLineTest, IsRefusedWithItsLineNumber) {
    // The comment and the blank line must still be counted, which puts the bad line at 3. The
    // valid line after it shows that parsing does not report the end of the text instead.
    const auto script = parseInputScript(std::string("# comment\n\n") + GetParam() + "\n5 close\n");
    ASSERT_TRUE(script.error);
    EXPECT_EQ(script.error->line, 3);
}

// Several values lie just outside their range: frame 0, trigger 256 and stick 32768. Others lack a
// part, such as the frame or a coordinate, or carry an extra word.
INSTANTIATE_TEST_SUITE_P(Malformed, BadInputScriptLineTest,
                         ::testing::Values("key down ESCAPE", "0 close", "-3 close", "5x close", "5 key press A",
                                           "5 key down NOSUCHKEY", "5 key down 300", "5 pad trigger left 256",
                                           "5 pad stick left z 0", "5 pad stick right x 32768",
                                           "5 pad button down TURBO", "5 mouse move 1", "5 mouse down middle 1 2",
                                           "5 close now", "5 jump"));

TEST(InputScriptTest, EventsComeInFrameOrderKeepingTheOrderWithinAFrame) {
    // Frames 9, 3, 9 must come out as 3, 9, 9, with A still before C, so the ordering has to be
    // stable.
    const auto script = parseInputScript("9 key up A\n3 key down B\n9 key down C\n");
    ASSERT_EQ(script.events.size(), 3u);
    EXPECT_EQ(script.events[0].code, 'B');
    EXPECT_EQ(script.events[1].code, 'A');
    EXPECT_EQ(script.events[2].code, 'C');
}

// Each case leaves no source behind, even when it fails halfway: a source outliving its case would be asked by
// every later case's message loop with its captures gone.
class InputEventSourceTest : public ::testing::Test {
protected:
    void SetUp() override { testing_support::useHeadlessDrivers(); }
    // An empty function removes the source. Disconnecting the pad keeps a button held in one case
    // from showing up in the next.
    void TearDown() override {
        platform::testhooks::setInputEventSource({});
        platform::testhooks::virtualPad().disconnect();
    }
    // Peeking returns even when no message is waiting, and PM_NOREMOVE leaves the queue as it was,
    // so this can stand for one turn of a game's loop.
    static void loopTurn() {
        MSG message;
        PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE);
    }
    // Gives -1 when no pad is connected, which keeps that apart from 0, a connected pad with no
    // button held.
    static int padButtons() {
        XINPUT_STATE state{};
        return XInputGetState(0, &state) == ERROR_SUCCESS ? static_cast<int>(state.Gamepad.wButtons) : -1;
    }
};

// The source is asked once per loop turn with that turn's frame, and what it answers reaches the pad before the
// turn's messages are read, as a script line of that frame would.
TEST_F(InputEventSourceTest, IsAskedEveryFrameAndItsEventsArriveInThatFrame) {
    std::vector<unsigned long> asked;
    platform::testhooks::setInputEventSource([&](unsigned long frame) {
        asked.push_back(frame);
        std::vector<ScriptEvent> events;
        // The frame 1 in these lines only satisfies the parser. The answer to the second call says
        // 1 as well, yet its event is expected in the second turn.
        if (asked.size() == 1) {
            events.push_back(parseInputScript("1 pad connect").events.front());
            events.push_back(parseInputScript("1 pad button down X").events.front());
        }
        if (asked.size() == 2)
            events.push_back(parseInputScript("1 pad button up X").events.front());
        return events;
    });
    loopTurn();
    EXPECT_EQ(padButtons(), XINPUT_GAMEPAD_X);
    // An installed source counts as events to come, even with nothing queued, because it may
    // answer again.
    EXPECT_TRUE(platform::testhooks::scriptEventsLeft());
    loopTurn();
    EXPECT_EQ(padButtons(), 0);
    platform::testhooks::setInputEventSource({});
    loopTurn();
    // Three turns have run but the source was removed before the third, so it was asked twice.
    // That last turn moved the frame on by one, hence the minus one below.
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[1], asked[0] + 1);
    EXPECT_EQ(asked[1], platform::testhooks::currentFrame() - 1);
}

// A source may end itself while it is asked (its last input sent): its answer still arrives, and it is not asked
// again.
TEST_F(InputEventSourceTest, MayRemoveItselfWhileItIsAsked) {
    const std::vector<ScriptEvent> answer = parseInputScript("1 pad connect\n1 pad button down Y").events;
    int calls = 0;
    platform::testhooks::setInputEventSource([answer, &calls](unsigned long) {
        ++calls;
        // The callable removes itself and then still reads its captured answer, so it has to stay
        // alive until this call has returned.
        platform::testhooks::setInputEventSource({});
        return answer;
    });
    loopTurn();
    loopTurn();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(padButtons(), XINPUT_GAMEPAD_Y);
    EXPECT_FALSE(platform::testhooks::scriptEventsLeft());
}

TEST(HookSchedulesTest, ScreenshotsAndFramesParseOrRefuse) {
    using platform::testhooks::parseFrames;
    using platform::testhooks::parseScreenshots;
    // An entry is split at its first colon, so the path may contain more of them. The entries come
    // out sorted by frame: 20 is written first, but 10 leads.
    const auto shots = parseScreenshots("20:late.png,10:/tmp/a:b.png");
    ASSERT_TRUE(shots);
    ASSERT_EQ(shots->size(), 2u);
    EXPECT_EQ((*shots)[0].frame, 10u);
    EXPECT_EQ((*shots)[0].file, "/tmp/a:b.png");
    // Empty text is a valid, empty list, not a refusal; the trailing comma below is refused
    // because it leaves an empty entry.
    EXPECT_TRUE(parseScreenshots("")->empty());
    for (const char* bad : {"10", "10:", ":a.png", "0:a.png", "x:a.png", "10:a.png,"})
        EXPECT_FALSE(parseScreenshots(bad)) << bad;

    EXPECT_EQ(parseFrames("30,5"), (std::vector<unsigned long>{5, 30}));
    for (const char* bad : {"5,,6", "five", "0", "-1", "5 "})
        EXPECT_FALSE(parseFrames(bad)) << bad;
}

} // namespace
