/*
 * Turns the values of one registry key into text and back, and keeps that text in a file replaced
 * by rename. Reading loads the whole file and hands it to the parser, which yields either the full
 * list or nothing. Writing sends formatted text to a temporary file, syncs it, renames it and
 * syncs the folder. Formatter and parser mirror each other, so a change to one needs its match in
 * the other. A change to a key needs the folder lock from the read through the write.
 */
#include "platform/win32/registry_file.h"
#include "platform/win32/ascii.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>

namespace platform::registry {
namespace {

constexpr std::string_view header = "KORVALDE-REGISTRY-KEY 1\n";
constexpr char hexDigits[] = "0123456789ABCDEF";

// Bytes outside printable ASCII become \x and two digits, so a line feed is written \x0A and
// cannot end the line it stands in.
void appendQuoted(std::string& out, std::string_view bytes) {
    out += '"';
    for (const char c : bytes) {
        // Without the cast a byte such as 0xE9 would be negative where char is signed, and the
        // shift would index outside hexDigits.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte >= 0x20 && byte < 0x7F) {
            out += c;
        } else {
            out += "\\x";
            out += hexDigits[byte >> 4];
            out += hexDigits[byte & 0xF];
        }
    }
    out += '"';
}

// Reads strictly from the front of the text; every reader fails rather than reading past the end.
class Reader {
public:
    explicit Reader(std::string_view text) : text(text) {}

    bool atEnd() const { return position == text.size(); }

    // A mismatch leaves the position alone. The position never passes the end, so substr cannot
    // throw, and too short a rest compares unequal.
    bool literal(std::string_view expected) {
        if (text.substr(position, expected.size()) != expected)
            return false;
        position += expected.size();
        return true;
    }

    bool startsWith(std::string_view expected) const { return text.substr(position, expected.size()) == expected; }

    // 1 to 10 decimal digits whose value fits in 32 bits.
    bool number(DWORD& value) {
        std::uint64_t result = 0;
        std::size_t digits = 0;
        // Stopping after 11 digits keeps the 64-bit sum from overflowing; the eleventh is taken
        // only to be refused below. 4294967295 passes, while 4294967296 has ten digits but fails
        // the 32-bit test.
        while (position < text.size() && text[position] >= '0' && text[position] <= '9' && digits < 11) {
            result = result * 10 + static_cast<unsigned>(text[position] - '0');
            ++position;
            ++digits;
        }
        if (digits == 0 || digits > 10 || result > 0xFFFFFFFFu)
            return false;
        value = static_cast<DWORD>(result);
        return true;
    }

    // Appends to the output and may leave part of a string there on failure, so parseValues passes
    // a fresh Value for each line.
    bool quoted(std::string& out) {
        if (!literal("\""))
            return false;
        while (position < text.size()) {
            const char c = text[position++];
            if (c == '"')
                return true;
            const auto byte = static_cast<unsigned char>(c);
            if (c != '\\') {
                if (byte < 0x20 || byte >= 0x7F)
                    return false;
                out += c;
                continue;
            }
            if (position >= text.size())
                return false;
            const char escaped = text[position++];
            if (escaped == '"' || escaped == '\\') {
                out += escaped;
            } else if (escaped == 'x') {
                int high = 0, low = 0;
                if (!hexDigit(high) || !hexDigit(low))
                    return false;
                // Only the escapes the writer makes, so that every accepted file is exactly as written.
                const int byte = high * 16 + low;
                // \x41 is 4 * 16 + 1 = 65, a plain A that the writer never escapes, so it is
                // refused.
                if (byte >= 0x20 && byte < 0x7F)
                    return false;
                out += static_cast<char>(byte);
            } else {
                return false;
            }
        }
        return false;
    }

private:
    bool hexDigit(int& value) {
        if (position >= text.size())
            return false;
        const char c = text[position++];
        // Lower-case digits are refused, as the writer uses upper-case ones.
        if (c >= '0' && c <= '9')
            value = c - '0';
        else if (c >= 'A' && c <= 'F')
            value = c - 'A' + 10;
        else
            return false;
        return true;
    }

