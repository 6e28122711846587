/*
 * Reads a whole file into a newly allocated block, checking its size before allocating. The data
 * pointers are set only after the full read succeeds, and a failed read drops the block.
 */
#include "framework/Core/DiskFile.h"

#include "platform/win32.h"

#include <new>

namespace Game {
namespace {

// ReadFile takes a 32-bit count: larger files are read in pieces.
constexpr std::uint64_t largestRead = 1u << 30;

bool readWhole(HANDLE file, unsigned char* block, std::uint64_t size) {
    std::uint64_t total = 0;
    while (total < size) {
        // A file of 2.5 GiB takes three reads: 1 GiB, 1 GiB and 0.5 GiB.
        const std::uint64_t wanted = size - total < largestRead ? size - total : largestRead;
        DWORD read = 0;
        // A short read counts as failure, for instance when the file shrank after it was measured.
        if (!ReadFile(file, block + total, static_cast<DWORD>(wanted), &read, nullptr) || read != wanted)
            return false;
        total += read;
    }
    return true;
}

} // namespace

void DiskFile::load(std::string path) {
    clear();
    if (path.empty())
        return;
    HANDLE file = CreateFileA(path.c_str(), FILE_READ_DATA, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return;
    LARGE_INTEGER size;
    if (GetFileSizeEx(file, &size) && size.QuadPart >= 0 && static_cast<std::uint64_t>(size.QuadPart) <= largestSize &&
        static_cast<std::uint64_t>(size.QuadPart) <= static_cast<std::uint64_t>(PTRDIFF_MAX)) {
        const auto bytes = static_cast<std::size_t>(size.QuadPart);
        // An empty file still gets a non-null block, so hasBlock is true while isValid is false.
        block = new (std::nothrow) unsigned char[bytes];
        if (block && readWhole(file, block, bytes)) {
            dataBegin = block;
            dataEnd = block + bytes;
            empty = false;
        } else {
            clear();
        }
    }
    CloseHandle(file);
}

} // namespace Game
