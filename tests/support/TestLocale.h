#pragma once
// Test helper: switches the process to a locale that may not be installed, by compiling it from the system's
// locale sources into a temporary folder named by LOCPATH.
#include "support/TemporaryFolder.h"

#include <clocale>
#include <cstdlib>
#include <optional>
#include <string>

namespace testing_support {

// Sets LC_ALL to "<source>.<charmap>" while it lives; at the end the previous locale and LOCPATH come back and the
// compiled locale's folder is removed.
class TestLocale {
public:
    TestLocale(const std::string& source, const std::string& charmap)
        : previousLocale(std::setlocale(LC_ALL, nullptr)) {
        if (const char* locpath = std::getenv("LOCPATH"))
            previousLocpath = locpath;
        const std::string name = source + "." + charmap;
        switched = std::setlocale(LC_ALL, name.c_str()) != nullptr;
        if (switched)
            return;
        const std::string probe = "test -r /usr/share/i18n/locales/" + source + " && command -v localedef >/dev/null";
        if (std::system(probe.c_str()) != 0)
            return;
        folder.emplace();
        const std::string command =
            "localedef -i " + source + " -f " + charmap + " " + folder->path() + "/" + name + " >/dev/null 2>&1";
        if (std::system(command.c_str()) != 0)
            return;
        setenv("LOCPATH", folder->path().c_str(), 1);
        switched = std::setlocale(LC_ALL, name.c_str()) != nullptr;
    }
    ~TestLocale() {
        std::setlocale(LC_ALL, previousLocale.c_str());
        if (previousLocpath)
            setenv("LOCPATH", previousLocpath->c_str(), 1);
        else
            unsetenv("LOCPATH");
    }
    TestLocale(const TestLocale&) = delete;
    TestLocale& operator=(const TestLocale&) = delete;

    // False when that locale can be neither found nor compiled.
    bool active() const { return switched; }

private:
    std::string previousLocale;
    std::optional<std::string> previousLocpath;
    std::optional<TemporaryFolder> folder;
    bool switched = false;
};

} // namespace testing_support
