#pragma once
// Reads a memory track from its start. Reading past the end makes the reader not ok.
#include "Common/Base/System/Io/Reader/hkStreamReader.h"
#include "Common/Base/System/Io/Util/hkMemoryTrack.h"

class hkMemoryTrackStreamReader : public hkStreamReader {
public:
    enum MemoryType { MEMORY_COPY = 0, MEMORY_TAKE = 1, MEMORY_INPLACE = 2 };

    // With MEMORY_TAKE the track (made with new) is deleted with the reader; otherwise it stays the caller's.
    hkMemoryTrackStreamReader(const hkMemoryTrack* track, MemoryType memoryType)
        : m_track(track), m_position(0), m_memoryType(memoryType) {}
    ~hkMemoryTrackStreamReader() override;

    bool isOk() const override { return m_track->getSize() >= m_position; }
    // Copies what is left of nbytes; the position moves by all nbytes.
    int read(void* buffer, int nbytes) override;
    int skip(int nbytes) override;
    int tell() const override { return m_position; }

private:
    const hkMemoryTrack* m_track;
    int m_position;
    MemoryType m_memoryType;
};
