#pragma once
// The reflection record of an enumeration: its name and its named values in declaration order. Values need be
// neither sorted nor distinct.
#include "Common/Base/Types/hkBaseTypes.h"

class hkCustomAttributes;
class hkStreamWriter;
struct hkVariant;
template <typename T> class hkArray;

class hkClassEnumItem {
public:
    constexpr hkClassEnumItem(int value, const char* name) : m_value(value), m_name(name) {}

    int getValue() const { return m_value; }
    const char* getName() const { return m_name; }

    int m_value;
    const char* m_name;
};

class hkClassEnum {
public:
    enum FlagValues { FLAGS_NONE = 0 };

    constexpr hkClassEnum(const char* name, const hkClassEnumItem* items, int numItems,
                          const hkCustomAttributes* attributes = nullptr, hkUint32 flags = FLAGS_NONE)
        : m_name(name), m_items(items), m_numItems(numItems), m_attributes(attributes), m_flags(flags) {}

    const char* getName() const { return m_name; }
    int getNumItems() const { return m_numItems; }
    const hkClassEnumItem& getItem(int i) const { return m_items[i]; }

    // The name of the first item of that value; HK_FAILURE (name untouched) when no item has it.
    hkResult getNameOfValue(int value, const char** name) const;
    // The value of the first item whose name equals the text ignoring letter case.
    hkResult getValueOfName(const char* name, int* value) const;
    // Splits value into item names, trying the items from the last to the first; HK_FAILURE when bits that no
    // item covers remain (they are left in remainder).
    hkResult decomposeFlags(int value, hkArray<const char*>& names, int& remainder) const;

    const hkVariant* getAttribute(const char* name) const;

    // The enumeration's part of a class signature: name, each item's name and value, the item count.
    void writeSignature(hkStreamWriter* writer) const;
    hkUint32 getSignature() const;

    const char* m_name;
    // A simple array: data pointer and count.
    const hkClassEnumItem* m_items;
    int m_numItems;
    const hkCustomAttributes* m_attributes;
    hkUint32 m_flags;
};
