/*
 * Lookup tries this registry's own map first, so a class here hides one of the same name further
 * along the chain, while getClasses, not overridden, lists only the own classes.
 */
#include "Common/serialization/Registry/hkChainedClassNameRegistry.h"

hkChainedClassNameRegistry::hkChainedClassNameRegistry(const hkClassNameRegistry* next) : m_nextRegistry(next) {
    if (m_nextRegistry)
        m_nextRegistry->addReference();
}

hkChainedClassNameRegistry::~hkChainedClassNameRegistry() {
    if (m_nextRegistry)
        m_nextRegistry->removeReference();
}

const hkClass* hkChainedClassNameRegistry::getClassByName(const char* className) const {
    if (const hkClass* own = hkDynamicClassNameRegistry::getClassByName(className))
        return own;
    return m_nextRegistry ? m_nextRegistry->getClassByName(className) : nullptr;
}
