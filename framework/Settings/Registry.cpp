/*
 * Opens or creates keys under the current user's registry root and reads and writes text values in
 * them. A path is split into levels, and walkRegistryPath opens each from the one before, holding
 * only the current level in a RegistryKey that closes its handle when replaced. Failures come back
 * as an empty key, an empty string or false, so callers must test the result. Reading searches the
 * values by index, while writing and the existence test go straight to the name.
 */
#include "framework/Settings/Registry.h"

#include "framework/Text/StringConversions.h"

#include <cstring>

namespace Game {
namespace {

constexpr std::size_t maximumTextLength = 4095;
// Name and data buffers of the value search: 1023 name characters and 4095 text bytes, each with room for
// the terminating zero, so the longest text that writeRegistryString stores reads back whole.
constexpr DWORD nameBufferSize = 1023 + 1;
constexpr DWORD dataBufferSize = maximumTextLength + 1;
constexpr DWORD lastSearchedIndex = 0xFFFFF;

// Opening with no subkey name gives a second handle to the same key, so each RegistryKey can close
// its own. Null in, or a failed open, gives null.
HKEY duplicate(HKEY key) {
    HKEY copy = nullptr;
    if (key && RegOpenKeyExA(key, nullptr, 0, KEY_ALL_ACCESS, &copy) != ERROR_SUCCESS)
        copy = nullptr;
    return copy;
}

// Opens the path level by level; a level that cannot be opened is created when create is set.
RegistryKey walkRegistryPath(const std::string& path, bool create) {
    const std::vector<std::string> pieces = splitRegistryPath(path);
    if (pieces.empty())
        return RegistryKey();
    HKEY current = nullptr;
    if (RegOpenCurrentUser(KEY_ALL_ACCESS, &current) != ERROR_SUCCESS)
        return RegistryKey();
    // From here the handle has an owner, so the early returns below close it.
    RegistryKey parent(current);
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const char* name = pieces[i].c_str();
        HKEY next = nullptr;
        const bool last = i + 1 == pieces.size();
        // The last level always goes through creation, which also opens an existing key.
        bool opened = !(create && last) && RegOpenKeyExA(parent.get(), name, 0, KEY_ALL_ACCESS, &next) == ERROR_SUCCESS;
        if (!opened && create) {
            opened = RegCreateKeyExA(parent.get(), name, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                                     &next, nullptr) == ERROR_SUCCESS;
            if (opened)
                RegFlushKey(parent.get());
        }
        if (!opened)
            return RegistryKey();
        // The child is already open, so its parent's handle can be closed by this assignment.
        parent = RegistryKey(next);
    }
    return parent;
}

} // namespace

RegistryKey::RegistryKey(const RegistryKey& other) : key(duplicate(other.key)) {}

RegistryKey& RegistryKey::operator=(const RegistryKey& other) {
    if (other.key && other.key != key) {
        // The duplicate is made before the old handle is closed, so if it fails this key keeps the
        // one it had. An empty source changes nothing either.
        if (HKEY copy = duplicate(other.key)) {
            if (key)
                RegCloseKey(key);
            key = copy;
        }
    }
    return *this;
}

RegistryKey& RegistryKey::operator=(RegistryKey&& other) noexcept {
    if (this != &other) {
        if (key)
            RegCloseKey(key);
        key = other.key;
        // The source gives up the handle, or its destructor would close the key now held here.
        other.key = nullptr;
    }
    return *this;
}

RegistryKey::~RegistryKey() {
    if (key)
        RegCloseKey(key);
}

std::vector<std::string> splitRegistryPath(const std::string& path) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    // The loop runs one step past the text so that the end closes the last piece like a separator.
    // In "Software\Game" the piece 0 to 8 ends at the backslash, start becomes 9, and i = 13 adds
    // "Game". Pieces of no length, from doubled, leading or trailing separators, are dropped.
    for (std::size_t i = 0; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == '\\' || path[i] == '/') {
            if (i > start)
                pieces.push_back(path.substr(start, i - start));
            start = i + 1;
        }
    }
    return pieces;
}

RegistryKey openRegistryPath(const std::string& path) {
    return walkRegistryPath(path, false);
}

RegistryKey createRegistryPath(const std::string& path) {
    return walkRegistryPath(path, true);
}

bool writeRegistryString(const RegistryKey& key, const std::string& valueName, const std::string& text) {
    // Longer text is cut without an error: 5000 characters are stored as 4095 plus the zero, 4096
    // bytes.
    const std::size_t length = text.size() < maximumTextLength ? text.size() : maximumTextLength;
    const std::string stored = text.substr(0, length); // adds the terminating zero the size counts
    return RegSetValueExA(key.get(), valueName.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(stored.c_str()),
                          static_cast<DWORD>(length + 1)) == ERROR_SUCCESS;
}

// Finds the value by comparing upper-cased names one index at a time, then fetches the data at
// that index. An empty result can mean a missing value, another type or an empty text;
// registryValueExists tells a missing one apart.
std::string readRegistryString(const RegistryKey& key, const std::string& valueName) {
    std::string wanted = valueName;
    toUpperString(wanted);
    char name[nameBufferSize];
    DWORD index = 0;
    for (;; ++index) {
        // Set again on each turn because the call replaces the buffer size with the length of the
        // name found.
        DWORD nameLength = nameBufferSize;
        if (RegEnumValueA(key.get(), index, name, &nameLength, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            return {};
        std::string found(name, nameLength);
        toUpperString(found);
        if (found == wanted)
            break;
        // Bounds the search: at most 0xFFFFF values are compared.
        if (index + 1 >= lastSearchedIndex)
            return {};
    }
    BYTE data[dataBufferSize];
    DWORD nameLength = nameBufferSize;
    DWORD dataSize = dataBufferSize;
    DWORD type = REG_NONE;
    // Data larger than the buffer makes this call fail, so such a value reads as empty and is not
    // cut.
    if (RegEnumValueA(key.get(), index, name, &nameLength, nullptr, &type, data, &dataSize) != ERROR_SUCCESS ||
        type != REG_SZ)
        return {};
    const char* text = reinterpret_cast<const char*>(data);
    // A REG_SZ value may be stored without its terminating zero, so the scan stops at dataSize.
    return std::string(text, strnlen(text, dataSize));
}

bool registryValueExists(const RegistryKey& key, const std::string& valueName) {
    // Asks for neither type nor data, so a value of any type counts, even one that
    // readRegistryString returns as empty.
    return RegQueryValueExA(key.get(), valueName.c_str(), nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

} // namespace Game
