#pragma once

namespace Game {

// Tells the user that no Direct3D display could be set up, in a task-modal warning box titled
// "A problem has occured" (style 0x2030, no owner window). The program then ends normally.
void showDisplayError();

} // namespace Game
