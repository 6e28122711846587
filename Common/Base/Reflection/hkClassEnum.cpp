/*
 * Translates between the values and names of an enumeration record and computes its signature. The
 * lookups scan the item array linearly, forwards for a single name or value and backwards when a
 * value is split into flags. The signature bytes go to a caller's writer, which lets a class
 * signature include them, or into a CRC of their own.
 */
#include "Common/Base/Reflection/hkClassEnum.h"

#include "Common/Base/Container/Array/hkArray.h"
#include "Common/Base/Reflection/hkCustomAttributes.h"
#include "Common/Base/System/Io/OArchive/hkOArchive.h"
#include "Common/Base/System/Io/Writer/Crc/hkCrc32StreamWriter.h"

#include <cstring>

namespace {

// ASCII letters only: enumeration names are plain identifiers.
bool classEnumNamesEqualIgnoringCase(const char* a, const char* b) {
    // A terminator differs from any letter, so the loop ends at the shorter name and reads past
    // neither.
    for (;; ++a, ++b) {
        char ca = *a;
        char cb = *b;
        if (ca >= 'A' && ca <= 'Z')
            ca = static_cast<char>(ca - 'A' + 'a');
        if (cb >= 'A' && cb <= 'Z')
            cb = static_cast<char>(cb - 'A' + 'a');
        if (ca != cb)
            return false;
        if (ca == 0)
            return true;
    }
}

} // namespace

hkResult hkClassEnum::getNameOfValue(int value, const char** name) const {
    for (int i = 0; i < m_numItems; ++i) {
        if (m_items[i].m_value == value) {
            *name = m_items[i].m_name;
            return HK_SUCCESS;
        }
    }
    return HK_FAILURE;
}

// On failure the output is left as it was, so callers must check the result or preset the value.
hkResult hkClassEnum::getValueOfName(const char* name, int* value) const {
    for (int i = 0; i < m_numItems; ++i) {
        if (classEnumNamesEqualIgnoringCase(m_items[i].m_name, name)) {
            *value = m_items[i].m_value;
            return HK_SUCCESS;
        }
    }
    return HK_FAILURE;
}

hkResult hkClassEnum::decomposeFlags(int value, hkArray<const char*>& names, int& remainder) const {
    names.clear();
    // Each match removes its bits, so later items see what is left. With items 1, 2 and 3 in that
    // order, value 7 takes item 3 and leaves 4, which fails with remainder 4 and one name listed.
    // Value 0 succeeds with no names.
    for (int i = m_numItems - 1; i >= 0 && value != 0; --i) {
        const int itemValue = m_items[i].m_value;
        if ((itemValue & value) == itemValue) {
            names.pushBack(m_items[i].m_name);
            value &= ~itemValue;
        }
    }
    remainder = value;
    return value != 0 ? HK_FAILURE : HK_SUCCESS;
}

const hkVariant* hkClassEnum::getAttribute(const char* name) const {
    return m_attributes ? m_attributes->getAttribute(name) : nullptr;
}

void hkClassEnum::writeSignature(hkStreamWriter* writer) const {
    hkOArchive archive(writer, false);
    archive.writeRaw(m_name, static_cast<int>(std::strlen(m_name)));
    // Items are written in declaration order, so reordering them changes the signature.
    for (int i = 0; i < m_numItems; ++i) {
        archive.writeRaw(m_items[i].m_name, static_cast<int>(std::strlen(m_items[i].m_name)));
        archive.write32(m_items[i].m_value);
    }
    archive.write32(m_numItems);
}

hkUint32 hkClassEnum::getSignature() const {
    hkCrc32StreamWriter crc(0);
    writeSignature(&crc);
    return crc.getCrc();
}
