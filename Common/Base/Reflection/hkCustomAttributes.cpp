/*
 * Finds an attribute by a linear, case-sensitive search; among equal names the first one wins.
 */
#include "Common/Base/Reflection/hkCustomAttributes.h"

#include <cstring>

const hkVariant* hkCustomAttributes::getAttribute(const char* name) const {
    for (int i = 0; i < m_numAttributes; ++i) {
        if (std::strcmp(m_attributes[i].m_name, name) == 0)
            return &m_attributes[i].m_value;
    }
    return nullptr;
}
