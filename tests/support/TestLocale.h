#pragma once
// Test helper: switches the process to a locale that may not be installed, by compiling it from the system's
// locale sources into a temporary folder named by LOCPATH.
#include <clocale>
#include <cstdlib>
#include <string>

namespace testing_support {

// Sets LC_ALL to "<source>.<charmap>"; false when that locale can be neither found nor compiled.
inline bool switchToLocale(const std::string& source, const std::string& charmap) {
    const std::string name = source + "." + charmap;
    if (std::setlocale(LC_ALL, name.c_str()))
        return true;
    const std::string probe = "test -r /usr/share/i18n/locales/" + source + " && command -v localedef >/dev/null";
    if (std::system(probe.c_str()) != 0)
        return false;
    static std::string folder;
    if (folder.empty()) {
        char pattern[] = "/tmp/korvalde-locale-XXXXXX";
        if (!mkdtemp(pattern))
            return false;
        folder = pattern;
    }
    const std::string command =
        "localedef -i " + source + " -f " + charmap + " " + folder + "/" + name + " >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0)
        return false;
    setenv("LOCPATH", folder.c_str(), 1);
    return std::setlocale(LC_ALL, name.c_str()) != nullptr;
}

} // namespace testing_support
