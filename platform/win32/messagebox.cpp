#include "platform/win32/messagebox.h"

#include <SDL.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// The buttons of each MB_ button set, left to right.
std::vector<int> buttonsOf(UINT type) {
    switch (type & 0xF) {
    case MB_OKCANCEL:
        return {IDOK, IDCANCEL};
    case MB_ABORTRETRYIGNORE:
        return {IDABORT, IDRETRY, IDIGNORE};
    case MB_YESNOCANCEL:
        return {IDYES, IDNO, IDCANCEL};
    case MB_YESNO:
        return {IDYES, IDNO};
    case MB_RETRYCANCEL:
        return {IDRETRY, IDCANCEL};
    default:
        return {IDOK};
    }
}

int defaultButton(UINT type) {
    const std::vector<int> buttons = buttonsOf(type);
    const std::size_t index = (type >> 8) & 0xF;
    return index < buttons.size() ? buttons[index] : buttons.front();
}

// One line per field: line breaks inside a text are written as the two characters \n.
std::string oneLine(const char* text) {
    std::string line;
    for (const char* c = text ? text : ""; *c; ++c) {
        if (*c == '\n')
            line += "\\n";
        else if (*c != '\r')
            line += *c;
    }
    return line;
}

const char* buttonLabel(int id) {
    static constexpr std::array<const char*, 8> labels{"", "OK", "Cancel", "Abort", "Retry", "Ignore", "Yes", "No"};
    return id > 0 && id < static_cast<int>(labels.size()) ? labels[static_cast<std::size_t>(id)] : "OK";
}

// Where no box can be shown, the message is kept on standard error rather than lost.
void writeToStandardError(LPCSTR text, LPCSTR caption) {
    std::fprintf(stderr, "%s: %s\n", caption ? caption : "", text ? text : "");
}

bool aDisplayIsNamed() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        if (const char* value = std::getenv(name); value && *value)
            return true;
    }
    return false;
}

int showWithSdl(LPCSTR text, LPCSTR caption, UINT type) {
    const std::vector<int> ids = buttonsOf(type);
    const int chosenByDefault = defaultButton(type);
    // Without a display no box can be shown, and trying is not harmless: the X11 box runs in a forked child, which
    // can hang in a multithreaded process.
    if (!aDisplayIsNamed()) {
        writeToStandardError(text, caption);
        return chosenByDefault;
    }
    std::vector<SDL_MessageBoxButtonData> buttons;
    for (int id : ids) {
        Uint32 flags = 0;
        if (id == chosenByDefault)
            flags |= SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
        if (id == IDCANCEL || (ids.size() == 1))
            flags |= SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
        buttons.push_back({flags, id, buttonLabel(id)});
    }
    Uint32 icon = SDL_MESSAGEBOX_INFORMATION;
    if ((type & 0xF0) == MB_ICONERROR)
        icon = SDL_MESSAGEBOX_ERROR;
    else if ((type & 0xF0) == MB_ICONWARNING)
        icon = SDL_MESSAGEBOX_WARNING;
    const SDL_MessageBoxData data{
        icon,           nullptr, caption ? caption : "", text ? text : "", static_cast<int>(buttons.size()),
        buttons.data(), nullptr};
    int answer = 0;
    if (SDL_ShowMessageBox(&data, &answer) != 0 || answer <= 0) {
        writeToStandardError(text, caption);
        return chosenByDefault;
    }
    return answer;
}

// False when no log is named.
bool appendToMessageLog(LPCSTR text, LPCSTR caption, UINT type) {
    const char* log = std::getenv("KORVALDE_MESSAGE_LOG");
    if (!log || !*log)
        return false;
    if (FILE* file = std::fopen(log, "a")) {
        std::fprintf(file, "0x%X\n%s\n%s\n", type, oneLine(caption).c_str(), oneLine(text).c_str());
        std::fclose(file);
    }
    return true;
}

} // namespace

int MessageBoxA(HWND, LPCSTR text, LPCSTR caption, UINT type) {
    if (appendToMessageLog(text, caption, type))
        return defaultButton(type);
    return showWithSdl(text, caption, type);
}

void ReportMessage(LPCSTR text, LPCSTR caption) {
    writeToStandardError(text, caption);
    appendToMessageLog(text, caption, MB_ICONWARNING);
}
