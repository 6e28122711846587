/*
 * Translates a name through the rename map, then leaves the lookup to the target; without a target
 * there is no name and no class.
 */
#include "Common/serialization/Registry/hkRenamedClassNameRegistry.h"

hkRenamedClassNameRegistry::hkRenamedClassNameRegistry(const Rename* renames, const hkClassNameRegistry* target)
    : m_target(target) {
    // A null list is taken as no renames.
    for (const Rename* r = renames; r && r->m_oldName; ++r)
        m_renames.insert(r->m_oldName, r->m_newName);
    if (m_target)
        m_target->addReference();
}

hkRenamedClassNameRegistry::~hkRenamedClassNameRegistry() {
    if (m_target)
        m_target->removeReference();
}

const char* hkRenamedClassNameRegistry::getName() const {
    return m_target ? m_target->getName() : nullptr;
}

const hkClass* hkRenamedClassNameRegistry::getClassByName(const char* className) const {
    if (!m_target)
        return nullptr;
    // Only one rename is applied: with A to B and B to C, asking for A looks up B.
    return m_target->getClassByName(m_renames.getWithDefault(className, className));
}

// Classes come as the target lists them; old names add no entries.
void hkRenamedClassNameRegistry::getClasses(hkArray<const hkClass*>& classes) const {
    if (m_target)
        m_target->getClasses(classes);
}
