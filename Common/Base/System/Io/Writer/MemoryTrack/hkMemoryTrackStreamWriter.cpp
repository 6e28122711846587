/*
 * Forwards writes to the track's append, which returns no result, so nbytes is always reported.
 */
#include "Common/Base/System/Io/Writer/MemoryTrack/hkMemoryTrackStreamWriter.h"

hkMemoryTrackStreamWriter::~hkMemoryTrackStreamWriter() {
    if (m_ownership == TRACK_TAKE)
        delete m_track;
}

int hkMemoryTrackStreamWriter::write(const void* buffer, int nbytes) {
    m_track->append(buffer, nbytes);
    return nbytes;
}
