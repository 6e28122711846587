#include "game/WinMain.h"
#include "platform/win32/window.h"

int main() {
    return WinMain(GetModuleHandleA(nullptr), nullptr, nullptr, SW_SHOWNORMAL);
}
