/*
 * Reads size and mode from the settings store, so they must be stored before the call. The window
 * is allocated with new and handed to the caller.
 */
#include "framework/Shell/GameWindowSetup.h"
#include "framework/Settings/SettingsStore.h"
#include "framework/Window/Window.h"

namespace Game {

Window* openGameWindow() {
    const WindowSize clientSize{SettingsStore::getInt("ResolutionX", 640), SettingsStore::getInt("ResolutionY", 480)};
    auto* window = new Window("Korvalde", clientSize, SettingsStore::getBool("Fullscreen"));
    window->hideCursor();
    return window;
}

} // namespace Game
