#include "launcher/Launcher.h"

namespace Launcher {

bool runLauncher() { return true; }

} // namespace Launcher
