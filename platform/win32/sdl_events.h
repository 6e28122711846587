#pragma once
// Internal: turns the SDL events waiting now into the window messages Windows would queue for them.

namespace platform {

void translateSdlEvents();
// Waits up to that long for an SDL event (a plain sleep before SDL video is started); true when one is there.
bool waitForSdlEvents(int milliseconds);

} // namespace platform
