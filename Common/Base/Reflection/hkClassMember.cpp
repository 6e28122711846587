/*
 * Interprets a member record: its type code, element type and array length become a size, an
 * alignment or a type text, and type texts are parsed back into codes. A constant table indexed by
 * type code supplies the fixed sizes and names, so its rows must stay in the order of the codes.
 * What the table cannot know comes from elsewhere: enum and flags members take their width from
 * the subtype, and struct members ask their class record, which leads back to the members of that
 * class. Reading and writing enum values relies on the computed size.
 */
#include "Common/Base/Reflection/hkClassMember.h"

#include "Common/Base/Reflection/hkClass.h"
#include "Common/Base/Reflection/hkCustomAttributes.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Sizes and alignments of this build: pointers and pointer-sized words take 8 bytes, the engine's array header
// 16 (data, size, capacity and flags), a simple array 16 (data and count, padded), a homogeneous array 24 (class,
// data and count, padded), a variant two pointers.
constexpr hkClassMember::TypeProperties MEMBER_TYPE_TABLE[hkClassMember::TYPE_MAX + 1] = {
    {hkClassMember::TYPE_VOID, "void", -1, -1},
    {hkClassMember::TYPE_BOOL, "hkBool", 1, 1},
    {hkClassMember::TYPE_CHAR, "hkChar", 1, 1},
    {hkClassMember::TYPE_INT8, "hkInt8", 1, 1},
    {hkClassMember::TYPE_UINT8, "hkUint8", 1, 1},
    {hkClassMember::TYPE_INT16, "hkInt16", 2, 2},
    {hkClassMember::TYPE_UINT16, "hkUint16", 2, 2},
    {hkClassMember::TYPE_INT32, "hkInt32", 4, 4},
    {hkClassMember::TYPE_UINT32, "hkUint32", 4, 4},
    {hkClassMember::TYPE_INT64, "hkInt64", 8, 8},
    {hkClassMember::TYPE_UINT64, "hkUint64", 8, 8},
    {hkClassMember::TYPE_REAL, "hkReal", 4, 4},
    {hkClassMember::TYPE_VECTOR4, "hkVector4", 16, 16},
    {hkClassMember::TYPE_QUATERNION, "hkQuaternion", 16, 16},
    {hkClassMember::TYPE_MATRIX3, "hkMatrix3", 48, 16},
    {hkClassMember::TYPE_ROTATION, "hkRotation", 48, 16},
    {hkClassMember::TYPE_QSTRANSFORM, "hkQsTransform", 48, 16},
    {hkClassMember::TYPE_MATRIX4, "hkMatrix4", 64, 16},
    {hkClassMember::TYPE_TRANSFORM, "hkTransform", 64, 16},
    {hkClassMember::TYPE_ZERO, "hkZero", -1, -1},
    {hkClassMember::TYPE_POINTER, "hkPointer", 8, 8},
    {hkClassMember::TYPE_FUNCTIONPOINTER, "hkFunctionPointer", 8, 8},
    {hkClassMember::TYPE_ARRAY, "hkArray", 16, 8},
    {hkClassMember::TYPE_INPLACEARRAY, "hkInplaceArray", -1, -1},
    {hkClassMember::TYPE_ENUM, "hkEnum", -1, -1},
    {hkClassMember::TYPE_STRUCT, "hkStruct", -1, -1},
    {hkClassMember::TYPE_SIMPLEARRAY, "hkSimpleArray", 16, 8},
    {hkClassMember::TYPE_HOMOGENEOUSARRAY, "hkHomogeneousArray", 24, 8},
    {hkClassMember::TYPE_VARIANT, "hkVariant", 16, 8},
    {hkClassMember::TYPE_CSTRING, "char*", 8, 8},
    {hkClassMember::TYPE_ULONG, "hkUlong", 8, 8},
    {hkClassMember::TYPE_FLAGS, "hkFlags", -1, -1},
    {hkClassMember::TYPE_HALF, "hkHalf", 2, 2},
    {hkClassMember::TYPE_STRINGPTR, "hkStringPtr", 8, 8},
    {hkClassMember::TYPE_MAX, "hkTypeMax", -1, -1},
};

bool classMemberStartsWith(const char* text, const char* prefix) {
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

} // namespace

// Out-of-range codes, negative ones included, are sent to the last row, whose size and alignment
// are -1, so the returned reference is valid for any int.
const hkClassMember::TypeProperties& hkClassMember::getClassMemberTypeProperties(int type) {
    if (type < 0 || type > TYPE_MAX)
        type = TYPE_MAX;
    return MEMBER_TYPE_TABLE[type];
}

const hkClassMember::TypeProperties* hkClassMember::getTypeTable() {
    return MEMBER_TYPE_TABLE;
}

const hkVariant* hkClassMember::getAttribute(const char* name) const {
    return m_attributes ? m_attributes->getAttribute(name) : nullptr;
}

