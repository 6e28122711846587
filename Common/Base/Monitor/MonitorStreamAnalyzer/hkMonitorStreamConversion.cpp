// Streams recorded in another process: their name words are ids that a string map turns back into names.
#include "Common/Base/Container/PointerMap/hkUint64HashMap.h"
#include "Common/Base/Monitor/MonitorStreamAnalyzer/hkMonitorStreamAnalyzer.h"
#include "Common/Base/Monitor/hkMonitorStream.h"

#include <cstring>

namespace {

// Bytes of the entry that starts with the command, 0 for a command outside the table.
int entrySize(char command) {
    // The command is the first character of the entry's name. The size 0 tells both walks below to
    // stop, because without a size they cannot find the next entry.
    switch (command) {
    case 'T':
    case 'E':
    case 'S':
    case 'l':
        return sizeof(hkMonitorStream::TimerCommand);
    case 'L':
        return sizeof(hkMonitorStream::TimerBeginListCommand);
    case 'M':
        return sizeof(hkMonitorStream::AddValueCommand);
    case 'P':
    case 'p':
    case 'N':
    case 'F':
        return sizeof(hkMonitorStream::Command);
    default:
        return 0;
    }
}

template <typename T> T load(const char* p) {
    T value;
    // Copying the bytes lets a value be read at an address that is not aligned for its type.
    std::memcpy(&value, p, sizeof(T));
    return value;
}

template <typename T> void store(char* p, T value) {
    std::memcpy(p, &value, sizeof(T));
}

void swap32At(char* p) {
    store(p, __builtin_bswap32(load<hkUint32>(p)));
}

// The name word at p resolved in place; false when its id has no name.
bool resolveName(char* p, const hkMonitorStreamStringMap& names, bool swapBytes) {
    // The address overwrites the id in the same bytes, so a stream can be converted only once: a
    // second pass would look up addresses as if they were ids.
    hkUint64 id = load<hkUint64>(p);
    if (swapBytes)
        id = __builtin_bswap64(id);
    const char* name = names.find(id);
    if (!name)
        return false;
    store(p, name);
    return true;
}

} // namespace

hkResult hkMonitorStreamAnalyzer::convertIdsToNames(char* streamStart, char* streamEnd,
                                                    const hkMonitorStreamStringMap& names, bool swapBytes) {
    for (char* p = streamStart; p < streamEnd;) {
        hkUint64 word = load<hkUint64>(p);
        if (swapBytes)
            word = __builtin_bswap64(word);
        // Words below 10 are filler, not ids. The word is written back in native order so that
        // later readers recognise it too: a swapped 0x0100000000000000 becomes 1.
        if (word < 10) {
            store(p, word);
            p += hkMonitorStream::FILLER_SIZE;
            continue;
        }
        if (!resolveName(p, names, swapBytes))
            return HK_FAILURE;
        // The command can be read only now, because the word pointed to no text until resolveName
        // replaced it.
        const char command = load<const char*>(p)[0];
        const int size = entrySize(command);
        // An entry cut off by the end of the stream is refused before its other fields are
        // touched. Entries converted up to this point stay converted after a failure.
        if (size == 0 || p + size > streamEnd)
            return HK_FAILURE;
        // Entries smaller than a TimerCommand are not swapped beyond their name word.
        if (size >= int(sizeof(hkMonitorStream::TimerCommand)) && swapBytes) {
            // Time stamps, or the value and its padding.
            swap32At(p + offsetof(hkMonitorStream::TimerCommand, m_time0));
            swap32At(p + offsetof(hkMonitorStream::TimerCommand, m_time1));
        }
        // A list entry carries a second name, that of its first split, which is an id as well and
        // needs the same conversion.
        if (command == 'L' &&
            !resolveName(p + offsetof(hkMonitorStream::TimerBeginListCommand, m_nameOfFirstSplit), names, swapBytes))
            return HK_FAILURE;
        p += size;
    }
    return HK_SUCCESS;
}

void hkMonitorStreamAnalyzer::extractStringMap(const char* streamStart, const char* streamEnd, hkUint64HashMap& map) {
    for (const char* p = streamStart; p < streamEnd;) {
        const hkUlong word = load<hkUlong>(p);
        if (word < 10) {
            p += hkMonitorStream::FILLER_SIZE;
            continue;
        }
        // The word is followed as a pointer, so a stream from another process must go through
        // convertIdsToNames first.
        const char* name = reinterpret_cast<const char*>(word);
        const int size = entrySize(name[0]);
        // The walk ends without an error here, and the map keeps the names gathered so far.
        if (size == 0 || p + size > streamEnd)
            return;
        map.insert(word, word);
        if (name[0] == 'L')
            map.insert(load<hkUlong>(p + offsetof(hkMonitorStream::TimerBeginListCommand, m_nameOfFirstSplit)),
                       load<hkUlong>(p + offsetof(hkMonitorStream::TimerBeginListCommand, m_nameOfFirstSplit)));
        p += size;
    }
}
