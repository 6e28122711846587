/*
 * Keeps text keys in a power-of-two table that is probed slot by slot. insert() doubles the table
 * through resizeTable() when it fills and leaves the placing to insertNoGrow(), while both lookups
 * go through findKey(). Single entries cannot be removed, so a probe may stop at the first empty
 * slot. Iterators are slot indices and lose their meaning once an insert grows the table.
 */
#include "Common/serialization/Util/hkStringMap.h"

#include "Common/Base/Memory/Thread/hkThreadMemory.h"

#include <cstring>

hkStringMapBase::hkStringMapBase()
    : m_block(nullptr), m_hashes(nullptr), m_keys(nullptr), m_values(nullptr), m_numElems(0), m_hashMod(-1) {
    // If this allocation fails, m_hashMod stays -1: the capacity is 0, findKey() returns 0 and
    // isValid(0) is false. The next insert() tries again.
    allocateSlots(INITIAL_CAPACITY);
}

hkStringMapBase::~hkStringMapBase() {
    freeSlots();
}

hkInt32 hkStringMapBase::hashString(const char* key) {
    hkUint32 h = 0;
    // "ab" gives 31 * 97 + 98 = 3105, which in 16 slots starts at slot 3105 & 15 = 1.
    for (const char* c = key; *c; ++c)
        h = 31u * h + static_cast<hkUint32>(static_cast<hkInt32>(static_cast<signed char>(*c)));
    return static_cast<hkInt32>(h & 0x7FFFFFFFu);
}

bool hkStringMapBase::allocateSlots(int capacity) {
    void* block = hkThreadMemory::getInstance().allocateChunk(capacity * BYTES_PER_SLOT, HK_MEMORY_CLASS_ARRAY);
    if (!block)
        return false;
    m_block = block;
    char* bytes = static_cast<char*>(m_block);
    // Pointers first, so that each array keeps its natural alignment.
    m_keys = reinterpret_cast<const char**>(bytes);
    // With 8-byte pointers and 16 slots the values start at byte 128 and the hashes at byte 256.
    m_values = reinterpret_cast<hkUlong*>(bytes + capacity * sizeof(const char*));
    m_hashes = reinterpret_cast<hkInt32*>(bytes + capacity * (sizeof(const char*) + sizeof(hkUlong)));
    m_hashMod = capacity - 1;
    m_numElems = 0;
    // Bytes of 0xFF make every hash -1, the empty mark. hashString() clears the top bit, so no
    // real hash can equal it.
    std::memset(m_hashes, 0xFF, capacity * sizeof(hkInt32));
    return true;
}

void hkStringMapBase::freeSlots() {
    if (m_block)
        hkThreadMemory::getInstance().deallocateChunk(m_block, getCapacity() * BYTES_PER_SLOT, HK_MEMORY_CLASS_ARRAY);
    m_block = nullptr;
}

void hkStringMapBase::resizeTable(int newCapacity) {
    void* oldBlock = m_block;
    const int oldCapacity = getCapacity();
    const int oldCount = m_numElems;
    const hkInt32* oldHashes = m_hashes;
    const char* const* oldKeys = m_keys;
    const hkUlong* oldValues = m_values;
    if (!allocateSlots(newCapacity)) {
        // Without new storage the map stays as it was.
        m_numElems = oldCount;
        return;
    }
    for (int i = 0; i < oldCapacity; ++i) {
        // The stored hash is used again, so growing never rereads the text to hash it.
        if (oldHashes[i] != -1)
            insertNoGrow(oldHashes[i], oldKeys[i], oldValues[i]);
    }
    hkThreadMemory::getInstance().deallocateChunk(oldBlock, oldCapacity * BYTES_PER_SLOT, HK_MEMORY_CLASS_ARRAY);
}

void hkStringMapBase::insertNoGrow(hkInt32 hash, const char* key, hkUlong value) {
    // The mask wraps the probe: in 16 slots a hash of 31 starts at slot 15 and goes on at slot 0.
    for (int i = hash & m_hashMod;; i = (i + 1) & m_hashMod) {
        if (m_hashes[i] == -1) {
            // After a failed growth one empty slot must stay, or a probe for an absent key would never end.
            if (m_numElems >= m_hashMod)
                return;
            ++m_numElems;
        } else if (m_hashes[i] != hash || std::strcmp(m_keys[i], key) != 0) {
            continue;
        }
        m_hashes[i] = hash;
        m_keys[i] = key;
        m_values[i] = value;
        return;
    }
}

// With 16 slots the ninth insert finds 15 < 2 * 8 and grows the table to 32 first, even if it only
// overwrites a key.
void hkStringMapBase::insert(const char* key, hkUlong value) {
    if (!m_block && !allocateSlots(INITIAL_CAPACITY))
        return;
    // Half full at most, so a probe always meets an empty slot.
    if (m_hashMod < 2 * m_numElems)
        resizeTable(2 * getCapacity());
    insertNoGrow(hashString(key), key, value);
}

int hkStringMapBase::findKey(const char* key) const {
    if (!m_block)
        return getCapacity();
    const hkInt32 hash = hashString(key);
    for (int i = hash & m_hashMod; m_hashes[i] != -1; i = (i + 1) & m_hashMod) {
        if (m_hashes[i] == hash && std::strcmp(m_keys[i], key) == 0)
            return i;
    }
    return getCapacity();
}

hkResult hkStringMapBase::get(const char* key, hkUlong* valueOut) const {
    const int i = findKey(key);
    if (!isValid(i))
        return HK_FAILURE;
    *valueOut = m_values[i];
    return HK_SUCCESS;
}

hkUlong hkStringMapBase::getWithDefault(const char* key, hkUlong defaultValue) const {
    const int i = findKey(key);
    return isValid(i) ? m_values[i] : defaultValue;
}

hkStringMapBase::Iterator hkStringMapBase::getIterator() const {
    return getNext(-1);
}

hkStringMapBase::Iterator hkStringMapBase::getNext(Iterator it) const {
    // Starting from -1 this reaches slot 0. The walk ends at getCapacity(), which isValid()
    // rejects.
    int i = it + 1;
    while (i <= m_hashMod && m_hashes[i] == -1)
        ++i;
    return i;
}

void hkStringMapBase::clear() {
    if (!m_block)
        return;
    std::memset(m_hashes, 0xFF, getCapacity() * sizeof(hkInt32));
    m_numElems = 0;
}
