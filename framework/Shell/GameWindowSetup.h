#pragma once

namespace Game {

class Window;

// Opens the game window "Korvalde" as the settings ask (ResolutionX and ResolutionY, 640 x 480 when missing or
// not integers; Fullscreen, true when missing) with its display, and hides the cursor.
Window* openGameWindow();

} // namespace Game