int hkClassMember::getSizeInBytes() const {
    int size;
    switch (m_type) {
    case TYPE_VOID:
    case TYPE_ZERO:
    case TYPE_INPLACEARRAY:
        return -1;
    // The subtype of an enum or flags member is its storage integer, so hkUint8 storage gives 1.
    case TYPE_ENUM:
    case TYPE_FLAGS:
        size = getClassMemberTypeProperties(m_subtype).m_size;
        break;
    case TYPE_STRUCT:
        if (!m_class)
            return -1;
        size = m_class->getObjectSize();
        break;
    default:
        // The code is held in 8 bits, so a record can carry values beyond the table.
        if (m_type >= TYPE_MAX)
            return -1;
        size = getClassMemberTypeProperties(m_type).m_size;
        break;
    }
    // Length 0 means a plain member, not an empty array. An hkReal member of length 3 takes 4 * 3
    // = 12 bytes; without a length it takes 4.
    return m_cArraySize ? size * m_cArraySize : size;
}

int hkClassMember::getAlignment() const {
    int alignment;
    if (m_type == TYPE_ENUM || m_type == TYPE_FLAGS) {
        alignment = getClassMemberTypeProperties(m_subtype).m_align;
    } else if (m_type == TYPE_STRUCT) {
        // A struct is aligned as strictly as its strictest member, inherited ones included, and
        // nested structs are resolved by recursion. Members hkInt8, hkReal and hkVector4 give 16.
        // Starting at 1 covers a class without members and a missing class record.
        alignment = 1;
        if (m_class) {
            const int n = m_class->getNumMembers();
            for (int i = 0; i < n; ++i) {
                const int a = m_class->getMember(i).getAlignment();
                if (a > alignment)
                    alignment = a;
            }
        }
    } else {
        alignment = getClassMemberTypeProperties(m_type).m_align;
    }
    // The flags can raise the alignment but not lower it: ALIGN_8 on an hkVector4 leaves 16.
    // ALIGN_16 wins when both are set.
    if (m_flags & (ALIGN_8 | ALIGN_16)) {
        const int wanted = (m_flags & ALIGN_16) ? 16 : 8;
        if (alignment < wanted)
            alignment = wanted;
    }
    return alignment;
}

// Here the subtype is the element type, not the storage type of an enum, so no width is known for
// enum and flags elements. A struct element without a class record gives -1 as well.
int hkClassMember::getArrayMemberSize() const {
    switch (m_subtype) {
    case TYPE_ENUM:
    case TYPE_FLAGS:
        return -1;
    case TYPE_STRUCT:
        return m_class ? m_class->getObjectSize() : -1;
    default:
        return getClassMemberTypeProperties(m_subtype).m_size;
    }
}

// The value is sign-extended: a stored byte 0xFF reads as -1 even when the storage type is
// unsigned. The wider cases copy the bytes, so the address need not be aligned.
int hkClassMember::getEnumValue(const void* memberAddress) const {
    switch (getSizeInBytes()) {
    case 1:
        return *static_cast<const hkInt8*>(memberAddress);
    case 2: {
        hkInt16 v;
        std::memcpy(&v, memberAddress, 2);
        return v;
    }
    case 4: {
        hkInt32 v;
        std::memcpy(&v, memberAddress, 4);
        return v;
    }
    default:
        return 0;
    }
}

// The value is narrowed to the member's width without a range check: 300 written to a one-byte
// member is stored as 44.
void hkClassMember::setEnumValue(void* memberAddress, int value) const {
    switch (getSizeInBytes()) {
    case 1:
        *static_cast<hkInt8*>(memberAddress) = static_cast<hkInt8>(value);
        break;
    case 2: {
        const hkInt16 v = static_cast<hkInt16>(value);
        std::memcpy(memberAddress, &v, 2);
        break;
    }
    case 4:
        std::memcpy(memberAddress, &value, 4);
        break;
    default:
        break;
    }
}

