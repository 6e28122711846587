/*
 * Wraps the Win32 button and combo box for the launcher. The base class makes a font and destroys
 * both window and font, while the derived constructors create the actual control window. The list
 * methods keep no copy of the items or the selection: they ask the combo box by message whenever
 * they are called.
 */
#include "launcher/LauncherComponent.h"

#include <cstring>
#include <vector>

namespace Launcher {

namespace {

// For a child window the menu argument of CreateWindowExA carries the control id, hence the cast.
HMENU controlMenu(int id) {
    return reinterpret_cast<HMENU>(static_cast<std::intptr_t>(id));
}

} // namespace

LOGFONTA makeFontDescription(const char* face) {
    LOGFONTA description{};
    description.lfHeight = 16;
    description.lfWidth = 12;
    description.lfWeight = FW_NORMAL;
    description.lfQuality = PROOF_QUALITY;
    // The description starts zeroed and at most 31 characters are copied, so a longer face name is
    // cut and still ends in a zero.
    std::strncpy(description.lfFaceName, face, LF_FACESIZE - 1);
    return description;
}

LauncherComponent::LauncherComponent(HWND parent, int id)
    : parent(parent), id(id), fontDescription(makeFontDescription("MS Sans Serif")) {
    font = CreateFontIndirectA(&fontDescription);
}

LauncherComponent::~LauncherComponent() {
    if (window)
        DestroyWindow(window);
    if (font)
        DeleteObject(font);
}

LauncherButton::LauncherButton(HWND parent, int id, const char* caption, int y) : LauncherComponent(parent, id) {
    window = CreateWindowExA(0, "BUTTON", caption, WS_CHILD | WS_VISIBLE | WS_TABSTOP, 390, y, 200, 24, parent,
                             controlMenu(id), GetModuleHandleA(nullptr), nullptr);
}

LauncherDropList::LauncherDropList(HWND parent, int id, int y) : LauncherComponent(parent, id) {
    window = CreateWindowExA(0, "COMBOBOX", "title", WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_TABSTOP | CBS_DROPDOWNLIST,
                             140, y, 200, 200, parent, controlMenu(id), GetModuleHandleA(nullptr), nullptr);
}

void LauncherDropList::addItem(const char* text) {
    SendMessageA(window, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    // An index of 0 is right here because the list has no sorting style and a single item.
    if (getCount() == 1)
        select(0);
}

void LauncherDropList::select(int index) {
    const auto count = static_cast<unsigned>(getCount());
    // Unsigned, so a negative index counts as past the end; in an empty list count - 1 is -1, which clears.
    if (static_cast<unsigned>(index) >= count)
        index = static_cast<int>(count) - 1;
    // With 3 items, 7 and -1 both arrive here as 2.
    SendMessageA(window, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
}

int LauncherDropList::getSelection() const {
    const LRESULT selection = SendMessageA(window, CB_GETCURSEL, 0, 0);
    return selection == CB_ERR ? 0 : static_cast<int>(selection);
}

int LauncherDropList::getCount() const {
    const LRESULT count = SendMessageA(window, CB_GETCOUNT, 0, 0);
    return count < 0 ? 0 : static_cast<int>(count);
}

std::string LauncherDropList::getSelectedText() const {
    LRESULT selection = SendMessageA(window, CB_GETCURSEL, 0, 0);
    if (selection == CB_ERR)
        selection = 0;
    const LRESULT length = SendMessageA(window, CB_GETLBTEXTLEN, static_cast<WPARAM>(selection), 0);
    if (length <= 0)
        return {};
    // The reported length leaves out the terminating zero that CB_GETLBTEXT also writes, hence one
    // more byte.
    std::vector<char> text(static_cast<std::size_t>(length) + 1, '\0');
    if (SendMessageA(window, CB_GETLBTEXT, static_cast<WPARAM>(selection), reinterpret_cast<LPARAM>(text.data())) < 0)
        return {};
    return text.data();
}

} // namespace Launcher
