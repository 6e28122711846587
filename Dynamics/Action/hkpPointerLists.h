#pragma once
// Searches over the short, unordered pointer arrays that tie actions, bodies and their notes together.
#include <algorithm>

// Takes the first occurrence of item out of the array; the last entry moves into its slot. False when there is none.
template <typename Array, typename T> bool hkpPointerListRemoveFirst(Array& array, const T* item) {
    for (int i = 0; i < array.getSize(); ++i) {
        if (array[i] == item) {
            array.removeAt(i);
            return true;
        }
    }
    return false;
}

template <typename Array> bool hkpPointerListContains(const Array& array, const void* item) {
    return std::find(array.begin(), array.end(), item) != array.end();
}
