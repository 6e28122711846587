#pragma once
// The file system over the C library, with three replaceable platform functions.
#include "Common/Base/System/Io/FileSystem/hkFileSystem.h"

class hkNativeFileSystem : public hkFileSystem {
public:
    struct PlatformFunctions {
        hkResult (*listDirectory)(const char* path, hkArray<hkFileSystemEntry>& listing);
        // The path as the operating system takes it, written into buffer; returns its text.
        const char* (*toNativePath)(const char* path, hkArray<char>& buffer);
        // Returns path itself when nothing changes, else the cleaned text written into buffer.
        const char* (*cleanPath)(const char* path, hkArray<char>& buffer);
    };

    hkStreamReader* openReader(const char* name) override;
    // A file writer behind a buffer of 4096 bytes.
    hkStreamWriter* openWriter(const char* name) override;
    hkResult listDirectory(const char* path, hkArray<hkFileSystemEntry>& listing) override;

    // Maps '\' to '/' and finds existing components regardless of ASCII letter case.
    static const char* toNativePathLinux(const char* path, hkArray<char>& buffer);
    // '\' becomes '/', each "/./" becomes "/", and a leading "./" is dropped.
    static const char* cleanPathDefault(const char* path, hkArray<char>& buffer);
    static hkResult listDirectoryLinux(const char* path, hkArray<hkFileSystemEntry>& listing);

    static PlatformFunctions s_platformFunctions;
};
