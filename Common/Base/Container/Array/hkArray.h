#pragma once
// The physics engine's dynamic array. Elements are plain data moved as bytes; the array frees its own storage
// only, never a caller's buffer, and releases no element (owners release theirs first).
#include "Common/Base/Container/Array/hkArrayUtil.h"

#include <cstring>

template <typename T> class hkArray : public hkArrayBase {
public:
    hkArray() = default;
    // Over a caller's buffer of capacity elements, the first size of them in use; the buffer is never freed.
    hkArray(T* buffer, int size, int capacity) {
        m_data = buffer;
        m_size = size;
        m_capacityAndFlags = DONT_DEALLOCATE_FLAG | capacity;
    }
    ~hkArray() { hkArrayFreeStorage(*this, sizeof(T)); }

    hkArray(const hkArray&) = delete;
    hkArray& operator=(const hkArray&) = delete;

    T& operator[](int i) { return data()[i]; }
    const T& operator[](int i) const { return data()[i]; }
    T* begin() { return data(); }
    T* end() { return data() + m_size; }
    const T* begin() const { return data(); }
    const T* end() const { return data() + m_size; }
    T& back() { return data()[m_size - 1]; }

    // An element that cannot be stored (the array cannot grow) is dropped after the Error report.
    void pushBack(const T& element) {
        if (m_size == getCapacity()) {
            // The element may live in the storage that growing frees.
            const T copy = element;
            if (hkArrayGrow(*this, sizeof(T)) != HK_SUCCESS)
                return;
            data()[m_size++] = copy;
            return;
        }
        data()[m_size++] = element;
    }
    void popBack() { --m_size; }
    // Moves the last element into the hole; the order is not kept.
    void removeAt(int index) { data()[index] = data()[--m_size]; }
    void removeAtAndCopy(int index) {
        --m_size;
        std::memmove(static_cast<void*>(data() + index), data() + index + 1, sizeof(T) * (m_size - index));
    }
    void clear() { m_size = 0; }

    // Room for at least n elements, doubling the capacity when it must grow.
    hkResult reserve(int n) {
        if (getCapacity() >= n)
            return HK_SUCCESS;
        const int doubled = getCapacity() > CAPACITY_MASK / 2 ? CAPACITY_MASK : 2 * getCapacity();
        return hkArrayReserveExactly(*this, n > doubled ? n : doubled, sizeof(T));
    }
    hkResult reserveExactly(int n) { return hkArrayReserveExactly(*this, n, sizeof(T)); }
    // New elements are not initialised.
    hkResult setSize(int n) {
        if (reserve(n) != HK_SUCCESS)
            return HK_FAILURE;
        m_size = n;
        return HK_SUCCESS;
    }

    hkResult insertAt(int index, const T& element) {
        const T copy = element;
        return hkArraySplice(*this, sizeof(T), index, 0, &copy, 1);
    }
    hkResult insertRangeAt(int index, const T* source, int n) {
        return hkArraySplice(*this, sizeof(T), index, 0, source, n);
    }
    hkResult spliceInto(int index, int numToRemove, const T* source, int numToInsert) {
        return hkArraySplice(*this, sizeof(T), index, numToRemove, source, numToInsert);
    }
    void swap(hkArray& other) { hkArraySwap(*this, other); }

private:
    T* data() { return static_cast<T*>(m_data); }
    const T* data() const { return static_cast<const T*>(m_data); }
};
