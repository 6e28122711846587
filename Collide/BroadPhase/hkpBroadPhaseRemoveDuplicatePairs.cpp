#include "Collide/BroadPhase/hkpBroadPhaseRemoveDuplicatePairs.h"

#include "Common/Base/Container/PointerMap/hkUint64HashMap.h"
#include "Common/Base/Memory/Thread/hkThreadMemory.h"

namespace {
// Below this many pairs in the smaller list a quadratic scan is cheaper than building a map.
constexpr int DUPLICATE_PAIRS_MAP_THRESHOLD = 32;

bool duplicatePairsEqual(const hkpBroadPhasePair& x, const hkpBroadPhasePair& y) {
    return (x.a == y.a && x.b == y.b) || (x.a == y.b && x.b == y.a);
}

// The two serials, the smaller in the low word, so that both orders of a pair give one key.
hkUint64 duplicatePairsKey(const hkpBroadPhasePair& p) {
    const hkUint64 s = static_cast<const hkpTypedBroadPhaseHandle*>(p.a)->getSerial();
    const hkUint64 t = static_cast<const hkpTypedBroadPhaseHandle*>(p.b)->getSerial();
    return s < t ? (s | t << 32) : (t | s << 32);
}

void duplicatePairsByScan(hkArray<hkpBroadPhasePair>& newPairs, hkArray<hkpBroadPhasePair>& delPairs) {
    int kept = 0;
    for (int r = 0; r < delPairs.getSize(); ++r) {
        int j = 0;
        while (j < newPairs.getSize() && !duplicatePairsEqual(newPairs[j], delPairs[r]))
            ++j;
        if (j < newPairs.getSize())
            newPairs.removeAtAndCopy(j);
        else
            delPairs[kept++] = delPairs[r];
    }
    delPairs.setSize(kept);
}

// False, with both lists untouched, when the stack area has no room for the map.
bool duplicatePairsByMap(hkArray<hkpBroadPhasePair>& newPairs, hkArray<hkpBroadPhasePair>& delPairs) {
    // The count of copies and the index of the first copy in separate halves, so no count can spill into the index.
    constexpr hkUint64 COUNT_MASK = 0xFFFFFFFFull;
    hkThreadMemory& memory = hkThreadMemory::getInstance();
    const int nbytes = hkUint64HashMap::getSizeInBytesFor(newPairs.getSize());
    void* buffer = memory.allocateStack(nbytes);
    if (!buffer)
        return false;
    {
        hkUint64HashMap map(buffer, nbytes);
        for (int i = 0; i < newPairs.getSize(); ++i) {
            const hkUint64 key = duplicatePairsKey(newPairs[i]);
            const int slot = map.findKey(key);
            if (slot != map.getCapacity()) {
                map.insert(key, map.getWithDefault(key, 0) + 1);
                newPairs[i].a = nullptr;
            } else {
                map.insert(key, hkUint64(i) << 32 | 1);
            }
        }
        int kept = 0;
        for (int j = 0; j < delPairs.getSize(); ++j) {
            const hkUint64 key = duplicatePairsKey(delPairs[j]);
            const int slot = map.findKey(key);
            if (slot == map.getCapacity()) {
                delPairs[kept++] = delPairs[j];
                continue;
            }
            const hkUint64 value = map.getWithDefault(key, 0);
            if ((value & COUNT_MASK) > 1) {
                map.insert(key, value - 1);
            } else {
                map.removeAt(slot);
                newPairs[int(value >> 32)].a = nullptr;
            }
        }
        delPairs.setSize(kept);
        kept = 0;
        for (int i = 0; i < newPairs.getSize(); ++i)
            if (newPairs[i].a)
                newPairs[kept++] = newPairs[i];
        newPairs.setSize(kept);
    }
    memory.deallocateStack(buffer);
    return true;
}
} // namespace

void hkpBroadPhaseRemoveDuplicatePairs(hkArray<hkpBroadPhasePair>& newPairs, hkArray<hkpBroadPhasePair>& delPairs) {
    const int smaller = newPairs.getSize() < delPairs.getSize() ? newPairs.getSize() : delPairs.getSize();
    if (smaller < DUPLICATE_PAIRS_MAP_THRESHOLD || !duplicatePairsByMap(newPairs, delPairs))
        duplicatePairsByScan(newPairs, delPairs);
}
