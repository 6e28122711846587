#pragma once
// Finishes loaded objects and cleans them up, found by class name.
#include "Common/Base/Object/hkReferencedObject.h"
#include "Common/Base/Singleton/hkSingleton.h"
#include "Common/serialization/Util/hkStringMap.h"

class hkTypeInfo;

class hkTypeInfoRegistry : public hkReferencedObject, public hkSingleton<hkTypeInfoRegistry> {
public:
    HK_DECLARE_CLASS_ALLOCATOR(HK_MEMORY_CLASS_BASE)

    // Keyed by the record's class name, whose text must outlive the registry.
    virtual void registerTypeInfo(const hkTypeInfo* typeInfo);
    // Runs the class's finish function (finishing 1) when it has one; the record, or null for an unknown class.
    virtual const hkTypeInfo* finishLoadedObject(void* object, const char* className) const;
    // Runs the class's cleanup function when it has one; the record, or null for an unknown class.
    virtual const hkTypeInfo* cleanupLoadedObject(void* object, const char* className) const;
    virtual void merge(const hkTypeInfoRegistry& other);
    virtual const hkTypeInfo* getTypeInfo(const char* className) const;

    // The singleton's create function: an empty registry.
    static hkReferencedObject* create();

private:
    hkStringMap<const hkTypeInfo*> m_map;
};
