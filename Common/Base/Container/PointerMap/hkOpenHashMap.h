#pragma once
// Open addressing with linear probing, shared by the 32-bit and 64-bit maps: at most half the slots are full,
// the capacity doubles, and removal shifts entries back so that no deletion marks are left.
#include "Common/Base/Memory/Memory/hkMemory.h"
#include "Common/Base/Memory/Thread/hkThreadMemory.h"

template <typename Key, typename Value> class hkOpenHashMap {
public:
    // A slot holding this key is empty, so the key itself cannot be stored.
    static constexpr Key EMPTY_KEY = static_cast<Key>(~Key(0));
    // Bit of the count word: the slots are a caller's buffer, never freed.
    static constexpr hkUint32 DONT_DEALLOCATE_FLAG = 0x80000000u;

    struct Slot {
        Key key;
        Value value;
    };

    hkOpenHashMap() { allocateEmpty(MIN_CAPACITY); }
    // Over a caller's buffer of nbytes; the map moves to its own storage on its first resize.
    hkOpenHashMap(void* buffer, int nbytes)
        : m_slots(static_cast<Slot*>(buffer)), m_count(DONT_DEALLOCATE_FLAG),
          m_mask(static_cast<hkUint32>(nbytes / int(sizeof(Slot))) - 1) {
        markAllEmpty();
    }
    ~hkOpenHashMap() { freeSlots(); }

    hkOpenHashMap(const hkOpenHashMap&) = delete;
    hkOpenHashMap& operator=(const hkOpenHashMap&) = delete;

    // 1 when the key was new, 0 when its value was overwritten.
    // The empty-slot key is refused (0), as storing it would look like an empty slot.
    int insert(Key key, Value value) {
        if (key == EMPTY_KEY)
            return 0;
        // The second test grows the one-slot stand-in a map gets when its first slots could not be allocated.
        if (2 * getSize() > static_cast<int>(m_mask) || getSize() >= static_cast<int>(m_mask))
            resize(getCapacity() < MIN_CAPACITY ? MIN_CAPACITY : 2 * getCapacity());
        hkUint32 i = homeSlot(key);
        while (m_slots[i].key != EMPTY_KEY && m_slots[i].key != key)
            i = (i + 1) & m_mask;
        int isNew = 0;
        if (m_slots[i].key == EMPTY_KEY) {
            // A failed resize leaves the map fuller than half; one empty slot must stay to end every probe.
            if (getSize() >= static_cast<int>(m_mask))
                return 0;
            m_count++;
            isNew = 1;
        }
        m_slots[i].key = key;
        m_slots[i].value = value;
        return isNew;
    }

    // The slot index of the key, or the capacity when it is absent.
    int findKey(Key key) const {
        for (hkUint32 i = homeSlot(key);; i = (i + 1) & m_mask) {
            if (m_slots[i].key == EMPTY_KEY)
                return getCapacity();
            if (m_slots[i].key == key)
                return static_cast<int>(i);
        }
    }

    Value getWithDefault(Key key, Value defaultValue) const {
        const int i = findKey(key);
        return i == getCapacity() ? defaultValue : m_slots[i].value;
    }

    // HK_SUCCESS when removed, HK_FAILURE when the key was absent.
    hkResult remove(Key key) {
        const int i = findKey(key);
        if (i == getCapacity())
            return HK_FAILURE;
        removeAt(i);
        return HK_SUCCESS;
    }

    void removeAt(int index) {
        m_count--;
        hkUint32 hole = static_cast<hkUint32>(index);
        m_slots[hole].key = EMPTY_KEY;
        for (hkUint32 j = (hole + 1) & m_mask; m_slots[j].key != EMPTY_KEY; j = (j + 1) & m_mask) {
            // An entry whose home lies cyclically in (hole, j] is still reachable where it is.
            const hkUint32 home = homeSlot(m_slots[j].key);
            const bool reachable = ((j - home) & m_mask) < ((j - hole) & m_mask);
            if (!reachable) {
                m_slots[hole] = m_slots[j];
                m_slots[j].key = EMPTY_KEY;
                hole = j;
            }
        }
    }

    // Empties every slot; the ownership bit is kept.
    void clear() {
        markAllEmpty();
        m_count &= DONT_DEALLOCATE_FLAG;
    }

    // What the memory manager really reserves for the slots, for statistics.
    int getSizeInMemory() const { return hkMemory::getInstance().getAllocatedSize(slotBytes(getCapacity())); }

    int getSize() const { return static_cast<int>(m_count & ~DONT_DEALLOCATE_FLAG); }
    int getCapacity() const { return static_cast<int>(m_mask + 1); }
    bool ownsSlots() const { return (m_count & DONT_DEALLOCATE_FLAG) == 0; }
    Key getKeyAt(int index) const { return m_slots[index].key; }
    Value getValueAt(int index) const { return m_slots[index].value; }

protected:
    static constexpr int MIN_CAPACITY = 8;

    // Every bit of the key reaches the slot: keys that differ only in their high word (pair keys of one body),
    // in their lowest bits (consecutive serials) or not there at all (aligned pointers) still spread.
    hkUint32 homeSlot(Key key) const {
        hkUint64 h = static_cast<hkUint64>(key);
        h ^= h >> 33;
        h *= 0xFF51AFD7ED558CCDull;
        h ^= h >> 33;
        h *= 0xC4CEB9FE1A85EC53ull;
        h ^= h >> 33;
        return static_cast<hkUint32>(h) & m_mask;
    }

    static int slotBytes(int capacity) { return capacity * int(sizeof(Slot)); }

    // Rehashes into newCapacity owned slots; on an allocation failure, or a size whose bytes do not fit an int, the
    // map stays as it was.
    void resize(int newCapacity) {
        if (newCapacity <= 0 || newCapacity > 0x7FFFFFFF / int(sizeof(Slot)))
            return;
        Slot* oldSlots = m_slots;
        const int oldCapacity = getCapacity();
        const bool ownedOld = ownsSlots();
        auto* slots = static_cast<Slot*>(
            hkThreadMemory::getInstance().allocateChunk(slotBytes(newCapacity), HK_MEMORY_CLASS_ARRAY));
        if (!slots)
            return;
        m_slots = slots;
        m_mask = static_cast<hkUint32>(newCapacity - 1);
        m_count = 0;
        markAllEmpty();
        for (int i = 0; i < oldCapacity; ++i)
            if (oldSlots[i].key != EMPTY_KEY)
                insert(oldSlots[i].key, oldSlots[i].value);
        if (ownedOld)
            hkThreadMemory::getInstance().deallocateChunk(oldSlots, slotBytes(oldCapacity), HK_MEMORY_CLASS_ARRAY);
    }

private:
    // Without memory the map starts on a shared empty slot that it never owns or writes: it finds nothing,
    // refuses every key, and tries to grow again on the next insertion.
    void allocateEmpty(int capacity) {
        m_slots =
            static_cast<Slot*>(hkThreadMemory::getInstance().allocateChunk(slotBytes(capacity), HK_MEMORY_CLASS_ARRAY));
        if (!m_slots) {
            m_slots = s_noSlots;
            m_count = DONT_DEALLOCATE_FLAG;
            m_mask = 0;
            return;
        }
        m_count = 0;
        m_mask = static_cast<hkUint32>(capacity - 1);
        markAllEmpty();
    }
    void markAllEmpty() {
        if (m_slots == s_noSlots)
            return;
        for (int i = 0; i < getCapacity(); ++i)
            m_slots[i].key = EMPTY_KEY;
    }

    static inline Slot s_noSlots[1] = {{EMPTY_KEY, Value()}};
    void freeSlots() {
        if (ownsSlots())
            hkThreadMemory::getInstance().deallocateChunk(m_slots, slotBytes(getCapacity()), HK_MEMORY_CLASS_ARRAY);
    }

    Slot* m_slots;
    // Number of entries; bit 31 marks slots that are not owned.
    hkUint32 m_count;
    hkUint32 m_mask;
};
