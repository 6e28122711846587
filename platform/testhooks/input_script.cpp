/*
 * Turns a text script into input events and delivers each one when its message-loop frame begins,
 * as window input or as changes to the virtual pad. parseInputScript makes a list sorted by frame;
 * the first call to beginFrame or scriptEventsLeft loads it, and a cursor in the loaded script
 * marks the next event due. Each beginFrame advances the frame counter, delivers what is due, then
 * asks the installed event source, whose events take the same path. The script, its cursor and the
 * source are process-wide and have no lock, so they belong to the thread that runs the message
 * loop.
 */
#include "platform/testhooks/input_script.h"
#include "platform/testhooks/frame_counter.h"
#include "platform/testhooks/virtual_pad.h"
#include "platform/win32/input_messages.h"
#include "platform/win32/keys.h"
#include "platform/win32/message_queue.h"
#include "platform/win32/window.h"
#include "platform/xinput.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace platform::testhooks {
namespace {

struct Name {
    const char* name;
    int code;
};

// Names are upper case because lookUp raises the script's word before comparing. Letters, digits,
// F keys and numpad digits are missing here since virtualKey computes them.
constexpr Name keyNames[] = {
    {"BACK", VK_BACK},         {"TAB", VK_TAB},           {"RETURN", VK_RETURN},     {"SHIFT", VK_SHIFT},
    {"CONTROL", VK_CONTROL},   {"MENU", VK_MENU},         {"PAUSE", VK_PAUSE},       {"CAPITAL", VK_CAPITAL},
    {"ESCAPE", VK_ESCAPE},     {"SPACE", VK_SPACE},       {"PRIOR", VK_PRIOR},       {"NEXT", VK_NEXT},
    {"END", VK_END},           {"HOME", VK_HOME},         {"LEFT", VK_LEFT},         {"UP", VK_UP},
    {"RIGHT", VK_RIGHT},       {"DOWN", VK_DOWN},         {"INSERT", VK_INSERT},     {"DELETE", VK_DELETE},
    {"MULTIPLY", VK_MULTIPLY}, {"ADD", VK_ADD},           {"SUBTRACT", VK_SUBTRACT}, {"DECIMAL", VK_DECIMAL},
    {"DIVIDE", VK_DIVIDE},     {"NUMLOCK", VK_NUMLOCK},   {"SCROLL", VK_SCROLL},     {"LSHIFT", VK_LSHIFT},
    {"RSHIFT", VK_RSHIFT},     {"LCONTROL", VK_LCONTROL}, {"RCONTROL", VK_RCONTROL}, {"LMENU", VK_LMENU},
    {"RMENU", VK_RMENU},
};

// Kept apart from the keys because BACK is in both tables with different codes.
constexpr Name padButtonNames[] = {
    {"DPAD_UP", XINPUT_GAMEPAD_DPAD_UP},
    {"DPAD_DOWN", XINPUT_GAMEPAD_DPAD_DOWN},
    {"DPAD_LEFT", XINPUT_GAMEPAD_DPAD_LEFT},
    {"DPAD_RIGHT", XINPUT_GAMEPAD_DPAD_RIGHT},
    {"START", XINPUT_GAMEPAD_START},
    {"BACK", XINPUT_GAMEPAD_BACK},
    {"LEFT_THUMB", XINPUT_GAMEPAD_LEFT_THUMB},
    {"RIGHT_THUMB", XINPUT_GAMEPAD_RIGHT_THUMB},
    {"LEFT_SHOULDER", XINPUT_GAMEPAD_LEFT_SHOULDER},
    {"RIGHT_SHOULDER", XINPUT_GAMEPAD_RIGHT_SHOULDER},
    {"A", XINPUT_GAMEPAD_A},
    {"B", XINPUT_GAMEPAD_B},
    {"X", XINPUT_GAMEPAD_X},
    {"Y", XINPUT_GAMEPAD_Y},
};

std::string upper(std::string text) {
    // The lambda takes unsigned char because toupper is undefined for negative values, which a
    // plain char may hold.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
    return text;
}

// A whole decimal number, or hexadecimal after "0x", within [low, high].
std::optional<long> number(const std::string& token, long low, long high) {
    // A bare "0x" is not taken as hexadecimal; it is then read as decimal, stops at the x and is
    // refused.
    const bool hex = token.size() > 2 && token[0] == '0' && (token[1] == 'x' || token[1] == 'X');
    const char* first = token.data() + (hex ? 2 : 0);
    const char* last = token.data() + token.size();
    long value = 0;
    const auto [end, error] = std::from_chars(first, last, value, hex ? 16 : 10);
    // Leftover characters, no digits at all and a value too large for long are refused just like
    // one out of range, so "12a" is an error and not 12.
    if (error != std::errc() || end != last || first == last || value < low || value > high)
        return std::nullopt;
    return value;
}

template <std::size_t N> std::optional<int> lookUp(const Name (&names)[N], const std::string& token) {
    const std::string wanted = upper(token);
    for (const Name& entry : names)
        if (wanted == entry.name)
            return entry.code;
    return std::nullopt;
}

std::optional<int> virtualKey(const std::string& token) {
    // The order of the tests decides what a word means. A single letter or digit is the key
    // itself, whose virtual-key code equals its ASCII code, so "5" is the digit key 0x35. Longer
    // numbers are codes: "65" is the A key, and code 5 has to be written "0x5".
    const std::string name = upper(token);
    if (name.size() == 1 && std::isalnum(static_cast<unsigned char>(name[0])))
        return name[0];
    // "F12" gives VK_F1 + 11. A number above 24 drops through to the later tests, which refuse it
    // too.
    if (name.size() >= 2 && name[0] == 'F' && std::isdigit(static_cast<unsigned char>(name[1])))
        if (auto n = number(name.substr(1), 1, 24))
            return VK_F1 + static_cast<int>(*n) - 1;
    if (name.rfind("NUMPAD", 0) == 0)
        if (auto n = number(name.substr(6), 0, 9))
            return VK_NUMPAD0 + static_cast<int>(*n);
    if (auto code = lookUp(keyNames, name))
        return code;
    if (auto code = number(token, 1, 254))
        return static_cast<int>(*code);
    return std::nullopt;
}

std::optional<bool> downOrUp(const std::string& token) {
    // Compared exactly, so "Down" is refused, although key and button names may be in either case.
    if (token == "down")
        return true;
    if (token == "up")
        return false;
    return std::nullopt;
}

std::optional<int> leftOrRight(const std::string& token) {
    if (token == "left")
        return 0;
    if (token == "right")
        return 1;
    return std::nullopt;
}

// Reads the words after the frame number; returns the problem, or an empty text on success.
std::string parseEvent(const std::vector<std::string>& words, ScriptEvent& event) {
    using Kind = ScriptEvent::Kind;
    // Gives an empty text beyond the last word, so the branches can read any position before the
    // count is checked; number, downOrUp and leftOrRight all refuse the empty text.
    auto word = [&](std::size_t i) { return i < words.size() ? words[i] : std::string(); };
    auto expectCount = [&](std::size_t count) { return words.size() == count; };
    const std::string device = word(0);
    if (device == "close" && expectCount(1)) {
        event.kind = Kind::close;
        return {};
    }
    if (device == "key" && expectCount(3)) {
        const auto down = downOrUp(word(1));
        const auto key = virtualKey(word(2));
        if (!down || !key)
            return "expected: key down|up <key>";
        event.kind = Kind::key;
        event.down = *down;
        event.code = *key;
        return {};
    }
    if (device == "mouse") {
        if (word(1) == "move" && expectCount(4)) {
            const auto x = number(word(2), -32768, 32767);
            const auto y = number(word(3), -32768, 32767);
            if (!x || !y)
                return "expected: mouse move <x> <y>";
            event.kind = Kind::mouseMove;
            event.x = static_cast<int>(*x);
            event.y = static_cast<int>(*y);
            return {};
        }
        // A "mouse move" with the wrong number of words also arrives here. downOrUp refuses
        // "move", and the message therefore names both forms.
        const auto down = downOrUp(word(1));
        const auto button = leftOrRight(word(2));
        const auto x = number(word(3), -32768, 32767);
        const auto y = number(word(4), -32768, 32767);
        if (!expectCount(5) || !down || !button || !x || !y)
            return "expected: mouse move <x> <y> or mouse down|up left|right <x> <y>";
        event.kind = Kind::mouseButton;
        event.down = *down;
        event.code = *button;
        event.x = static_cast<int>(*x);
        event.y = static_cast<int>(*y);
        return {};
    }
    if (device == "pad") {
        const std::string what = word(1);
        if ((what == "connect" || what == "disconnect") && expectCount(2)) {
            event.kind = Kind::padConnect;
            // Connecting and disconnecting share one kind, told apart by down.
            event.down = what == "connect";
            return {};
        }
        if (what == "button" && expectCount(4)) {
            const auto down = downOrUp(word(2));
            const auto button = lookUp(padButtonNames, word(3));
            if (!down || !button)
                return "expected: pad button down|up <A|B|X|Y|START|BACK|...>";
            event.kind = Kind::padButton;
            event.down = *down;
            event.code = *button;
            return {};
        }
        if (what == "trigger" && expectCount(4)) {
            const auto side = leftOrRight(word(2));
            const auto value = number(word(3), 0, 255);
            if (!side || !value)
                return "expected: pad trigger left|right <0-255>";
            event.kind = Kind::padTrigger;
            event.code = *side;
            event.value = static_cast<int>(*value);
            return {};
        }
        if (what == "stick" && expectCount(5)) {
            const auto side = leftOrRight(word(2));
            const std::string axis = word(3);
            const auto value = number(word(4), -32768, 32767);
            if (!side || (axis != "x" && axis != "y") || !value)
                return "expected: pad stick left|right x|y <-32768..32767>";
            event.kind = Kind::padStick;
            event.code = *side;
            event.axis = axis == "x" ? 0 : 1;
            event.value = static_cast<int>(*value);
            return {};
        }
        return "expected: pad connect|disconnect, pad button, pad trigger or pad stick";
    }
    // Also the answer for close and key lines with the wrong number of words, which match no
    // branch above.
    return "unknown event";
}

// Shared by script lines and the event source. parseEvent has checked the ranges of script events,
// so the narrowing casts below keep their values; a source builds its events itself and has to
// keep to the same ranges.
void deliver(const ScriptEvent& event) {
    using Kind = ScriptEvent::Kind;
    // Looked up for each event, so a change of focus between two events of one frame counts for
    // the second.
    const HWND focus = GetForegroundWindow();
    switch (event.kind) {
    case Kind::key:
        deliverKey(event.code, event.down, false);
        break;
    case Kind::mouseMove:
        deliverMouseMove(focus, event.x, event.y);
        break;
    case Kind::mouseButton:
        deliverMouseButton(focus, event.code == 0 ? MouseButton::left : MouseButton::right, event.down, event.x,
                           event.y);
        break;
    case Kind::close:
        // Posted to the queue, not handled here: the window gets it when the loop takes the
        // message out.
        postMessage(focus, WM_CLOSE, 0, 0);
        break;
    case Kind::padConnect:
        if (event.down)
            virtualPad().connect();
        else
            virtualPad().disconnect();
        break;
    case Kind::padButton:
        virtualPad().setButton(static_cast<WORD>(event.code), event.down);
        break;
    case Kind::padTrigger:
        virtualPad().setTrigger(event.code, static_cast<BYTE>(event.value));
        break;
    case Kind::padStick:
        virtualPad().setStick(event.code, event.axis, static_cast<SHORT>(event.value));
        break;
    }
}

[[noreturn]] void refuse(const std::string& file, int line, const std::string& problem) {
    std::fprintf(stderr, "KORVALDE_INPUT_SCRIPT: %s:%d: %s\n", file.c_str(), line, problem.c_str());
    std::exit(2);
}

std::vector<ScriptEvent> loadScript() {
    const char* file = std::getenv("KORVALDE_INPUT_SCRIPT");
    // An unset or empty variable means no script, which is no error.
    if (!file || !*file)
        return {};
    std::ifstream stream(file);
    if (!stream)
        refuse(file, 0, "cannot be read");
    std::stringstream text;
    text << stream.rdbuf();
    ParsedScript script = parseInputScript(text.str());
    // One bad line refuses the whole script; the events read before it are not played.
    if (script.error)
        refuse(file, script.error->line, script.error->problem);
    // A member of a local is not moved on return by itself, so without std::move the list would be
    // copied.
    return std::move(script.events);
}

} // namespace

