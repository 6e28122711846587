#pragma once
// KORVALDE_INPUT_SCRIPT=<file>: input events injected at given message-loop frames, one per line, '#' comments:
//   <frame> key down|up <VK code or name: RETURN, ESCAPE, LEFT, A, 0x41, 65, ...>
//   <frame> pad connect|disconnect
//   <frame> pad button down|up <A|B|X|Y|START|BACK|LEFT_THUMB|RIGHT_THUMB|LEFT_SHOULDER|RIGHT_SHOULDER|DPAD_UP|...>
//   <frame> pad trigger left|right <0-255>
//   <frame> pad stick left|right x|y <-32768..32767>
//   <frame> mouse move <x> <y>
//   <frame> mouse down|up left|right <x> <y>     (client coordinates of the window that has the focus)
//   <frame> close                                (the close button of the window that has the focus)
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace platform::testhooks {

struct ScriptEvent {
    enum class Kind { key, padConnect, padButton, padTrigger, padStick, mouseMove, mouseButton, close };
    unsigned long frame = 0;
    Kind kind = Kind::close;
    bool down = false; // key, pad button, mouse button; connect for padConnect
    int code = 0;      // virtual key; pad button bit; 0 left / 1 right (trigger, stick, mouse button)
    int axis = 0;      // stick: 0 x, 1 y
    int value = 0;     // trigger byte, stick value
    int x = 0;
    int y = 0;
};

struct ScriptError {
    int line = 0;
    std::string problem;
};

// Events in frame order (lines of one frame in file order), or the first line that could not be read.
struct ParsedScript {
    std::vector<ScriptEvent> events;
    std::optional<ScriptError> error;
};
ParsedScript parseInputScript(const std::string& text);

// Advances the frame and delivers the script's events for it. A script that cannot be read ends the process
// with exit code 2 and the reason on standard error, so a test never runs on without its input.
void beginFrame();
// Whether the script still has events for later frames (always, while an event source is installed).
bool scriptEventsLeft();

// Test-only: a source of events inside the process, for a test that decides its input as the game runs. It is
// asked at the start of every frame, after that frame's script events, and what it returns is delivered at once,
// exactly as script lines of that frame would be. An empty function removes it. Set and asked on the thread that
// runs the message loop.
using InputEventSource = std::function<std::vector<ScriptEvent>(unsigned long frame)>;
void setInputEventSource(InputEventSource source);

} // namespace platform::testhooks
