/*
 * Binds the element operations of the shared base to the small array's own grow, reserve and free
 * functions; the last two take sizeof(T) because they are untyped.
 */
#pragma once
// The compact dynamic array: 16-bit size and capacity word (capacity up to 0x3FFF).
#include "Common/Base/Container/Array/hkArrayElements.h"

template <typename T> class hkSmallArray : public hkArrayElements<T, hkSmallArrayBase> {
public:
    hkSmallArray() = default;
    hkSmallArray(T* buffer, int size, int capacity) { this->useBuffer(buffer, size, capacity); }
    ~hkSmallArray() { hkSmallArrayFreeStorage(*this, sizeof(T)); }

    // A memberwise copy would leave two arrays freeing the same storage.
    hkSmallArray(const hkSmallArray&) = delete;
    hkSmallArray& operator=(const hkSmallArray&) = delete;

    void pushBack(const T& element) { this->pushBackGrowing(element, hkSmallArrayGrow); }
    hkResult reserveExactly(int n) { return hkSmallArrayReserveExactly(*this, n, sizeof(T)); }
};
