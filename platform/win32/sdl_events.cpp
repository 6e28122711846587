/*
 * Empties SDL's event queue and passes what it finds to the window layer as posted messages,
 * changes to a window's record, or key and mouse input. Events are sorted by type first, and
 * window events are then matched to the record of the window they name. Event types without a case
 * are dropped. Polling and waiting are separate steps, and neither touches SDL's queue until its
 * video is running.
 */
#include "platform/win32/sdl_events.h"
#include "platform/win32/input_messages.h"
#include "platform/win32/keyboard_state.h"
#include "platform/win32/message_queue.h"
#include "platform/win32/window_record.h"

#include <SDL.h>

namespace platform {
namespace {

void translateWindowEvent(const SDL_WindowEvent& event) {
    const HWND window = windowOfSdlWindow(event.windowID);
    // An event may still be queued for a window that is already gone; it is dropped here.
    HWND__* record = liveWindow(window);
    if (!record)
        return;
    switch (event.event) {
    case SDL_WINDOWEVENT_CLOSE:
        postMessage(window, WM_CLOSE, 0, 0);
        break;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
        activateWindow(window);
        break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
        deactivateWindow(window);
        break;
    case SDL_WINDOWEVENT_MINIMIZED:
        // The flag lets a repeated event pass without reporting the same change twice.
        if (!record->minimised) {
            record->minimised = true;
            noteClientSize(window, 0, 0, SIZE_MINIMIZED);
        }
        break;
    case SDL_WINDOWEVENT_RESTORED:
        if (record->minimised) {
            record->minimised = false;
            noteClientSize(window, record->clientWidth, record->clientHeight, SIZE_RESTORED);
        }
        break;
    case SDL_WINDOWEVENT_SIZE_CHANGED:
        // Our own resizes arrive here too, already recorded.
        if (event.data1 != record->clientWidth || event.data2 != record->clientHeight)
            noteClientSize(window, event.data1, event.data2, SIZE_RESTORED);
        break;
    case SDL_WINDOWEVENT_EXPOSED:
        record->needsPaint = true;
        break;
    default:
        break;
    }
}

MouseButton buttonOf(Uint8 sdlButton) {
    switch (sdlButton) {
    case SDL_BUTTON_RIGHT:
        return MouseButton::right;
    case SDL_BUTTON_MIDDLE:
        return MouseButton::middle;
    default:
        return MouseButton::left;
    }
}

void translate(const SDL_Event& event) {
    switch (event.type) {
    case SDL_WINDOWEVENT:
        translateWindowEvent(event.window);
        break;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        // A scancode without a virtual key gives 0 and is dropped.
        if (const int key = virtualKeyOfScancode(event.key.keysym.scancode))
            deliverKey(key, event.type == SDL_KEYDOWN, event.key.repeat != 0);
        break;
    case SDL_MOUSEMOTION:
        if (const HWND window = windowOfSdlWindow(event.motion.windowID))
            deliverMouseMove(window, event.motion.x, event.motion.y);
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        // Left out here because buttonOf would turn the extra buttons into left clicks.
        if (event.button.button == SDL_BUTTON_X1 || event.button.button == SDL_BUTTON_X2)
            break;
        if (const HWND window = windowOfSdlWindow(event.button.windowID))
            deliverMouseButton(window, buttonOf(event.button.button), event.type == SDL_MOUSEBUTTONDOWN, event.button.x,
                               event.button.y);
        break;
    case SDL_MOUSEWHEEL:
        if (const HWND window = windowOfSdlWindow(event.wheel.windowID)) {
            // A flipped wheel reports the opposite sign: y = -2 becomes 2 notches, delivered as 2
            // * WHEEL_DELTA. Purely sideways scrolling has y = 0 and delivers nothing.
            const int notches = event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -event.wheel.y : event.wheel.y;
            if (notches != 0)
                deliverMouseWheel(window, notches * WHEEL_DELTA);
        }
        break;
    default:
        break;
    }
}

} // namespace

void translateSdlEvents() {
    if (!SDL_WasInit(SDL_INIT_VIDEO))
        return;
    SDL_Event event;
    while (SDL_PollEvent(&event))
        translate(event);
}

bool waitForSdlEvents(int milliseconds) {
    if (!SDL_WasInit(SDL_INIT_VIDEO)) {
        // Sleeping keeps a caller that waits in a loop from spinning before there is a queue to
        // wait on.
        SDL_Delay(static_cast<Uint32>(milliseconds));
        return false;
    }
    // With a null pointer SDL leaves the event in the queue, where translateSdlEvents can still
    // find it.
    return SDL_WaitEventTimeout(nullptr, milliseconds) == 1;
}

} // namespace platform
