#pragma once
// The root of the game's class tree: an intrusive reference count, and the one pair of helpers that holders use
// to change it.
#include <cstdint>
#include <type_traits>
#include <utility>

namespace Game {

// Every constructor starts the count at 1, the creator's reference. A holder takes a reference with
// addReference and lets it go with releaseReference; the holder that takes the count from 1 to 0 deletes the
// object. The count is not atomic: reference-counted objects live on the main thread.
class ReferencedObject {
public:
    ReferencedObject() = default;
    // A copy is a new object with its creator's single reference.
    ReferencedObject(const ReferencedObject&) : referenceCount(1) {}
    ReferencedObject& operator=(const ReferencedObject&) { return *this; }
    virtual ~ReferencedObject() = default;

    std::int32_t referenceCount = 1;
};

// Takes a reference on the object for a holder; null is allowed. Returns the object.
template <class T> T* addReference(T* object) {
    static_assert(std::is_base_of_v<ReferencedObject, T>);
    if (object)
        ++object->referenceCount;
    return object;
}

// Lets the holder's reference go and clears the holder's pointer; null is allowed. The pointer is cleared
// before the object can be deleted, so a destructor that reaches back to the holder finds nothing held.
template <class T> void releaseReference(T*& object) {
    static_assert(std::is_base_of_v<ReferencedObject, T>);
    T* released = std::exchange(object, nullptr);
    if (released && --released->referenceCount == 0)
        delete released;
}

} // namespace Game
