#pragma once
// Named coordinate frames that hang in a tree below an object, each with its transform relative to its parent.
// They are reflected and loaded in place: the finish constructors install the virtual table and keep every field
// the loaded image holds.
#include "Common/Base/Container/Array/hkArray.h"
#include "Common/Base/Math/Matrix/hkTransform.h"
#include "Common/Base/Object/hkReferencedObject.h"

class hkLocalFrameGroup : public hkReferencedObject {
public:
    HK_DECLARE_CLASS_ALLOCATOR(HK_MEMORY_CLASS_BASE)

    explicit hkLocalFrameGroup(const char* groupName = nullptr) : name(groupName) {}
    explicit hkLocalFrameGroup(hkFinishLoadedObjectFlag flag) : hkReferencedObject(flag) {}

    const char* name; // not owned
};

// Abstract: the frames of a tree are of its subclasses.
class hkLocalFrame : public hkReferencedObject {
public:
    HK_DECLARE_CLASS_ALLOCATOR(HK_MEMORY_CLASS_BASE)

    hkLocalFrame() = default;
    explicit hkLocalFrame(hkFinishLoadedObjectFlag flag) : hkReferencedObject(flag) {}
    ~hkLocalFrame() override = 0;
};

class hkSimpleLocalFrame : public hkLocalFrame {
public:
    HK_DECLARE_CLASS_ALLOCATOR(HK_MEMORY_CLASS_BASE)

    hkSimpleLocalFrame() : parentFrame(nullptr), group(nullptr), name(nullptr) { transform.setIdentity(); }
    explicit hkSimpleLocalFrame(hkFinishLoadedObjectFlag flag) : hkLocalFrame(flag), children(flag) {}
    // Releases every child and the group; the name is not owned.
    ~hkSimpleLocalFrame() override;

    hkTransform transform;           // relative to the parent frame
    hkArray<hkLocalFrame*> children; // counted references
    hkLocalFrame* parentFrame;       // not counted
    hkLocalFrameGroup* group;        // counted
    const char* name;                // not owned
};
