#pragma once
// Key paths below the current user's registry root, and the string values kept in them.
#include "platform/win32/registry.h"

#include <string>
#include <vector>

namespace Game {

// Holds one registry key handle for one scope and closes it at the end. Copying opens a second handle of the
// same key.
class RegistryKey {
public:
    RegistryKey() = default;
    explicit RegistryKey(HKEY key) : key(key) {}
    RegistryKey(const RegistryKey& other);
    RegistryKey(RegistryKey&& other) noexcept : key(other.key) { other.key = nullptr; }
    // The held key is closed and replaced only when the source differs from it, is open and can be duplicated.
    RegistryKey& operator=(const RegistryKey& other);
    RegistryKey& operator=(RegistryKey&& other) noexcept;
    ~RegistryKey();

    bool isOpen() const { return key != nullptr; }
    HKEY get() const { return key; }

private:
    HKEY key = nullptr;
};

// The non-empty pieces of the path between '\' and '/' separators.
std::vector<std::string> splitRegistryPath(const std::string& path);
// The key at the path below HKEY_CURRENT_USER; not open when any level is missing or the path has no pieces.
RegistryKey openRegistryPath(const std::string& path);
// The same, creating every missing level and flushing its parent; not open when a creation fails.
RegistryKey createRegistryPath(const std::string& path);
// Stores the first 4095 characters of the text as a REG_SZ value; false when it could not be stored.
bool writeRegistryString(const RegistryKey& key, const std::string& valueName, const std::string& text);
// The text of the REG_SZ value whose name equals the given one regardless of the case of a to z, up to its
// first zero byte; empty when it is missing, cannot be read or is of another type.
std::string readRegistryString(const RegistryKey& key, const std::string& valueName);
bool registryValueExists(const RegistryKey& key, const std::string& valueName);

} // namespace Game
