#include "framework/Shell/DisplayError.h"
#include "game/WinMain.h"
#include "platform/win32/window.h"

// Fatal errors end the process with 1 from inside the failing service. A display that could not be set up is
// an orderly path for WinMain, which returns 0 there; the process still reports the failed start with 1.
int main() {
    const int status = WinMain(GetModuleHandleA(nullptr), nullptr, nullptr, SW_SHOWNORMAL);
    return status == 0 && Game::displayErrorShown() ? 1 : status;
}
