#pragma once
// Internal: windows drawn through their DC (not by a Direct3D device) show their pixels through SDL's window
// surface. Called when the message queue has run empty, so a whole round of painting shows at once.

namespace platform {

// Shows the pixels of every such window that changed, and writes the screenshots due at this frame from the
// foreground one.
void showWindowPixels();

} // namespace platform
