#pragma once

namespace Game {

// Tells the user that no Direct3D display could be set up, in a task-modal warning box titled
// "A problem has occured" (style 0x2030, no owner window). The program then shuts down in order.
void showDisplayError();

// Whether the display error was shown in this process, that is the game could not start. The shutdown that
// follows is orderly and WinMain returns 0, so the process entry asks this to end with a failure status.
bool displayErrorShown();

} // namespace Game
