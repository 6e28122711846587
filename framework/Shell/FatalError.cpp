/*
 * Blocks until the box is dismissed, then leaves through std::exit, which still runs atexit
 * handlers and static destructors.
 */
#include "framework/Shell/FatalError.h"

#include "platform/win32.h"

#include <cstdlib>

namespace Game {

void showFatalError(const char* text) {
    MessageBoxA(nullptr, text, "A fatal error has occured", MB_TASKMODAL | MB_ICONWARNING);
    std::exit(1);
}

} // namespace Game
