#pragma once
// Look-ahead for a walk over the entries of an agent track. A walk over a large island waits on memory more than it
// computes: the sectors, every pair's contact manager and both bodies lie apart on the heap. Each load is asked for
// as soon as its address is known: four pairs ahead the entry, two ahead its collidables and its manager, one ahead
// the motion states those collidables point to, so the loads overlap the work of this pair. Prefetches change no
// result.
#include "Collide/Agent/Collidable/hkpLinkedCollidable.h"
#include "agents/Machine/Nn/hkpAgentNnTrack.h"

#include <xmmintrin.h>

// Lines of a contact manager asked for: the largest manager, with its constraint and contact data, spans ten.
constexpr int HK_AGENT_NN_PREFETCH_MANAGER_LINES = 10;

// The compiler takes a function that only prefetches for one without effect and drops its calls (and a loop that
// only prefetches), so these are inlined and written out line by line. A pair may have no contact manager: no
// address is made from a null one.
[[gnu::always_inline]] inline void hkpAgentNnPrefetchLine(const void* address, int line) {
    if (address)
        _mm_prefetch(static_cast<const char*>(address) + 64 * line, _MM_HINT_T0);
}

// The entry `index` of a walk over entries laid four to a sector from `sectors[0]`.
[[gnu::always_inline]] inline hkpAgentNnEntry* hkpAgentNnWalkEntry(hkpAgentNnSector* const* sectors, int index) {
    return sectors[index / hkpAgentNnSector::ENTRIES_PER_SECTOR]->getEntryAt(
        (index % hkpAgentNnSector::ENTRIES_PER_SECTOR) * hkpAgentNnEntry::ENTRY_SIZE);
}

// Asks for what the pairs after `index` will read; nothing past the walk's last entry is looked at.
[[gnu::always_inline]] inline void hkpAgentNnPrefetchPairsAhead(hkpAgentNnSector* const* sectors, int numEntries,
                                                                int index) {
    if (index + 4 < numEntries) {
        const hkpAgentNnEntry* entry = hkpAgentNnWalkEntry(sectors, index + 4);
        hkpAgentNnPrefetchLine(entry, 0);
        hkpAgentNnPrefetchLine(entry, 1);
        hkpAgentNnPrefetchLine(entry, 2);
    }
    if (index + 2 < numEntries) {
        const hkpAgentNnEntry* entry = hkpAgentNnWalkEntry(sectors, index + 2);
        for (int line = 0; line < HK_AGENT_NN_PREFETCH_MANAGER_LINES; line++)
            hkpAgentNnPrefetchLine(entry->contactMgr, line);
        hkpAgentNnPrefetchLine(entry->collidableA, 0);
        hkpAgentNnPrefetchLine(entry->collidableB, 0);
    }
    if (index + 1 < numEntries) {
        const hkpAgentNnEntry* entry = hkpAgentNnWalkEntry(sectors, index + 1);
        for (const hkTransform* motion : {entry->collidableA->motion, entry->collidableB->motion}) {
            hkpAgentNnPrefetchLine(motion, 0);
            hkpAgentNnPrefetchLine(motion, 1);
            hkpAgentNnPrefetchLine(motion, 2);
        }
    }
}
