#pragma once
// Windows-style file names on a Linux file system.
#include <string>

namespace platform {

// Maps '\' to '/' and finds each existing component regardless of ASCII letter case, so that
// "Textures\Menu\Bg.dds" opens "textures/menu/bg.dds". Components that exist nowhere are kept as written.
std::string resolvePath(const char* path);

} // namespace platform
