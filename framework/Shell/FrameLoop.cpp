/*
 * Invalidates before pumping, so a paint is already due when the queue is read; the loop rechecks
 * the window after each message.
 */
#include "framework/Shell/FrameLoop.h"
#include "framework/Window/Window.h"

namespace Game {

void runFrameLoopTurn(Window& window) {
    window.invalidate();
    window.pumpOneMessage();
}

void runFrameLoop(Window& window) {
    while (window.exists())
        runFrameLoopTurn(window);
}

} // namespace Game
