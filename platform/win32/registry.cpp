#include "platform/win32/registry.h"
#include "platform/win32/ascii.h"
#include "platform/win32/registry_file.h"

#include <cstring>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

namespace platform::registry {
namespace {

constexpr std::size_t maximumKeyNameLength = 255;
constexpr std::size_t maximumValueNameLength = 16383;
// Leaves room in a file name for the ".reg.tmp" suffix.
constexpr std::size_t maximumEncodedKeyNameLength = 240;
constexpr REGSAM writeAccess = KEY_SET_VALUE | KEY_CREATE_SUB_KEY | KEY_CREATE_LINK;

struct Key {
    bool localMachine = false;     // the machine's keys: read-only and empty here
    std::string folder;            // the current user's folder, fixed when the key was opened
    std::vector<std::string> path; // encoded names below the root
    REGSAM access = 0;
};

// Open handles are heap Keys recorded here, so that a stale or foreign handle is refused instead of followed.
std::mutex handlesGuard;
std::unordered_set<Key*> openKeys;

HKEY newHandle(Key key) {
    auto* held = new Key(std::move(key));
    std::lock_guard lock(handlesGuard);
    openKeys.insert(held);
    return reinterpret_cast<HKEY>(held);
}

// A copy of the key behind the handle, so that no later close can pull it away during a call.
bool keyOf(HKEY handle, Key& key) {
    if (handle == HKEY_CURRENT_USER) {
        key = Key{false, currentUserFolder(), {}, KEY_ALL_ACCESS};
        return !key.folder.empty();
    }
    if (handle == HKEY_LOCAL_MACHINE) {
        key = Key{true, {}, {}, KEY_READ};
        return true;
    }
    std::lock_guard lock(handlesGuard);
    const auto found = openKeys.find(reinterpret_cast<Key*>(handle));
    if (found == openKeys.end())
        return false;
    key = **found;
    return true;
}

std::string joined(const Key& key) {
    std::string path = key.folder;
    for (const std::string& name : key.path)
        path += '/' + name;
    return path;
}

// The file of the key: <folder>/<names...>.reg, the root's own values in <folder>/@.reg ('@' never appears
// in an encoded name).
std::string fileOf(const Key& key) {
    return key.path.empty() ? key.folder + "/@.reg" : joined(key) + ".reg";
}

// A key whose file is not a regular file (a FIFO, a folder) cannot be read, and is never replaced either.
FileKind kindOf(const Key& key) {
    if (key.path.empty())
        return FileKind::regular; // the root always exists; its own file is read only for its values
    return key.localMachine ? FileKind::missing : fileKind(fileOf(key));
}

// ERROR_SUCCESS for an existing key, else the error for a missing or an unreadable one.
DWORD existence(const Key& key, DWORD missing) {
    switch (kindOf(key)) {
    case FileKind::regular:
        return ERROR_SUCCESS;
    case FileKind::missing:
        return missing;
    default:
        return ERROR_CANTREAD;
    }
}

// Splits a subkey at '\' into encoded names; a null or empty subkey names the key itself.
DWORD parseSubKey(LPCSTR subKey, std::vector<std::string>& names) {
    if (!subKey || !*subKey)
        return ERROR_SUCCESS;
    const char* start = subKey;
    for (const char* c = subKey;; ++c) {
        if (*c != '\\' && *c != 0)
            continue;
        const std::size_t length = static_cast<std::size_t>(c - start);
        if (length == 0)
            return ERROR_BAD_PATHNAME;
        if (length > maximumKeyNameLength)
            return ERROR_INVALID_PARAMETER;
        std::string encoded = encodeKeyName(std::string_view(start, length));
        if (encoded.size() > maximumEncodedKeyNameLength)
            return ERROR_INVALID_PARAMETER;
        names.push_back(std::move(encoded));
        if (*c == 0)
            return ERROR_SUCCESS;
        start = c + 1;
    }
}

// The values of an existing key; a corrupt file gives none.
DWORD readValues(const Key& key, std::vector<Value>& values) {
    values.clear();
    if (key.localMachine)
        return ERROR_SUCCESS;
    switch (readKeyFile(fileOf(key), values)) {
    case ReadResult::ok:
        return ERROR_SUCCESS;
    case ReadResult::missing:
        return key.path.empty() ? ERROR_SUCCESS : ERROR_KEY_DELETED;
    default:
        return ERROR_CANTREAD;
    }
}

// The common start of opening and creating: the key behind the handle and the names of the subkey.
DWORD beginOpening(HKEY handle, LPCSTR subKey, PHKEY result, Key& key, std::vector<std::string>& names) {
    if (!result)
        return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    if (!keyOf(handle, key))
        return ERROR_INVALID_HANDLE;
    return parseSubKey(subKey, names);
}

// The values of the key behind a handle opened for querying.
DWORD queryValues(HKEY handle, std::vector<Value>& values) {
    Key key;
    if (!keyOf(handle, key))
        return ERROR_INVALID_HANDLE;
    if (!(key.access & KEY_QUERY_VALUE))
        return ERROR_ACCESS_DENIED;
    return readValues(key, values);
}

// The index of the value of that name (a null name is the default value ""), or the number of values.
std::size_t findValue(const std::vector<Value>& values, LPCSTR name) {
    const std::string_view wanted = name ? name : "";
    std::size_t index = 0;
    while (index < values.size() && !platform::equalIgnoringAsciiCase(values[index].name, wanted))
        ++index;
    return index;
}

// Gives the type and the data as RegQueryValueExA and RegEnumValueA do.
DWORD copyOut(const Value& value, LPDWORD type, LPBYTE data, LPDWORD dataSize) {
    if (data && !dataSize)
        return ERROR_INVALID_PARAMETER;
    if (type)
        *type = value.type;
    if (!dataSize)
        return ERROR_SUCCESS;
    const auto size = static_cast<DWORD>(value.data.size());
    const bool fits = !data || *dataSize >= size;
    if (data && fits)
        std::memcpy(data, value.data.data(), value.data.size());
    *dataSize = size;
    return fits ? ERROR_SUCCESS : ERROR_MORE_DATA;
}

} // namespace
} // namespace platform::registry

