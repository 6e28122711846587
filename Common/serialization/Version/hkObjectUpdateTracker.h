#pragma once
// What a version update tells its caller about the objects it changes, so the caller can fix its references and
// own the memory of converted objects.
class hkClass;

class hkObjectUpdateTracker {
public:
    virtual ~hkObjectUpdateTracker() = default;
    // oldObject was converted into newObject of newClass, or removed when newObject is null.
    virtual void objectReplaced(void* oldObject, void* newObject, const hkClass* newClass) = 0;
    // The object stays where it is but now belongs to a class of another name.
    virtual void classRenamed(void* object, const hkClass* oldClass, const hkClass* newClass) = 0;
    // A block of converted objects, made from thread memory with a header; the tracker's to free.
    virtual void blockAllocated(void* block, int size) = 0;
};
