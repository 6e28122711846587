#pragma once
// The engine's version as reports and registries name it.
inline constexpr const char* hkVersionString = "Physics-6.6.0-r1";
