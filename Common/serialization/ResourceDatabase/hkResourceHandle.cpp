#include "Common/serialization/ResourceDatabase/hkResourceHandle.h"

hkResourceBase::~hkResourceBase() = default;
hkResourceHandle::~hkResourceHandle() = default;
hkResourceContainer::~hkResourceContainer() = default;

hkMemoryResourceHandle::hkMemoryResourceHandle(hkFinishLoadedObjectFlag flag)
    : hkResourceHandle(flag), references(flag) {
    if (!flag.m_finishing)
        return;
    nameIsAllocated = false;
    for (hkMemoryResourceHandleExternalLink& link : references) {
        link.externalIdIsAllocated = false;
        link.memberNameIsAllocated = false;
    }
}

// Nothing here sets a name or a link text the handle owns, so there is no text to free.
hkMemoryResourceHandle::~hkMemoryResourceHandle() {
    if (objectIsRerencedObject && variant.m_object)
        static_cast<hkReferencedObject*>(variant.m_object)->removeReference();
}

hkMemoryResourceContainer::hkMemoryResourceContainer(hkFinishLoadedObjectFlag flag)
    : hkResourceContainer(flag), resourceHandles(flag), children(flag) {
    if (!flag.m_finishing)
        return;
    nameIsAllocated = false;
    for (hkMemoryResourceContainer* child : children)
        child->parent = this;
}

hkMemoryResourceContainer::~hkMemoryResourceContainer() {
    for (hkMemoryResourceHandle* handle : resourceHandles)
        handle->removeReference();
    for (hkMemoryResourceContainer* child : children)
        child->removeReference();
}
