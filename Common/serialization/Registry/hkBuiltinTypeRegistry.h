#pragma once
// The engine's own classes: fills the class-name, type-info and vtable registries from the static lists when the
// engine starts, and adds a class to all three at once.
#include "Common/Base/Object/hkReferencedObject.h"
#include "Common/Base/Singleton/hkSingleton.h"

class hkClass;
class hkClassNameRegistry;
class hkDynamicClassNameRegistry;
class hkStaticClassNameRegistry;
class hkTypeInfo;
class hkTypeInfoRegistry;
class hkVtableClassRegistry;

class hkBuiltinTypeRegistry : public hkReferencedObject, public hkSingleton<hkBuiltinTypeRegistry> {
public:
    HK_DECLARE_CLASS_ALLOCATOR(HK_MEMORY_CLASS_BASE)

    virtual hkTypeInfoRegistry* getTypeInfoRegistry() = 0;
    virtual hkDynamicClassNameRegistry* getClassNameRegistry() = 0;
    virtual hkVtableClassRegistry* getVtableClassRegistry() = 0;
    // Registers the class under its name, its type info, and its virtual table when the class has interfaces.
    virtual void addType(const hkTypeInfo* typeInfo, const hkClass* klass) = 0;

    // The static lists, built during static construction: the common classes (null-terminated), their type
    // infos in the same order (null-terminated, shorter: the abstract classes at the end have none), and the
    // static registry over the class list.
    static const hkTypeInfo* const StaticLinkedTypeInfos[];
    static const hkClass* const StaticLinkedClasses[];
    static const hkStaticClassNameRegistry StaticLinkedClassRegistry;
};

class hkDefaultBuiltinTypeRegistry : public hkBuiltinTypeRegistry {
public:
    hkTypeInfoRegistry* getTypeInfoRegistry() override;
    hkDynamicClassNameRegistry* getClassNameRegistry() override;
    hkVtableClassRegistry* getVtableClassRegistry() override;
    void addType(const hkTypeInfo* typeInfo, const hkClass* klass) override;

    // Null while the default class-name, type-info or vtable registry does not exist yet; otherwise a new
    // registry that has filled the three from the lists given.
    static hkReferencedObject* create(const hkTypeInfo* const* typeInfos, const hkClass* const* classes,
                                      const hkClassNameRegistry& staticRegistry);
};