int hkClassMember::getTypeName(char* buffer, int bufferSize) const {
    // snprintf cuts to the buffer and reports the full length, which is what callers size their buffers by.
    const std::size_t n = bufferSize > 0 ? static_cast<std::size_t>(bufferSize) : 0;
    // With a size of 0, snprintf writes nothing and accepts a null buffer, so a first call can
    // measure the text. The returned length leaves out the terminator, so the buffer needs one
    // byte more.
    if (n == 0)
        buffer = nullptr;
    const char* className = m_class && m_class->getName() ? m_class->getName() : "unknown";
    const char* enumName = m_enum && m_enum->getName() ? m_enum->getName() : "unknown";
    const char* typeName = getClassMemberTypeProperties(m_type).m_name;
    switch (m_type) {
    case TYPE_POINTER:
        if (m_class)
            return std::snprintf(buffer, n, "struct %s*", className);
        // With no class record, only the subtype tells a character pointer from an untyped one.
        return std::snprintf(buffer, n, "%s", m_subtype == TYPE_CHAR ? "char*" : "void*");
    case TYPE_ARRAY:
    case TYPE_SIMPLEARRAY: {
        const char* word = m_type == TYPE_ARRAY ? "hkArray" : "hkSimpleArray";
        if (m_subtype == TYPE_POINTER) {
            if (m_class)
                return std::snprintf(buffer, n, "%s&lt;%s*&gt;", word, className);
            return std::snprintf(buffer, n, "%s&lt;void*&gt;", word);
        }
        if (m_subtype == TYPE_STRUCT)
            return std::snprintf(buffer, n, "%s&lt;struct %s&gt;", word, className);
        if (m_subtype == TYPE_VARIANT)
            return std::snprintf(buffer, n, "%s&lt;struct hkVariant&gt;", word);
        // Codes below TYPE_POINTER are the plain value types, whose table names can stand as the
        // element name directly.
        if (m_subtype < TYPE_POINTER || m_subtype == TYPE_CSTRING || m_subtype == TYPE_STRINGPTR)
            return std::snprintf(buffer, n, "%s&lt;%s&gt;", word, getClassMemberTypeProperties(m_subtype).m_name);
        // Other element types, such as enums or nested arrays, have no text: the buffer becomes
        // empty and the length is 0.
        return std::snprintf(buffer, n, "%s", "");
    }
    case TYPE_ENUM:
        return std::snprintf(buffer, n, "enum %s", enumName);
    case TYPE_FLAGS:
        return std::snprintf(buffer, n, "flags %s", enumName);
    case TYPE_STRUCT:
        if (m_cArraySize)
            return std::snprintf(buffer, n, "struct %s[%i]", className, static_cast<int>(m_cArraySize));
        return std::snprintf(buffer, n, "struct %s", className);
    case TYPE_FUNCTIONPOINTER:
    case TYPE_INPLACEARRAY:
    case TYPE_VARIANT:
    case TYPE_ULONG:
        return std::snprintf(buffer, n, "%s", "");
    default:
        if (m_type >= TYPE_MAX)
            return std::snprintf(buffer, n, "%s", "");
        if (m_cArraySize)
            return std::snprintf(buffer, n, "%s[%i]", typeName, static_cast<int>(m_cArraySize));
        return std::snprintf(buffer, n, "%s", typeName);
    }
}

// The tests run from special to general. The "char*" test must precede the one for a trailing
// asterisk, which would otherwise report TYPE_POINTER. Names that match nothing, such as "struct"
// followed by a class name, give TYPE_VOID.
hkClassMember::Type hkClassMember::getTypeOfName(const char* name) {
    if (classMemberStartsWith(name, "enum "))
        return TYPE_ENUM;
    if (classMemberStartsWith(name, "flags "))
        return TYPE_FLAGS;
    if (classMemberStartsWith(name, "hkArray<"))
        return TYPE_ARRAY;
    if (classMemberStartsWith(name, "hkSimpleArray<"))
        return TYPE_SIMPLEARRAY;
    if (classMemberStartsWith(name, "char*"))
        return TYPE_CSTRING;
    if (classMemberStartsWith(name, "hkStringPtr"))
        return TYPE_STRINGPTR;
    const std::size_t length = std::strlen(name);
    if (length > 0 && name[length - 1] == '*')
        return TYPE_POINTER;
    const char* bracket = std::strchr(name, '[');
    // A fixed array is looked up by its element type: "hkReal[4]" is compared by its first 6
    // characters and gives TYPE_REAL.
    const std::size_t baseLength = bracket ? static_cast<std::size_t>(bracket - name) : length;
    for (const TypeProperties& entry : MEMBER_TYPE_TABLE) {
        // The lengths must agree as well, or "hkInt" would match the row of "hkInt8".
        if (std::strlen(entry.m_name) == baseLength && std::strncmp(entry.m_name, name, baseLength) == 0)
            return static_cast<Type>(entry.m_type);
    }
    return TYPE_VOID;
}

// The meaning of the result depends on the text: a type code for the two array templates, an
// element count otherwise. Callers need getTypeOfName to tell them apart.
int hkClassMember::getSubTypeOrArraySizeOfName(const char* name) {
    for (const char* prefix : {"hkArray<", "hkSimpleArray<"}) {
        if (!classMemberStartsWith(name, prefix))
            continue;
        // The element type lies between the prefix and the closing bracket, the last character.
        const std::size_t start = std::strlen(prefix);
        const std::size_t length = std::strlen(name);
        char element[256] = {};
        // A text that is just the prefix has no closing bracket to subtract, and the unsigned
        // difference would wrap. The element then stays empty and yields TYPE_VOID.
        if (length > start) {
            // For an hkArray of hkReal the text has 15 characters and the prefix 8, so 15 - 8 - 1
            // = 6 are copied. Longer elements are cut to 255, which leaves the last zero byte as
            // the terminator.
            const std::size_t count = std::min<std::size_t>(length - start - 1, sizeof(element) - 1);
            std::memcpy(element, name + start, count);
        }
        return getTypeOfName(element);
    }
    // The conversion stops at the closing bracket, so "hkReal[4]" gives 4. A text without a
    // bracket gives 0, the same value a record uses for a plain member.
    const char* open = std::strchr(name, '[');
    return open ? std::atoi(open + 1) : 0;
}
