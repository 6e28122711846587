/*
 * Remembers in a flag private to this file that the display error was raised. The flag is set
 * before the message box blocks and is never cleared.
 */
#include "framework/Shell/DisplayError.h"
#include "platform/win32/messagebox.h"

namespace Game {

namespace {
bool displayErrorWasShown = false;
} // namespace

void showDisplayError() {
    displayErrorWasShown = true;
    MessageBoxA(nullptr, "Could not setup a DirectX9 display. Now exiting.", "A problem has occured",
                MB_TASKMODAL | MB_ICONWARNING);
}

bool displayErrorShown() {
    return displayErrorWasShown;
}

} // namespace Game