    std::string_view text;
    std::size_t position = 0;
};

bool parseValues(std::string_view text, std::vector<Value>& values) {
    Reader reader(text);
    if (!reader.literal(header))
        return false;
    std::unordered_set<std::string> names;
    // Each pass must read a line that starts with a quote, so text that stops before its END line
    // fails in quoted() instead of looping.
    while (!reader.startsWith("END ")) {
        Value value;
        if (!reader.quoted(value.name) || !reader.literal(" ") || !reader.number(value.type) || !reader.literal(" ") ||
            !reader.quoted(value.data) || !reader.literal("\n"))
            return false;
        // A set of the names in one letter case keeps the check linear in the number of values.
        std::string folded = value.name;
        for (char& c : folded)
            c = lowerAscii(c);
        // Width and width would match the same value, so a file holding both counts as corrupt.
        if (!names.insert(std::move(folded)).second)
            return false;
        values.push_back(std::move(value));
    }
    DWORD count = 0;
    // The count catches lost lines: after two values only END 2 is accepted, with nothing behind
    // it.
    return reader.literal("END ") && reader.number(count) && reader.literal("\n") && reader.atEnd() &&
           count == values.size();
}

// Syncs a folder so that a rename or a new entry in it survives a crash.
void syncFolder(const std::string& folder) {
    // A folder that cannot be opened is passed over without a report. The empty name is what
    // parentOf gives for an entry directly under the root.
    const int descriptor = ::open(folder.empty() ? "/" : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor >= 0) {
        ::fsync(descriptor);
        ::close(descriptor);
    }
}

// "/a/b" gives "/a", "/a" gives an empty string and "a" gives ".".
std::string parentOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

// A write may take fewer bytes than offered, so the view moves on by the number taken and the rest
// is offered again.
bool writeAll(int descriptor, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(descriptor, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

} // namespace

// A value Width of type 4 with the bytes 1 and 0 becomes the line "Width" 4 "\x01\x00". A key
// without values still gets the header and END 0, which sets it apart from an empty file.
std::string formatKeyFile(const std::vector<Value>& values) {
    std::string text(header);
    for (const Value& value : values) {
        appendQuoted(text, value.name);
        text += ' ';
        text += std::to_string(value.type);
        text += ' ';
        appendQuoted(text, value.data);
        text += '\n';
    }
    text += "END " + std::to_string(values.size()) + "\n";
    return text;
}

bool parseKeyFile(std::string_view text, std::vector<Value>& values) {
    values.clear();
    if (parseValues(text, values))
        return true;
    // Lines read before the error have already been added, and callers must not see half a key.
    values.clear();
    return false;
}

// "My Key" becomes my%20key. Dots, slashes and the percent sign are escaped too, so a name cannot
// lead to another folder, clash with .lock or a .tmp ending, or share its encoding with a
// different name.
std::string encodeKeyName(std::string_view name) {
    std::string encoded;
    for (const char c : name) {
        const char folded = lowerAscii(c);
        if ((folded >= 'a' && folded <= 'z') || (folded >= '0' && folded <= '9') || folded == '_' || folded == '-') {
            encoded += folded;
        } else {
            const auto byte = static_cast<unsigned char>(c);
            if (byte == 0)
                return {};
            encoded += '%';
            encoded += hexDigits[byte >> 4];
            encoded += hexDigits[byte & 0xF];
        }
    }
    return encoded;
}

std::string currentUserFolder() {
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && config[0] == '/')
        return std::string(config) + "/korvalde";
    const char* home = std::getenv("HOME");
    if (!home || home[0] != '/') {
        // The entry lies in storage that getpwuid may reuse, so its folder is copied into the
        // returned string before anything else can ask for a user.
        const passwd* user = ::getpwuid(::getuid());
        home = user ? user->pw_dir : nullptr;
    }
    if (!home || home[0] != '/')
        return {};
    return std::string(home) + "/.config/korvalde";
}

FileKind fileKind(const std::string& path) {
    struct stat info;
    // Other errors, such as a denied search of a parent folder, must not pass for an absent file.
    if (::stat(path.c_str(), &info) != 0)
        return errno == ENOENT || errno == ENOTDIR ? FileKind::missing : FileKind::other;
    return S_ISREG(info.st_mode) ? FileKind::regular : FileKind::other;
}

ReadResult readKeyFile(const std::string& path, std::vector<Value>& values) {
    values.clear();
    // O_NONBLOCK keeps the open of a FIFO without a writer from hanging; the check on the open
    // descriptor then turns it away.
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (descriptor < 0)
        return errno == ENOENT || errno == ENOTDIR ? ReadResult::missing : ReadResult::failed;
    struct stat info;
    if (::fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(descriptor);
        return ReadResult::failed;
    }
    // Tested before the buffer is allocated, so an oversized file costs no memory.
    if (static_cast<std::uint64_t>(info.st_size) > maximumFileSize) {
        ::close(descriptor);
        return ReadResult::ok;
    }
    std::string text(static_cast<std::size_t>(info.st_size), '\0');
    std::size_t total = 0;
    bool failed = false;
    while (total < text.size()) {
        const ssize_t got = ::read(descriptor, text.data() + total, text.size() - total);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            failed = true;
            break;
        }
        if (got == 0)
            break;
        total += static_cast<std::size_t>(got);
    }
    ::close(descriptor);
    if (failed)
        return ReadResult::failed;
    // If the file got shorter after fstat, the unread tail of zero bytes is cut off before
    // parsing.
    text.resize(total);
    parseKeyFile(text, values);
    return ReadResult::ok;
}

