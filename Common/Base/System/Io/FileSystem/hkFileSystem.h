#pragma once
// The process-wide file system: opens file streams by name and lists directories. Start-up installs it.
#include "Common/Base/Container/Array/hkArray.h"
#include "Common/Base/Object/hkReferencedObject.h"
#include "Common/Base/Singleton/hkSingleton.h"

class hkStreamReader;
class hkStreamWriter;

// One entry of a directory listing; the name is an hkStrDup copy, freed by the listing's owner.
struct hkFileSystemEntry {
    enum Flags : hkUint32 { FLAG_FILE = 1, FLAG_DIR = 2 };

    char* name;
    hkUint32 lastModified; // seconds since 1970-01-01; 0 for directories
    hkUint32 flags;
};

class hkFileSystem : public hkReferencedObject, public hkSingleton<hkFileSystem> {
public:
    // A new reader or writer with one reference; a file that cannot be opened gives one that is not ok.
    virtual hkStreamReader* openReader(const char* name) = 0;
    virtual hkStreamWriter* openWriter(const char* name) = 0;
    // Appends the entries of a directory; 1 when the path is not a readable directory.
    virtual hkResult listDirectory(const char* path, hkArray<hkFileSystemEntry>& listing) = 0;
};
