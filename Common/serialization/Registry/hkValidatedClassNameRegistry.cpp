#include "Common/serialization/Registry/hkValidatedClassNameRegistry.h"

#include "Common/Base/Reflection/hkClass.h"

#include <cstring>

namespace {

// Registers, under its own name, each class reachable from klass that the registry does not know yet. The
// reflection types describe themselves and are never registered this way.
void validatedRegisterDependencies(hkDynamicClassNameRegistry& registry, const hkClass* klass,
                                   hkStringMap<int>& visited) {
    if (!klass || visited.findKey(klass->getName()) != visited.getCapacity())
        return;
    visited.insert(klass->getName(), 1);
    if (std::strcmp(klass->getName(), "hkClass") != 0 && std::strcmp(klass->getName(), "hkClassEnum") != 0 &&
        !registry.getClassByName(klass->getName()))
        registry.hkDynamicClassNameRegistry::registerClass(klass, nullptr);
    validatedRegisterDependencies(registry, klass->getParent(), visited);
    for (int i = 0; i < klass->getNumDeclaredMembers(); ++i)
        validatedRegisterDependencies(registry, klass->getDeclaredMember(i).getClass(), visited);
}

} // namespace

ValidatedClassNameRegistry::ValidatedClassNameRegistry(const hkClassNameRegistry* registry) {
    if (registry)
        merge(*registry);
}

void ValidatedClassNameRegistry::registerClass(const hkClass* klass, const char* name) {
    hkDynamicClassNameRegistry::registerClass(klass, name);
    hkStringMap<int> visited;
    validatedRegisterDependencies(*this, klass, visited);
}
