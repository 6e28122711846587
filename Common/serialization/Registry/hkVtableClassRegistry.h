#pragma once
// The class record of an object in memory, found from its virtual-table address (its first word).
#include "Common/Base/Container/Array/hkArray.h"
#include "Common/Base/Container/PointerMap/hkUint64HashMap.h"
#include "Common/Base/Object/hkReferencedObject.h"
#include "Common/Base/Singleton/hkSingleton.h"

class hkClass;
class hkTypeInfo;

class hkVtableClassRegistry : public hkReferencedObject, public hkSingleton<hkVtableClassRegistry> {
public:
    HK_DECLARE_CLASS_ALLOCATOR(HK_MEMORY_CLASS_BASE)

    hkVtableClassRegistry();

    virtual void registerVtable(const void* vtable, const hkClass* klass);
    // Only the object's exact class answers: a registered base class does not.
    virtual const hkClass* getClassFromVirtualInstance(const void* object) const;
    virtual void getClasses(hkArray<const hkClass*>& classes) const;

    // Walks both null-terminated lists in step; each type info with a virtual table registers it for the class at
    // the same position.
    void registerList(const hkTypeInfo* const* typeInfos, const hkClass* const* classes);
    void merge(const hkVtableClassRegistry& other);

    // The singleton's create function: an empty registry.
    static hkReferencedObject* create();

private:
    // Virtual-table address to class record, 64-bit keys.
    hkUint64HashMap m_map;
};
