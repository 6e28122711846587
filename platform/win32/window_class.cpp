/*
 * Keeps the registered window classes and the loaded icons and cursors, and hands both out as
 * Win32-style handles. Class lookups go through findWindowClass, which registration and
 * GetClassInfoExA share and which adds built-in control classes to the list on first request. Icon
 * and cursor loading meet in loadResource, whose cache gives repeated loads the same handle. Calls
 * that create or show SDL cursors mostly ask ensureVideo first, and handles and counts stay usable
 * when it says no.
 */
#include "platform/win32/controls.h"
#include "platform/win32/sdl_video.h"
#include "platform/win32/window_record.h"

#include <SDL.h>

#include "platform/win32/ascii.h"
#include <cstdint>
#include <map>
#include <memory>

namespace {

// Only a recognisable handle value: no object lives at this address, so it must not be
// dereferenced.
HINSTANCE__* const programModule = reinterpret_cast<HINSTANCE__*>(std::uintptr_t{0x400000});

// The records are held by pointer so that addresses given out by findWindowClass survive growth of
// the vector. Nothing is ever removed, which also keeps atoms derived from the list's size
// distinct.
std::vector<std::unique_ptr<platform::WindowClass>>& classes() {
    static std::vector<std::unique_ptr<platform::WindowClass>> registered;
    return registered;
}

// Integer resource ids (MAKEINTRESOURCE) are not strings; the program has none.
bool isResourceName(LPCSTR name) {
    // Null fails this test too, so callers need no null check of their own.
    return reinterpret_cast<std::uintptr_t>(name) > 0xFFFF;
}

// A 32 x 32 chequered flag.
SDL_Surface* makeProgramIcon() {
    SDL_Surface* image = SDL_CreateRGBSurfaceWithFormat(0, 32, 32, 32, SDL_PIXELFORMAT_RGBA32);
    if (!image)
        return nullptr;
    for (int y = 0; y < 32; ++y) {
        // The pitch counts bytes and may include padding, so the row offset is added before the
        // cast to 32-bit pixels.
        auto* row = reinterpret_cast<Uint32*>(static_cast<Uint8*>(image->pixels) + y * image->pitch);
        for (int x = 0; x < 32; ++x) {
            // Squares are 8 pixels wide: x=8, y=0 gives 1+0, odd, so light; x=8, y=8 gives 1+1,
            // even, so dark.
            const bool dark = ((x / 8) + (y / 8)) % 2 == 0;
            row[x] = SDL_MapRGBA(image->format, dark ? 16 : 240, dark ? 16 : 240, dark ? 16 : 240, 255);
        }
    }
    return image;
}

// A cursor with every pixel transparent.
SDL_Cursor* makeBlankCursor() {
    // One bit per pixel, so 8 x 8 pixels take 8 bytes; SDL shows a pixel as transparent when its
    // data and mask bits are both 0.
    static const Uint8 nothing[8 * 8 / 8] = {};
    return SDL_CreateCursor(nothing, nothing, 8, 8, 0, 0);
}

// Resources are loaded once and shared, as Windows shares icons and cursors loaded from a module, and freed
// with the program.
struct LoadedResources {
    // Handles are the addresses of these map values, which a std::map never moves when others are
    // inserted.
    std::map<std::string, HICON__> byName;
    ~LoadedResources() {
        for (auto& [name, resource] : byName) {
            SDL_FreeSurface(resource.image);
            SDL_FreeCursor(resource.cursor);
        }
    }
};

// The system cursors by their integer ids: the arrow, the cross and the old icon cursor (drawn as the arrow).
SDL_Cursor* makeSystemCursor(std::uintptr_t id) {
    switch (id) {
    case 32512:
    case 32641:
        return SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_ARROW);
    case 32515:
        return SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_CROSSHAIR);
    default:
        return nullptr;
    }
}

// Must accept the same ids as makeSystemCursor; an id added only here would yield a handle without
// a cursor.
bool isSystemCursorId(std::uintptr_t id) {
    return id == 32512 || id == 32515 || id == 32641;
}

HICON loadResource(LPCSTR name, bool cursor) {
    static LoadedResources resources;
    auto& loaded = resources.byName;
    // Has to come before the name check, which rejects every value up to 0xFFFF and so these ids
    // as well.
    if (cursor && isSystemCursorId(reinterpret_cast<std::uintptr_t>(name))) {
        const auto id = reinterpret_cast<std::uintptr_t>(name);
        // The id becomes a text key, 32512 giving "#32512", so that ids and names share one map.
        const std::string key = "#" + std::to_string(id);
        if (auto found = loaded.find(key); found != loaded.end())
            return &found->second;
        HICON__ resource;
        // A driver without cursors (offscreen) still gives a handle; showing it then changes nothing.
        resource.cursor = platform::ensureVideo() ? makeSystemCursor(id) : nullptr;
        return &loaded.emplace(key, resource).first->second;
    }
    if (!isResourceName(name)) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    const std::string key = name;
    if (auto found = loaded.find(key); found != loaded.end())
        return &found->second;
    HICON__ resource;
    if (!cursor && key == "PROGRAM_ICON")
        resource.image = platform::ensureVideo() ? makeProgramIcon() : nullptr;
    else if (cursor && key == "BLANK_CURSOR")
        resource.cursor = platform::ensureVideo() ? makeBlankCursor() : nullptr;
    else {
        // Unknown names are not cached, so each attempt fails the same way.
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    // Returns the address of the map's copy, not of the local; the map keeps ownership, so callers
    // must not free it.
    return &loaded.emplace(key, resource).first->second;
}

int cursorDisplayCount = 0;

} // namespace

