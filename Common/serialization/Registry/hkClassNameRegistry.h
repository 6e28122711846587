#pragma once
// Which class record has a given name, for one version of the engine's metadata.
#include "Common/Base/Container/Array/hkArray.h"
#include "Common/Base/Object/hkReferencedObject.h"

class hkClass;

class hkClassNameRegistry : public hkReferencedObject {
public:
    HK_DECLARE_CLASS_ALLOCATOR(HK_MEMORY_CLASS_BASE)

    // The engine version string the registry serves.
    virtual const char* getName() const = 0;
    // Exact, case-sensitive; null when absent.
    virtual const hkClass* getClassByName(const char* className) const = 0;
    // Appends every class of the registry.
    virtual void getClasses(hkArray<const hkClass*>& classes) const = 0;
};
