/*
 * Gives read-only access to regular files through Windows-style handles over POSIX descriptors.
 * CreateFileA resolves the name, opens and checks the file, and wraps the descriptor in a kernel
 * object; the other calls turn the handle back into that object and fail with ERROR_INVALID_HANDLE
 * when they get none. The read position is the descriptor's own, so successive reads continue
 * where the last one stopped.
 */
#include "platform/win32/files.h"
#include "platform/win32/kernel_object.h"
#include "platform/win32/paths.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

// Owns the descriptor and closes it on destruction. CreateFileA closes it by hand only on the path
// where no File was made.
class File final : public KernelObject {
public:
    explicit File(int descriptor) : descriptor(descriptor) {}
    ~File() override { ::close(descriptor); }
    const int descriptor;
};

DWORD errorFromErrno(int error) {
    switch (error) {
    case ENOENT:
        return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
        return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR:
        return ERROR_ACCESS_DENIED;
    default:
        return ERROR_READ_FAULT;
    }
}

} // namespace
} // namespace platform

HANDLE CreateFileA(LPCSTR fileName, DWORD desiredAccess, DWORD, LPSECURITY_ATTRIBUTES, DWORD creationDisposition, DWORD,
                   HANDLE) {
    // The mask rejects any access bit other than the two read ones; an access of 0 passes.
    if (!fileName || creationDisposition != OPEN_EXISTING || (desiredAccess & ~(GENERIC_READ | FILE_READ_DATA)) != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    const std::string path = platform::resolvePath(fileName);
    // Non-blocking, so that naming a FIFO fails below instead of waiting for a writer; cleared once the
    // file is known to be a regular file.
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (descriptor < 0) {
        SetLastError(platform::errorFromErrno(errno));
        return INVALID_HANDLE_VALUE;
    }
    struct stat info;
    // The order matters: st_mode is valid only after fstat succeeds, and the flag is cleared only
    // for a regular file. A directory can be opened read-only, so it is turned away here rather
    // than by open.
    if (::fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode) ||
        ::fcntl(descriptor, F_SETFL, ::fcntl(descriptor, F_GETFL) & ~O_NONBLOCK) != 0) {
        ::close(descriptor);
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    return platform::toHandle(new platform::File(descriptor));
}

BOOL ReadFile(HANDLE handle, LPVOID buffer, DWORD bytesToRead, LPDWORD bytesRead, LPOVERLAPPED) {
    auto* file = platform::handleAs<platform::File>(handle);
    if (bytesRead)
        *bytesRead = 0;
    if (!file || (!buffer && bytesToRead)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    DWORD total = 0;
    auto* bytes = static_cast<char*>(buffer);
    // One read may return less than was asked, so it repeats until the buffer is full or the file
    // ends. Reaching the end is a success: asking for 16 bytes of a 10-byte file gives TRUE with a
    // count of 10, and the next call TRUE with 0.
    while (total < bytesToRead) {
        const ssize_t got = ::read(file->descriptor, bytes + total, bytesToRead - total);
        if (got < 0) {
            // A signal interrupted the read before any data came, so it is simply tried again.
            if (errno == EINTR)
                continue;
            SetLastError(ERROR_READ_FAULT);
            if (bytesRead)
                *bytesRead = total;
            return FALSE;
        }
        if (got == 0)
            break;
        total += static_cast<DWORD>(got);
    }
    if (bytesRead)
        *bytesRead = total;
    return TRUE;
}

BOOL GetFileSizeEx(HANDLE handle, LARGE_INTEGER* fileSize) {
    auto* file = platform::handleAs<platform::File>(handle);
    struct stat info;
    if (!file || !fileSize || ::fstat(file->descriptor, &info) != 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    fileSize->QuadPart = static_cast<LONGLONG>(info.st_size);
    return TRUE;
}

DWORD GetFileSize(HANDLE handle, LPDWORD fileSizeHigh) {
    LARGE_INTEGER size;
    if (!GetFileSizeEx(handle, &size))
        return INVALID_FILE_SIZE;
    if (fileSizeHigh)
        *fileSizeHigh = static_cast<DWORD>(static_cast<ULONGLONG>(size.QuadPart) >> 32);
    // A low half of 0xFFFFFFFF looks like INVALID_FILE_SIZE, and only the cleared last error tells
    // the two apart. A 5 GiB file gives high 1 and low 0x40000000.
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(size.QuadPart & 0xFFFFFFFFu);
}
