#pragma once
// Bytes kept in a chain of fixed-size sectors, so that appending never moves what was written.
#include "Common/Base/Container/Array/hkArray.h"

class hkMemoryTrack {
public:
    explicit hkMemoryTrack(int sectorSize = 512);
    ~hkMemoryTrack() { clear(); }

    hkMemoryTrack(const hkMemoryTrack&) = delete;
    hkMemoryTrack& operator=(const hkMemoryTrack&) = delete;

    // Fills the last sector and opens new ones as needed.
    void append(const void* data, int nbytes);
    // Copies nbytes starting at offset, across sector boundaries; the range must lie within the track.
    void read(void* out, int nbytes, int offset) const;
    // Frees every sector; the track is as new.
    void clear();
    // Appends the other track's contents and leaves it empty.
    void appendTrack(hkMemoryTrack& other);

    int getSize() const { return (m_sectors.getSize() - 1) * m_sectorSize + m_bytesUsedInLastSector; }
    int getSectorSize() const { return m_sectorSize; }

private:
    int m_sectorSize;
    // Equals the sector size while there is no sector, so that the first append opens one.
    int m_bytesUsedInLastSector;
    hkArray<char*> m_sectors;
};