ParsedScript parseInputScript(const std::string& text) {
    ParsedScript script;
    std::istringstream lines(text);
    std::string line;
    for (int lineNumber = 1; std::getline(lines, line); ++lineNumber) {
        // Without a '#', find gives npos and substr keeps the whole line.
        line = line.substr(0, line.find('#'));
        std::istringstream tokens(line);
        std::vector<std::string> words;
        for (std::string token; tokens >> token;)
            words.push_back(token);
        // Blank and comment lines are skipped but still counted, so reported line numbers match
        // the file.
        if (words.empty())
            continue;
        // Frame 0 is refused because it is the time before the first loop turn, and beginFrame
        // never delivers for it.
        const auto frame = number(words.front(), 1, 1L << 40);
        if (!frame) {
            script.error = ScriptError{lineNumber, "a line starts with its frame number, counted from 1"};
            return script;
        }
        ScriptEvent event;
        event.frame = static_cast<unsigned long>(*frame);
        const std::string problem = parseEvent({words.begin() + 1, words.end()}, event);
        if (!problem.empty()) {
            script.error = ScriptError{lineNumber, problem};
            return script;
        }
        script.events.push_back(event);
    }
    // Lines may be written in any frame order, but the cursor in beginFrame only moves forward and
    // needs them sorted. The stable sort keeps file order within a frame, so a key's down stays
    // before its up.
    std::stable_sort(script.events.begin(), script.events.end(),
                     [](const ScriptEvent& a, const ScriptEvent& b) { return a.frame < b.frame; });
    return script;
}