namespace platform {

// A lookup can lengthen the list, so don't call it while iterating over classes(). Failure returns
// null without setting the last error here; callers do that.
const WindowClass* findWindowClass(LPCSTR name) {
    if (!isResourceName(name))
        return nullptr;
    for (const auto& windowClass : classes())
        if (platform::equalIgnoringAsciiCase(windowClass->name, name))
            return windowClass.get();
    // The built-in control classes exist from the start; they join the list when first asked for.
    const WNDPROC builtIn = builtInControlProcedure(name);
    if (!builtIn)
        return nullptr;
    auto record = std::make_unique<platform::WindowClass>();
    // The size is read before the push: the first record gets 0xC000, the second 0xC001.
    record->atom = static_cast<ATOM>(0xC000 + classes().size());
    record->name = name;
    record->procedure = builtIn;
    classes().push_back(std::move(record));
    return classes().back().get();
}

} // namespace platform

HMODULE GetModuleHandleA(LPCSTR moduleName) {
    return moduleName ? nullptr : programModule;
}

HICON LoadIconA(HINSTANCE, LPCSTR name) {
    return loadResource(name, false);
}
HCURSOR LoadCursorA(HINSTANCE, LPCSTR name) {
    return loadResource(name, true);
}

int ShowCursor(BOOL show) {
    // Calls nest: from 0, two hides give -2, and the cursor reappears only after two shows bring
    // the count back to 0.
    cursorDisplayCount += show ? 1 : -1;
    if (platform::ensureVideo())
        SDL_ShowCursor(cursorDisplayCount >= 0 ? SDL_ENABLE : SDL_DISABLE);
    return cursorDisplayCount;
}

ATOM RegisterClassExA(const WNDCLASSEXA* windowClass) {
    if (!windowClass || windowClass->cbSize != sizeof(WNDCLASSEXA) || !windowClass->lpfnWndProc ||
        !isResourceName(windowClass->lpszClassName) || windowClass->cbWndExtra < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // The lookup also finds built-in controls, so their names can't be registered again, whatever
    // the letter case.
    if (platform::findWindowClass(windowClass->lpszClassName)) {
        SetLastError(ERROR_CLASS_ALREADY_EXISTS);
        return 0;
    }
    auto record = std::make_unique<platform::WindowClass>();
    // Atoms of registered classes start at 0xC000, as on Windows.
    record->atom = static_cast<ATOM>(0xC000 + classes().size());
    record->name = windowClass->lpszClassName;
    record->style = windowClass->style;
    record->procedure = windowClass->lpfnWndProc;
    record->windowExtraBytes = windowClass->cbWndExtra;
    record->icon = windowClass->hIcon;
    record->cursor = windowClass->hCursor;
    classes().push_back(std::move(record));
    return classes().back()->atom;
}

ULONG_PTR SetClassLongPtrA(HWND window, int index, LONG_PTR value) {
    HWND__* record = platform::liveWindow(window);
    if (!record)
        return 0;
    if (index != GCLP_HCURSOR) {
        SetLastError(ERROR_INVALID_INDEX);
        return 0;
    }
    // The cursor belongs to the class, so the change affects every window sharing this atom.
    for (auto& windowClass : classes()) {
        if (windowClass->atom != record->classAtom)
            continue;
        const HCURSOR previous = windowClass->cursor;
        windowClass->cursor = reinterpret_cast<HCURSOR>(value);
        if (windowClass->cursor && windowClass->cursor->cursor)
            SDL_SetCursor(windowClass->cursor->cursor);
        // A result of 0 may also mean that the class had no cursor before.
        return reinterpret_cast<ULONG_PTR>(previous);
    }
    return 0;
}

// On failure the caller's structure is left untouched. On success lpszClassName is the caller's
// own pointer, and fields the record doesn't keep are 0 or null.
BOOL GetClassInfoExA(HINSTANCE instance, LPCSTR className, WNDCLASSEXA* windowClass) {
    const platform::WindowClass* found = platform::findWindowClass(className);
    if (!windowClass) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!found) {
        SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
        return FALSE;
    }
    *windowClass = WNDCLASSEXA{sizeof(WNDCLASSEXA),
                               found->style,
                               found->procedure,
                               0,
                               found->windowExtraBytes,
                               instance,
                               found->icon,
                               found->cursor,
                               nullptr,
                               nullptr,
                               className,
                               found->icon};
    // The atom serves as the non-zero success value, so test for non-zero rather than comparing
    // with TRUE.
    return found->atom;
}

namespace {
// The last handle given to SetCursor, remembered even when it has no SDL cursor to show, so that
// the next call can return it.
HCURSOR currentCursor = nullptr;
}

HCURSOR SetCursor(HCURSOR cursor) {
    const HCURSOR previous = currentCursor;
    currentCursor = cursor;
    if (cursor && cursor->cursor && platform::ensureVideo())
        SDL_SetCursor(cursor->cursor);
    return previous;
}
