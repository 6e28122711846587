/*
 * Keeps settings as text in one shared map. The typed setters turn their value into text and pass
 * it to store, while the typed getters fetch text through lookUp and parse it, falling back when
 * it does not parse. Both paths lower-case the name first and hold the mutex only around the map
 * access. create must run before values can be kept; without the map, store drops the value and
 * lookUp returns the fallback.
 */
#include "framework/Settings/SettingsStore.h"

#include "framework/Shell/FatalError.h"
#include "framework/Text/StringConversions.h"
#include "platform/win32.h"

namespace Game {

std::map<std::string, std::string>* SettingsStore::values = nullptr;
HANDLE* SettingsStore::mutex = nullptr;

void SettingsStore::create() {
    if (values)
        return;
    values = new std::map<std::string, std::string>();
    mutex = new HANDLE(CreateMutexA(nullptr, FALSE, nullptr));
    if (*mutex == nullptr)
        showFatalError("Unable to create multi-threaded synchronisation mutex.");
}

void SettingsStore::destroy() {
    // The holder and the handle inside it are tested separately, since the holder is allocated
    // even when CreateMutexA gives null.
    if (mutex) {
        if (*mutex)
            CloseHandle(*mutex);
        delete mutex;
        mutex = nullptr;
    }
    delete values;
    values = nullptr;
}

void SettingsStore::lock() {
    if (mutex)
        WaitForSingleObject(*mutex, INFINITE);
}

void SettingsStore::unlock() {
    if (mutex)
        ReleaseMutex(*mutex);
}

void SettingsStore::store(std::string name, std::string value) {
    // Folds the by-value copy, so the caller's string stays as it was: "ResolutionX" is kept under
    // "resolutionx".
    toLowerString(name);
    if (!values)
        return;
    lock();
    (*values)[std::move(name)] = std::move(value);
    unlock();
}

std::string SettingsStore::lookUp(std::string name, std::string fallback) {
    toLowerString(name);
    if (!values)
        return fallback;
    lock();
    // The value is copied out while the mutex is held, so a later overwrite by another thread
    // cannot affect the returned text.
    const auto found = values->find(name);
    if (found != values->end())
        fallback = found->second;
    unlock();
    return fallback;
}

void SettingsStore::setBool(const std::string& name, bool value) {
    store(name, boolToString(value));
}
void SettingsStore::setInt(const std::string& name, int value) {
    store(name, intToString(value));
}
void SettingsStore::setString(const std::string& name, const std::string& value) {
    store(name, value);
}
void SettingsStore::setText(const std::string& name, const char* text) {
    store(name, text ? text : "");
}

// A stored "0" or "0.5" gives false, "2" gives true, and "yes" is no bool text and gives true.
bool SettingsStore::getBool(const std::string& name) {
    const std::string text = lookUp(name, "true");
    return isBoolText(text.c_str()) ? textToBoolOrDefault(text.c_str(), true) : true;
}

int SettingsStore::getInt(const std::string& name, int defaultValue) {
    const std::string text = lookUp(name, intToString(defaultValue));
    return stringToIntOrDefault(text, defaultValue);
}

} // namespace Game
