/*
 * Copies bytes out of a memory track at a running position that reads and skips both advance.
 */
#include "Common/Base/System/Io/Reader/MemoryTrack/hkMemoryTrackStreamReader.h"

#include <algorithm>

hkMemoryTrackStreamReader::~hkMemoryTrackStreamReader() {
    if (m_memoryType == MEMORY_TAKE)
        delete m_track;
}

int hkMemoryTrackStreamReader::read(void* buffer, int nbytes) {
    if (!isOk() || nbytes <= 0)
        return 0;
    const int n = std::min(nbytes, m_track->getSize() - m_position);
    m_track->read(buffer, n, m_position);
    // With 10 bytes left, reading 16 returns 10 and ends 6 past the end.
    m_position += nbytes;
    return n;
}

int hkMemoryTrackStreamReader::skip(int nbytes) {
    m_position += nbytes;
    return nbytes;
}
