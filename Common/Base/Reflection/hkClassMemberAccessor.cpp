/*
 * Turns an object and a member name into the member's address by adding the record's offset, and
 * leaves the address null when the object, class or record is null.
 */
#include "Common/Base/Reflection/hkClassMemberAccessor.h"

#include "Common/Base/Reflection/hkClass.h"

hkClassMemberAccessor::hkClassMemberAccessor(void* object, const hkClassMember* member)
    : m_address(static_cast<char*>(object) + member->getOffset()), m_member(member) {}

hkClassMemberAccessor::hkClassMemberAccessor(void* object, const hkClass* klass, const char* memberName)
    : m_address(nullptr), m_member(klass ? klass->getMemberByName(memberName) : nullptr) {
    if (m_member && object)
        m_address = static_cast<char*>(object) + m_member->getOffset();
}

hkClassMemberAccessor::hkClassMemberAccessor(const hkVariant& variant, const char* memberName)
    : hkClassMemberAccessor(variant.m_object, variant.m_class, memberName) {}

hkClassMemberAccessor hkClassMemberAccessor::member(const char* name) const {
    // A failed accessor passes on its null address, so a chain of lookups stays failed and one
    // isOk check at its end is enough.
    return hkClassMemberAccessor(m_address, m_member ? m_member->getClass() : nullptr, name);
}

hkVariant hkClassMemberAccessor::asVariant() const {
    return hkVariant{m_address, m_member->getClass()};
}
