#pragma once
// The root of the game's class tree: an intrusive reference count changed by hand by the holders.
#include <cstdint>

namespace Game {

// Every constructor starts the count at 1, the creator's reference. A holder increments referenceCount when it
// takes a reference and decrements it when it lets go; the holder that takes the count from 1 to 0 deletes
// the object. The count is not atomic: reference-counted objects live on the main thread.
class ReferencedObject {
public:
    ReferencedObject() = default;
    // A copy is a new object with its creator's single reference.
    ReferencedObject(const ReferencedObject&) : referenceCount(1) {}
    ReferencedObject& operator=(const ReferencedObject&) { return *this; }
    virtual ~ReferencedObject() = default;

    std::int32_t referenceCount = 1;
};

} // namespace Game