using namespace platform::registry;

LSTATUS RegOpenCurrentUser(REGSAM desired, PHKEY result) {
    if (!result)
        return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    const std::string folder = currentUserFolder();
    if (folder.empty())
        return ERROR_CANTOPEN;
    *result = newHandle(Key{false, folder, {}, desired});
    return ERROR_SUCCESS;
}

LSTATUS RegOpenKeyExA(HKEY handle, LPCSTR subKey, DWORD, REGSAM desired, PHKEY result) {
    Key key;
    std::vector<std::string> names;
    if (const DWORD status = beginOpening(handle, subKey, result, key, names); status != ERROR_SUCCESS)
        return status;
    if (const DWORD status = existence(key, ERROR_KEY_DELETED); status != ERROR_SUCCESS)
        return status;
    if (key.localMachine && !names.empty())
        return ERROR_FILE_NOT_FOUND;
    if (key.localMachine && (desired & writeAccess))
        return ERROR_ACCESS_DENIED;
    for (std::string& name : names) {
        key.path.push_back(std::move(name));
        if (const DWORD status = existence(key, ERROR_FILE_NOT_FOUND); status != ERROR_SUCCESS)
            return status;
    }
    key.access = desired;
    *result = newHandle(std::move(key));
    return ERROR_SUCCESS;
}

LSTATUS RegCreateKeyExA(HKEY handle, LPCSTR subKey, DWORD, LPSTR, DWORD, REGSAM desired, LPSECURITY_ATTRIBUTES,
                        PHKEY result, LPDWORD disposition) {
    Key key;
    std::vector<std::string> names;
    if (const DWORD status = beginOpening(handle, subKey, result, key, names); status != ERROR_SUCCESS)
        return status;
    if (key.localMachine || (!names.empty() && !(key.access & KEY_CREATE_SUB_KEY)))
        return ERROR_ACCESS_DENIED;
    if (!makeFolders(key.folder))
        return ERROR_CANTWRITE;
    bool created = false;
    {
        FolderLock lock(key.folder);
        if (!lock.locked())
            return ERROR_CANTWRITE;
        if (const DWORD status = existence(key, ERROR_KEY_DELETED); status != ERROR_SUCCESS)
            return status;
        for (std::string& name : names) {
            const std::string folder = joined(key);
            key.path.push_back(std::move(name));
            if (const FileKind kind = kindOf(key); kind == FileKind::regular)
                continue;
            else if (kind == FileKind::other)
                return ERROR_CANTREAD;
            if (!makeFolders(folder) || !writeKeyFile(fileOf(key), formatKeyFile({})))
                return ERROR_CANTWRITE;
            created = true;
        }
    }
    if (disposition)
        *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    key.access = desired;
    *result = newHandle(std::move(key));
    return ERROR_SUCCESS;
}

