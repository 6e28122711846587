#pragma once

namespace Launcher {

// The settings window that runs before the game; true to start the game, false to quit. For now it shows
// nothing and starts the game.
bool runLauncher();

} // namespace Launcher
