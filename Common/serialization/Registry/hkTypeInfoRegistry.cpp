/*
 * Keeps type records in a string map and runs their finish or cleanup functions on objects in
 * memory. Both paths look the record up through the virtual getTypeInfo, so a subclass that
 * overrides the lookup changes them too.
 */
#include "Common/serialization/Registry/hkTypeInfoRegistry.h"

#include "Common/Base/Reflection/hkTypeInfo.h"

void hkTypeInfoRegistry::registerTypeInfo(const hkTypeInfo* typeInfo) {
    m_map.insert(typeInfo->getTypeName(), typeInfo);
}

const hkTypeInfo* hkTypeInfoRegistry::finishLoadedObject(void* object, const char* className) const {
    const hkTypeInfo* typeInfo = getTypeInfo(className);
    // With an unknown class the object is left untouched, and the null result tells the caller so.
    if (typeInfo)
        typeInfo->finishLoadedObject(object, 1);
    return typeInfo;
}

const hkTypeInfo* hkTypeInfoRegistry::cleanupLoadedObject(void* object, const char* className) const {
    const hkTypeInfo* typeInfo = getTypeInfo(className);
    if (typeInfo)
        typeInfo->cleanupLoadedObject(object);
    return typeInfo;
}

void hkTypeInfoRegistry::merge(const hkTypeInfoRegistry& other) {
    // Both maps hold the same record pointers afterwards; the records themselves are not copied.
    for (auto it = other.m_map.getIterator(); other.m_map.isValid(it); it = other.m_map.getNext(it))
        m_map.insert(other.m_map.getKey(it), other.m_map.getValue(it));
}

const hkTypeInfo* hkTypeInfoRegistry::getTypeInfo(const char* className) const {
    return m_map.getWithDefault(className, nullptr);
}

hkReferencedObject* hkTypeInfoRegistry::create() {
    return new hkTypeInfoRegistry();
}
