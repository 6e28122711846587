#pragma once
// The compact dynamic array: 16-bit size and capacity word (capacity up to 0x3FFF).
#include "Common/Base/Container/Array/hkArrayUtil.h"

#include <cstring>

template <typename T> class hkSmallArray : public hkSmallArrayBase {
public:
    hkSmallArray() = default;
    // Over a caller's buffer of capacity elements, the first size of them in use; the buffer is never freed.
    hkSmallArray(T* buffer, int size, int capacity) {
        m_data = buffer;
        m_size = static_cast<hkUint16>(size);
        m_capacityAndFlags = static_cast<hkUint16>(DONT_DEALLOCATE_FLAG | capacity);
    }
    ~hkSmallArray() { hkSmallArrayFreeStorage(*this, sizeof(T)); }

    hkSmallArray(const hkSmallArray&) = delete;
    hkSmallArray& operator=(const hkSmallArray&) = delete;

    T& operator[](int i) { return data()[i]; }
    const T& operator[](int i) const { return data()[i]; }
    T* begin() { return data(); }
    T* end() { return data() + m_size; }

    // An element that cannot be stored (the array cannot grow) is dropped after the Error report.
    void pushBack(const T& element) {
        const T copy = element;
        if (m_size == getCapacity() && hkSmallArrayGrow(*this, sizeof(T)) != HK_SUCCESS)
            return;
        data()[m_size++] = copy;
    }
    void popBack() { --m_size; }
    void removeAt(int index) { data()[index] = data()[--m_size]; }
    void removeAtAndCopy(int index) {
        --m_size;
        std::memmove(static_cast<void*>(data() + index), data() + index + 1, sizeof(T) * (m_size - index));
    }
    void clear() { m_size = 0; }
    hkResult reserveExactly(int n) { return hkSmallArrayReserveExactly(*this, n, sizeof(T)); }

private:
    T* data() { return static_cast<T*>(m_data); }
    const T* data() const { return static_cast<const T*>(m_data); }
};