namespace {
struct LoadedScript {
    std::vector<ScriptEvent> events = loadScript();
    std::size_t next = 0;
};
LoadedScript& loadedScript() {
    // Built at first use and kept for the process: the variable has to be set before then, and
    // later changes to it have no effect.
    static LoadedScript script;
    return script;
}
InputEventSource& inputEventSource() {
    static InputEventSource source;
    return source;
}
} // namespace

void beginFrame() {
    // Fetched before the frame advances, so an unreadable script ends the process before frame 1
    // begins.
    LoadedScript& script = loadedScript();
    advanceFrame();
    const unsigned long frame = currentFrame();
    // Comparing with <= also delivers events of frames already passed, should the counter have
    // moved by more than one. The cursor steps on before deliver runs, so a nested beginFrame
    // would not deliver the same event twice.
    while (script.next < script.events.size() && script.events[script.next].frame <= frame)
        deliver(script.events[script.next++]);
    // Asked through a copy: a source may remove or replace itself while it answers.
    if (const InputEventSource source = inputEventSource())
        for (const ScriptEvent& event : source(frame))
            deliver(event);
}

void setInputEventSource(InputEventSource source) {
    // When a source calls this while it answers, the events it returns are still delivered, and
    // the new source is first asked at the next frame.
    inputEventSource() = std::move(source);
}

bool scriptEventsLeft() {
    // Loads the script if no frame has begun yet, so this call too can end the process over a bad
    // script.
    const LoadedScript& script = loadedScript();
    // A source in the process may answer with events at any later frame.
    return script.next < script.events.size() || static_cast<bool>(inputEventSource());
}

} // namespace platform::testhooks
