#pragma once
// The process-wide settings: a map from lower-cased setting name to text value, behind one mutex.
// Every part of the game reads its options here; the launcher fills it from the registry preferences.
#include "platform/win32/types.h"

#include <map>
#include <string>

namespace Game {

class SettingsStore {
public:
    // Allocates the map and creates the mutex; a mutex that cannot be created is fatal. Does nothing when the
    // store exists already.
    static void create();
    // Closes the mutex and frees the map; afterwards setters do nothing and getters give their fallbacks.
    static void destroy();

    static void lock();
    static void unlock();

    // Insert the name, or overwrite its value. Names match regardless of the case of the letters A to Z.
    static void setBool(const std::string& name, bool value); // "true" or "false"
    static void setInt(const std::string& name, int value);   // decimal, "%i"
    static void setString(const std::string& name, const std::string& value);
    static void setText(const std::string& name, const char* text);

    // "TRUE"/"FALSE" in any case, or a number whose integer part is not 0; true when missing or of another form.
    static bool getBool(const std::string& name);
    // The value of an integer text (digits with an optional leading '-') that fits in an int, else the default.
    static int getInt(const std::string& name, int defaultValue);

private:
    static void store(std::string name, std::string value);
    // The value, or the fallback when the name is absent; the mutex is held only around the map access.
    static std::string lookUp(std::string name, std::string fallback);

    static std::map<std::string, std::string>* values;
    static HANDLE* mutex; // heap holder of the mutex handle
};

} // namespace Game
