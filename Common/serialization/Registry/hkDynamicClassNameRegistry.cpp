/*
 * Every way of adding classes ends in the virtual registerClass, so an override of it sees each
 * one.
 */
#include "Common/serialization/Registry/hkDynamicClassNameRegistry.h"

#include "Common/Base/Reflection/hkClass.h"

const hkClass* hkDynamicClassNameRegistry::getClassByName(const char* className) const {
    return m_map.getWithDefault(className, nullptr);
}

// A class registered under two names is appended twice.
void hkDynamicClassNameRegistry::getClasses(hkArray<const hkClass*>& classes) const {
    for (auto it = m_map.getIterator(); m_map.isValid(it); it = m_map.getNext(it))
        classes.pushBack(m_map.getValue(it));
}

void hkDynamicClassNameRegistry::registerClass(const hkClass* klass, const char* name) {
    m_map.insert(name ? name : klass->getName(), klass);
}

void hkDynamicClassNameRegistry::registerList(const hkClass* const* classes) {
    for (const hkClass* const* c = classes; *c; ++c)
        registerClass(*c, nullptr);
}

void hkDynamicClassNameRegistry::merge(const hkClassNameRegistry& other) {
    // The classes are collected before any insert, so the map is not changed while it is being
    // walked, even if other is this registry. A class that other holds under an alias arrives
    // under its own name.
    hkArray<const hkClass*> classes;
    other.getClasses(classes);
    for (const hkClass* c : classes)
        registerClass(c, nullptr);
}

// The keys of the given map are ignored.
void hkDynamicClassNameRegistry::registerMap(const hkStringMap<const hkClass*>& classes) {
    for (auto it = classes.getIterator(); classes.isValid(it); it = classes.getNext(it))
        registerClass(classes.getValue(it), nullptr);
}
