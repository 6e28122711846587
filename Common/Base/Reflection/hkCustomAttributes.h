#pragma once
// Named values attached to a class, a member or an enumeration ("hk.DataObjectType" and the like).
#include "Common/Base/Reflection/hkVariant.h"

class hkCustomAttributes {
public:
    struct Attribute {
        const char* m_name;
        hkVariant m_value;
    };

    constexpr hkCustomAttributes(const Attribute* attributes, int numAttributes)
        : m_attributes(attributes), m_numAttributes(numAttributes) {}

    int getNumAttributes() const { return m_numAttributes; }
    const Attribute& getAttribute(int i) const { return m_attributes[i]; }
    // The value of the attribute of exactly that name, null when there is none.
    const hkVariant* getAttribute(const char* name) const;

    // A simple array: data pointer and count.
    const Attribute* m_attributes;
    int m_numAttributes;
};
