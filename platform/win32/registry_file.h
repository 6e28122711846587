#pragma once
// Internal: the registry's key files, their text format and their atomic replacement.
#include "platform/win32/types.h"

#include <string>
#include <string_view>
#include <vector>

namespace platform::registry {

struct Value {
    std::string name; // as first set; matched regardless of ASCII letter case
    DWORD type;
    std::string data; // the bytes as given
};

// Key files larger than this read as corrupt, and no change may make a file larger.
constexpr std::size_t maximumFileSize = 16u << 20;

// The file's text for these values, in order.
std::string formatKeyFile(const std::vector<Value>& values);
// The values of a complete, well-formed key file; false (and no values) for anything else, a truncated,
// corrupt or empty file included.
bool parseKeyFile(std::string_view text, std::vector<Value>& values);

// A key name as it appears in file and folder names: ASCII letters lower-cased, every byte other than
// a-z, 0-9, '_' and '-' written as %XX. Empty when the name cannot be a key name.
std::string encodeKeyName(std::string_view name);

// The folder holding the current user's keys: $XDG_CONFIG_HOME/korvalde when that is an absolute path, else
// $HOME/.config/korvalde. Empty when neither can be found.
std::string currentUserFolder();

enum class ReadResult { ok, missing, failed };
// Reads a key file whole. A file that is corrupt or too large reads as ok with no values.
ReadResult readKeyFile(const std::string& path, std::vector<Value>& values);
// Replaces the file with the text (of formatKeyFile) by way of a temporary file that is written, synced and
// renamed over it, then syncs the folder; a crash at any point leaves either the old or the new file. The
// temporary file (<path>.tmp) is created exclusively and without following a link; a regular file left there
// by a killed writer is removed first, anything else fails the write. The caller holds the folder lock.
bool writeKeyFile(const std::string& path, std::string_view text);
// Creates the folder and its missing parents (mode 0700), each new one made durable in its parent.
bool makeFolders(const std::string& path);
enum class FileKind { missing, regular, other };
// What is at the path, following links; never opens it, so a FIFO cannot block.
FileKind fileKind(const std::string& path);

// Holds an exclusive lock on the registry folder for one read-modify-write, across threads and processes.
class FolderLock {
public:
    explicit FolderLock(const std::string& folder);
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;
    bool locked() const { return descriptor >= 0; }

private:
    int descriptor;
};

} // namespace platform::registry
