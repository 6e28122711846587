#pragma once
// The element access of hkArray and hkSmallArray, written inline at every user. Elements are plain data moved as
// bytes; no element is released here (owners release theirs first).
#include "Common/Base/Container/Array/hkArrayUtil.h"

#include <cstring>

template <typename T, typename Header> class hkArrayElements : public Header {
public:
    T& operator[](int i) { return data()[i]; }
    const T& operator[](int i) const { return data()[i]; }
    T* begin() { return data(); }
    T* end() { return data() + this->m_size; }
    const T* begin() const { return data(); }
    const T* end() const { return data() + this->m_size; }
    T& back() { return data()[this->m_size - 1]; }

    void popBack() { --this->m_size; }
    // Moves the last element into the hole; the order is not kept.
    void removeAt(int index) { data()[index] = data()[--this->m_size]; }
    void removeAtAndCopy(int index) {
        --this->m_size;
        std::memmove(static_cast<void*>(data() + index), data() + index + 1, sizeof(T) * (this->m_size - index));
    }
    void clear() { this->m_size = 0; }

protected:
    hkArrayElements() = default;
    explicit hkArrayElements(hkFinishLoadedObjectFlag flag) : Header(flag) {}
    ~hkArrayElements() = default;

    // Over a caller's buffer of capacity elements, the first size of them in use; the buffer is never freed.
    void useBuffer(T* buffer, int size, int capacity) {
        this->m_data = buffer;
        this->m_size = static_cast<decltype(this->m_size)>(size);
        this->m_capacityAndFlags =
            static_cast<decltype(this->m_capacityAndFlags)>(Header::DONT_DEALLOCATE_FLAG | capacity);
    }

    // Appends through grow (the slow path) when full; an element that cannot be stored is dropped after the
    // Error report. The element may live in the storage that growing frees, so it is copied first.
    template <typename Grow> void pushBackGrowing(const T& element, Grow grow) {
        if (this->m_size == this->getCapacity()) {
            const T copy = element;
            if (grow(*this, static_cast<int>(sizeof(T))) != HK_SUCCESS)
                return;
            data()[this->m_size++] = copy;
            return;
        }
        data()[this->m_size++] = element;
    }

    T* data() { return static_cast<T*>(this->m_data); }
    const T* data() const { return static_cast<const T*>(this->m_data); }
};
