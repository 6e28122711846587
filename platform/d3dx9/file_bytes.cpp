/*
 * Loads a whole file into memory through Win32 file calls, giving either all of its bytes or none.
 */
#include "platform/d3dx9/file_bytes.h"
#include "platform/win32/files.h"
#include "platform/win32/kernel.h"

namespace platform::d3dx9 {

std::optional<std::vector<unsigned char>> readFileBytes(const char* name) {
    constexpr LONGLONG largest = 1LL << 30;
    HANDLE file = CreateFileA(name, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                              nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return std::nullopt;
    std::optional<std::vector<unsigned char>> bytes;
    LARGE_INTEGER size{};
    // The upper limit also keeps the size within the DWORD that ReadFile takes.
    if (GetFileSizeEx(file, &size) && size.QuadPart >= 0 && size.QuadPart <= largest) {
        std::vector<unsigned char> data(static_cast<std::size_t>(size.QuadPart));
        DWORD read = 0;
        // A short read counts as a failure, so callers never see a partly filled buffer.
        if (ReadFile(file, data.data(), static_cast<DWORD>(data.size()), &read, nullptr) && read == data.size())
            bytes = std::move(data);
    }
    CloseHandle(file);
    return bytes;
}

} // namespace platform::d3dx9
