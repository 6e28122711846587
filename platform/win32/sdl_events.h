#pragma once
// Internal: turns the SDL events waiting now into the window messages Windows would queue for them.

namespace platform {

void translateSdlEvents();

} // namespace platform
