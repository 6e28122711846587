/*
 * The window procedure of a drop-down list box. The window itself is only as tall as the field
 * while closed; opening enlarges it to hold the list below or above the field, raises it over its
 * siblings and captures the mouse, and closing undoes the size, place and capture. Items and
 * selection live in a ComboState per window, changed by the CB_ messages and by the user. Only a
 * change made by the user is reported to the parent, as CBN_SELCHANGE.
 */
#include "platform/win32/control_drawing.h"
#include "platform/win32/control_metrics.h"
#include "platform/win32/controls.h"
#include "platform/win32/keys.h"
#include "platform/win32/window_record.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

using platform::controls::comboFieldHeight;
using platform::controls::comboItemHeight;

// Indices count from 0 in items, with -1 for none. The list's geometry and topIndex are worked out
// anew at each opening.
struct ComboState {
    std::vector<std::string> items;
    int selection = -1;
    int droppedHeight = 0; // the creation height: field and opened list together
    POINT closedAt{};      // the field's place in the parent
    bool open = false;
    bool upwards = false; // the list lies above the field
    int listHeight = 0;   // with its border
    int topIndex = 0;     // first item shown
    int hotIndex = -1;    // the item under the mouse or chosen by the keys while open
    bool openingPress = false;
};

std::map<HWND, ComboState>& comboStates() {
    static std::map<HWND, ComboState> states;
    return states;
}

// The 2 is the list's border, one pixel above and one below. At least one row keeps the arithmetic
// in keepVisible valid.
int visibleRows(const ComboState& state) {
    return std::max(1, (state.listHeight - 2) / comboItemHeight);
}

// Opened upwards, the window starts at the list's top edge, so the field sits below the list
// inside it.
int fieldTop(const ComboState& state) {
    return state.open && state.upwards ? state.listHeight : 0;
}

int listTop(const ComboState& state) {
    return state.upwards ? 0 : comboFieldHeight;
}

// Scrolls just far enough to show the item: with 5 rows from item 0, index 7 moves topIndex to 3,
// which shows items 3 to 7. The final clamp leaves no blank rows at the end while there are enough
// items: for 10 items and 5 rows topIndex stops at 5.
void keepVisible(ComboState& state, int index) {
    const int rows = visibleRows(state);
    if (index < state.topIndex)
        state.topIndex = index;
    else if (index >= state.topIndex + rows)
        state.topIndex = index - rows + 1;
    const int last = std::max(0, static_cast<int>(state.items.size()) - rows);
    state.topIndex = std::clamp(state.topIndex, 0, last);
}

// The item under a client point of the opened list, or -1.
int itemAt(const ComboState& state, int x, int y, int width) {
    // The border lines belong to no item, hence the 1 here and the 1 taken off at the bottom.
    const int top = listTop(state) + 1;
    if (!state.open || x < 0 || x >= width || y < top || y >= listTop(state) + state.listHeight - 1)
        return -1;
    const int index = state.topIndex + (y - top) / comboItemHeight;
    // A list with fewer items than rows has blank rows, which count as no item.
    return index < static_cast<int>(state.items.size()) ? index : -1;
}

