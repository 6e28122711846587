#pragma once
// Internal: a whole file read by its Windows-style name.
#include <optional>
#include <vector>

namespace platform::d3dx9 {

// Nullopt for a missing or unreadable file, or one above 1 GiB.
std::optional<std::vector<unsigned char>> readFileBytes(const char* name);

} // namespace platform::d3dx9
