#pragma once
// The paint-driven frame loop: each turn marks the whole window for painting and handles at most one message
// for it. Since painting never validates the window, a turn with no other message waiting is a paint, that is
// one game frame; input messages are handled between frames, one per turn. The loop never waits.

namespace Game {

class Window;

void runFrameLoopTurn(Window& window);
// Turns until the window no longer exists. Nothing posts a quit message: destroying the window ends the loop.
void runFrameLoop(Window& window);

} // namespace Game
