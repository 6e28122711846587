/*
 * Each getter reads a singleton pointer on every call, so the object holds no registry state of
 * its own. Start-up goes through create, which fills all three registries in bulk; addType later
 * puts one class into the same registries.
 */
#include "Common/serialization/Registry/hkBuiltinTypeRegistry.h"

#include "Common/Base/Reflection/hkClass.h"
#include "Common/Base/Reflection/hkTypeInfo.h"
#include "Common/serialization/Registry/hkDefaultClassNameRegistry.h"
#include "Common/serialization/Registry/hkTypeInfoRegistry.h"
#include "Common/serialization/Registry/hkVtableClassRegistry.h"

hkTypeInfoRegistry* hkDefaultBuiltinTypeRegistry::getTypeInfoRegistry() {
    return hkTypeInfoRegistry::s_instance;
}

hkDynamicClassNameRegistry* hkDefaultBuiltinTypeRegistry::getClassNameRegistry() {
    return hkDefaultClassNameRegistry::s_instance;
}

hkVtableClassRegistry* hkDefaultBuiltinTypeRegistry::getVtableClassRegistry() {
    return hkVtableClassRegistry::s_instance;
}

void hkDefaultBuiltinTypeRegistry::addType(const hkTypeInfo* typeInfo, const hkClass* klass) {
    // The map keeps this name pointer, so the class record must outlive the registry.
    getClassNameRegistry()->registerClass(klass, klass->getName());
    getTypeInfoRegistry()->registerTypeInfo(typeInfo);
    // A class without interfaces gets no vtable entry here.
    if (klass->getNumInterfaces() > 0)
        getVtableClassRegistry()->registerVtable(typeInfo->getVtable(), klass);
}

hkReferencedObject* hkDefaultBuiltinTypeRegistry::create(const hkTypeInfo* const* typeInfos,
                                                         const hkClass* const* classes,
                                                         const hkClassNameRegistry& staticRegistry) {
    // Start-up retries a create function that returns null, so the order of the singleton list does not matter.
    if (!hkDefaultClassNameRegistry::s_instance || !hkTypeInfoRegistry::s_instance ||
        !hkVtableClassRegistry::s_instance)
        return nullptr;
    // Filling begins only once all three registries exist, so a failed attempt leaves nothing half
    // registered for the retry.
    hkDefaultClassNameRegistry::s_instance->merge(staticRegistry);
    for (const hkTypeInfo* const* t = typeInfos; *t; ++t)
        hkTypeInfoRegistry::s_instance->registerTypeInfo(*t);
    // The lists are matched by index, so both must keep the same order.
    hkVtableClassRegistry::s_instance->registerList(typeInfos, classes);
    return new hkDefaultBuiltinTypeRegistry();
}
