#pragma once
// A map from zero-terminated text to a pointer-sized value, open addressing with linear probing. Keys are not
// copied: the map keeps the caller's text pointer, which must outlive the entry. The hashes, key pointers and
// values are three parallel arrays in one block from thread memory.
#include "Common/Base/Types/hkBaseTypes.h"

#include <type_traits>

class hkStringMapBase {
public:
    using Iterator = int;
    static constexpr int INITIAL_CAPACITY = 16;
    static constexpr int BYTES_PER_SLOT = sizeof(hkInt32) + sizeof(const char*) + sizeof(hkUlong);

    hkStringMapBase();
    ~hkStringMapBase();
    hkStringMapBase(const hkStringMapBase&) = delete;
    hkStringMapBase& operator=(const hkStringMapBase&) = delete;

    // 31 h + c over the signed characters, kept positive; computed in 32 bits.
    static hkInt32 hashString(const char* key);

    // Adds, or overwrites the entry whose key compares equal (key pointer and value both replaced). When the table
    // cannot grow, a new key is dropped once only one empty slot is left.
    void insert(const char* key, hkUlong value);
    hkResult get(const char* key, hkUlong* valueOut) const;
    hkUlong getWithDefault(const char* key, hkUlong defaultValue) const;
    // The slot of the key, or getCapacity() when absent.
    int findKey(const char* key) const;

    Iterator getIterator() const;
    Iterator getNext(Iterator it) const;
    bool isValid(Iterator it) const { return it <= m_hashMod; }
    const char* getKey(Iterator it) const { return m_keys[it]; }
    hkUlong getValue(Iterator it) const { return m_values[it]; }

    void clear();
    int getSize() const { return m_numElems; }
    int getCapacity() const { return m_hashMod + 1; }

private:
    bool allocateSlots(int capacity);
    void freeSlots();
    void resizeTable(int newCapacity);
    void insertNoGrow(hkInt32 hash, const char* key, hkUlong value);

    // One block: hashes (-1 marks an empty slot), then key pointers, then values.
    void* m_block;
    hkInt32* m_hashes;
    const char** m_keys;
    hkUlong* m_values;
    int m_numElems;
    int m_hashMod;
};

// The typed face over pointer-sized values.
template <typename V> class hkStringMap : public hkStringMapBase {
public:
    static_assert(sizeof(V) <= sizeof(hkUlong));

    void insert(const char* key, V value) { hkStringMapBase::insert(key, toWord(value)); }
    hkResult get(const char* key, V* valueOut) const {
        hkUlong word = 0;
        const hkResult result = hkStringMapBase::get(key, &word);
        if (result == HK_SUCCESS)
            *valueOut = fromWord(word);
        return result;
    }
    V getWithDefault(const char* key, V defaultValue) const {
        return fromWord(hkStringMapBase::getWithDefault(key, toWord(defaultValue)));
    }
    V getValue(Iterator it) const { return fromWord(hkStringMapBase::getValue(it)); }

private:
    static hkUlong toWord(V v) {
        if constexpr ((std::is_pointer_v<V>))
            return reinterpret_cast<hkUlong>(v);
        else
            return static_cast<hkUlong>(v);
    }
    static V fromWord(hkUlong w) {
        if constexpr ((std::is_pointer_v<V>))
            return reinterpret_cast<V>(w);
        else
            return static_cast<V>(w);
    }
};
