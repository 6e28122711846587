/*
 * Flattens a container tree into a name map once, then answers link lookups from it. Handles added
 * or renamed later go unnoticed, while the object and class are read from the handle at each
 * lookup.
 */
#include "Common/serialization/ResourceDatabase/hkContainerResourceMap.h"

hkContainerResourceMap::hkContainerResourceMap(hkMemoryResourceContainer* container) {
    hkArray<hkMemoryResourceHandle*> handles;
    container->collectHandles(handles);
    for (hkMemoryResourceHandle* handle : handles)
        if (handle->name)
            m_handles.insert(handle->name, handle);
}

void* hkContainerResourceMap::findObjectByName(const char* name, const hkClass** klassOut) const {
    *klassOut = nullptr;
    hkMemoryResourceHandle* handle = m_handles.getWithDefault(name, nullptr);
    if (!handle)
        return nullptr;
    *klassOut = handle->getClass();
    return handle->getObject();
}