bool writeKeyFile(const std::string& path, std::string_view text) {
    // One fixed temporary name per key: writers hold the folder lock, so a file already there is a leftover
    // from a killed writer. Only a regular leftover is removed; a link there is never followed nor written
    // through.
    const std::string temporary = path + ".tmp";
    constexpr int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    int descriptor = ::open(temporary.c_str(), flags, 0600);
    if (descriptor < 0 && errno == EEXIST) {
        struct stat info;
        if (::lstat(temporary.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || ::unlink(temporary.c_str()) != 0)
            return false;
        descriptor = ::open(temporary.c_str(), flags, 0600);
    }
    if (descriptor < 0)
        return false;
    // The contents must reach the disk before the rename, or a crash could leave the key's name on
    // an incomplete file.
    const bool written = writeAll(descriptor, text) && ::fsync(descriptor) == 0;
    // Closing comes first in the condition so that it happens even after a failed write. Any
    // failure here removes the temporary file and leaves the old key file in place.
    if (::close(descriptor) != 0 || !written || ::rename(temporary.c_str(), path.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    syncFolder(parentOf(path));
    return true;
}

// Climbs to the nearest existing folder and creates the rest on the way back: with only /a
// present, /a/b/c makes /a/b first. A relative path ends its climb at ".", which is its own
// parent.
bool makeFolders(const std::string& path) {
    struct stat info;
    if (::stat(path.c_str(), &info) == 0)
        return S_ISDIR(info.st_mode);
    const std::string parent = parentOf(path);
    if (parent != path && !parent.empty() && !makeFolders(parent))
        return false;
    // Another process may create the folder in between, so EEXIST is accepted and the last stat
    // decides whether it is a folder.
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    syncFolder(parent);
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The folder must exist already, since open creates only the lock file. Failure throws nothing, so
// callers have to ask locked().
FolderLock::FolderLock(const std::string& folder)
    // Never through a link: one planted there would have the lock create or open its target.
    : descriptor(::open((folder + "/.lock").c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600)) {
    if (descriptor < 0)
        return;
    // flock belongs to the opened file, and each FolderLock opens its own. Threads of one process
    // thus exclude each other, and a second lock taken while holding the first would wait forever.
    while (::flock(descriptor, LOCK_EX) != 0) {
        if (errno != EINTR) {
            ::close(descriptor);
            descriptor = -1;
            return;
        }
    }
}

// Closing the descriptor gives up the lock. The lock file stays, because after a removal two
// writers could hold locks on different files of that name.
FolderLock::~FolderLock() {
    if (descriptor >= 0)
        ::close(descriptor);
}

} // namespace platform::registry
