#pragma once
// The settings window that runs before the game: nine drop-down lists filled from the per-user preferences in
// the registry, and Start and Quit buttons that write the choices back to the registry and the settings store.
#include "launcher/LauncherWindow.h"

#include <string>
#include <vector>

namespace Launcher {

// Registry key of the preferences, below the current user's root.
inline constexpr const char* preferencesPath = "software/Korvalde/Preferences";

// The controls of the open launcher, in creation order (which gives their ids 1 to 11).
struct LauncherControls {
    LauncherButton* start = nullptr;
    LauncherButton* quit = nullptr;
    LauncherDropList* resolution = nullptr;
    LauncherDropList* fullScreen = nullptr;
    LauncherDropList* vsync = nullptr;
    LauncherDropList* soundMode = nullptr;
    LauncherDropList* edgeOutlines = nullptr;
    LauncherDropList* depthOfField = nullptr;
    LauncherDropList* shadows = nullptr;
    LauncherDropList* shadowDetail = nullptr;
    LauncherDropList* anisotropy = nullptr;
};

// Shows the window and runs its message loop until the window is gone: true for Start, false for Quit or a
// closed window. A window that cannot be made counts as Start. Called once, before the game window exists.
bool runLauncher();

// runLauncher's steps before and after its message loop, for callers that drive the window themselves.
void openLauncher();
bool closeLauncher();
// The open launcher's controls; all null when it is not open.
const LauncherControls& launcherControls();

// Click callbacks: save the choices, close the window, and set the result to start or quit.
void onStart(LauncherButton* button);
void onQuit(LauncherButton* button);
// Paint callback: the backdrop, then the labels and the heading.
void paintLabels(LauncherWindow* window);
// "<width> x <height>" of each 32-bit mode the display accepts, once each, in the display's order.
std::vector<std::string> fillDisplayModes();
// Selects the stored choices in the lists; values missing or not numbers leave a list at its first item (4x for
// anisotropy).
void loadPreferences();
// Writes the lists' choices to the registry and the settings store; false when the registry did not take them
// all (the settings store has them all the same).
bool savePreferences();

} // namespace Launcher
