#pragma once
// Look-ahead for a walk over the entries of an agent track. A walk over a large island waits on memory more than it
// computes: the sectors, every pair's contact manager and both bodies lie apart on the heap. Each load is asked for
// as soon as its address is known: four pairs ahead the entry, two ahead its collidables and its manager, one ahead
// the motion states those collidables point to, so the loads overlap the work of this pair. Prefetches change no
// result.
#include "Collide/Agent/Collidable/hkpLinkedCollidable.h"
#include "agents/Machine/Nn/hkpAgentNnTrack.h"

#include <utility>
#include <xmmintrin.h>

// Lines of a contact manager asked for: the largest manager, with its constraint and contact data, spans ten.
constexpr int HK_AGENT_NN_PREFETCH_MANAGER_LINES = 10;

// The compiler takes a function that only prefetches for one without effect and drops its calls (and a loop that
// only prefetches), so these are inlined and written out line by line. A pair may have no contact manager: no
// address is made from a null one.
template <int... Lines>
[[gnu::always_inline]] inline void hkpAgentNnPrefetchLines(const void* address, std::integer_sequence<int, Lines...>) {
    (_mm_prefetch(static_cast<const char*>(address) + 64 * Lines, _MM_HINT_T0), ...);
}

// The first numLines lines from the address; null asks for nothing. One test for all the lines: the walk asks for
// a dozen lines a pair, and a test each added a third to the look-ahead's instructions.
template <int numLines> [[gnu::always_inline]] inline void hkpAgentNnPrefetchLines(const void* address) {
    if (address)
        hkpAgentNnPrefetchLines(address, std::make_integer_sequence<int, numLines>());
}

// The entry `index` (never negative) of a walk over entries laid four to a sector from `sectors[0]`. Unsigned: a
// shift and a mask, where a signed division by four takes a correction for negative numbers at every use.
[[gnu::always_inline]] inline hkpAgentNnEntry* hkpAgentNnWalkEntry(hkpAgentNnSector* const* sectors, int index) {
    const unsigned u = static_cast<unsigned>(index);
    return sectors[u / hkpAgentNnSector::ENTRIES_PER_SECTOR]->getEntryAt(
        int(u % hkpAgentNnSector::ENTRIES_PER_SECTOR) * hkpAgentNnEntry::ENTRY_SIZE);
}

// Asks for what the pairs after `index` will read; nothing past the walk's last entry is looked at.
[[gnu::always_inline]] inline void hkpAgentNnPrefetchPairsAhead(hkpAgentNnSector* const* sectors, int numEntries,
                                                                int index) {
    if (index + 4 < numEntries)
        hkpAgentNnPrefetchLines<3>(hkpAgentNnWalkEntry(sectors, index + 4));
    if (index + 2 < numEntries) {
        const hkpAgentNnEntry* entry = hkpAgentNnWalkEntry(sectors, index + 2);
        hkpAgentNnPrefetchLines<HK_AGENT_NN_PREFETCH_MANAGER_LINES>(entry->contactMgr);
        hkpAgentNnPrefetchLines<1>(entry->collidableA);
        hkpAgentNnPrefetchLines<1>(entry->collidableB);
    }
    if (index + 1 < numEntries) {
        const hkpAgentNnEntry* entry = hkpAgentNnWalkEntry(sectors, index + 1);
        hkpAgentNnPrefetchLines<3>(entry->collidableA->motion);
        hkpAgentNnPrefetchLines<3>(entry->collidableB->motion);
    }
}