LSTATUS RegQueryValueExA(HKEY handle, LPCSTR valueName, LPDWORD, LPDWORD type, LPBYTE data, LPDWORD dataSize) {
    std::vector<Value> values;
    if (const DWORD status = queryValues(handle, values); status != ERROR_SUCCESS)
        return status;
    const std::size_t index = findValue(values, valueName);
    if (index == values.size())
        return ERROR_FILE_NOT_FOUND;
    return copyOut(values[index], type, data, dataSize);
}

LSTATUS RegEnumValueA(HKEY handle, DWORD index, LPSTR valueName, LPDWORD valueNameLength, LPDWORD, LPDWORD type,
                      LPBYTE data, LPDWORD dataSize) {
    if (!valueName || !valueNameLength)
        return ERROR_INVALID_PARAMETER;
    std::vector<Value> values;
    if (const DWORD status = queryValues(handle, values); status != ERROR_SUCCESS)
        return status;
    if (index >= values.size())
        return ERROR_NO_MORE_ITEMS;
    const Value& value = values[index];
    if (value.name.size() + 1 > *valueNameLength)
        return ERROR_MORE_DATA;
    std::memcpy(valueName, value.name.c_str(), value.name.size() + 1);
    *valueNameLength = static_cast<DWORD>(value.name.size());
    return copyOut(value, type, data, dataSize);
}

LSTATUS RegSetValueExA(HKEY handle, LPCSTR valueName, DWORD, DWORD type, const BYTE* data, DWORD dataSize) {
    Key key;
    if (!keyOf(handle, key))
        return ERROR_INVALID_HANDLE;
    if (key.localMachine || !(key.access & KEY_SET_VALUE))
        return ERROR_ACCESS_DENIED;
    const std::string name = valueName ? valueName : "";
    if (name.size() > maximumValueNameLength || (!data && dataSize != 0))
        return ERROR_INVALID_PARAMETER;
    if (!makeFolders(key.folder))
        return ERROR_CANTWRITE;
    FolderLock lock(key.folder);
    if (!lock.locked())
        return ERROR_CANTWRITE;
    std::vector<Value> values;
    if (const DWORD status = readValues(key, values); status != ERROR_SUCCESS)
        return status;
    const std::size_t index = findValue(values, name.c_str());
    if (index == values.size())
        values.push_back(Value{name, type, {}});
    values[index].type = type;
    values[index].data.assign(data ? reinterpret_cast<const char*>(data) : "", dataSize);
    const std::string text = formatKeyFile(values);
    if (text.size() > maximumFileSize)
        return ERROR_NO_SYSTEM_RESOURCES;
    return writeKeyFile(fileOf(key), text) ? ERROR_SUCCESS : ERROR_CANTWRITE;
}

LSTATUS RegFlushKey(HKEY handle) {
    Key key;
    if (!keyOf(handle, key))
        return ERROR_INVALID_HANDLE;
    return existence(key, ERROR_KEY_DELETED);
}

LSTATUS RegCloseKey(HKEY handle) {
    if (handle == HKEY_CURRENT_USER || handle == HKEY_LOCAL_MACHINE)
        return ERROR_SUCCESS;
    Key* key = reinterpret_cast<Key*>(handle);
    {
        std::lock_guard lock(handlesGuard);
        if (openKeys.erase(key) == 0)
            return ERROR_INVALID_HANDLE;
    }
    delete key;
    return ERROR_SUCCESS;
}
