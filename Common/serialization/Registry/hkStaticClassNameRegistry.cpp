#include "Common/serialization/Registry/hkStaticClassNameRegistry.h"

#include "Common/Base/Reflection/hkClass.h"

#include <cstring>

const hkClass* hkStaticClassNameRegistry::getClassByName(const char* className) const {
    for (const hkClass* const* c = m_classes; *c; ++c) {
        if (std::strcmp((*c)->getName(), className) == 0)
            return *c;
    }
    return nullptr;
}

void hkStaticClassNameRegistry::getClasses(hkArray<const hkClass*>& classes) const {
    for (const hkClass* const* c = m_classes; *c; ++c)
        classes.pushBack(*c);
}
