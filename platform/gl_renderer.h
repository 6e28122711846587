#pragma once
// Which OpenGL implementation draws: a game on a processor-only renderer chooses cheaper defaults.
#include <optional>
#include <string>

namespace platform {

// The name the OpenGL implementation gives itself (GL_RENDERER, "llvmpipe (LLVM 15.0.6, 256 bits)"), read once;
// empty without a usable OpenGL.
std::string openGlRendererName();
// True for Mesa's renderers that draw on the processor (llvmpipe, softpipe, swrast).
bool isSoftwareRenderer(const std::string& rendererName);

namespace testhooks {
// Test-only: the name openGlRendererName gives instead of the implementation's; nullopt goes back to it.
void setTestRendererName(std::optional<std::string> name);
} // namespace testhooks

} // namespace platform
