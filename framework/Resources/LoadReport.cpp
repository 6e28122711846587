/*
 * Reports files that could not be loaded, once per name, and probes a file to say why it does not
 * open.
 */
#include "framework/Resources/LoadReport.h"

#include "framework/Resources/ResourceManager.h"
#include "platform/win32.h"

#include <mutex>
#include <set>

namespace Game {

void reportLoadFailure(const std::string& file, const std::string& reason) {
    static std::mutex guard;
    static std::set<std::string> reported;
    {
        // Guards the set alone and ends before the message goes out, so reporting does not hold up
        // other threads here.
        const std::lock_guard<std::mutex> lock(guard);
        // A name already in the set returns early, even when the new reason differs.
        if (!reported.insert(normaliseResourceName(file)).second)
            return;
    }
    const std::string text = "Could not load " + file + ": " + reason;
    ReportMessage(text.c_str(), "Korvalde");
}

std::string fileOpenProblem(const std::string& file) {
    HANDLE handle = CreateFileA(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
        CloseHandle(handle);
        return {};
    }
    // Read straight after the failed open, before another call can replace the code.
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? "the file is missing"
                                                                          : "the file cannot be read";
}

} // namespace Game
