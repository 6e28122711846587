/*
 * Opens files through C library streams and lists directories with the POSIX calls. Names pass
 * through a static table of platform functions, so replacing an entry affects every instance,
 * including the path conversion inside the Linux listing. A reader gets a buffer only when it
 * lacks mark support, while a writer gets one regardless. A converted path lives in the caller's
 * array and is good only while that array stands unchanged.
 */
#include "Common/Base/System/Io/FileSystem/hkNativeFileSystem.h"

#include "Common/Base/Container/String/hkGrowableString.h"
#include "Common/Base/System/Io/Reader/Buffered/hkBufferedStreamReader.h"
#include "Common/Base/System/Io/Reader/Stdio/hkStdioStreamReader.h"
#include "Common/Base/System/Io/Writer/Buffered/hkBufferedStreamWriter.h"
#include "Common/Base/System/Io/Writer/Stdio/hkStdioStreamWriter.h"
#include "platform/win32/paths.h"

#include <cstring>
#include <dirent.h>
#include <string>
#include <sys/stat.h>

namespace {

constexpr int FILE_BUFFER_SIZE = 4096;

// Copies text with its zero into buffer and returns the copy.
const char* copyInto(const char* text, int length, hkArray<char>& buffer) {
    // The extra byte holds the zero, so text must be terminated at length.
    buffer.setSize(length + 1);
    std::memcpy(buffer.begin(), text, static_cast<size_t>(length) + 1);
    return buffer.begin();
}

} // namespace

hkNativeFileSystem::PlatformFunctions hkNativeFileSystem::s_platformFunctions = {hkNativeFileSystem::listDirectoryLinux,
                                                                                 hkNativeFileSystem::toNativePathLinux,
                                                                                 hkNativeFileSystem::cleanPathDefault};

hkStreamReader* hkNativeFileSystem::openReader(const char* name) {
    hkArray<char> buffer;
    hkStreamReader* reader = new hkStdioStreamReader(s_platformFunctions.toNativePath(name, buffer));
    if (reader->markSupported())
        return reader;
    hkStreamReader* buffered = new hkBufferedStreamReader(reader, FILE_BUFFER_SIZE);
    // Drops the reference from creation; from here on the buffered reader has to keep the file
    // reader alive by its own.
    reader->removeReference();
    return buffered;
}

hkStreamWriter* hkNativeFileSystem::openWriter(const char* name) {
    hkArray<char> buffer;
    hkStreamWriter* file = new hkStdioStreamWriter(s_platformFunctions.toNativePath(name, buffer));
    hkStreamWriter* buffered = new hkBufferedStreamWriter(file, FILE_BUFFER_SIZE);
    file->removeReference();
    return buffered;
}

hkResult hkNativeFileSystem::listDirectory(const char* path, hkArray<hkFileSystemEntry>& listing) {
    return s_platformFunctions.listDirectory(path, listing);
}

const char* hkNativeFileSystem::toNativePathLinux(const char* path, hkArray<char>& buffer) {
    if (!path)
        return nullptr;
    const std::string resolved = platform::resolvePath(path);
    return copyInto(resolved.c_str(), static_cast<int>(resolved.size()), buffer);
}

const char* hkNativeFileSystem::cleanPathDefault(const char* path, hkArray<char>& buffer) {
    hkGrowableString text(path ? path : "");
    // Backslashes go first, since the later steps look only for '/': ".\a\.\b" becomes "./a/./b",
    // then "./a/b", then "a/b". A null path counts as empty text and comes back as null.
    bool changed = text.replaceInplace('\\', '/');
    changed |= text.replaceInplace("/./", "/");
    if (text.beginsWith("./")) {
        text = hkGrowableString(text.cString() + 2);
        changed = true;
    }
    if (!changed)
        return path;
    return copyInto(text.cString(), text.getLength(), buffer);
}

hkResult hkNativeFileSystem::listDirectoryLinux(const char* path, hkArray<hkFileSystemEntry>& listing) {
    hkGrowableString directory(path);
    if (directory.getLength() > 0) {
        // Entry names are appended directly below, so "data" must become "data/" to give
        // "data/a.txt".
        if (!directory.endsWith("/") && !directory.endsWith("\\"))
            directory.append("/");
        hkArray<char> native;
        const char* converted = s_platformFunctions.toNativePath(directory.cString(), native);
        if (converted[0])
            directory = converted;
    }
    // An empty path lists the current directory, and its entries are then looked up by bare name.
    const char* dirName = directory.getLength() > 0 ? directory.cString() : ".";
    struct stat info;
    if (stat(dirName, &info) != 0 || !S_ISDIR(info.st_mode))
        return HK_FAILURE;
    DIR* dir = opendir(dirName);
    if (!dir)
        return HK_FAILURE;
    while (const dirent* entry = readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        const hkGrowableString entryPath = directory + entry->d_name;
        // stat follows links, so a link to a directory counts as a directory, and a link whose
        // target is gone is left out.
        if (stat(entryPath.cString(), &info) != 0)
            continue;
        const bool isDirectory = S_ISDIR(info.st_mode);
        // The name is copied because readdir may reuse the entry's storage on the next call.
        listing.pushBack(
            {hkStrDup(entry->d_name), isDirectory ? 0u : static_cast<hkUint32>(info.st_mtime),
             isDirectory ? hkUint32(hkFileSystemEntry::FLAG_DIR) : hkUint32(hkFileSystemEntry::FLAG_FILE)});
    }
    closedir(dir);
    return HK_SUCCESS;
}
