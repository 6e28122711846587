#pragma once
// Internal: SDL's video subsystem, started on first use by the window layer and the display.

namespace platform {

// Starts SDL video once; false when no video driver can start (the reason is in SDL_GetError). A driver that
// shows nothing (offscreen, dummy) is used only when SDL_VIDEODRIVER names it, never as a fallback.
bool ensureVideo();

} // namespace platform
