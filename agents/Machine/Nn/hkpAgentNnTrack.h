#pragma once
// An island's agent track: the entries of every collidable pair in the island, packed four to a sector. All
// sectors but the last are full, so the track stays dense and a removal is one entry copied from its end.
#include "Collide/Agent/hkpAgentNnEntry.h"
#include "Common/Base/Container/Array/hkArray.h"

// 64-bit: four 144-byte entries make a 576-byte sector.
struct alignas(16) hkpAgentNnSector {
    static constexpr int ENTRIES_PER_SECTOR = 4;
    static constexpr int SECTOR_SIZE = ENTRIES_PER_SECTOR * hkpAgentNnEntry::ENTRY_SIZE;

    hkpAgentNnEntry* getEntryAt(int byteOffset) { return reinterpret_cast<hkpAgentNnEntry*>(data + byteOffset); }

    hkUint8 data[SECTOR_SIZE];
};
static_assert(sizeof(hkpAgentNnSector) == 576);

class hkpAgentNnTrack {
public:
    // Empty: no sectors, the last (absent) sector counted as full, the sector list in place.
    hkpAgentNnTrack() : bytesUsedInLastSector(hkpAgentNnSector::SECTOR_SIZE), sectors(m_inPlaceSectors, 0, 1) {}
    // Returns the sectors still held; the agents of their entries must have been destroyed before.
    ~hkpAgentNnTrack();
    hkpAgentNnTrack(const hkpAgentNnTrack&) = delete;
    hkpAgentNnTrack& operator=(const hkpAgentNnTrack&) = delete;

    bool isEmpty() const { return sectors.getSize() == 0; }
    int getNumEntries() const {
        const int n = sectors.getSize();
        return n == 0 ? 0
                      : (n - 1) * hkpAgentNnSector::ENTRIES_PER_SECTOR +
                            bytesUsedInLastSector / hkpAgentNnEntry::ENTRY_SIZE;
    }
    // Bytes in use in sector i.
    int getSectorSize(int i) const {
        return i == sectors.getSize() - 1 ? bytesUsedInLastSector : hkpAgentNnSector::SECTOR_SIZE;
    }

    // A multiple of the entry size, 144 to 576; 576 when the track is empty.
    int bytesUsedInLastSector;
    hkArray<hkpAgentNnSector*> sectors;

private:
    hkpAgentNnSector* m_inPlaceSectors[1];
};
