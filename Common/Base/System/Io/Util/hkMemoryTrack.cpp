/*
 * Stores a growing byte sequence in sectors of one fixed size, so appending never moves earlier
 * bytes. Every sector but the last is full, which lets read find an offset by division alone.
 */
#include "Common/Base/System/Io/Util/hkMemoryTrack.h"

#include "Common/Base/Memory/Thread/hkThreadMemory.h"

#include <algorithm>
#include <cstring>

// A last sector that counts as full makes the first append allocate one, with no special case for
// an empty track.
hkMemoryTrack::hkMemoryTrack(int sectorSize) : m_sectorSize(sectorSize), m_bytesUsedInLastSector(sectorSize) {}

void hkMemoryTrack::append(const void* data, int nbytes) {
    const char* in = static_cast<const char*>(data);
    while (nbytes > 0) {
        if (m_bytesUsedInLastSector == m_sectorSize) {
            auto* sector =
                static_cast<char*>(hkThreadMemory::getInstance().allocateChunk(m_sectorSize, HK_MEMORY_CLASS_STREAM));
            if (!sector)
                return;
            m_sectors.pushBack(sector);
            m_bytesUsedInLastSector = 0;
        }
        // With 8-byte sectors and 5 bytes used, appending 10 copies 3 here, then 7 into a new
        // sector.
        const int n = std::min(nbytes, m_sectorSize - m_bytesUsedInLastSector);
        std::memcpy(m_sectors.back() + m_bytesUsedInLastSector, in, static_cast<size_t>(n));
        m_bytesUsedInLastSector += n;
        in += n;
        nbytes -= n;
    }
}

void hkMemoryTrack::read(void* out, int nbytes, int offset) const {
    char* o = static_cast<char*>(out);
    // Offset 20 with 16-byte sectors is byte 4 of sector 1. The range is not checked here, so
    // callers must keep it inside the track.
    int sector = offset / m_sectorSize;
    int within = offset % m_sectorSize;
    while (nbytes > 0) {
        const int n = std::min(nbytes, m_sectorSize - within);
        std::memcpy(o, m_sectors[sector] + within, static_cast<size_t>(n));
        o += n;
        nbytes -= n;
        sector++;
        within = 0;
    }
}

void hkMemoryTrack::clear() {
    for (char* sector : m_sectors)
        hkThreadMemory::getInstance().deallocateChunk(sector, m_sectorSize, HK_MEMORY_CLASS_STREAM);
    hkArrayFreeStorage(m_sectors, sizeof(char*));
    m_sectors.m_size = 0;
    m_bytesUsedInLastSector = m_sectorSize;
}

void hkMemoryTrack::appendTrack(hkMemoryTrack& other) {
    const int numSectors = other.m_sectors.getSize();
    for (int i = 0; i < numSectors; ++i) {
        // Bytes are copied, not sectors handed over, since this track's last sector may be partly
        // filled.
        const int used = i + 1 == numSectors ? other.m_bytesUsedInLastSector : other.m_sectorSize;
        append(other.m_sectors[i], used);
    }
    other.clear();
}