void openList(HWND window, ComboState& state) {
    // An empty list still opens, with one blank row.
    const int count = std::max<int>(1, static_cast<int>(state.items.size()));
    const int room = std::max(comboItemHeight + 2, state.droppedHeight - comboFieldHeight);
    // The height is cut to whole rows plus the border. If an item were 16 high and the room 100,
    // the limit would be 100 - 98 % 16 = 98, or 6 rows; 3 items would need only 50.
    state.listHeight = std::min(count * comboItemHeight + 2, room - (room - 2) % comboItemHeight);
    // No pop-up can leave the parent here, so a list that would pass its bottom edge opens upwards.
    state.upwards = state.closedAt.y + comboFieldHeight + state.listHeight > window->parent->clientHeight &&
                    state.closedAt.y - state.listHeight >= 0;
    state.open = true;
    state.openingPress = false;
    state.hotIndex = state.selection;
    state.topIndex = 0;
    // Needs listHeight from above, since the number of rows follows from it. Without a selection
    // the list starts at the first item.
    keepVisible(state, std::max(0, state.selection));
    // Opened, it lies over its neighbours.
    auto& siblings = window->parent->children;
    // The last child is the topmost for hitTest, so moving the window to the end also gives it the
    // mouse over neighbours it covers. The erase relies on the window being among its parent's
    // children.
    siblings.erase(std::find(siblings.begin(), siblings.end(), window));
    siblings.push_back(window);
    const int top = state.upwards ? state.closedAt.y - state.listHeight : state.closedAt.y;
    SetWindowPos(window, nullptr, state.closedAt.x, top, window->clientWidth, comboFieldHeight + state.listHeight,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    // With the capture, a press elsewhere in the same top-level window arrives here too, which is
    // how it closes the list.
    platform::setMouseCapture(window);
    InvalidateRect(window, nullptr, TRUE);
}

void closeList(HWND window, ComboState& state) {
    // Losing the focus calls this whether the list is open or not; without the check a closed box
    // would end a capture held by another window.
    if (!state.open)
        return;
    state.open = false;
    state.openingPress = false;
    platform::setMouseCapture(nullptr);
    // Back to closedAt and not just a smaller size, because a list opened upwards had moved the
    // window's top.
    SetWindowPos(window, nullptr, state.closedAt.x, state.closedAt.y, window->clientWidth, comboFieldHeight,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    InvalidateRect(window, nullptr, TRUE);
}

// A change the user made; the parent hears of it last, since it may destroy the list.
void choose(HWND window, ComboState& state, int index) {
    const bool changed = index != state.selection;
    state.selection = index;
    InvalidateRect(window, nullptr, TRUE);
    // Picking the selected item again reports nothing.
    if (changed)
        platform::controls::notifyParent(window, CBN_SELCHANGE);
}

void paintComboBox(HWND window, const ComboState& state) {
    platform::controls::ControlCanvas canvas(window, WM_CTLCOLORLISTBOX);
    if (!canvas.ready())
        return;
    const int width = window->clientWidth;
    const int top = fieldTop(state);
    const RECT field{0, top, width, top + comboFieldHeight};
    canvas.fill(field, RGB(255, 255, 255));
    canvas.frame(field, RGB(122, 122, 122));
    const RECT arrowBox{width - platform::controls::comboArrowWidth - 1, top + 1, width - 1, field.bottom - 1};
    canvas.bevel(arrowBox, state.open);
    canvas.arrow(arrowBox, RGB(0, 0, 0));
    // With no selection the field stays empty.
    if (state.selection >= 0)
        canvas.centredText(state.items[static_cast<std::size_t>(state.selection)],
                           {4, top + 1, arrowBox.left - 2, field.bottom - 1}, RGB(0, 0, 0), true);
    if (!state.open)
        return;
    // Drawn in the same window and canvas as the field, in the part that exists only while open.
    const RECT list{0, listTop(state), width, listTop(state) + state.listHeight};
    canvas.fill(list, RGB(255, 255, 255));
    canvas.frame(list, RGB(0, 0, 0));
    const int rows = visibleRows(state);
    for (int row = 0; row < rows; ++row) {
        const int index = state.topIndex + row;
        if (index >= static_cast<int>(state.items.size()))
            break;
        const RECT item{1, list.top + 1 + row * comboItemHeight, width - 1, list.top + 1 + (row + 1) * comboItemHeight};
        // The highlight follows hotIndex, not the selection, so moving the mouse over the list
        // selects nothing yet.
        const bool hot = index == state.hotIndex;
        if (hot)
            canvas.fill(item, RGB(0, 120, 215));
        canvas.centredText(state.items[static_cast<std::size_t>(index)],
                           {item.left + 3, item.top, item.right, item.bottom}, hot ? RGB(255, 255, 255) : RGB(0, 0, 0),
                           true);
    }
}

LRESULT listMessage(ComboState& state, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    const auto count = static_cast<LRESULT>(state.items.size());
    // Narrowed to int first, so that a -1 passed as an unsigned wParam is seen as negative whether
    // or not its upper half was filled.
    const auto index = static_cast<LRESULT>(static_cast<int>(wParam));
    switch (message) {
    case CB_ADDSTRING:
        if (!lParam)
            return CB_ERR;
        state.items.emplace_back(reinterpret_cast<const char*>(lParam));
        InvalidateRect(window, nullptr, TRUE);
        // Counted before the item was added, so it is the new item's index: the fourth item
        // returns 3.
        return count;
    case CB_SETCURSEL:
        // As on Windows: -1 or an index past the end clears the selection and reports CB_ERR.
        state.selection = index >= 0 && index < count ? static_cast<int>(index) : -1;
        InvalidateRect(window, nullptr, TRUE);
        return state.selection >= 0 ? state.selection : CB_ERR;
    case CB_GETCURSEL:
        return state.selection >= 0 ? state.selection : CB_ERR;
    case CB_GETCOUNT:
        return count;
    case CB_GETLBTEXTLEN:
        return index >= 0 && index < count ? static_cast<LRESULT>(state.items[static_cast<std::size_t>(index)].size())
                                           : CB_ERR;
    case CB_GETLBTEXT: {
        if (index < 0 || index >= count || !lParam)
            return CB_ERR;
        const std::string& text = state.items[static_cast<std::size_t>(index)];
        // The terminating zero is copied as well, so the caller's buffer needs one byte more than
        // CB_GETLBTEXTLEN reports.
        std::memcpy(reinterpret_cast<char*>(lParam), text.c_str(), text.size() + 1);
        return static_cast<LRESULT>(text.size());
    }
    default:
        return 0;
    }
}

LRESULT comboBoxProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto& states = comboStates();
    // Before the lookup below, which would make a new entry for a window that is going away.
    if (message == WM_DESTROY) {
        states.erase(window);
        return 0;
    }
    ComboState& state = states[window];
    const int x = static_cast<SHORT>(LOWORD(static_cast<std::uintptr_t>(lParam)));
    const int y = static_cast<SHORT>(HIWORD(static_cast<std::uintptr_t>(lParam)));
    switch (message) {
    case WM_CREATE:
        // The box is created at its opened height. That is kept as the limit for openList, and the
        // window then shrinks to the field.
        state.droppedHeight = window->clientHeight;
        state.closedAt = {window->windowRect.left, window->windowRect.top};
        SetWindowPos(window, nullptr, 0, 0, window->clientWidth, comboFieldHeight,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
    case WM_PAINT:
        paintComboBox(window, state);
        return DefWindowProcA(window, message, wParam, lParam);
    case CB_ADDSTRING:
    case CB_SETCURSEL:
    case CB_GETCURSEL:
    case CB_GETCOUNT:
    case CB_GETLBTEXTLEN:
    case CB_GETLBTEXT:
        return listMessage(state, window, message, wParam, lParam);
    case WM_LBUTTONDOWN: {
        SetFocus(window);
        // Moving the focus runs other handlers, which may destroy this window and its state with
        // it.
        if (!platform::liveWindow(window))
            return 0;
        if (!state.open) {
            openList(window, state);
            state.openingPress = true;
            return 0;
        }
        const int top = fieldTop(state);
        // The border and blank rows count as the list here, so a press on them does not close it.
        const bool inList =
            itemAt(state, x, y, window->clientWidth) >= 0 ||
            (x >= 0 && x < window->clientWidth && y >= listTop(state) && y < listTop(state) + state.listHeight);
        // A press on the field or outside the control closes the list; one on the list waits for the release.
        if (!inList || (y >= top && y < top + comboFieldHeight))
            closeList(window, state);
        return 0;
    }
    case WM_MOUSEMOVE:
        // Leaving the items keeps the last one highlighted.
        if (const int item = itemAt(state, x, y, window->clientWidth); item >= 0 && item != state.hotIndex) {
            state.hotIndex = item;
            InvalidateRect(window, nullptr, TRUE);
        }
        return 0;
    case WM_LBUTTONUP:
        if (const int item = itemAt(state, x, y, window->clientWidth); item >= 0) {
            // Closed first, because the parent's reply to choose may destroy the window. A release
            // that hits no item, such as the one ending the click that opened the list, leaves it
            // open.
            closeList(window, state);
            choose(window, state, item);
        } else {
            state.openingPress = false;
        }
        return 0;
    case WM_MOUSEWHEEL:
        if (state.open) {
            // One notch away from the user is +120 and scrolls up a row; less than a notch divides
            // to 0. As the index passed below is topIndex itself, keepVisible only clamps it to
            // the list.
            state.topIndex -= GET_WHEEL_DELTA_WPARAM(wParam) / WHEEL_DELTA;
            keepVisible(state, state.topIndex);
            InvalidateRect(window, nullptr, TRUE);
        }
        return 0;
    case WM_KEYDOWN: {
        const int last = static_cast<int>(state.items.size()) - 1;
        // Both keys just close the list. The arrow keys have already applied their choice, so
        // Escape does not bring the earlier one back.
        if ((wParam == VK_RETURN || wParam == VK_ESCAPE) && state.open) {
            closeList(window, state);
            return 0;
        }
        if ((wParam != VK_UP && wParam != VK_DOWN) || last < 0)
            return 0;
        // Stops at both ends without wrapping; with nothing selected, either arrow gives item 0.
        const int next = std::clamp(state.selection + (wParam == VK_DOWN ? 1 : -1), 0, last);
        if (state.open) {
            state.hotIndex = next;
            keepVisible(state, next);
        }
        // Last, after the highlight and scrolling are settled, since the parent may destroy the
        // window. It runs with the list closed as well.
        choose(window, state, next);
        return 0;
    }
    case WM_KILLFOCUS:
        closeList(window, state);
        return 0;
    default:
        return DefWindowProcA(window, message, wParam, lParam);
    }
}

} // namespace

namespace platform::controls {

WNDPROC comboBoxWindowProcedure() {
    return &comboBoxProcedure;
}

} // namespace platform::controls
