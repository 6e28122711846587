#pragma once
// A registry filled at run time: a map from class name to class record. Names are kept as the caller's pointers
// (each class's own name unless another is given), so they must live as long as the registry.
#include "Common/serialization/Registry/hkClassNameRegistry.h"
#include "Common/serialization/Util/hkStringMap.h"

class hkDynamicClassNameRegistry : public hkClassNameRegistry {
public:
    explicit hkDynamicClassNameRegistry(const char* name = nullptr) : m_name(name) {}

    const char* getName() const override { return m_name; }
    const hkClass* getClassByName(const char* className) const override;
    void getClasses(hkArray<const hkClass*>& classes) const override;

    virtual void setName(const char* name) { m_name = name; }
    // A null name means the class's own; an entry of that name is replaced.
    virtual void registerClass(const hkClass* klass, const char* name = nullptr);
    // Each class of a null-terminated list under its own name.
    virtual void registerList(const hkClass* const* classes);
    // Each class of the other registry under its own name.
    virtual void merge(const hkClassNameRegistry& other);
    virtual void registerMap(const hkStringMap<const hkClass*>& classes);

protected:
    const char* m_name;
    hkStringMap<const hkClass*> m_map;
};
