/*
 * Orders a collidable's collision entries and searches them for a pair. An agent entry stores its
 * position in both bodies' lists, so reordering a list means rewriting those positions.
 */
#include "Collide/Agent/Collidable/hkpLinkedCollidable.h"
#include "Collide/Agent/hkpAgentNnEntry.h"
#include "Common/Base/Container/Array/hkQuickSort.h"

namespace {
bool linkedCollidableLessByPartner(const hkpCollisionEntry& a, const hkpCollisionEntry& b) {
    return a.partner->broadPhaseHandle.id < b.partner->broadPhaseHandle.id;
}
} // namespace

void hkpLinkedCollidable::sortEntries() {
    const int n = collisionEntries.getSize();
    if (n > 1)
        hkQuickSortInPlace(collisionEntries.begin(), 0, n - 1, linkedCollidableLessByPartner);
    for (int i = 0; i < n; i++) {
        hkpAgentNnEntry* entry = collisionEntries[i].agentEntry;
        // This collidable may be either side of the pair; only its own side's index changes, since
        // the partner's list was not reordered.
        if (entry->collidableB == this)
            entry->indexInB = static_cast<hkUint16>(i);
        else
            entry->indexInA = static_cast<hkUint16>(i);
    }
}

void hkpLinkedCollidable::getCollisionEntriesSorted(hkArray<hkpCollisionEntry>& out) const {
    const int n = collisionEntries.getSize();
    out.clear();
    // When the buffer cannot grow, out stays empty, which looks the same as having no entries.
    if (out.getCapacity() < n && out.reserveExactly(n) != HK_SUCCESS)
        return;
    for (int i = 0; i < n; i++)
        out.pushBack(collisionEntries[i]);
    // Only the copy is sorted, so the back indices into collisionEntries stay valid.
    if (n >= 2 && s_isOwnerFixed && s_isOwnerFixed(*this))
        hkQuickSortInPlace(out.begin(), 0, n - 1, linkedCollidableLessByPartner);
}

hkpAgentNnEntry* hkpAgentNnMachineFindAgent(const hkpLinkedCollidable* collA, const hkpLinkedCollidable* collB) {
    const hkpLinkedCollidable* shorter = collA;
    const hkpLinkedCollidable* other = collB;
    if (collB->collisionEntries.getSize() < collA->collisionEntries.getSize()) {
        shorter = collB;
        other = collA;
    }
    for (const hkpCollisionEntry& e : shorter->collisionEntries) {
        if (e.partner == other)
            return e.agentEntry;
    }
    return nullptr;
}
