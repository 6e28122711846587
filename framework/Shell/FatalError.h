#pragma once
// The fatal-error convention of the framework and the game.

namespace Game {

// Shows the text in a task-modal warning box titled "A fatal error has occured" (style 0x2030, no owner
// window); when it is dismissed the process exits with code 1.
[[noreturn]] void showFatalError(const char* text);

} // namespace Game
