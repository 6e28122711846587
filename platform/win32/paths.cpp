#include "platform/win32/paths.h"
#include "platform/win32/ascii.h"

#include <dirent.h>
#include <sys/stat.h>

namespace platform {
namespace {

bool exists(const std::string& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0;
}

// The entry of the folder that equals the name up to ASCII letter case, or the name itself.
std::string matchEntry(const std::string& folder, const std::string& name) {
    DIR* directory = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!directory)
        return name;
    std::string found = name;
    while (const dirent* entry = ::readdir(directory)) {
        // Not strcasecmp: it follows the process locale, where 'I' and 'i' need not match (Turkish).
        if (equalIgnoringAsciiCase(entry->d_name, name)) {
            found = entry->d_name;
            break;
        }
    }
    ::closedir(directory);
    return found;
}

} // namespace

std::string resolvePath(const char* path) {
    std::string normal(path ? path : "");
    for (char& c : normal)
        if (c == '\\')
            c = '/';
    if (normal.empty() || exists(normal))
        return normal;

    std::string resolved;
    std::size_t start = 0;
    if (normal[0] == '/') {
        resolved = "/";
        start = 1;
    }
    while (start <= normal.size()) {
        std::size_t end = normal.find('/', start);
        if (end == std::string::npos)
            end = normal.size();
        const std::string component = normal.substr(start, end - start);
        if (!component.empty()) {
            std::string candidate = resolved + component;
            if (!exists(candidate) && component != "." && component != "..")
                candidate = resolved + matchEntry(resolved, component);
            resolved = candidate;
            if (end < normal.size())
                resolved += '/';
        }
        start = end + 1;
    }
    return resolved;
}

} // namespace platform
