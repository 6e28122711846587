#include "platform/win32/message_queue.h"
#include "platform/testhooks/fixed_clock.h"
#include "platform/testhooks/input_script.h"
#include "platform/testhooks/schedules.h"
#include "platform/win32/kernel.h"
#include "platform/win32/keyboard_state.h"
#include "platform/win32/sdl_events.h"
#include "platform/win32/window_pixels.h"
#include "platform/win32/window_record.h"

#include <algorithm>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace {

std::deque<MSG>& queue() {
    static std::deque<MSG> messages;
    return messages;
}

// The queue belongs to the main thread (the one that runs static construction). Messages other threads post wait
// here until that thread next looks at its queue; never destroyed, as such a thread may outlive main.
struct CrossThreadPosts {
    std::mutex mutex;
    std::vector<MSG> messages;
};
const std::thread::id queueThread = std::this_thread::get_id();

CrossThreadPosts& crossThreadPosts() {
    static CrossThreadPosts* posts = new CrossThreadPosts;
    return *posts;
}

void takeCrossThreadPosts() {
    CrossThreadPosts& posts = crossThreadPosts();
    std::lock_guard lock(posts.mutex);
    for (const MSG& message : posts.messages)
        if (platform::liveWindow(message.hwnd))
            queue().push_back(message);
    posts.messages.clear();
}

bool inRange(UINT message, UINT filterMin, UINT filterMax) {
    return (filterMin == 0 && filterMax == 0) || (message >= filterMin && message <= filterMax);
}

bool addressedTo(HWND target, HWND filter) {
    return filter == nullptr || target == filter;
}

// A window before its children, children bottom first: each draws over what was drawn before it.
HWND windowToPaint(HWND window, HWND filter) {
    if (!window->visible)
        return nullptr;
    if (window->needsPaint && addressedTo(window, filter))
        return window;
    for (HWND child : window->children)
        if (HWND found = windowToPaint(child, filter))
            return found;
    return nullptr;
}

// WM_PAINT is never queued: it is made up when nothing else waits and a visible window needs painting.
bool findPaint(MSG* message, HWND filter) {
    for (HWND window : platform::liveWindows()) {
        if (window->parent)
            continue;
        if (HWND found = windowToPaint(window, filter)) {
            *message = MSG{found, WM_PAINT, 0, 0, GetTickCount(), {}};
            return true;
        }
    }
    return false;
}

bool takeMessage(MSG* message, HWND window, UINT filterMin, UINT filterMax, UINT removeFlags) {
    takeCrossThreadPosts();
    auto& messages = queue();
    for (auto it = messages.begin(); it != messages.end(); ++it) {
        if (!addressedTo(it->hwnd, window) || !inRange(it->message, filterMin, filterMax))
            continue;
        *message = *it;
        if (removeFlags & PM_REMOVE) {
            messages.erase(it);
            platform::noteInputMessageTaken(*message);
        }
        return true;
    }
    if (inRange(WM_PAINT, filterMin, filterMax) && findPaint(message, window))
        return true;
    // The queue ran empty: what was painted shows now.
    platform::showWindowPixels();
    return false;
}

} // namespace

namespace platform {

LRESULT sendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    const HWND__* record = liveWindow(window);
    if (!record)
        return 0;
    return record->procedure(window, message, wParam, lParam);
}

bool postMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (std::this_thread::get_id() != queueThread) {
        // Whether the window lives is the main thread's to know: it is checked when the message is taken.
        CrossThreadPosts& posts = crossThreadPosts();
        std::lock_guard lock(posts.mutex);
        posts.messages.push_back(MSG{window, message, wParam, lParam, GetTickCount(), {}});
        return true;
    }
    if (!liveWindow(window))
        return false;
    queue().push_back(MSG{window, message, wParam, lParam, GetTickCount(), {}});
    return true;
}

void discardMessagesFor(HWND window) {
    auto& messages = queue();
    const auto addressedToWindow = [&](const MSG& m) { return m.hwnd == window; };
    messages.erase(std::remove_if(messages.begin(), messages.end(), addressedToWindow), messages.end());
    // Posts of other threads still waiting go too: a later window may be given the same handle.
    CrossThreadPosts& posts = crossThreadPosts();
    std::lock_guard lock(posts.mutex);
    std::erase_if(posts.messages, addressedToWindow);
}

} // namespace platform

BOOL PeekMessageA(MSG* message, HWND window, UINT filterMin, UINT filterMax, UINT removeFlags) {
    if (!message) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    platform::testhooks::beginFrame();
    platform::translateSdlEvents();
    return takeMessage(message, window, filterMin, filterMax, removeFlags) ? TRUE : FALSE;
}

BOOL GetMessageA(MSG* message, HWND window, UINT filterMin, UINT filterMax) {
    if (!message) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    platform::testhooks::beginFrame();
    platform::translateSdlEvents();
    // Scripted input arrives at frames, and a frame only passes when a call returns. Decided before this frame's
    // screenshots are taken, so that the call taking the last one still returns.
    const bool framesMatter = platform::testhooks::scriptEventsLeft() || platform::testhooks::screenshotsPending();
    // Under the fixed clock time passes only from frame to frame, so waiting would stall the run for nothing.
    const bool neverWait = platform::testhooks::fixedClock();
    while (!takeMessage(message, window, filterMin, filterMax, PM_REMOVE)) {
        if (neverWait) {
            *message = MSG{nullptr, WM_NULL, 0, 0, GetTickCount(), {}};
            return TRUE;
        }
        if (!platform::waitForSdlEvents(framesMatter ? 1 : 100) && framesMatter) {
            *message = MSG{nullptr, WM_NULL, 0, 0, GetTickCount(), {}};
            return TRUE;
        }
        platform::translateSdlEvents();
    }
    return TRUE;
}

BOOL TranslateMessage(const MSG* message) {
    return message && (message->message == WM_KEYDOWN || message->message == WM_KEYUP) ? TRUE : FALSE;
}

LRESULT DispatchMessageA(const MSG* message) {
    // WM_NULL for no window (a turn of GetMessageA without input) goes nowhere.
    if (!message || !message->hwnd)
        return 0;
    return platform::sendMessage(message->hwnd, message->message, message->wParam, message->lParam);
}

BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return platform::postMessage(window, message, wParam, lParam) ? TRUE : FALSE;
}

LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return platform::sendMessage(window, message, wParam, lParam);
}

LRESULT DefWindowProcA(HWND window, UINT message, WPARAM, LPARAM) {
    switch (message) {
    case WM_PAINT:
        if (HWND__* record = platform::liveWindow(window))
            record->needsPaint = false;
        return 0;
    case WM_CLOSE:
        DestroyWindow(window);
        return 0;
    default:
        return 0;
    }
}
