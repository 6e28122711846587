/*
 * Adds ownership and growth to the inline element access of its base class. Operations that may
 * need new storage pass the untyped header and the element size to the shared functions of
 * hkArrayUtil, so little code is repeated per element type. Failures come back as hkResult, except
 * in pushBack, which returns nothing.
 */
#pragma once
// The physics engine's dynamic array; it frees its own storage only, never a caller's buffer.
#include "Common/Base/Container/Array/hkArrayElements.h"

template <typename T> class hkArray : public hkArrayElements<T, hkArrayBase> {
public:
    hkArray() = default;
    explicit hkArray(hkFinishLoadedObjectFlag flag) : hkArrayElements<T, hkArrayBase>(flag) {}
    hkArray(T* buffer, int size, int capacity) { this->useBuffer(buffer, size, capacity); }
    ~hkArray() { hkArrayFreeStorage(*this, sizeof(T)); }

    hkArray(const hkArray&) = delete;
    hkArray& operator=(const hkArray&) = delete;

    void pushBack(const T& element) { this->pushBackGrowing(element, hkArrayGrow); }

    // Room for at least n elements, doubling the capacity when it must grow.
    hkResult reserve(int n) {
        const int capacity = this->getCapacity();
        if (capacity >= n)
            return HK_SUCCESS;
        // Comparing with half the mask keeps the doubling within the capacity bits. From capacity
        // 8, a request for 9 gives 16 and a request for 40 gives 40.
        const int doubled = capacity > hkArrayBase::CAPACITY_MASK / 2 ? hkArrayBase::CAPACITY_MASK : 2 * capacity;
        return hkArrayReserveExactly(*this, n > doubled ? n : doubled, sizeof(T));
    }
    hkResult reserveExactly(int n) { return hkArrayReserveExactly(*this, n, sizeof(T)); }
    // New elements are not initialised.
    hkResult setSize(int n) {
        if (reserve(n) != HK_SUCCESS)
            return HK_FAILURE;
        // A smaller n only lowers the size; the storage is kept.
        this->m_size = n;
        return HK_SUCCESS;
    }

    hkResult insertAt(int index, const T& element) {
        // The element may lie in this array, where growing or shifting the tail would destroy it
        // before it is stored.
        const T copy = element;
        return hkArraySplice(*this, sizeof(T), index, 0, &copy, 1);
    }
    // Unlike insertAt, this takes no copy, so source must lie outside the array.
    hkResult insertRangeAt(int index, const T* source, int n) {
        return hkArraySplice(*this, sizeof(T), index, 0, source, n);
    }
    hkResult spliceInto(int index, int numToRemove, const T* source, int numToInsert) {
        return hkArraySplice(*this, sizeof(T), index, numToRemove, source, numToInsert);
    }
    void swap(hkArray& other) { hkArraySwap(*this, other); }
};
