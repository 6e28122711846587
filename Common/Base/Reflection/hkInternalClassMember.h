#pragma once
// Plain aggregates with the layouts of the member, enumeration and enumeration-item records, so generated reflection
// sources can write their tables as braced initialisers and hand them over by a cast.
#include "Common/Base/Reflection/hkClass.h"

#include <cstddef>

#ifndef HK_NULL
#define HK_NULL nullptr
#endif
#ifndef HK_OFFSET_OF
#define HK_OFFSET_OF(CLASS, MEMBER) int(offsetof(CLASS, MEMBER))
#endif

struct hkInternalClassMember {
    const char* m_name;
    const hkClass* m_class;
    const hkClassEnum* m_enum;
    hkUint8 m_type;
    hkUint8 m_subtype;
    hkInt16 m_cArraySize;
    hkUint16 m_flags;
    hkUint16 m_offset;
    const hkCustomAttributes* m_attributes;
};

struct hkInternalClassEnumItem {
    int m_value;
    const char* m_name;
};

struct hkInternalClassEnum {
    const char* m_name;
    const hkInternalClassEnumItem* m_items;
    int m_numItems;
    const hkCustomAttributes* m_attributes;
    hkUint32 m_flags;
};

static_assert(sizeof(hkInternalClassMember) == sizeof(hkClassMember) &&
              offsetof(hkInternalClassMember, m_offset) == offsetof(hkClassMember, m_offset) &&
              offsetof(hkInternalClassMember, m_attributes) == offsetof(hkClassMember, m_attributes));
static_assert(sizeof(hkInternalClassEnumItem) == sizeof(hkClassEnumItem));
static_assert(sizeof(hkInternalClassEnum) == sizeof(hkClassEnum) &&
              offsetof(hkInternalClassEnum, m_flags) == offsetof(hkClassEnum, m_flags));
