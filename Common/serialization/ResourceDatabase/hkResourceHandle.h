#pragma once
// Named, reflected objects kept in a tree of named containers. The abstract bases and the in-memory
// implementation; the handles and containers are loaded in place, so their finish constructors keep every loaded
// field and only mark what the loaded image owns.
#include "Common/Base/Container/Array/hkArray.h"
#include "Common/Base/Object/hkReferencedObject.h"
#include "Common/Base/Reflection/hkVariant.h"

class hkResourceBase : public hkReferencedObject {
public:
    HK_DECLARE_CLASS_ALLOCATOR(HK_MEMORY_CLASS_BASE)

    enum Type { TYPE_RESOURCE = 0, TYPE_CONTAINER = 1 };

    hkResourceBase() = default;
    explicit hkResourceBase(hkFinishLoadedObjectFlag flag) : hkReferencedObject(flag) {}
    ~hkResourceBase() override = 0;
};

class hkResourceHandle : public hkResourceBase {
public:
    hkResourceHandle() = default;
    explicit hkResourceHandle(hkFinishLoadedObjectFlag flag) : hkResourceBase(flag) {}
    ~hkResourceHandle() override = 0;
};

class hkResourceContainer : public hkResourceBase {
public:
    hkResourceContainer() = default;
    explicit hkResourceContainer(hkFinishLoadedObjectFlag flag) : hkResourceBase(flag) {}
    ~hkResourceContainer() override = 0;
};

// A named link from a member of the handle's object to another object, resolved by id.
struct hkMemoryResourceHandleExternalLink {
    const char* memberName;
    const char* externalId;
    hkBool externalIdIsAllocated;
    hkBool memberNameIsAllocated;
};

class hkMemoryResourceHandle : public hkResourceHandle {
public:
    hkMemoryResourceHandle()
        : variant{nullptr, nullptr}, objectIsRerencedObject(false), nameIsAllocated(false), name(nullptr) {}
    // Finishing: the name and the link texts live in the loaded image, so the handle owns none of them.
    explicit hkMemoryResourceHandle(hkFinishLoadedObjectFlag flag);
    // Releases the object when the handle holds a reference on it.
    ~hkMemoryResourceHandle() override;

    hkVariant variant;
    hkBool objectIsRerencedObject;
    hkBool nameIsAllocated;
    const char* name;
    hkArray<hkMemoryResourceHandleExternalLink> references;
};

class hkMemoryResourceContainer : public hkResourceContainer {
public:
    hkMemoryResourceContainer() : nameIsAllocated(false), name(nullptr), parent(nullptr) {}
    // Finishing: the name lives in the loaded image, and each child leads back to this container.
    explicit hkMemoryResourceContainer(hkFinishLoadedObjectFlag flag);
    // Releases every handle and child.
    ~hkMemoryResourceContainer() override;

    hkBool nameIsAllocated;
    const char* name;
    hkMemoryResourceContainer* parent; // not counted
    hkArray<hkMemoryResourceHandle*> resourceHandles;
    hkArray<hkMemoryResourceContainer*> children;
};
